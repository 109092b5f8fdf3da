# SPDX-License-Identifier: MIT
# The names of the program's file formats, read from the rows of its format table
# (apps/crossweave/io/Formats.cpp, one row per format starting with its name in quotes), so that
# the build's lists of formats (end-to-end tests, fuzz targets, scripts/fuzz.sh) follow the table.
# The end-to-end tests check the list against `crossweave --list-formats`.
file(READ ${PROJECT_SOURCE_DIR}/apps/crossweave/io/Formats.cpp crossweaveFormatTable)
string(REGEX MATCHALL "\n[ \t]*{\"[a-z0-9]+\"," crossweaveFormatRows "${crossweaveFormatTable}")
set(CROSSWEAVE_FORMATS "")
foreach(row IN LISTS crossweaveFormatRows)
  string(REGEX REPLACE "^\n[ \t]*{\"([a-z0-9]+)\",$" "\\1" name "${row}")
  list(APPEND CROSSWEAVE_FORMATS ${name})
endforeach()
if(NOT CROSSWEAVE_FORMATS)
  message(FATAL_ERROR "no format rows found in apps/crossweave/io/Formats.cpp")
endif()
# For the scripts: one name per line.
string(REPLACE ";" "\n" crossweaveFormatLines "${CROSSWEAVE_FORMATS}")
file(WRITE ${PROJECT_BINARY_DIR}/formats.txt "${crossweaveFormatLines}\n")
unset(crossweaveFormatTable)
unset(crossweaveFormatRows)
unset(crossweaveFormatLines)
