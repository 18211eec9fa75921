# Cross build for 64-bit Windows with mingw-w64 (posix thread model, for std::thread).
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(YUNFAN_MINGW x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${YUNFAN_MINGW}-gcc-posix)
set(CMAKE_CXX_COMPILER ${YUNFAN_MINGW}-g++-posix)
set(CMAKE_RC_COMPILER ${YUNFAN_MINGW}-windres)

set(CMAKE_FIND_ROOT_PATH /usr/${YUNFAN_MINGW})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# Static runtime: the programs run without any MinGW DLL beside them.
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static")
add_compile_definitions(WIN32_LEAN_AND_MEAN NOMINMAX UNICODE _UNICODE _WIN32_WINNT=0x0A00)
