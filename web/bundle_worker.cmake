# Writes OUT, a classic script that hands the page the worker's source as
# a string: the tool (TOOL, d88cut.js) and the worker's own code (WORKER).
# The page makes the worker from a Blob of it, which works from a server
# and from a page opened straight from disk alike. The worker's code goes in
# lean, as the rooms do (LEAN, lean_script.cmake).
file(READ "${TOOL}" tool)
file(READ "${WORKER}" worker)
include("${LEAN}")
lean_script(worker "${WORKER}")
set(text "${tool}\n${worker}")
string(REPLACE "\\" "\\\\" text "${text}")
string(REPLACE "\"" "\\\"" text "${text}")
string(REPLACE "\r" "\\r" text "${text}")
string(REPLACE "\n" "\\n" text "${text}")
file(WRITE "${OUT}" "// d88cut compiled to WebAssembly, and the worker that runs it: made by the build.\nself.d88cutWorkerSource = \"${text}\";\n")
