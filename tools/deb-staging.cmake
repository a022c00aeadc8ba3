# Run by CPack on the staged tree of the Debian package, before it is packed:
# manual pages and documents are stored compressed (gzip -9n: no name, no
# time stamp, so the same sources give the same package), and the program
# loses its .comment section (the compilers' version strings), as Debian's
# own packages do.
set(prefix ${CPACK_TEMPORARY_INSTALL_DIRECTORY}${CPACK_PACKAGING_INSTALL_PREFIX})

function(run)
  execute_process(COMMAND ${ARGN} RESULT_VARIABLE failed)
  if(failed)
    message(FATAL_ERROR "${ARGN} failed")
  endif()
endfunction()

file(GLOB pages ${prefix}/share/man/man*/*)
foreach(file IN LISTS pages ITEMS ${prefix}/share/doc/trasbas/README.md
                                  ${prefix}/share/doc/trasbas/changelog)
  run(gzip -9nf ${file})
endforeach()
run(${CPACK_TRASBAS_OBJCOPY} --remove-section=.comment ${prefix}/bin/trasbas)
