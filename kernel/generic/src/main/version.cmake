# Writes the banner strings of the kernel into a header; rewritten only when the release or the
# revision changes, so an unchanged tree does not recompile. The time stamp is that of the first
# build of the revision (SOURCE_DATE_EPOCH overrides it).
execute_process(COMMAND git -C ${SOURCE_DIR} rev-parse --short=12 HEAD
  OUTPUT_VARIABLE rev OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET RESULT_VARIABLE rc)
if(NOT rc EQUAL 0 OR rev STREQUAL "")
  set(rev "unknown")
endif()
string(TIMESTAMP stamp "%Y-%m-%d %H:%M UTC" UTC)
file(READ ${SOURCE_DIR}/kernel/RELEASE release)
string(STRIP "${release}" release)
set(text "// Generated at build time: the strings of the version banner.
#pragma once
#define VERSION_RELEASE \"${release}\"
#define VERSION_REVISION \", revision ${rev}\"
#define VERSION_TIMESTAMP \" on ${stamp}\"
#define VERSION_NOTICE \"Copyright (c) 2026 the Corvane developers. Free software, without warranty.\"
")
set(old "")
if(EXISTS ${OUTPUT})
  file(READ ${OUTPUT} old)
endif()
# The same banner but for the minute of the build stamp counts as unchanged.
string(REGEX REPLACE "#define VERSION_TIMESTAMP [^\n]*\n" "" old_rest "${old}")
string(REGEX REPLACE "#define VERSION_TIMESTAMP [^\n]*\n" "" new_rest "${text}")
if(NOT old_rest STREQUAL new_rest)
  file(WRITE ${OUTPUT} "${text}")
endif()
