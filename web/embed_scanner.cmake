# Writes OUTPUT, a script that holds the reading worker as a string: the
# scanner's compiled module (MODULE), the archive reader (ZIP) and the worker's
# own code (WORKER). The page starts the worker from that string, since
# browsers refuse a worker script fetched from a file:// URL but run one the
# page makes itself.
file(READ ${MODULE} module)
file(READ ${ZIP} zip)
file(READ ${WORKER} worker)
set(source "${module}\n${zip}\n${worker}")
string(REPLACE "\\" "\\\\" source "${source}")
string(REPLACE "\"" "\\\"" source "${source}")
string(REPLACE "\r" "\\r" source "${source}")
string(REPLACE "\n" "\\n" source "${source}")
file(WRITE ${OUTPUT} "// Made by the build from the scanner's module, web/zip.js and web/scan_worker.js.\n"
  "const fwtallyReaderSource = \"${source}\";\n")
