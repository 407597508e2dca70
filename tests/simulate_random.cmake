# The random-model form of PROGRAM (simulate). Each model must come out the
# same from the same arguments, be read back by the model-file form (which
# refuses a cycle, a self-arc, a repeated arc and more than 10 parents) with
# the very data the random form wrote, and hold round(NV x AVGPAR) arcs.
# Bad arguments exit 2 and write no model file.

# Every coefficient of the arc lines `lines`, sign aside, from low to high.
function(coefs_within tag lines low high)
  foreach(l ${lines})
    string(REGEX REPLACE "^.* -?" "" size "${l}")
    if(size LESS ${low} OR size GREATER ${high})
      message(FATAL_ERROR "${tag}: coefficient out of ${low} to ${high} in \"${l}\"")
    endif()
  endforeach()
endfunction()

set(cases "1 0 1 0" "3 1 2 3" "7 0.3 5 2" "12 5 3 60" "200 1.5 4 300" "1000 1.5 -9 1500")
foreach(case ${cases})
  separate_arguments(args UNIX_COMMAND "${case}")
  list(GET args 0 nv)
  list(GET args 1 avg)
  list(GET args 2 seed)
  list(GET args 3 want)
  set(tag "--random ${nv} ${avg} ${seed}")
  execute_process(COMMAND ${PROGRAM} --random ${nv} ${avg} ${seed} ${WORK}/rnd1.mod 20 ${WORK}/rnd1.txt
    RESULT_VARIABLE rc1)
  execute_process(COMMAND ${PROGRAM} --random ${nv} ${avg} ${seed} ${WORK}/rnd2.mod 20
    OUTPUT_FILE ${WORK}/rnd2.txt RESULT_VARIABLE rc2)
  execute_process(COMMAND ${PROGRAM} ${WORK}/rnd1.mod 20 ${seed} ${WORK}/rnd3.txt RESULT_VARIABLE rc3)
  if(NOT rc1 EQUAL 0 OR NOT rc2 EQUAL 0 OR NOT rc3 EQUAL 0)
    message(FATAL_ERROR "${tag}: exit status ${rc1}, ${rc2} and (reading the model back) ${rc3}")
  endif()
  foreach(pair "rnd1.mod;rnd2.mod" "rnd1.txt;rnd2.txt" "rnd1.txt;rnd3.txt")
    list(GET pair 0 a)
    list(GET pair 1 b)
    execute_process(COMMAND ${CMAKE_COMMAND} -E compare_files ${WORK}/${a} ${WORK}/${b} RESULT_VARIABLE differ)
    if(differ)
      message(FATAL_ERROR "${tag}: ${a} and ${b} differ")
    endif()
  endforeach()
  # Arc lines are the lines of three words, between the count and the 0.
  file(STRINGS ${WORK}/rnd1.mod lines REGEX "^[0-9]+ [0-9]+ -?[01]\\.[0-9][0-9][0-9]$")
  list(LENGTH lines got)
  if(NOT got EQUAL want)
    message(FATAL_ERROR "${tag}: ${got} arcs, expected ${want}")
  endif()
  coefs_within("${tag}" "${lines}" 0.3 1)
endforeach()

# Another seed, another model.
execute_process(COMMAND ${PROGRAM} --random 200 1.5 5 ${WORK}/rnd2.mod)
execute_process(COMMAND ${CMAKE_COMMAND} -E compare_files ${WORK}/rnd1.mod ${WORK}/rnd2.mod RESULT_VARIABLE differ)
if(NOT differ)
  message(FATAL_ERROR "seeds 4 and 5 gave the same model")
endif()

set(bad "" "5" "5 1.5" "5 1.5 1" "0 1 1 M" "100001 1 1 M" "x 1 1 M" "5 -1 1 M" "5 5.1 1 M" "5 nan 1 M"
  "5 1 x M" "5 1 1 M 1" "5 1 1 M x" "3 2 1 M" "5 1 1 M 10 D extra" "5 1 1 /nonexistent/M"
  "--maxpar 0 5 1 1 M" "--maxpar 11 5 1 1 M" "--coef 0.5:0.4 5 1 1 M" "--coef 0:1 5 1 1 M" "--coef 0.1:1.5 5 1 1 M"
  "--coef 0.1 5 1 1 M" "--hubs -1 5 1 1 M" "--hubs 3 5 1 1 M" "--maxpar 2 20 3 1 M" "--hubs 5 20 1 1 M" "5 1 1 M --hubs")
foreach(b ${bad})
  separate_arguments(args UNIX_COMMAND "${b}")
  list(TRANSFORM args REPLACE "^M$" "${WORK}/rndbad.mod")
  list(TRANSFORM args REPLACE "^D$" "${WORK}/rndbad.txt")
  file(REMOVE ${WORK}/rndbad.mod)
  execute_process(COMMAND ${PROGRAM} --random ${args} OUTPUT_VARIABLE out ERROR_VARIABLE err RESULT_VARIABLE rc)
  if(NOT rc EQUAL 2 OR NOT out STREQUAL "" OR err STREQUAL "" OR EXISTS ${WORK}/rndbad.mod)
    message(FATAL_ERROR "--random ${b}: exit status ${rc}, output \"${out}\", message \"${err}\"")
  endif()
endforeach()

# The options: parents capped, hubs of M - 2 to M parents, coefficients in
# range, and a model that reads back to the same data.
execute_process(COMMAND ${PROGRAM} --random --maxpar 6 --hubs 4 --coef 0.1:0.2 60 1 7 ${WORK}/rnd4.mod 20 ${WORK}/rnd4.txt
  RESULT_VARIABLE rc1)
execute_process(COMMAND ${PROGRAM} ${WORK}/rnd4.mod 20 7 ${WORK}/rnd5.txt RESULT_VARIABLE rc2)
execute_process(COMMAND ${CMAKE_COMMAND} -E compare_files ${WORK}/rnd4.txt ${WORK}/rnd5.txt RESULT_VARIABLE differ)
if(NOT rc1 EQUAL 0 OR NOT rc2 EQUAL 0 OR differ)
  message(FATAL_ERROR "options: exit status ${rc1} and ${rc2}, data read back differ: ${differ}")
endif()
file(STRINGS ${WORK}/rnd4.mod lines REGEX "^[0-9]+ [0-9]+ -?[01]\\.[0-9][0-9][0-9]$")
list(LENGTH lines got)
set(hubs 0)
foreach(child RANGE 1 60)
  set(n 0)
  foreach(l ${lines})
    if(l MATCHES "^[0-9]+ ${child} ")
      math(EXPR n "${n} + 1")
    endif()
  endforeach()
  if(n GREATER 6)
    message(FATAL_ERROR "options: variable ${child} has ${n} parents, more than 6")
  elseif(n GREATER_EQUAL 4)
    math(EXPR hubs "${hubs} + 1")
  endif()
endforeach()
if(NOT got EQUAL 60 OR hubs LESS 4)
  message(FATAL_ERROR "options: ${got} arcs (expected 60), ${hubs} variables of 4 to 6 parents (expected 4 or more)")
endif()
coefs_within(options "${lines}" 0.1 0.2)
