# The page's scripts as they are served: the same code without its
# comment lines, indentation and blank lines, which the browser would only
# download.
#
# That is the same code only while every line of a script starts outside a
# string, a template, a regular expression and a block comment: there,
# leading white space means nothing, and a line that starts with // is a
# comment to its end. A string goes on past its line only after a backslash
# at the line's end, and a regular expression never does; a script with a
# template, a block comment or a line ending in a backslash is refused, as
# is one with a line break this step does not split lines at (a lone
# carriage return, U+2028, U+2029), which would end a // comment early.
# The first of them can only open on a line that is code, so they are
# looked for once the comment lines are gone.

# Serves the script in `text_var` lean, or stops the build naming `name`
# and why it cannot be.
function(lean_script text_var name)
  set(text "${${text_var}}")
  string(REGEX REPLACE "\n[ \t]*//[^\n]*" "" code "\n${text}")
  string(ASCII 226 128 168 line_separator)
  string(ASCII 226 128 169 paragraph_separator)
  set(reason "")
  if(text MATCHES "\r([^\n]|$)")
    set(reason "a carriage return without a line feed")
  elseif(text MATCHES "${line_separator}|${paragraph_separator}")
    set(reason "a line or paragraph separator (U+2028, U+2029)")
  elseif(code MATCHES "`")
    set(reason "a template (a backtick outside a comment line)")
  elseif(code MATCHES "/\\*")
    set(reason "a block comment (/* outside a comment line)")
  elseif(code MATCHES "\\\\\r?(\n|$)")
    set(reason "a line that ends in a backslash")
  endif()
  if(reason)
    message(FATAL_ERROR "${name}: cannot be served without its comment lines and indentation: it holds ${reason}")
  endif()
  string(REGEX REPLACE "\n[ \t]+" "\n" code "${code}")
  string(REGEX REPLACE "\n\n+" "\n" code "${code}")
  string(REGEX REPLACE "^\n" "" code "${code}")
  set(${text_var} "${code}" PARENT_SCOPE)
endfunction()
