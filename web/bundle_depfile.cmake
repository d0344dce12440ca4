# Writes the depfile for esbuild's bundle OUTPUT, naming every file that
# METAFILE (esbuild's --metafile) says it bundled, so that the build follows
# the imports: a module added, moved or renamed needs no list kept by hand.
#
#   cmake -DMETAFILE=meta.json -DOUTPUT=bundle.js -DDEPFILE=bundle.d -P bundle_depfile.cmake
file(READ "${METAFILE}" meta)
string(JSON count LENGTH "${meta}" inputs)
set(inputs "")
math(EXPR last "${count} - 1")
foreach(index RANGE ${last})
  string(JSON input MEMBER "${meta}" inputs ${index})
  # esbuild names them from the folder it ran in, this script's too.
  get_filename_component(input "${input}" ABSOLUTE)
  string(REPLACE " " "\\ " input "${input}")
  string(APPEND inputs " \\\n  ${input}")
endforeach()
file(WRITE "${DEPFILE}" "${OUTPUT}:${inputs}\n")
