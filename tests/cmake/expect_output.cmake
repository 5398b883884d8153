# Runs a program and checks both its exit status and its standard output,
# which CTest's PASS_REGULAR_EXPRESSION alone would not (it ignores the
# exit status).
#   -DCOMMAND=program|arg|arg   the command line, '|'-separated
#   -DEXIT=N                    the expected exit status (default 0)
#   -DREGEX=...                 a regular expression the output must match
string(REPLACE "|" ";" command "${COMMAND}")
execute_process(COMMAND ${command} OUTPUT_VARIABLE out ERROR_VARIABLE err RESULT_VARIABLE status)
if(NOT DEFINED EXIT)
  set(EXIT 0)
endif()
if(NOT "${status}" STREQUAL "${EXIT}")
  message(FATAL_ERROR "exit status ${status}, expected ${EXIT}\nstdout:\n${out}\nstderr:\n${err}")
endif()
if(DEFINED REGEX AND NOT out MATCHES "${REGEX}")
  message(FATAL_ERROR "output does not match\n  ${REGEX}\nstdout:\n${out}\nstderr:\n${err}")
endif()
