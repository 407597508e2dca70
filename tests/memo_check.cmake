# G on 40 variables, with the memo in the given size (MEMO, "default" for the
# default) and the commands of memo/COMMANDS.in: the output must be the bytes
# of memo/COMMANDS.out, which the program printed before it had a memo. The data come from
# simulate in a folder of this test's own.
set(dir ${WORK}/memo-${COMMANDS}-${MEMO})
file(MAKE_DIRECTORY ${dir})
execute_process(COMMAND ${SIMULATE} ${SRC}/memo/net40.mod 300 40 ${dir}/net40.txt RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "simulate failed: ${rc}")
endif()
set(args)
if(NOT MEMO STREQUAL "default")
  set(args --memo ${MEMO})
endif()
execute_process(COMMAND ${PROGRAM} ${args}
  INPUT_FILE ${SRC}/memo/${COMMANDS}.in
  OUTPUT_FILE ${dir}/actual.out
  WORKING_DIRECTORY ${dir}
  RESULT_VARIABLE rc)
if(NOT rc EQUAL 1)
  message(FATAL_ERROR "exit status ${rc}, expected 1")
endif()
execute_process(COMMAND ${CMAKE_COMMAND} -E compare_files ${SRC}/memo/${COMMANDS}.out ${dir}/actual.out
  RESULT_VARIABLE differ)
if(differ)
  execute_process(COMMAND diff ${SRC}/memo/${COMMANDS}.out ${dir}/actual.out)
  message(FATAL_ERROR "output differs from memo/${COMMANDS}.out (actual output in ${dir}/actual.out)")
endif()
