# Debian's hardening flags for optimised builds (the package's among them):
# fortified string and memory calls, stack protector, format checks, a
# read-only relocation table bound at start (relro, BIND_NOW). They come from
# dpkg-buildflags with every hardening feature on, as a Debian package build
# gets them; without dpkg-buildflags, the same flags as fixed. A Debug build
# (no optimisation, which _FORTIFY_SOURCE needs) and the sanitizer and fuzzer
# builds go without.
option(HARDENING "Build with Debian's hardening flags (optimised builds only)" ON)
string(TOUPPER "${CMAKE_BUILD_TYPE}" build_type)
if(NOT HARDENING OR SANITIZE OR FUZZ OR build_type STREQUAL "DEBUG")
  return()
endif()

find_program(DPKG_BUILDFLAGS dpkg-buildflags)
set(hardening_compile -fstack-protector-strong -Wformat -Werror=format-security -D_FORTIFY_SOURCE=2)
set(hardening_link -Wl,-z,relro -Wl,-z,now)
if(DPKG_BUILDFLAGS)
  foreach(kind CPPFLAGS CXXFLAGS LDFLAGS)
    execute_process(COMMAND ${CMAKE_COMMAND} -E env DEB_BUILD_MAINT_OPTIONS=hardening=+all
                            ${DPKG_BUILDFLAGS} --get ${kind}
                    WORKING_DIRECTORY ${PROJECT_SOURCE_DIR} OUTPUT_VARIABLE flags
                    OUTPUT_STRIP_TRAILING_WHITESPACE COMMAND_ERROR_IS_FATAL ANY)
    separate_arguments(flags UNIX_COMMAND "${flags}")
    # The build type chooses optimisation and debug information.
    list(FILTER flags EXCLUDE REGEX "^-(O[0-9s]?|g)$")
    set(${kind} ${flags})
  endforeach()
  set(hardening_compile ${CPPFLAGS} ${CXXFLAGS})
  set(hardening_link ${LDFLAGS})
endif()
add_compile_options(${hardening_compile})
add_link_options(${hardening_link})
message(STATUS "Hardening flags: ${hardening_compile} ${hardening_link}")
