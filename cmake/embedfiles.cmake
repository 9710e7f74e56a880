# SPDX-License-Identifier: Apache-2.0
# Writes a C++ header holding files as byte arrays, for a program that must
# carry them in itself:
#   cmake -DOUTPUT=<header> -DSOURCE=<what they were made from>
#         -DFILES=<name>=<path>;... -P embedfiles.cmake
# Each <name> becomes `inline constexpr unsigned char <name>[]`.
set(text "// Made at build time from ${SOURCE}; not to be edited.\n#pragma once\n")
foreach(entry IN LISTS FILES)
  string(REGEX MATCH "^([A-Za-z_][A-Za-z0-9_]*)=(.+)$" matched "${entry}")
  if(NOT matched)
    message(FATAL_ERROR "embedfiles: not <name>=<path>: ${entry}")
  endif()
  set(name ${CMAKE_MATCH_1})
  file(READ "${CMAKE_MATCH_2}" hex HEX)
  if(hex STREQUAL "")
    message(FATAL_ERROR "embedfiles: ${CMAKE_MATCH_2} is empty")
  endif()
  # Sixteen bytes a line.
  string(REPEAT "[0-9a-f]" 32 line)
  string(REGEX REPLACE "(${line})" "\\1\n" hex "${hex}")
  string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," bytes "${hex}")
  string(REPLACE "\n" "\n    " bytes "${bytes}")
  string(APPEND text "\ninline constexpr unsigned char ${name}[] = {\n    ${bytes}};\n")
endforeach()
file(WRITE "${OUTPUT}.new" "${text}")
file(RENAME "${OUTPUT}.new" "${OUTPUT}")
