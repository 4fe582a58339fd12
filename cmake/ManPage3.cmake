# cmake -DNAME=lib -DHEADER=path -DSUMMARY=text -DVERSION=v -DOUT=file -P ManPage3.cmake
# Writes a section 3 manual page whose synopsis is the library's header: the
# header is where every operation, argument and result code is documented.
file(READ ${HEADER} text)
string(REPLACE "\\" "\\e" text "${text}")
# A line starting with "." or "'" would be read as a roff request.
string(REGEX REPLACE "\n([.'])" "\n\\\\&\\1" text "${text}")
file(WRITE ${OUT} ".TH ${NAME} 3 \"\" \"pkttools ${VERSION}\" \"Library Functions\"
.SH NAME
${NAME} \\- ${SUMMARY}
.SH SYNOPSIS
.B #include <${NAME}.h>
.PP
Link with
.BR \"$(pkg-config --cflags --libs ${NAME})\" .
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
.SH SEE ALSO
.BR pkg-config (1)
")
