# build/windows/dist/Yunfan: exactly what "Program Files\Yunfan" holds, rebuilt with the
# programs. Nothing in it loads a DLL from the build tree or the build machine.
set(YUNFAN_DIST_DIR "${CMAKE_BINARY_DIR}/dist/Yunfan")
execute_process(COMMAND "${CMAKE_CXX_COMPILER}" -print-file-name=libstdc++-6.dll
                OUTPUT_VARIABLE runtime_dll OUTPUT_STRIP_TRAILING_WHITESPACE)
get_filename_component(YUNFAN_GCC_RUNTIME_DIR "${runtime_dll}" DIRECTORY)

add_custom_target(windows_dist ALL
  COMMAND "${CMAKE_COMMAND}"
          "-DDIST=${YUNFAN_DIST_DIR}"
          "-DPROGRAMS=$<TARGET_FILE:yunfan_client>;$<TARGET_FILE:yunfan_service>"
          "-DQT=${YUNFAN_WINDOWS_QT}"
          "-DFONTS=${YUNFAN_WINDOWS_FONTS}"
          "-DRUNTIME_DIRS=${YUNFAN_GCC_RUNTIME_DIR};/usr/${YUNFAN_MINGW}/lib"
          "-DOBJDUMP=${YUNFAN_MINGW}-objdump"
          "-DSTRIP=${YUNFAN_MINGW}-strip"
          -P "${PROJECT_SOURCE_DIR}/cmake/deploy-windows.cmake"
  DEPENDS yunfan_client yunfan_service "${PROJECT_SOURCE_DIR}/cmake/deploy-windows.cmake"
  COMMENT "Deploying the Windows program to ${YUNFAN_DIST_DIR}"
  VERBATIM)
