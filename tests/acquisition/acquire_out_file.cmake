# tamrak acquire --out FILE: FILE survives a run that fails and is replaced
# by one that succeeds.
set(file "${DIR}/acquire-out-file.csv")
file(WRITE "${file}" "precious\n")
set(ENV{TAMRAK_SIMULATE} 0)
execute_process(COMMAND ${TAMRAK} acquire --rate 1000 --channels 0 --samples 1 --out "${file}"
                RESULT_VARIABLE status ERROR_QUIET)
file(READ "${file}" kept)
if(status EQUAL 0 OR NOT kept STREQUAL "precious\n" OR EXISTS "${file}.part")
  message(FATAL_ERROR "failed run: status ${status}, file now '${kept}'")
endif()
set(ENV{TAMRAK_SIMULATE} 1)
execute_process(COMMAND ${TAMRAK} acquire --rate 1000 --channels 11 --samples 2 --out "${file}"
                RESULT_VARIABLE status)
file(READ "${file}" written)
if(NOT status EQUAL 0 OR NOT written STREQUAL "ai11\n2.5\n2.5\n" OR EXISTS "${file}.part")
  message(FATAL_ERROR "good run: status ${status}, file now '${written}'")
endif()
