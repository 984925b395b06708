# Writes quorvane's man page from the program's own help texts, so that it
# always shows the options the build has: the program's --help as the
# description, each command's --help under COMMANDS, and the hand-written
# sections of docs/man/quorvane.sections after them.
# Run as cmake -DPROGRAM=path/to/quorvane -DVERSION=1.0.0 -DSECTIONS=file
#              -DOUTPUT=quorvane.1 -P man_page.cmake.
cmake_minimum_required(VERSION 3.25)

function(help_of out)
  execute_process(COMMAND ${PROGRAM} ${ARGN} OUTPUT_VARIABLE text RESULT_VARIABLE status)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "${PROGRAM} ${ARGN} ended with ${status}")
  endif()
  set(${out} "${text}" PARENT_SCOPE)
endfunction()

# Text shown as it is: backslashes escaped, and a line that starts with a
# dot or an apostrophe (a roff request otherwise) guarded.
function(as_roff out text)
  string(REPLACE "\\" "\\e" text "${text}")
  string(REGEX REPLACE "(^|\n)([.'])" "\\1\\\\&\\2" text "${text}")
  set(${out} ".nf\n${text}.fi\n" PARENT_SCOPE)
endfunction()

help_of(help --help)
# The commands are the lines under "Subcommands:": two blanks and a name.
string(REGEX MATCH "Subcommands:\n.*" listing "${help}")
string(REGEX MATCHALL "\n  [a-z]+" names "${listing}")
list(TRANSFORM names STRIP)
if(NOT names)
  message(FATAL_ERROR "no commands in the help text of ${PROGRAM}")
endif()

as_roff(page_description "${help}")
set(page_commands "")
foreach(name IN LISTS names)
  help_of(command_help ${name} --help)
  as_roff(text "${command_help}")
  string(APPEND page_commands ".SS ${name}\n${text}")
endforeach()
file(READ "${SECTIONS}" sections)

file(WRITE "${OUTPUT}" ".TH QUORVANE 1 \"\" \"quorvane ${VERSION}\" \"User Commands\"
.SH NAME
quorvane \\- unpack, pack, inspect, find and put back Quorvane packed streams
.SH SYNOPSIS
.B quorvane
.I COMMAND
[\\fIOPTIONS\\fR] \\fIARGUMENTS\\fR
.br
.B quorvane
.BR --help \" | \" --version
.SH DESCRIPTION
${page_description}.SH COMMANDS
Each command takes \\fB\\-\\-help\\fR for the text below.
${page_commands}${sections}")
