# Copies ui/ and samples/ beside the programs as real files (the server confines static files
# to the ui folder by real path, so links would not do), and version.txt, the program's one
# version source. A missing folder copies nothing.
foreach(dir ui samples)
  if(EXISTS ${SRC}/${dir})
    file(COPY ${SRC}/${dir}/ DESTINATION ${DEST}/${dir})
  endif()
endforeach()
file(COPY ${SRC}/version.txt DESTINATION ${DEST})
