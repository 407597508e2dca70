# Runs PROGRAM (simulate) on each example model in DATA with the cases and seed
# it was made with, once to a named file and once to standard output; both must
# equal the shipped data file byte for byte, so the examples stay reproducible.
# A cyclic model must be refused with a non-zero status and no output.
set(examples "chain5 500 1" "collider7 1000 2" "net20 2000 3")
foreach(example ${examples})
  separate_arguments(args UNIX_COMMAND "${example}")
  list(GET args 0 name)
  list(GET args 1 cases)
  list(GET args 2 seed)
  file(REMOVE ${WORK}/${name}.sim1 ${WORK}/${name}.sim2)
  execute_process(COMMAND ${PROGRAM} ${DATA}/${name}.mod ${cases} ${seed} ${WORK}/${name}.sim1
    RESULT_VARIABLE rc1)
  execute_process(COMMAND ${PROGRAM} ${DATA}/${name}.mod ${cases} ${seed}
    OUTPUT_FILE ${WORK}/${name}.sim2 RESULT_VARIABLE rc2)
  if(NOT rc1 EQUAL 0 OR NOT rc2 EQUAL 0)
    message(FATAL_ERROR "${name}: exit status ${rc1} and ${rc2}, expected 0")
  endif()
  foreach(run sim1 sim2)
    execute_process(COMMAND ${CMAKE_COMMAND} -E compare_files ${DATA}/${name}.txt ${WORK}/${name}.${run}
      RESULT_VARIABLE differ)
    if(differ)
      message(FATAL_ERROR "${name}: ${WORK}/${name}.${run} differs from ${DATA}/${name}.txt")
    endif()
  endforeach()
endforeach()

file(WRITE ${WORK}/cycle.mod "3\n1 2 0.5\n2 3 0.5\n3 1 0.5\n0\n0\n")
execute_process(COMMAND ${PROGRAM} ${WORK}/cycle.mod 10 1
  OUTPUT_VARIABLE out ERROR_VARIABLE err RESULT_VARIABLE rc)
if(rc EQUAL 0 OR NOT out STREQUAL "" OR err STREQUAL "")
  message(FATAL_ERROR "cyclic model: exit status ${rc}, output \"${out}\", message \"${err}\"")
endif()
