# yunfan_add_test_binary(NAME SOURCES ... LIBRARIES ... [QT] [LEAK_CHECKED] [RESOURCE_LOCK NAME])
# One GoogleTest binary per area. Natively each test case is its own CTest test; under Wine the
# whole binary is one CTest test, because every Wine start costs about a second. LEAK_CHECKED
# turns LeakSanitizer on for a binary whose every allocation is its own (no Qt), so that a leak
# it reports in a sanitizer build is a real one.
include(GoogleTest)

if(CMAKE_CROSSCOMPILING)
  set(YUNFAN_WINE_PREFIX "${CMAKE_BINARY_DIR}/wine-prefix")
  set(CMAKE_CROSSCOMPILING_EMULATOR "${PROJECT_SOURCE_DIR}/cmake/wine-run.sh;${YUNFAN_WINE_PREFIX}")
  # Creating a prefix takes a while; do it once before any test needs it.
  add_test(NAME wine_prefix COMMAND "${PROJECT_SOURCE_DIR}/cmake/wine-run.sh" "${YUNFAN_WINE_PREFIX}" --init)
  set_tests_properties(wine_prefix PROPERTIES FIXTURES_SETUP wine_prefix TIMEOUT 300)
  add_test(NAME wine_prefix_stop COMMAND "${PROJECT_SOURCE_DIR}/cmake/wine-run.sh" "${YUNFAN_WINE_PREFIX}" --stop)
  set_tests_properties(wine_prefix_stop PROPERTIES FIXTURES_CLEANUP wine_prefix TIMEOUT 60)
endif()

function(yunfan_add_test_binary name)
  cmake_parse_arguments(ARG "QT;LEAK_CHECKED" "RESOURCE_LOCK" "SOURCES;LIBRARIES" ${ARGN})
  set(lock)
  if(ARG_RESOURCE_LOCK)
    set(lock RESOURCE_LOCK ${ARG_RESOURCE_LOCK})
  endif()
  add_executable(${name} ${ARG_SOURCES})
  target_link_libraries(${name} PRIVATE ${ARG_LIBRARIES} GTest::gmock yunfan_warnings)
  if(ARG_QT)
    target_link_libraries(${name} PRIVATE yunfan_qt_test_main)
    set_target_properties(${name} PROPERTIES YUNFAN_QT_RUNTIME ON)
  else()
    target_link_libraries(${name} PRIVATE GTest::gmock_main)
  endif()
  if(CMAKE_CROSSCOMPILING)
    add_test(NAME ${name} COMMAND ${name})
    set_tests_properties(${name} PROPERTIES FIXTURES_REQUIRED wine_prefix TIMEOUT 900 ${lock}
                         ENVIRONMENT "YUNFAN_WINDOWS_QT=${YUNFAN_WINDOWS_QT}")
  else()
    set(environment "QT_QPA_PLATFORM=offscreen")
    if(ARG_LEAK_CHECKED)
      set(environment "ASAN_OPTIONS=detect_leaks=1:abort_on_error=0")
    endif()
    gtest_discover_tests(${name} DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 60
                         PROPERTIES TIMEOUT 120 ENVIRONMENT "${environment}" ${lock})
  endif()
endfunction()

# For a test binary that starts development servers (through yunfan_devserver_process): under
# Wine they come from the host's broker, which a fixture starts.
function(yunfan_test_uses_devserver name)
  if(CMAKE_CROSSCOMPILING)
    set_property(TEST ${name} APPEND PROPERTY FIXTURES_REQUIRED devserver_broker)
  endif()
endfunction()
