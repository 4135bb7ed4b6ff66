# Fails unless the exe's import table names only known DLLs: those Windows
# always loads from System32, so none planted beside the exe can stand in.
# Usage: cmake -DOBJDUMP=... -DEXE=... -P check_imports.cmake
cmake_minimum_required(VERSION 3.20)
set(SYSTEM_DLLS advapi32 gdi32 kernel32 msvcrt ole32 shell32 user32)

execute_process(COMMAND ${OBJDUMP} -p ${EXE} OUTPUT_VARIABLE dump RESULT_VARIABLE result)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "objdump failed on ${EXE}")
endif()
string(REGEX MATCHALL "DLL Name: [^\n]+" imports "${dump}")
if(NOT imports)
  message(FATAL_ERROR "no imports found in ${EXE}")
endif()
foreach(line IN LISTS imports)
  string(REGEX REPLACE "DLL Name: ([^.]+)\\.[dD][lL][lL].*" "\\1" dll "${line}")
  string(TOLOWER "${dll}" dll)
  message(STATUS "imports ${dll}.dll")
  if(NOT dll IN_LIST SYSTEM_DLLS)
    message(FATAL_ERROR "${EXE} imports ${dll}.dll, which is no known DLL: delay-load it")
  endif()
endforeach()
