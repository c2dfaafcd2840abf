# Runs kvthink with a scripted standard input and matches its output, line
# by line, against the regular expressions of the expectation file.
execute_process(COMMAND ${KVTHINK} ${KVTHINK_ARGS}
                INPUT_FILE ${INPUT}
                OUTPUT_VARIABLE out
                ERROR_VARIABLE err
                RESULT_VARIABLE rc
                TIMEOUT 240)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "kvthink ended with ${rc}\n${out}\n${err}")
endif()
file(STRINGS ${EXPECT} patterns)
string(REGEX REPLACE "\n$" "" out "${out}")
string(REPLACE "\n" ";" lines "${out}")
list(LENGTH patterns want)
list(LENGTH lines got)
if(NOT want EQUAL got)
  message(FATAL_ERROR "expected ${want} lines, got ${got}:\n${out}")
endif()
math(EXPR last "${want} - 1")
foreach(i RANGE ${last})
  list(GET patterns ${i} pattern)
  list(GET lines ${i} line)
  if(NOT line MATCHES "${pattern}")
    message(FATAL_ERROR "line ${i}: '${line}' does not match '${pattern}'\n${out}")
  endif()
endforeach()
