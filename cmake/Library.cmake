# How the modules declare what they build. Install paths come from GNUInstallDirs.
#   project_library(NAME ...)      an installed C library with its header, .pc file and manual pages
#   project_program(NAME ...)      an installed program with its manual page
#   project_unit_tests(NAME ...)   a GoogleTest executable (only with BUILD_TESTING)
#   project_module_tests(...)      the module's MODULE/tests/*_test.cpp as one executable

set(PKTTOOLS_MAN_DIR ${CMAKE_BINARY_DIR}/man)
set(PKTTOOLS_SCHEMA ${CMAKE_INSTALL_FULL_DATADIR}/pkttools/schema.sql)

# project_library(NAME [REQUIRES pc-modules...] [DESCRIPTION text])
# NAME is static, or shared with the SONAME libNAME.so.MAJOR under BUILD_SHARED_LIBS.
# Installs the library into the pkttools CMake package (pkttools::NAME), its
# header NAME/include/NAME.h as include/pkttools/NAME.h, a NAME.pc naming the installation prefix
# whose Cflags name that folder, so that C programs build with
#   cc prog.c $(pkg-config --cflags --libs NAME)
# and the section 3 page NAME.3 with one link page per function of the header.
function(project_library name)
  cmake_parse_arguments(PL "" "DESCRIPTION" "REQUIRES" ${ARGN})
  set(header ${CMAKE_CURRENT_SOURCE_DIR}/include/${name}.h)
  # Only the public header folder is on a user's include path; the module's
  # private headers stay with its own sources.
  target_include_directories(${name} PUBLIC $<BUILD_INTERFACE:${CMAKE_CURRENT_SOURCE_DIR}/include>
                                            $<INSTALL_INTERFACE:${CMAKE_INSTALL_INCLUDEDIR}/pkttools>)
  set_target_properties(${name} PROPERTIES VERSION ${PROJECT_VERSION} SOVERSION ${PROJECT_VERSION_MAJOR})
  if(NOT BUILD_SHARED_LIBS)
    # C++ inside: a C program linking the static library needs the C++ runtime.
    # (The .pc file below says the same to pkg-config.)
    target_link_libraries(${name} INTERFACE "$<$<LINK_LANGUAGE:C>:stdc++;m>")
  endif()
  # What C programs build with goes to the component dev (the package
  # pkttools-dev); a shared library itself stays with the programs.
  install(TARGETS ${name} EXPORT pkttoolsTargets
          ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT dev
          LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT tools NAMELINK_COMPONENT dev)
  install(FILES ${header} DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/pkttools COMPONENT dev)
  set_property(GLOBAL APPEND PROPERTY PKTTOOLS_LIBRARIES ${name})

  # The .pc file names the prefix given at install time (cmake --install
  # --prefix; DESTDIR stages it without changing it), as pkg-config expects:
  # prefix=/usr in the package, and PKG_CONFIG_SYSROOT_DIR for a staged tree.
  string(JOIN " " PC_REQUIRES ${PL_REQUIRES})
  set(PC_NAME ${name})
  set(PC_DESCRIPTION "${PL_DESCRIPTION}")
  set(PC_PREFIX "@PKTTOOLS_INSTALL_PREFIX@")
  foreach(dir LIBDIR INCLUDEDIR)
    if(IS_ABSOLUTE "${CMAKE_INSTALL_${dir}}")
      set(PC_${dir} ${CMAKE_INSTALL_${dir}})
    else()
      set(PC_${dir} "\${prefix}/${CMAKE_INSTALL_${dir}}")
    endif()
  endforeach()
  string(APPEND PC_INCLUDEDIR /pkttools)
  # A C program linking a static library needs the C++ runtime as well; a
  # shared one brings it along.
  if(BUILD_SHARED_LIBS)
    set(PC_LIBS "-l${name}")
    set(PC_LIBS_PRIVATE "-lstdc++ -lm")
  else()
    set(PC_LIBS "-l${name} -lstdc++ -lm")
    set(PC_LIBS_PRIVATE "")
  endif()
  set(pc ${CMAKE_CURRENT_BINARY_DIR}/${name}.pc)
  configure_file(${PROJECT_SOURCE_DIR}/cmake/library.pc.in ${pc}.in @ONLY)
  install(CODE "
    file(READ \"${pc}.in\" text)
    string(REPLACE \"@PKTTOOLS_INSTALL_PREFIX@\" \"\${CMAKE_INSTALL_PREFIX}\" text \"\${text}\")
    string(MD5 tag \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}\")
    file(WRITE \"${CMAKE_CURRENT_BINARY_DIR}/pc-\${tag}/${name}.pc\" \"\${text}\")
    file(INSTALL DESTINATION \"\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_LIBDIR}/pkgconfig\" TYPE FILE
         FILES \"${CMAKE_CURRENT_BINARY_DIR}/pc-\${tag}/${name}.pc\")
  " COMPONENT dev)

  if(FUZZ)
    return()
  endif()
  # The page shows the header; every function it declares gets a link page
  # man3/FUNCTION.3 (".so man3/NAME.3"), so that `man CpWordN` finds it.
  set(page ${PKTTOOLS_MAN_DIR}/man3/${name}.3)
  add_custom_command(OUTPUT ${page}
    COMMAND ${CMAKE_COMMAND} -DNAME=${name} -DHEADER=${header} "-DSUMMARY=${PL_DESCRIPTION}"
            -DVERSION=${PROJECT_VERSION} -DMANDIR=${PKTTOOLS_MAN_DIR} -P ${PROJECT_SOURCE_DIR}/cmake/ManPage3.cmake
    DEPENDS ${header} ${PROJECT_SOURCE_DIR}/cmake/ManPage3.cmake
    COMMENT "Manual pages ${name}.3 and its functions' link pages")
  add_custom_target(${name}_man ALL DEPENDS ${page})
  # Installed with the whole man3 folder (link pages included) at the top level.
endfunction()

# project_program(NAME SOURCES... LIBS libs...): a program in build/bin, installed to bin/.
# Its section 1 page comes from its --help and --version through help2man, with
# the NAME line and the EXAMPLES, FILES, EXIT STATUS and SEE ALSO sections of
# doc/NAME.h2m.
function(project_program name)
  if(FUZZ)
    return()
  endif()
  cmake_parse_arguments(PP "" "" "SOURCES;LIBS" ${ARGN})
  add_executable(${name} ${PP_SOURCES})
  target_link_libraries(${name} PRIVATE ${PP_LIBS})
  target_compile_definitions(${name} PRIVATE PROJECT_VERSION="${PROJECT_VERSION}")
  install(TARGETS ${name} RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
  set_property(GLOBAL APPEND PROPERTY PKTTOOLS_PROGRAMS ${name})

  if(NOT HELP2MAN)
    return()
  endif()
  # The include may name installed paths: @PKTTOOLS_SCHEMA@.
  set(source ${PROJECT_SOURCE_DIR}/doc/${name}.h2m)
  set(include ${PKTTOOLS_MAN_DIR}/h2m/${name}.h2m)
  if(EXISTS ${source})
    configure_file(${source} ${include} @ONLY)
  else()
    message(WARNING "doc/${name}.h2m is missing: the manual page of ${name} has no NAME line, "
                    "EXAMPLES, FILES, EXIT STATUS or SEE ALSO")
    file(WRITE ${include} "")
  endif()
  set(page ${PKTTOOLS_MAN_DIR}/man1/${name}.1)
  add_custom_command(OUTPUT ${page}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${PKTTOOLS_MAN_DIR}/man1
    COMMAND ${CMAKE_COMMAND} -E env ASAN_OPTIONS=detect_leaks=0
            ${HELP2MAN} --no-info --section=1 --source=pkttools --include=${include} --output=${page}
            $<TARGET_FILE:${name}>
    DEPENDS ${name} ${include}
    COMMENT "Manual page ${name}.1")
  add_custom_target(${name}_man ALL DEPENDS ${page})
  install(FILES ${page} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
endfunction()

# project_unit_tests(NAME [SERIAL] [GMOCK] SOURCES... LIBS libs...): one GoogleTest executable registered
# with ctest. SERIAL: its tests run one at a time; GMOCK: it uses GoogleMock's matchers.
function(project_unit_tests name)
  if(FUZZ OR NOT BUILD_TESTING)  # nothing of the tests without BUILD_TESTING
    return()
  endif()
  cmake_parse_arguments(PT "SERIAL;GMOCK" "" "SOURCES;LIBS" ${ARGN})
  add_executable(${name} ${PT_SOURCES})
  target_link_libraries(${name} PRIVATE ${PT_LIBS} test_support GTest::gtest_main)
  if(PT_GMOCK)
    target_link_libraries(${name} PRIVATE GTest::gmock)
  endif()
  if(PT_SERIAL)
    gtest_discover_tests(${name} DISCOVERY_MODE PRE_TEST NO_PRETTY_VALUES PROPERTIES RUN_SERIAL TRUE)
  else()
    gtest_discover_tests(${name} DISCOVERY_MODE PRE_TEST NO_PRETTY_VALUES)
  endif()
endfunction()

# project_module_tests(LIBS libs...): the module's unit tests, MODULE/tests/*_test.cpp,
# as one executable MODULE_test.
function(project_module_tests)
  cmake_parse_arguments(PM "" "" "LIBS" ${ARGN})
  get_filename_component(module ${CMAKE_CURRENT_SOURCE_DIR} NAME)
  file(GLOB sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/tests/*_test.cpp)
  project_unit_tests(${module}_test SOURCES ${sources} LIBS ${PM_LIBS})
endfunction()
