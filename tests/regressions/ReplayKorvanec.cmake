# Runs korvanec on every file of the folders in DIRS ("a|b"), writing to OUT.
# Each run must end with status 0 (compiled) or 1 (reported failure); a
# signal, a hang or any other status fails the test.
string(REPLACE "|" ";" dirs "${DIRS}")
set(count 0)
foreach(dir IN LISTS dirs)
  file(GLOB inputs LIST_DIRECTORIES false "${dir}/*")
  foreach(input IN LISTS inputs)
    execute_process(COMMAND ${KORVANEC} -o ${OUT} ${input}
                    RESULT_VARIABLE status OUTPUT_QUIET ERROR_QUIET TIMEOUT 60)
    if(NOT status STREQUAL "0" AND NOT status STREQUAL "1")
      message(SEND_ERROR "korvanec on ${input}: ${status}")
    endif()
    math(EXPR count "${count} + 1")
  endforeach()
endforeach()
if(count EQUAL 0)
  message(FATAL_ERROR "no inputs in ${DIRS}")
endif()
file(REMOVE ${OUT})
message(STATUS "${count} inputs replayed")
