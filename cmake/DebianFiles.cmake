# cpack pre-build script: turns the staged installation into what Debian
# expects of a package: the licence as doc/pkttools/copyright, a changelog.gz,
# and manual pages compressed with gzip -9n. Other generators pack the
# installation as it is.
if(NOT CPACK_GENERATOR STREQUAL "DEB")
  return()
endif()
if(NOT CPACK_PKTTOOLS_PREFIX STREQUAL CPACK_PACKAGING_INSTALL_PREFIX)
  message(WARNING "The build is configured for ${CPACK_PKTTOOLS_PREFIX}, the package installs under "
                  "${CPACK_PACKAGING_INSTALL_PREFIX}: paths named in the manual pages will be wrong. "
                  "Configure with -DCMAKE_INSTALL_PREFIX=${CPACK_PACKAGING_INSTALL_PREFIX} to make a package.")
endif()

set(root ${CPACK_TEMPORARY_DIRECTORY}${CPACK_PACKAGING_INSTALL_PREFIX})
set(doc ${root}/${CPACK_PKTTOOLS_DOCDIR})

file(RENAME ${doc}/LICENSE ${doc}/copyright)

string(TIMESTAMP date "%a, %d %b %Y %H:%M:%S +0000" UTC)  # SOURCE_DATE_EPOCH when set
file(WRITE ${doc}/changelog "${CPACK_PACKAGE_NAME} (${CPACK_PACKAGE_VERSION}) unstable; urgency=medium

  * Release ${CPACK_PACKAGE_VERSION}.

 -- ${CPACK_PACKAGE_CONTACT}  ${date}
")

file(GLOB_RECURSE pages LIST_DIRECTORIES false ${root}/${CPACK_PKTTOOLS_MANDIR}/*)
execute_process(COMMAND gzip -9n ${doc}/changelog ${pages} COMMAND_ERROR_IS_FATAL ANY)
