# Run after each link of x11_e2e (cmake -P): writes the binary's suites, one a line, to OUTPUT
# (for e2e_cases.cmake.in). Inputs: BINARY, OUTPUT, and ENVIRONMENT ("|"-separated) to run it in.
string(REPLACE "|" ";" ENVIRONMENT "${ENVIRONMENT}")
execute_process(
  COMMAND "${CMAKE_COMMAND}" -E env ${ENVIRONMENT} "${BINARY}" --gtest_list_tests
  OUTPUT_VARIABLE listing ERROR_VARIABLE said RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "${BINARY} --gtest_list_tests failed (${status}): ${said}")
endif()

# "Suite." or "Prefix/Suite." at the start of a line, its tests indented below it. (Matched in
# the whole text: a split into a list of lines would break at brackets in parameter values.)
string(REGEX MATCHALL "\n[A-Za-z0-9_/]+\\." heads "\n${listing}")
set(suites)
foreach(head IN LISTS heads)
  string(REGEX REPLACE "^\n(.*)\\.$" "\\1" suite "${head}")
  if(NOT suite MATCHES "^(.*/)?DISABLED_")
    list(APPEND suites "${suite}")
  endif()
endforeach()
list(REMOVE_DUPLICATES suites)
if(NOT suites)
  message(FATAL_ERROR "${BINARY} lists no suites: ${listing}")
endif()

# Rewritten only on a change.
list(JOIN suites "\n" text)
set(old "")
if(EXISTS "${OUTPUT}")
  file(READ "${OUTPUT}" old)
endif()
if(NOT old STREQUAL "${text}\n")
  file(WRITE "${OUTPUT}" "${text}\n")
endif()
