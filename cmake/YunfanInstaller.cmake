# The Windows installer (NSIS): `installer` makes Yunfan-Setup-<version>.exe from the deployed
# folder and the kernel in YUNFAN_KERNEL_DIR, from a release build only; `installer_test` makes
# the test installer, which carries the development stand-in kernel, from any build.

find_program(YUNFAN_MAKENSIS makensis)
set(YUNFAN_KERNEL_DIR "" CACHE PATH
    "Folder holding mihomo.exe and its geoip.dat and geosite.dat for the release installer")
set(YUNFAN_DEPLOYED_DIR "${CMAKE_BINARY_DIR}/dist/Yunfan" CACHE PATH
    "The deployed program: exactly what Program Files\\Yunfan holds, apart from the kernel")

set(YUNFAN_INSTALLER_DIR "${CMAKE_BINARY_DIR}/installer")
set(_nsi "${PROJECT_SOURCE_DIR}/packaging/windows/yunfan.nsi")
set(_stand_in_kernel_dir "${YUNFAN_INSTALLER_DIR}/stand-in-kernel")
set(YUNFAN_TEST_INSTALLER
    "${YUNFAN_INSTALLER_DIR}/Yunfan-Setup-TEST-stand-in-kernel-${PROJECT_VERSION}.exe")

# makensis -WX: a warning (an unknown variable, a missing file) fails the build.
function(yunfan_makensis_command out dist kernel_dir outfile)
  set(${out} "${YUNFAN_MAKENSIS}" -V2 -WX -DVERSION=${PROJECT_VERSION}
      "-DDIST=${dist}" "-DKERNEL_DIR=${kernel_dir}" "-DOUTFILE=${outfile}"
      ${ARGN} "${_nsi}" PARENT_SCOPE)
endfunction()

file(MAKE_DIRECTORY "${YUNFAN_INSTALLER_DIR}")
if(NOT YUNFAN_MAKENSIS)
  set(_refusal "makensis was not found: install Debian's nsis (scripts/setup does).")
elseif(YUNFAN_FAULT_POINTS OR CMAKE_BUILD_TYPE STREQUAL "Debug" OR CMAKE_BUILD_TYPE STREQUAL "")
  set(_refusal "The release installer is made from a release build only (no fault points).")
elseif(NOT YUNFAN_KERNEL_DIR)
  set(_refusal "No kernel given: set YUNFAN_KERNEL_DIR to a folder with mihomo.exe, geoip.dat, geosite.dat.")
endif()
if(_refusal)
  add_custom_target(installer
    COMMAND "${CMAKE_COMMAND}" -E echo "${_refusal}" COMMAND "${CMAKE_COMMAND}" -E false VERBATIM)
else()
  yunfan_makensis_command(_makensis "${YUNFAN_DEPLOYED_DIR}" "${YUNFAN_KERNEL_DIR}"
    "${YUNFAN_INSTALLER_DIR}/Yunfan-Setup-${PROJECT_VERSION}.exe")
  add_custom_target(installer COMMAND ${_makensis} VERBATIM)
endif()

if(YUNFAN_MAKENSIS AND TARGET fake_kernel AND TARGET windows_dist)
  file(MAKE_DIRECTORY "${_stand_in_kernel_dir}")
  file(WRITE "${_stand_in_kernel_dir}/geoip.dat" "stand-in geoip.dat for the test installer\n")
  file(WRITE "${_stand_in_kernel_dir}/geosite.dat" "stand-in geosite.dat for the test installer\n")
  yunfan_makensis_command(_makensis "${YUNFAN_DEPLOYED_DIR}" "${_stand_in_kernel_dir}"
    "${YUNFAN_TEST_INSTALLER}" -DTEST_BUILD)
  add_custom_target(installer_test
    COMMAND "${CMAKE_COMMAND}" -E copy "$<TARGET_FILE:fake_kernel>"
            "${_stand_in_kernel_dir}/mihomo.exe"
    COMMAND ${_makensis}
    VERBATIM)
  add_dependencies(installer_test fake_kernel windows_dist)
  if(BUILD_TESTING)
    add_test(NAME installer_test_build
             COMMAND "${CMAKE_COMMAND}" --build "${CMAKE_BINARY_DIR}" --target installer_test)
    set_tests_properties(installer_test_build PROPERTIES
      FIXTURES_SETUP test_installer TIMEOUT 900 LABELS package)
    # Its own fresh prefix, so it runs beside the other Wine tests.
    add_test(NAME installer_wine_test
             COMMAND "${PROJECT_SOURCE_DIR}/tests/packaging/windows_installer_wine_test.sh"
                     "${YUNFAN_TEST_INSTALLER}")
    set_tests_properties(installer_wine_test PROPERTIES
      FIXTURES_REQUIRED test_installer TIMEOUT 600 SKIP_RETURN_CODE 77 LABELS package)
  endif()
endif()
