# The page's scripts as they are served: the same code without its
# comment lines, indentation and blank lines, which the browser would only
# download. No script of the page spans a string or a template over lines,
# so every line that starts with // is a comment.
function(lean_script text_var)
  set(text "\n${${text_var}}")
  string(REGEX REPLACE "\n[ \t]*//[^\n]*" "" text "${text}")
  string(REGEX REPLACE "\n[ \t]+" "\n" text "${text}")
  string(REGEX REPLACE "\n\n+" "\n" text "${text}")
  string(REGEX REPLACE "^\n" "" text "${text}")
  set(${text_var} "${text}" PARENT_SCOPE)
endfunction()
