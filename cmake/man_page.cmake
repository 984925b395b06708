# Writes quorvane's man page from the program's own help texts, so that it
# always shows the options the build has: the program's --help as the
# description, each command's and subcommand's --help under COMMANDS, the
# README's part on the manifest (its keys, the pointer formats) with the
# sample's manifest as an example, and the hand-written sections of
# docs/man/quorvane.sections after them.
# Run as cmake -DPROGRAM=path/to/quorvane -DVERSION=1.0.0 -DSECTIONS=file
#              -DREADME=README.md -DEXAMPLE=samples/marrowfen.toml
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
# The subcommands of a command ("patch create"): the lines under its own
# "Subcommands:".
foreach(name IN LISTS names)
  help_of(command_help ${name} --help)
  string(REGEX MATCH "Subcommands:\n.*" sub_listing "${command_help}")
  string(REGEX MATCHALL "\n  [a-z]+" subs "${sub_listing}")
  list(TRANSFORM subs STRIP)
  foreach(sub IN LISTS subs)
    help_of(sub_help ${name} ${sub} --help)
    as_roff(text "${sub_help}")
    string(APPEND page_commands ".SS ${name} ${sub}\n${text}")
  endforeach()
endforeach()

# Markdown of the README as roff: `code` and **bold** in bold, a backslash
# escaped, a line that starts with a dot or an apostrophe guarded.
function(markdown_roff out text)
  string(REPLACE "\\" "\\e" text "${text}")
  string(REGEX REPLACE "\\*\\*([^*]+)\\*\\*" "\\\\fB\\1\\\\fR" text "${text}")
  string(REGEX REPLACE "`([^`]+)`" "\\\\fB\\1\\\\fR" text "${text}")
  string(REGEX REPLACE "(^|\n)([.'])" "\\1\\\\&\\2" text "${text}")
  set(${out} "${text}" PARENT_SCOPE)
endfunction()

# THE MANIFEST: the README's part on the manifest's keys and the pointer
# formats, so that the page and the README cannot disagree; its table's
# rows become tagged paragraphs. The example is the sample's manifest,
# shipped beside the sample.
file(READ "${README}" readme)
string(FIND "${readme}" "**The manifest.**" manifest_at)
string(FIND "${readme}" "**What it does.**" manifest_end)
if(manifest_at LESS 0 OR manifest_end LESS manifest_at)
  message(FATAL_ERROR "no part on the manifest (**The manifest.** to **What it does.**) in ${README}")
endif()
math(EXPR manifest_length "${manifest_end} - ${manifest_at}")
string(SUBSTRING "${readme}" ${manifest_at} ${manifest_length} manifest)
markdown_roff(manifest "${manifest}")
string(REGEX REPLACE "\n\\| *Key *\\| *Meaning *\\|\n\\|---\\|---\\|" "" manifest "${manifest}")
string(REGEX REPLACE "\n\\| ([^|]+) \\| ([^\n]+) \\|" "\n.TP\n\\1\n\\2" manifest "${manifest}")
string(REGEX REPLACE "\n\n+" "\n.PP\n" manifest "${manifest}")
file(READ "${EXAMPLE}" example)
as_roff(example "${example}")
set(page_manifest ".SH THE MANIFEST\n\
.B quorvane build\n\
.I MANIFEST\n\
reads a TOML file that names the base image, the new image and each stream.\n\
.PP\n${manifest}\n.SS Example\n\
The sample's manifest (samples/marrowfen.toml in the source tree):\n\
.PP\n${example}")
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
${page_commands}${page_manifest}${sections}")
