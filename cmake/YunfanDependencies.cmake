# Every library the product and its tests use, found once here.

if(YUNFAN_WITH_QT)
  set(CMAKE_AUTOMOC ON)
  if(WIN32)
    # Qt and libqrencode for Windows come from the cache that scripts/windows-qt fills; the
    # toolchain file puts that prefix on the search path.
    if(NOT EXISTS "${YUNFAN_WINDOWS_QT}/lib/cmake/Qt6/Qt6Config.cmake")
      message(FATAL_ERROR "Qt for Windows is missing in '${YUNFAN_WINDOWS_QT}': run scripts/windows-qt")
    endif()
    find_package(Qt6 6.4 REQUIRED COMPONENTS Core Gui Widgets Network)
    # Fonts the pages need that Windows lacks, shipped beside the program: colour emoji with
    # country flags (the icon font is inside the program).
    set(YUNFAN_WINDOWS_FONTS /usr/share/fonts/truetype/noto/NotoColorEmoji.ttf)
    find_library(YUNFAN_QRENCODE_LIBRARY qrencode REQUIRED)
    find_path(YUNFAN_QRENCODE_INCLUDE qrencode.h REQUIRED)
    add_library(PkgConfig::QRENCODE INTERFACE IMPORTED)
    target_link_libraries(PkgConfig::QRENCODE INTERFACE "${YUNFAN_QRENCODE_LIBRARY}")
    target_include_directories(PkgConfig::QRENCODE INTERFACE "${YUNFAN_QRENCODE_INCLUDE}")
    # Header-only libraries from the build machine: only their own headers are copied, so the
    # cross compiler never sees the host's system headers.
    set(host_headers "${CMAKE_BINARY_DIR}/host-headers")
    file(COPY /usr/include/nlohmann DESTINATION "${host_headers}")
    file(COPY /usr/include/qcoro6/qcoro/qcorotask.h /usr/include/qcoro6/qcoro/qcorosignal.h
              /usr/include/qcoro6/qcoro/qcoroasyncgenerator.h /usr/include/qcoro6/qcoro/coroutine.h
              /usr/include/qcoro6/qcoro/concepts_p.h /usr/include/qcoro6/qcoro/macros_p.h
         DESTINATION "${host_headers}/qcoro")
    add_library(nlohmann_json::nlohmann_json INTERFACE IMPORTED)
    target_include_directories(nlohmann_json::nlohmann_json SYSTEM INTERFACE "${host_headers}")
    add_library(QCoro6::Coro INTERFACE IMPORTED)
    target_include_directories(QCoro6::Coro SYSTEM INTERFACE "${host_headers}")
  else()
    find_package(Qt6 6.4 REQUIRED COMPONENTS Core Gui Widgets Network DBus)
    # Only QCoro's header-only part (tasks and signal awaiting), as on Windows, where its
    # compiled libraries cannot be built.
    find_package(QCoro6 REQUIRED COMPONENTS Coro)
    find_package(Qt6Keychain REQUIRED)
    find_package(nlohmann_json 3.11 REQUIRED)
    find_package(SQLite3 REQUIRED)
    find_package(PkgConfig REQUIRED)
    pkg_check_modules(QRENCODE REQUIRED IMPORTED_TARGET libqrencode)
  endif()
endif()

if(CMAKE_CROSSCOMPILING)
  # Debian ships GoogleTest as source; build it with the cross compiler.
  set(gtest_disable_pthreads ON CACHE BOOL "" FORCE)
  set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
  add_subdirectory(/usr/src/googletest "${CMAKE_BINARY_DIR}/googletest" EXCLUDE_FROM_ALL SYSTEM)
  if(YUNFAN_WITH_QT)
    # The loopback HTTP servers and clients of the Qt tests: the whole header, which
    # scripts/windows-qt puts beside Qt (Debian's header alone needs its Linux library).
    find_path(YUNFAN_HTTPLIB_INCLUDE httplib.h REQUIRED)
    add_library(PkgConfig::HTTPLIB INTERFACE IMPORTED)
    target_include_directories(PkgConfig::HTTPLIB SYSTEM INTERFACE "${YUNFAN_HTTPLIB_INCLUDE}")
    target_link_libraries(PkgConfig::HTTPLIB INTERFACE ws2_32)
  endif()
else()
  # The Linux engine and its tests.
  find_package(GTest REQUIRED)
  find_package(CURL REQUIRED)
  find_package(yaml-cpp REQUIRED)
  find_package(PkgConfig REQUIRED)
  pkg_check_modules(HTTPLIB REQUIRED IMPORTED_TARGET cpp-httplib)
  pkg_check_modules(GIO REQUIRED IMPORTED_TARGET gio-2.0)
endif()
