# cpack pre-build script: turns the staged installation of each component
# (tools: the package pkttools; dev: pkttools-dev) into what Debian expects of
# a package: the licence as doc/PACKAGE/copyright, a changelog.gz there, and
# manual pages compressed with gzip -9n. Other generators pack the
# installation as it is.
if(NOT CPACK_GENERATOR STREQUAL "DEB")
  return()
endif()
if(NOT CPACK_PKTTOOLS_PREFIX STREQUAL CPACK_PACKAGING_INSTALL_PREFIX)
  message(WARNING "The build is configured for ${CPACK_PKTTOOLS_PREFIX}, the package installs under "
                  "${CPACK_PACKAGING_INSTALL_PREFIX}: paths named in the manual pages will be wrong. "
                  "Configure with -DCMAKE_INSTALL_PREFIX=${CPACK_PACKAGING_INSTALL_PREFIX} to make a package.")
endif()

string(TIMESTAMP date "%a, %d %b %Y %H:%M:%S +0000" UTC)  # SOURCE_DATE_EPOCH when set
get_filename_component(doc_root ${CPACK_PKTTOOLS_DOCDIR} DIRECTORY)  # share/doc
foreach(component tools dev)
  string(TOUPPER ${component} upper)
  set(package ${CPACK_DEBIAN_${upper}_PACKAGE_NAME})
  set(root ${CPACK_TEMPORARY_DIRECTORY}/${component}${CPACK_PACKAGING_INSTALL_PREFIX})
  if(NOT IS_DIRECTORY ${root})
    continue()
  endif()
  set(doc ${root}/${doc_root}/${package})
  file(REMOVE ${root}/${CPACK_PKTTOOLS_DOCDIR}/LICENSE)
  file(MAKE_DIRECTORY ${doc})
  file(COPY_FILE ${CPACK_RESOURCE_FILE_LICENSE} ${doc}/copyright)
  file(WRITE ${doc}/changelog "${package} (${CPACK_PACKAGE_VERSION}) unstable; urgency=medium

  * Release ${CPACK_PACKAGE_VERSION}.

 -- ${CPACK_PACKAGE_CONTACT}  ${date}
")
  file(GLOB_RECURSE pages LIST_DIRECTORIES false ${root}/${CPACK_PKTTOOLS_MANDIR}/*)
  execute_process(COMMAND gzip -9n ${doc}/changelog ${pages} COMMAND_ERROR_IS_FATAL ANY)
endforeach()
