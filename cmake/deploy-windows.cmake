cmake_minimum_required(VERSION 3.25)
# Fills DIST with PROGRAMS, FONTS and every DLL and plug-in they load at run time, then checks
# that each DLL any file in it imports is either in it or part of Windows.

# What the programs load: Qt's modules and plug-ins (the platform, the native style, TLS through
# Schannel, the icon format), the shared C++ runtime of the Qt programs, libqrencode.
set(qt_modules Qt6Core Qt6Gui Qt6Widgets Qt6Network)
set(qt_plugins platforms/qwindows styles/qwindowsvistastyle tls/qschannelbackend imageformats/qico)
set(runtime_dlls libstdc++-6 libgcc_s_seh-1 libwinpthread-1)
set(library_dlls libqrencode)
# Windows' own DLLs (Wine ships one PE file for each).
set(system_dll_dir /usr/lib/x86_64-linux-gnu/wine/x86_64-windows)

file(REMOVE_RECURSE "${DIST}")
file(MAKE_DIRECTORY "${DIST}")

function(find_one variable name)
  find_file(found "${name}" PATHS ${ARGN} NO_DEFAULT_PATH NO_CACHE REQUIRED)
  set(${variable} "${found}" PARENT_SCOPE)
endfunction()

foreach(program IN LISTS PROGRAMS)
  file(COPY "${program}" DESTINATION "${DIST}")
endforeach()
foreach(module IN LISTS qt_modules)
  find_one(path "${module}.dll" "${QT}/bin")
  file(COPY "${path}" DESTINATION "${DIST}")
endforeach()
foreach(plugin IN LISTS qt_plugins)
  get_filename_component(folder "${plugin}" DIRECTORY)
  find_one(path "${plugin}.dll" "${QT}/plugins")
  file(COPY "${path}" DESTINATION "${DIST}/${folder}")
endforeach()
foreach(dll IN LISTS runtime_dlls)
  find_one(path "${dll}.dll" ${RUNTIME_DIRS})
  file(COPY "${path}" DESTINATION "${DIST}")
endforeach()
foreach(dll IN LISTS library_dlls)
  find_one(path "${dll}.dll" "${QT}/bin" "${QT}/lib")
  file(COPY "${path}" DESTINATION "${DIST}")
endforeach()

file(COPY ${FONTS} DESTINATION "${DIST}/fonts")

file(GLOB_RECURSE shipped LIST_DIRECTORIES false "${DIST}/*.exe" "${DIST}/*.dll")
# The test build carries debug information; what ships does not.
execute_process(COMMAND "${STRIP}" --strip-unneeded ${shipped} COMMAND_ERROR_IS_FATAL ANY)

file(GLOB here RELATIVE "${DIST}" "${DIST}/*.dll")
string(TOLOWER "${here}" here)
set(missing)
foreach(file IN LISTS shipped)
  execute_process(COMMAND "${OBJDUMP}" -p "${file}" OUTPUT_VARIABLE headers
                  COMMAND_ERROR_IS_FATAL ANY)
  string(REGEX MATCHALL "DLL Name: [^\n]+" imports "${headers}")
  foreach(import IN LISTS imports)
    string(REPLACE "DLL Name: " "" dll "${import}")
    string(STRIP "${dll}" dll)
    string(TOLOWER "${dll}" dll)
    if(dll IN_LIST here OR EXISTS "${system_dll_dir}/${dll}" OR dll MATCHES "^api-ms-win-")
      continue()
    endif()
    list(APPEND missing "${dll} (needed by ${file})")
  endforeach()
endforeach()
if(missing)
  list(JOIN missing "\n  " text)
  message(FATAL_ERROR "The deployed folder lacks:\n  ${text}")
endif()
