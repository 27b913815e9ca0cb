# The page's scripts served lean (web/lean_script.cmake): comment lines,
# indentation and blank lines go and the code stays as it is, and a script
# in which a line could start inside a literal or a block comment stops the
# build with the reason.
#
#   cmake -DLEAN=web/lean_script.cmake -DWORK=<a folder of its own> -P lean_script_test.cmake
# With -DSCRIPT=<file> -DOUT=<file> it serves that one file lean, as the
# page's build does.
include("${LEAN}")
if(DEFINED SCRIPT)
  file(READ "${SCRIPT}" text)
  lean_script(text "${SCRIPT}")
  file(WRITE "${OUT}" "${text}")
  return()
endif()

set(failures 0)

# Serves `text` lean through a build of its own; `status`, `served` and
# `err` are what it gives.
function(serve label text)
  file(WRITE "${WORK}/${label}.js" "${text}")
  file(REMOVE "${WORK}/${label}.out")
  execute_process(COMMAND "${CMAKE_COMMAND}" -DLEAN=${LEAN} -DSCRIPT=${WORK}/${label}.js -DOUT=${WORK}/${label}.out
                          -P "${CMAKE_CURRENT_LIST_FILE}"
                  RESULT_VARIABLE status ERROR_VARIABLE err)
  set(served "")
  if(EXISTS "${WORK}/${label}.out")
    file(READ "${WORK}/${label}.out" served)
  endif()
  set(status "${status}" PARENT_SCOPE)
  set(served "${served}" PARENT_SCOPE)
  # CMake wraps its messages to fit a line.
  string(REGEX REPLACE "[ \n]+" " " err "${err}")
  set(err "${err}" PARENT_SCOPE)
endfunction()

function(expect_served label text want)
  serve(${label} "${text}")
  if(NOT status EQUAL 0 OR NOT served STREQUAL want)
    message(SEND_ERROR "${label}: status ${status}, served\n[${served}]\nwanted\n[${want}]\n${err}")
    math(EXPR failures "${failures} + 1")
    set(failures ${failures} PARENT_SCOPE)
  endif()
endfunction()

function(expect_refused label text reason)
  serve(${label} "${text}")
  string(FIND "${err}" "${reason}" at)
  if(status EQUAL 0 OR at LESS 0 OR EXISTS "${WORK}/${label}.out")
    message(SEND_ERROR "${label}: status ${status}, wanted a refusal naming \"${reason}\"\n${err}")
    math(EXPR failures "${failures} + 1")
    set(failures ${failures} PARENT_SCOPE)
  endif()
endfunction()

string(ASCII 13 cr)
string(ASCII 226 128 168 line_separator)
string(ASCII 226 128 169 paragraph_separator)

# A comment after code, a string and a regular expression holding //, and
# a backtick in a comment line stay or go as they should.
expect_served(kept [==[
// The room's names.
(function () {
  'use strict';

  const url = 'http://example.org/a'; // after code: kept
    // a note naming `shown`
  const slashes = /\/\//g;
	return url.replace(slashes, '//');
})();
]==] [==[(function () {
'use strict';
const url = 'http://example.org/a'; // after code: kept
const slashes = /\/\//g;
return url.replace(slashes, '//');
})();
]==])
# CMake reads a carriage return before a line feed as nothing.
expect_served(crlf "a();${cr}\n  // b${cr}\n  c();${cr}\n" "a();\nc();\n")
expect_served(empty "" "")

expect_refused(template "const t = `one\n  // two\n`;\n" "a template")
expect_refused(template_one_line "const t = `one`;\n" "a template")
expect_refused(block_comment "/* one\n// two */ f();\n" "a block comment")
expect_refused(continued_string "const s = 'one\\\n  two';\n" "ends in a backslash")
expect_refused(continued_string_crlf "const s = 'one\\${cr}\n  two';\n" "ends in a backslash")
expect_refused(lone_cr "// one${cr}f();\n" "a carriage return")
expect_refused(line_separator "// one${line_separator}f();\n" "separator")
expect_refused(paragraph_separator "// one${paragraph_separator}f();\n" "separator")

if(failures GREATER 0)
  message(FATAL_ERROR "${failures} of the lean script's cases failed")
endif()
