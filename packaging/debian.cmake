# Run by cpack on the staged files of the Debian package, before it is
# built: Debian wants the programs without their symbols and debugging
# sections, and the manual pages compressed without a time stamp (gzip -n),
# so that the package is the same bytes every time.
if(NOT CPACK_VELMOR_STRIP)
  message(FATAL_ERROR "no strip program was found when the build was configured")
endif()
file(GLOB_RECURSE programs "${CPACK_TEMPORARY_DIRECTORY}/*/bin/*")
foreach(program ${programs})
  execute_process(COMMAND ${CPACK_VELMOR_STRIP} --strip-unneeded --remove-section=.comment --remove-section=.note
    "${program}" RESULT_VARIABLE rc)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "strip ${program} failed")
  endif()
endforeach()
file(GLOB_RECURSE pages "${CPACK_TEMPORARY_DIRECTORY}/*/share/man/man1/*.1")
foreach(page ${pages})
  execute_process(COMMAND gzip -9nf "${page}" RESULT_VARIABLE rc)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "gzip -9n ${page} failed")
  endif()
endforeach()
