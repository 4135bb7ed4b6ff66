# kelvra_delay_load(<target> <dll>...): links the target to each DLL through a
# delay-import library made from mingw-w64's import library, so the DLL is
# loaded on the first call of one of its functions, under the DLL search rules
# in force then (see src/platform/windows/library_search.cpp), and the exe's
# import table names only the DLLs that Windows loads from System32 anyway.
find_program(KELVRA_DLLTOOL NAMES ${TOOLCHAIN_PREFIX}-dlltool REQUIRED)
find_program(KELVRA_NM NAMES ${TOOLCHAIN_PREFIX}-nm REQUIRED)

function(kelvra_delay_load target)
  foreach(dll IN LISTS ARGN)
    find_library(KELVRA_IMPORT_LIB_${dll} NAMES lib${dll}.a REQUIRED)
    set(folder ${CMAKE_BINARY_DIR}/delay-load)
    set(def ${folder}/${dll}.def)
    set(library ${folder}/lib${dll}_delay.a)
    file(MAKE_DIRECTORY ${folder})
    execute_process(COMMAND ${KELVRA_NM} ${KELVRA_IMPORT_LIB_${dll}} OUTPUT_VARIABLE symbols
                    RESULT_VARIABLE result COMMAND_ERROR_IS_FATAL ANY)
    string(REGEX MATCHALL "I __imp_[A-Za-z0-9_]+" imports "${symbols}")
    list(TRANSFORM imports REPLACE "^I __imp_" "")
    list(REMOVE_DUPLICATES imports)
    list(JOIN imports "\n" exports)
    file(WRITE ${def} "LIBRARY ${dll}.dll\nEXPORTS\n${exports}\n")
    execute_process(COMMAND ${KELVRA_DLLTOOL} --input-def ${def} --dllname ${dll}.dll --output-delaylib ${library}
                    COMMAND_ERROR_IS_FATAL ANY)
    target_link_libraries(${target} PUBLIC ${library})
  endforeach()
  target_link_libraries(${target} PUBLIC delayimp)
endfunction()
