# A savefile of a run on a grown search space, on 120 variables whose arc
# prior falls under 0.01 (data from SIMULATE --random, a short run), restores
# the run as it ran: n 1 and its full report byte for byte, without --space,
# with the same one and with --space none (which is said and set aside); g
# goes on as it would have in the run; and velmor-graph's final1 edge list
# holds exactly the arcs of the run's final model 1.
cmake_minimum_required(VERSION 3.20)
set(dir ${WORK}/savefile_space)
file(REMOVE_RECURSE ${dir})
file(MAKE_DIRECTORY ${dir})

execute_process(COMMAND ${SIMULATE} --random 120 0.5 7 d.mod 300 d.txt WORKING_DIRECTORY ${dir}
  RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "simulate: exit status ${rc}")
endif()

# The answers of a velmor session, one a prompt, in the list named by out.
function(session out script)
  file(WRITE ${dir}/script.in "${script}")
  execute_process(COMMAND ${VELMOR} ${ARGN} WORKING_DIRECTORY ${dir} INPUT_FILE ${dir}/script.in
    RESULT_VARIABLE rc OUTPUT_VARIABLE text)
  if(NOT rc EQUAL 1)
    message(FATAL_ERROR "velmor ${ARGN}: exit status ${rc}, expected 1 (quit)\n${text}")
  endif()
  string(REPLACE ";" "," text "${text}")
  string(REPLACE "Fun: " ";" pieces "${text}")
  set(${out} "${pieces}" PARENT_SCOPE)
endfunction()

set(search --space auto:2 --runsize 3000)
session(run "d.txt\nG\nn 1\nn 1f\n>\ns.sav\ng\nq\n" ${search})
list(GET run 1 anneal)
list(GET run 2 brief)
list(GET run 3 full)
list(GET run 5 goon)
# The fixture must show what a full run's floor of 0.01 would change.
if(NOT anneal MATCHES "Space round 0: [1-9][0-9]* pairs added" OR NOT anneal MATCHES "Prob[(]arc[)] =  0[.]00[0-9]\n")
  message(FATAL_ERROR "the run should grow its space and end with an arc prior under 0.01:\n${anneal}")
endif()

foreach(given "" "--space;auto:2" "--space;none")
  session(back "d.txt\n<\ns.sav\nn 1\nn 1f\ng\nq\n" ${given})
  list(GET back 1 restored)
  list(GET back 2 brief2)
  list(GET back 3 full2)
  list(GET back 4 goon2)
  if(given MATCHES "none")
    set(said "Savefile s.sav holds a run on its own search space of [0-9]+ pairs, restored in place of --space none\n$")
  else()
    set(said "Parc 0[.]00[0-9]\n$")
  endif()
  if(NOT restored MATCHES "${said}" OR restored MATCHES "Silly")
    message(FATAL_ERROR "restore with '${given}':\n${restored}")
  endif()
  if(NOT brief2 STREQUAL brief OR NOT full2 STREQUAL full)
    message(FATAL_ERROR "restore with '${given}': n 1 gives\n${brief2}${full2}\nthe run gave\n${brief}${full}")
  endif()
  if(NOT goon2 STREQUAL goon)
    message(FATAL_ERROR "restore with '${given}': g gives\n${goon2}\nthe run gave\n${goon}")
  endif()
endforeach()

# velmor-graph on the run's savefile, in the given format; `said` names it
# in the message when it fails.
function(graph_of format said)
  execute_process(COMMAND ${GRAPH} --format ${format} d.txt s.sav WORKING_DIRECTORY ${dir} RESULT_VARIABLE rc
    ERROR_VARIABLE err)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "${said}: exit status ${rc}\n${err}")
  endif()
endfunction()

graph_of(tsv "velmor-graph")
# The full report's "V" rows list each variable's parents, by child as the
# edge list goes.
set(want "")
string(REPLACE "\n" ";" lines "${full}")
foreach(line IN LISTS lines)
  if(line MATCHES "^V +([0-9]+)      <- (.*)$")
    set(child ${CMAKE_MATCH_1})
    string(REGEX MATCHALL "[0-9]+" parents "${CMAKE_MATCH_2}")
    foreach(p IN LISTS parents)
      string(APPEND want "V${p}\tV${child}\n")
    endforeach()
  endif()
endforeach()
file(READ ${dir}/s-final1.tsv got)
string(FIND "${got}" "\n" eol)
math(EXPR eol "${eol} + 1")
string(SUBSTRING "${got}" ${eol} -1 got)  # the header line
string(REGEX REPLACE "\t[^\t\n]*\t[01]\n" "\n" got "${got}")
if(want STREQUAL "" OR NOT got STREQUAL want)
  message(FATAL_ERROR "s-final1.tsv holds\n${got}\nthe run's final model 1\n${want}")
endif()

# The export names the space the run grew and the run size it was given.
graph_of(json "velmor-graph --format json")
file(READ ${dir}/s.json json)
if(NOT json MATCHES "\"space\": {\"made\": \"auto\", \"partners\": 2, \"file\": null, \"pairs\": [1-9][0-9]*}, \"runsize\": 3000}")
  string(REGEX MATCH "\"run\": [^\n]*" run "${json}")
  message(FATAL_ERROR "the export's run is\n${run}")
endif()
