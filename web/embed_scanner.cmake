# Writes OUTPUT, a script that holds the scanner's worker as a string: the
# compiled module (MODULE) followed by the worker's own code (WORKER). The page
# starts the worker from that string, since browsers refuse a worker script
# fetched from a file:// URL but run one the page makes itself.
file(READ ${MODULE} module)
file(READ ${WORKER} worker)
set(source "${module}\n${worker}")
string(REPLACE "\\" "\\\\" source "${source}")
string(REPLACE "\"" "\\\"" source "${source}")
string(REPLACE "\r" "\\r" source "${source}")
string(REPLACE "\n" "\\n" source "${source}")
file(WRITE ${OUTPUT} "// Made by the build from the scanner's module and web/scan_worker.js.\n"
  "const fwtallyScannerSource = \"${source}\";\n")
