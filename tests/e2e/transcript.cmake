# Runs PROGRAM with DIR/NAME.in as standard input from the tests folder and
# compares its standard output with DIR/NAME.out and its exit status with
# DIR/NAME.rc (1 when there is no such file). DIR/NAME.args, where present,
# holds the command-line arguments, one a line.
set(args "")
if(EXISTS ${DIR}/${NAME}.args)
  file(STRINGS ${DIR}/${NAME}.args args)
endif()
set(expected_rc 1)
if(EXISTS ${DIR}/${NAME}.rc)
  file(READ ${DIR}/${NAME}.rc expected_rc)
  string(STRIP "${expected_rc}" expected_rc)
endif()
execute_process(COMMAND ${PROGRAM} ${args}
  INPUT_FILE ${DIR}/${NAME}.in
  OUTPUT_FILE ${WORK}/${NAME}.actual
  RESULT_VARIABLE rc)
if(NOT rc STREQUAL expected_rc)
  message(FATAL_ERROR "${NAME}: exit status ${rc}, expected ${expected_rc}")
endif()
execute_process(COMMAND ${CMAKE_COMMAND} -E compare_files ${DIR}/${NAME}.out ${WORK}/${NAME}.actual
  RESULT_VARIABLE differ)
if(differ)
  execute_process(COMMAND diff ${DIR}/${NAME}.out ${WORK}/${NAME}.actual)
  message(FATAL_ERROR "${NAME}: output differs from ${NAME}.out (actual output in ${WORK}/${NAME}.actual)")
endif()
