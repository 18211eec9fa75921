# Cross build for 64-bit Windows with mingw-w64 (posix thread model, for std::thread), against
# the Qt for Windows that scripts/windows-qt builds into the user's cache.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(YUNFAN_MINGW x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${YUNFAN_MINGW}-gcc-posix)
set(CMAKE_CXX_COMPILER ${YUNFAN_MINGW}-g++-posix)
set(CMAKE_RC_COMPILER ${YUNFAN_MINGW}-windres)

if(NOT YUNFAN_WINDOWS_QT)
  execute_process(COMMAND bash "${CMAKE_CURRENT_LIST_DIR}/../scripts/windows-qt" --prefix
                  OUTPUT_VARIABLE YUNFAN_WINDOWS_QT OUTPUT_STRIP_TRAILING_WHITESPACE
                  COMMAND_ERROR_IS_FATAL ANY)
endif()
# Qt's packages look for their host tools (moc, rcc, uic) here: Debian's of the same version.
set(QT_HOST_PATH /usr)
set(QT_HOST_PATH_CMAKE_DIR /usr/lib/x86_64-linux-gnu/cmake)

set(CMAKE_FIND_ROOT_PATH /usr/${YUNFAN_MINGW} "${YUNFAN_WINDOWS_QT}")
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

add_compile_definitions(WIN32_LEAN_AND_MEAN NOMINMAX UNICODE _UNICODE _WIN32_WINNT=0x0A00)
