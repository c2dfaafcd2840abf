# Runs PROGRAM with ARGS (a list, "|" between arguments) and expects the exit
# status STATUS and its output (either stream) to match MESSAGE.
string(REPLACE "|" ";" args "${ARGS}")
execute_process(COMMAND ${PROGRAM} ${args}
                OUTPUT_VARIABLE out
                ERROR_VARIABLE err
                RESULT_VARIABLE rc
                TIMEOUT 600)
if(NOT rc EQUAL STATUS)
  message(FATAL_ERROR "${PROGRAM} ${ARGS} ended with ${rc}, not ${STATUS}\n${out}\n${err}")
endif()
if(NOT "${out}\n${err}" MATCHES "${MESSAGE}")
  message(FATAL_ERROR "${PROGRAM} ${ARGS} did not say '${MESSAGE}':\n${out}\n${err}")
endif()
