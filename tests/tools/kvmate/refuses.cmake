# Runs kvmate with ARGS (a list, "|" between arguments) and expects the exit
# status STATUS and a line of its output (either stream) matching MESSAGE.
string(REPLACE "|" ";" args "${ARGS}")
execute_process(COMMAND ${KVMATE} ${args}
                OUTPUT_VARIABLE out
                ERROR_VARIABLE err
                RESULT_VARIABLE rc
                TIMEOUT 120)
if(NOT rc EQUAL STATUS)
  message(FATAL_ERROR "kvmate ${ARGS} ended with ${rc}, not ${STATUS}\n${out}\n${err}")
endif()
if(NOT "${out}\n${err}" MATCHES "${MESSAGE}")
  message(FATAL_ERROR "kvmate ${ARGS} did not say '${MESSAGE}':\n${out}\n${err}")
endif()
