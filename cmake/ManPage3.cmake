# cmake -DNAME=lib -DHEADER=path -DSUMMARY=text -DVERSION=v -DMANDIR=dir -P ManPage3.cmake
# Writes the section 3 page MANDIR/man3/NAME.3, whose synopsis is the library's
# header (where every operation, argument and result code is documented), and
# for every function the header declares a link page MANDIR/man3/FUNCTION.3
# that reads ".so man3/NAME.3". Link pages of functions no longer declared go.
cmake_minimum_required(VERSION 3.25)
file(READ ${HEADER} text)

# ---- the functions the header declares ----
# Comments, preprocessor lines and braces (the extern "C" block, struct
# bodies) say nothing about function names; what is left is a sequence of
# declarations ending in ";". A declaration that is not a typedef or an
# extern variable names its function just before the first "(".
string(REGEX REPLACE "/\\*([^*]|\\*+[^*/])*\\*+/" " " code "${text}")
string(REGEX REPLACE "//[^\n]*" " " code "${code}")
string(REGEX REPLACE "(^|\n)[ \t]*#[^\n]*" "\\1" code "${code}")
string(REGEX REPLACE "extern \"C\"[ \t\n]*{" " " code "${code}")
string(REGEX REPLACE "[][]" " " code "${code}")
while(code MATCHES "{[^{}]*}")
  string(REGEX REPLACE "{[^{}]*}" " " code "${code}")
endwhile()
string(REGEX REPLACE "[{}]" ";" code "${code}")
string(REGEX MATCHALL "[^;]+" declarations "${code}")
set(functions)
foreach(declaration IN LISTS declarations)
  string(STRIP "${declaration}" declaration)
  if(declaration MATCHES "^(typedef|extern)[ \t\n]")
    continue()
  endif()
  if(declaration MATCHES "([A-Za-z_][A-Za-z0-9_]*)[ \t\n]*\\(")
    list(APPEND functions ${CMAKE_MATCH_1})
  endif()
endforeach()
if(NOT functions)
  message(FATAL_ERROR "${HEADER}: no function declarations found")
endif()

# ---- the page ----
string(REPLACE "\\" "\\e" text "${text}")
# A line starting with "." or "'" would be read as a roff request.
string(REGEX REPLACE "\n([.'])" "\n\\\\&\\1" text "${text}")
string(JOIN ", " names ${functions})
file(WRITE ${MANDIR}/man3/${NAME}.3 ".TH ${NAME} 3 \"\" \"pkttools ${VERSION}\" \"Library Functions\"
.SH NAME
${NAME} \\- ${SUMMARY}
.SH SYNOPSIS
.B #include <${NAME}.h>
.PP
Link with
.BR \"$(pkg-config --cflags --libs ${NAME})\" ,
or in CMake with
.BR \"find_package(pkttools)\"
and the target
.BR pkttools::${NAME} .
.SH DESCRIPTION
${SUMMARY}.
The interface is plain C.
Every operation is listed below in groups, with its arguments, results and
result codes, exactly as the installed header declares it.
.PP
.nf
.ft CR
${text}
.ft
.fi
.SH FUNCTIONS
${names}.
.SH SEE ALSO
.BR pkg-config (1)
")

# ---- the link pages ----
set(link ".so man3/${NAME}.3\n")
file(GLOB pages ${MANDIR}/man3/*.3)
foreach(page IN LISTS pages)
  get_filename_component(function ${page} NAME_WLE)
  if(NOT function IN_LIST functions)
    file(READ ${page} content)
    if(content STREQUAL link)
      file(REMOVE ${page})
    endif()
  endif()
endforeach()
foreach(function IN LISTS functions)
  set(page ${MANDIR}/man3/${function}.3)
  if(EXISTS ${page})
    file(READ ${page} content)
    if(NOT content STREQUAL link)
      message(FATAL_ERROR "${function}.3: the name of another page; ${NAME}.h cannot link it")
    endif()
  endif()
  file(WRITE ${page} "${link}")
endforeach()
