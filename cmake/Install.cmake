# What is installed besides the programs and libraries, the CMake package that
# find_package(pkttools) reads, and the package generators of cpack.
include(CMakePackageConfigHelpers)

install(FILES ${PROJECT_SOURCE_DIR}/sql/schema.sql DESTINATION ${CMAKE_INSTALL_DATADIR}/pkttools)
install(FILES ${PROJECT_SOURCE_DIR}/LICENSE DESTINATION ${CMAKE_INSTALL_DOCDIR})
if(NOT FUZZ)
  # The library pages and their functions' link pages, made at build time.
  install(DIRECTORY ${PKTTOOLS_MAN_DIR}/man3 DESTINATION ${CMAKE_INSTALL_MANDIR} COMPONENT dev)
endif()

# ---- find_package(pkttools): pkttools::textkit, ::strlist, ::arbor, ::qstack ----
set(package_dir ${CMAKE_INSTALL_LIBDIR}/cmake/pkttools)
install(EXPORT pkttoolsTargets NAMESPACE pkttools:: DESTINATION ${package_dir} COMPONENT dev)
configure_package_config_file(${PROJECT_SOURCE_DIR}/cmake/pkttoolsConfig.cmake.in
                              ${PROJECT_BINARY_DIR}/pkttoolsConfig.cmake INSTALL_DESTINATION ${package_dir})
write_basic_package_version_file(${PROJECT_BINARY_DIR}/pkttoolsConfigVersion.cmake
                                 COMPATIBILITY SameMajorVersion)
install(FILES ${PROJECT_BINARY_DIR}/pkttoolsConfig.cmake ${PROJECT_BINARY_DIR}/pkttoolsConfigVersion.cmake
        DESTINATION ${package_dir} COMPONENT dev)

# ---- cpack -G DEB: pkttools (programs, units, settings) and pkttools-dev ----
# (headers, static libraries, .pc and CMake files, the libraries' pages): the
# components tools and dev of the installation.
set(CPACK_PACKAGE_NAME pkttools)
set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_COMPONENTS_ALL tools dev)
set(CPACK_DEBIAN_TOOLS_PACKAGE_NAME pkttools)
set(CPACK_DEBIAN_DEV_PACKAGE_NAME pkttools-dev)
set(CPACK_DEBIAN_DEV_PACKAGE_SECTION libdevel)
set(CPACK_DEBIAN_DEV_DESCRIPTION
    "C libraries of pkttools: headers, static libraries, pkg-config and CMake files
The C libraries textkit, strlist, arbor and qstack (strings and file
records, string lists, trees, queues and a keyword scanner): their headers in
/usr/include/pkttools, the static libraries, pkg-config files, the CMake
package of find_package(pkttools) and a manual page per library and
function.")
set(CPACK_PACKAGE_VENDOR "the pkttools authors")
set(CPACK_PACKAGE_CONTACT "the pkttools authors <pkttools@example.org>"
    CACHE STRING "Maintainer of the packages that cpack makes")
# Each package's description starts with its own synopsis line, so no
# common summary is put before it.
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "")
set(CPACK_DEBIAN_TOOLS_DESCRIPTION
    "Packet recorders, traffic accounting, owner lookups and reports
pktlogA, pktlogB, pktlogC and pktlogD append one text line per captured
packet to a log file; pktsql inserts one row per packet into a MariaDB table
and pktacct counts packets and bytes per interval, address pair, direction,
protocol and port into another, for IPv4 and IPv6. pktdb creates, checks and
partitions that database by day and drops the days no longer kept (daily,
pktdb.timer). pktreport reports who used how much of the network, as text,
CSV, JSON or HTML. ipowner and ipownerdom look up the registered user and the
host names of listed addresses, and pktowners fills the table of users.
systemd units run every recorder as a sandboxed service. The C libraries
textkit, strlist, arbor and qstack (strings, string lists, trees, queues and
a scanner) are in pkttools-dev.")
set(CPACK_RESOURCE_FILE_LICENSE ${PROJECT_SOURCE_DIR}/LICENSE)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION net)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "bind9-host")
# The logrotate file and the services' settings are the administrator's to
# edit: conffiles. postinst makes the account the service units run the
# recorders as (sysusers.d); prerm stops and disables the units on removal,
# postrm has systemd forget them.
file(WRITE ${PROJECT_BINARY_DIR}/debian/conffiles "/etc/default/pkttools\n/etc/logrotate.d/pkttools\n")
set(CPACK_DEBIAN_TOOLS_PACKAGE_CONTROL_EXTRA ${PROJECT_BINARY_DIR}/debian/conffiles)
foreach(script postinst prerm postrm)
  file(COPY ${PROJECT_SOURCE_DIR}/contrib/debian/${script} DESTINATION ${PROJECT_BINARY_DIR}/debian
       FILE_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
  list(APPEND CPACK_DEBIAN_TOOLS_PACKAGE_CONTROL_EXTRA ${PROJECT_BINARY_DIR}/debian/${script})
endforeach()
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
if(BUILD_SHARED_LIBS)
  # The shlibs file for packages linking the libraries, and the loader cache
  # renewed through dpkg's ldconfig trigger.
  set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS ON)
  file(WRITE ${PROJECT_BINARY_DIR}/debian/triggers "activate-noawait ldconfig\n")
  list(APPEND CPACK_DEBIAN_TOOLS_PACKAGE_CONTROL_EXTRA ${PROJECT_BINARY_DIR}/debian/triggers)
  # The headers and the link name go with the very library they were built with.
  set(CPACK_DEBIAN_DEV_PACKAGE_DEPENDS "pkttools (= ${PROJECT_VERSION})")
endif()
# Debian's own files (copyright, changelog) and compressed manual pages.
set(CPACK_PRE_BUILD_SCRIPTS ${PROJECT_SOURCE_DIR}/cmake/DebianFiles.cmake)
set(CPACK_PKTTOOLS_PREFIX ${CMAKE_INSTALL_PREFIX})
set(CPACK_PKTTOOLS_DOCDIR ${CMAKE_INSTALL_DOCDIR})
set(CPACK_PKTTOOLS_MANDIR ${CMAKE_INSTALL_MANDIR})
include(CPack)
