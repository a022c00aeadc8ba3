# Test fixture: makes the Debian package of the build directory BUILD into
# OUT, afresh, with the cpack program CPACK. Without dpkg-deb and dpkg-shlibdeps it makes nothing, and the
# package tests skip (or fail under CI).
find_program(dpkg_deb dpkg-deb)
find_program(dpkg_shlibdeps dpkg-shlibdeps)
file(REMOVE_RECURSE ${OUT})
if(NOT dpkg_deb OR NOT dpkg_shlibdeps)
  message(STATUS "dpkg-deb or dpkg-shlibdeps is missing: no package")
  return()
endif()
execute_process(COMMAND ${CPACK} -G DEB -B ${OUT} --config ${BUILD}/CPackConfig.cmake
                RESULT_VARIABLE failed)
if(failed)
  message(FATAL_ERROR "cpack failed")
endif()
