# project_library(NAME [REQUIRES pc-modules...] [DESCRIPTION text])
# Installs the static library NAME, its header NAME/include/NAME.h as include/NAME.h,
# and a relocatable NAME.pc, so that C programs build with
#   cc prog.c $(pkg-config --cflags --libs NAME)
function(project_library name)
  cmake_parse_arguments(PL "" "DESCRIPTION" "REQUIRES" ${ARGN})
  target_include_directories(${name} PUBLIC ${CMAKE_CURRENT_SOURCE_DIR}/include)
  install(TARGETS ${name} ARCHIVE DESTINATION lib)
  install(FILES ${CMAKE_CURRENT_SOURCE_DIR}/include/${name}.h DESTINATION include)
  string(JOIN " " PC_REQUIRES ${PL_REQUIRES})
  set(PC_NAME ${name})
  set(PC_DESCRIPTION "${PL_DESCRIPTION}")
  configure_file(${PROJECT_SOURCE_DIR}/cmake/library.pc.in ${CMAKE_CURRENT_BINARY_DIR}/${name}.pc @ONLY)
  install(FILES ${CMAKE_CURRENT_BINARY_DIR}/${name}.pc DESTINATION lib/pkgconfig)
  if(NOT FUZZ)
    set(page ${CMAKE_BINARY_DIR}/man/${name}.3)
    add_custom_command(OUTPUT ${page}
      COMMAND ${CMAKE_COMMAND} -DNAME=${name} -DHEADER=${CMAKE_CURRENT_SOURCE_DIR}/include/${name}.h
              "-DSUMMARY=${PL_DESCRIPTION}" -DVERSION=${PROJECT_VERSION} -DOUT=${page}
              -P ${PROJECT_SOURCE_DIR}/cmake/ManPage3.cmake
      DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/include/${name}.h ${PROJECT_SOURCE_DIR}/cmake/ManPage3.cmake
      COMMENT "Manual page ${name}.3")
    add_custom_target(${name}_man ALL DEPENDS ${page})
    install(FILES ${page} DESTINATION share/man/man3)
  endif()
endfunction()

# project_program(NAME SOURCES... LIBS libs...): a program in build/bin, installed to bin/.
function(project_program name)
  if(FUZZ)
    return()
  endif()
  cmake_parse_arguments(PP "" "" "SOURCES;LIBS" ${ARGN})
  add_executable(${name} ${PP_SOURCES})
  target_link_libraries(${name} PRIVATE ${PP_LIBS})
  target_compile_definitions(${name} PRIVATE PROJECT_VERSION="${PROJECT_VERSION}")
  install(TARGETS ${name} RUNTIME DESTINATION bin)
  # Section 1 manual page made from the program's --help and --version.
  find_program(HELP2MAN help2man REQUIRED)
  set(page ${CMAKE_BINARY_DIR}/man/${name}.1)
  set(include ${PROJECT_SOURCE_DIR}/doc/${name}.h2m)
  set(include_arg)
  set(include_dep)
  if(EXISTS ${include})
    set(include_arg --include=${include})
    set(include_dep ${include})
  endif()
  add_custom_command(OUTPUT ${page}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_BINARY_DIR}/man
    COMMAND ${CMAKE_COMMAND} -E env ASAN_OPTIONS=detect_leaks=0
            ${HELP2MAN} --no-info --section=1 --source=pkttools ${include_arg} --output=${page} $<TARGET_FILE:${name}>
    DEPENDS ${name} ${include_dep}
    COMMENT "Manual page ${name}.1")
  add_custom_target(${name}_man ALL DEPENDS ${page})
  install(FILES ${page} DESTINATION share/man/man1)
endfunction()

# project_unit_tests(NAME [SERIAL] [GMOCK] SOURCES... LIBS libs...): one GoogleTest executable registered
# with ctest. SERIAL: its tests run one at a time; GMOCK: it uses GoogleMock's matchers.
function(project_unit_tests name)
  if(FUZZ)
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
