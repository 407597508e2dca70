# A copy of the build's programs in DEST/bin and scratch folders beside it,
# DEST having blanks in its path: the packages' suites run from there.
file(REMOVE_RECURSE ${DEST})
file(MAKE_DIRECTORY ${DEST}/bin "${DEST}/python tmp" "${DEST}/r tmp")
foreach(prog velmor velmor-chains velmor-graph velmor-csv simulate velmor-simulate)
  file(COPY ${BIN}/${prog} DESTINATION ${DEST}/bin)
endforeach()
