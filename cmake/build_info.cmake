# Writes the header that names this build: the project's version and the commit the
# sources were at. Run at every build (cmake -P, with SOURCE_DIR, VERSION and OUTPUT set),
# it rewrites the header only when its text changes, so a build after a new commit
# recompiles the one file that includes it and relinks, and any other build nothing.
# Sources that are not a git checkout of their own (an unpacked archive, or no git) say
# "unknown".
cmake_minimum_required(VERSION 3.25)
set(commit unknown)
find_program(GIT git)
if(GIT)
  execute_process(COMMAND ${GIT} -C ${SOURCE_DIR} rev-parse --show-toplevel
                  OUTPUT_VARIABLE top OUTPUT_STRIP_TRAILING_WHITESPACE
                  RESULT_VARIABLE status ERROR_QUIET)
  # Only the sources' own checkout counts, not one they happen to lie inside.
  if(status EQUAL 0)
    file(REAL_PATH "${top}" top)
    file(REAL_PATH "${SOURCE_DIR}" source)
  endif()
  if(status EQUAL 0 AND top STREQUAL source)
    execute_process(COMMAND ${GIT} -C ${SOURCE_DIR} rev-parse --short=7 HEAD
                    OUTPUT_VARIABLE head OUTPUT_STRIP_TRAILING_WHITESPACE
                    RESULT_VARIABLE status ERROR_QUIET)
    if(status EQUAL 0 AND head MATCHES "^[0-9a-f]+$")
      set(commit ${head})
    endif()
  endif()
endif()
set(text "// Written by cmake/build_info.cmake at build time: the build's version and commit.
#pragma once
#define TARV_VERSION \"${VERSION}\"
#define TARV_COMMIT \"${commit}\"
")
set(old "")
if(EXISTS ${OUTPUT})
  file(READ ${OUTPUT} old)
endif()
if(NOT old STREQUAL text)
  file(WRITE ${OUTPUT} "${text}")
endif()
