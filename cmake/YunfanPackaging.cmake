# The Linux package: `package_deb` makes the release .deb, only from an optimised build without
# fault points and only with a real kernel given; `package_deb_test` makes the test package, which
# carries the development stand-in kernel instead, from any build (the tests use the debug tree
# they already have).

set(YUNFAN_KERNEL_DIR "" CACHE PATH
    "Folder holding the Mihomo kernel (mihomo) and its geoip.dat and geosite.dat for the release package")

set(YUNFAN_PACKAGE_DIR "${CMAKE_BINARY_DIR}/packages")
set(_make_deb "${PROJECT_SOURCE_DIR}/packaging/linux/make-deb.sh")
set(_stand_in_kernel_dir "${YUNFAN_PACKAGE_DIR}/stand-in-kernel")
set(YUNFAN_TEST_DEB_PACKAGE "yunfan-test-stand-in-kernel")
set(YUNFAN_TEST_DEB
    "${YUNFAN_PACKAGE_DIR}/${YUNFAN_TEST_DEB_PACKAGE}_${PROJECT_VERSION}_amd64.deb")

if(YUNFAN_FAULT_POINTS OR CMAKE_BUILD_TYPE STREQUAL "Debug" OR CMAKE_BUILD_TYPE STREQUAL "")
  add_custom_target(package_deb
    COMMAND "${CMAKE_COMMAND}" -E echo
            "The release package is made from the linux-release preset only (no debug build, no fault points)."
    COMMAND "${CMAKE_COMMAND}" -E false
    VERBATIM)
else()
  add_custom_target(package_deb
    COMMAND "${_make_deb}" --package yunfan --version "${PROJECT_VERSION}"
            --summary "Yunfan VPN client"
            --client "$<TARGET_FILE:yunfan_client>" --service "$<TARGET_FILE:yunfan_service>"
            --kernel-dir "${YUNFAN_KERNEL_DIR}" --output-dir "${YUNFAN_PACKAGE_DIR}"
    VERBATIM)
  add_dependencies(package_deb yunfan_client yunfan_service)
endif()

if(TARGET fake_kernel)
  # Stand-in geo databases: the service checks that they exist, never what they hold.
  file(MAKE_DIRECTORY "${_stand_in_kernel_dir}")
  file(WRITE "${_stand_in_kernel_dir}/geoip.dat" "stand-in geoip.dat for the test package\n")
  file(WRITE "${_stand_in_kernel_dir}/geosite.dat" "stand-in geosite.dat for the test package\n")
  add_custom_target(package_deb_test
    COMMAND "${CMAKE_COMMAND}" -E copy "$<TARGET_FILE:fake_kernel>" "${_stand_in_kernel_dir}/mihomo"
    COMMAND "${_make_deb}" --package "${YUNFAN_TEST_DEB_PACKAGE}" --version "${PROJECT_VERSION}"
            --summary "Yunfan VPN client, TEST PACKAGE with a stand-in kernel"
            --client "$<TARGET_FILE:yunfan_client>" --service "$<TARGET_FILE:yunfan_service>"
            --kernel-dir "${_stand_in_kernel_dir}" --output-dir "${YUNFAN_PACKAGE_DIR}" --test-build
    VERBATIM)
  add_dependencies(package_deb_test yunfan_client yunfan_service fake_kernel)
endif()

# The test package made, checked by lintian, and installed, upgraded, removed and purged for real
# (as root, in private namespaces; skipped elsewhere). Not in the sanitizer build: its programs
# are not what a package carries.
if(BUILD_TESTING AND TARGET package_deb_test AND NOT CMAKE_CXX_FLAGS MATCHES "sanitize")
  add_test(NAME deb_test_package_build
           COMMAND "${CMAKE_COMMAND}" --build "${CMAKE_BINARY_DIR}" --target package_deb_test)
  set_tests_properties(deb_test_package_build PROPERTIES
    FIXTURES_SETUP deb_test_package TIMEOUT 900 LABELS package)
  add_test(NAME deb_test_package_lintian
           COMMAND lintian --fail-on error,warning "${YUNFAN_TEST_DEB}")
  set_tests_properties(deb_test_package_lintian PROPERTIES
    FIXTURES_REQUIRED deb_test_package TIMEOUT 300 LABELS package)
  add_test(NAME deb_test_package_install
           COMMAND "${PROJECT_SOURCE_DIR}/tests/packaging/deb_package_linux_test.sh"
                   "${YUNFAN_TEST_DEB}")
  set_tests_properties(deb_test_package_install PROPERTIES
    FIXTURES_REQUIRED deb_test_package SKIP_RETURN_CODE 77 TIMEOUT 300 LABELS package
    RESOURCE_LOCK engine_machine_state)
endif()
