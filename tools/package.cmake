# Installing the documents and building the Debian package (`make deb`, or
# cpack -G DEB in a build directory). The program, its manual page and its
# bash completion are installed by app/.

include(GNUInstallDirs)

# The copyright file in the machine-readable form that Debian reads: the
# licence of LICENSE under its short name, every line indented by one blank,
# an empty line written as " .".
file(READ ${PROJECT_SOURCE_DIR}/LICENSE trasbas_licence)
string(FIND "${trasbas_licence}" "Permission is hereby granted" trasbas_grant)
string(SUBSTRING "${trasbas_licence}" ${trasbas_grant} -1 trasbas_licence)
string(STRIP "${trasbas_licence}" trasbas_licence)
string(REPLACE "\n\n" "\n.\n" trasbas_licence "${trasbas_licence}")
string(REPLACE "\n" "\n " trasbas_licence "${trasbas_licence}")
file(CONFIGURE OUTPUT ${PROJECT_BINARY_DIR}/copyright CONTENT
"Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/
Upstream-Name: trasbas

Files: *
Copyright: 2026 the TRASBAS project
License: Expat
 ${trasbas_licence}
" @ONLY)
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/LICENSE)

# The changelog, in Debian's form, names each version; its latest entry must
# be the one that project() sets.
file(STRINGS ${PROJECT_SOURCE_DIR}/doc/changelog trasbas_latest LIMIT_COUNT 1)
if(NOT trasbas_latest MATCHES "^trasbas \\(${PROJECT_VERSION}\\) ")
  message(FATAL_ERROR "doc/changelog begins with \"${trasbas_latest}\", "
                      "not with an entry for version ${PROJECT_VERSION}")
endif()
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/doc/changelog)

install(FILES ${PROJECT_BINARY_DIR}/copyright ${PROJECT_SOURCE_DIR}/README.md
              ${PROJECT_SOURCE_DIR}/doc/changelog
        DESTINATION ${CMAKE_INSTALL_DOCDIR})

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME trasbas)
set(CPACK_PACKAGE_VENDOR "the TRASBAS project")
# A reserved domain that never resolves: the project has no mail address.
set(CPACK_PACKAGE_CONTACT "the TRASBAS project <trasbas@trasbas.invalid>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "copy records between CDS/ISIS databases")
set(CPACK_PACKAGE_DESCRIPTION
"TRASBAS copies the records of one CDS/ISIS database (a master file and its
cross-reference file) into a new database or onto the end of an existing
one: a whole range of master file numbers, only chosen fields, or only the
records that a small condition format selects. Every record is complete on
disk before the next one is read, so a run that is cut off leaves a valid
database.")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
# Compresses the manual page and the documents in the staged tree, and drops
# the compilers' notes from the program.
set(CPACK_TRASBAS_OBJCOPY ${CMAKE_OBJCOPY})
set(CPACK_PRE_BUILD_SCRIPTS ${CMAKE_CURRENT_LIST_DIR}/deb-staging.cmake)
include(CPack)
