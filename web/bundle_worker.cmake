# Writes OUT, the worker's source: the tool (TOOL, d88cut.js) and the
# worker's own code (WORKER), which goes in lean, as the rooms do (LEAN,
# lean_script.cmake). pack_worker.js makes the page's script of it; the
# page makes the worker from a Blob of the source.
file(READ "${TOOL}" tool)
file(READ "${WORKER}" worker)
include("${LEAN}")
lean_script(worker "${WORKER}")
set(text "${tool}\n${worker}")
file(WRITE "${OUT}" "${text}")
