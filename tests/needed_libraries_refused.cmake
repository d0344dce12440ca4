# Fails unless the needed-libraries check, CHECK, fails on TOOL and names
# LIBRARY among what TOOL must not need. Failing is what proves it: a check that
# only printed the library, or let it through, would pass here otherwise.
#
#   cmake -DREADELF=readelf -DCHECK=needed_libraries.cmake -DTOOL=path/to/program
#         -DLIBRARY=libm.so -P needed_libraries_refused.cmake
execute_process(COMMAND ${CMAKE_COMMAND} -DREADELF=${READELF} -DTOOL=${TOOL} -P ${CHECK}
  OUTPUT_VARIABLE output ERROR_VARIABLE output RESULT_VARIABLE status)
# CMake wraps the check's message across lines.
string(REGEX REPLACE "[ \n]+" " " said "${output}")
if(status EQUAL 0)
  message(FATAL_ERROR "the check passes ${TOOL}, which needs ${LIBRARY}: ${said}")
endif()
string(REGEX REPLACE "([.+])" "\\\\\\1" library_pattern "${LIBRARY}")
if(NOT said MATCHES "needs [^ ]*${library_pattern}\\.[0-9]+[^ ]* besides the C library")
  message(FATAL_ERROR "the check fails on ${TOOL}, but does not name ${LIBRARY} as unwanted: ${said}")
endif()
message(STATUS "the check refuses ${TOOL}, naming ${LIBRARY}")
