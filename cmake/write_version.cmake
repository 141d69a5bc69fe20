# The version a build says, worked out at every build so that a new commit or an edit shows
# without configuring again: in a git checkout, what `git describe` says against the release tags
# (vMAJOR.MINOR.PATCH): "1.0.0" on a tagged commit, "1.0.0-12-gabc1234" twelve commits after it,
# "1.0.0-gabc1234" where no release tag is reachable, with "-dirty" when files are changed or
# added; outside git (a source archive), the project's version.
#   cmake -DSOURCE_DIR=... -DPROJECT_VERSION=... -DOUTPUT_DIR=... [-DMAN_PAGE_IN=...] -P this
# Writes OUTPUT_DIR/figmerg_version.h, OUTPUT_DIR/version.txt and, given its template, the manual
# page; a file whose text is unchanged keeps its time, so nothing rebuilds for nothing.

set(version ${PROJECT_VERSION})
# A build must not hold the index lock that a git command of the user's may be waiting for.
set(ENV{GIT_OPTIONAL_LOCKS} 0)
find_program(GIT_EXECUTABLE git)
if(GIT_EXECUTABLE)
  # Only the source tree's own repository counts: an archive unpacked inside another checkout
  # is no commit of this project.
  execute_process(COMMAND ${GIT_EXECUTABLE} -C ${SOURCE_DIR} rev-parse --show-toplevel
    OUTPUT_VARIABLE top RESULT_VARIABLE not_git OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
  if(NOT not_git)
    file(REAL_PATH "${top}" top)
    file(REAL_PATH "${SOURCE_DIR}" source)
  endif()
  if(NOT not_git AND top STREQUAL source)
    execute_process(COMMAND ${GIT_EXECUTABLE} -C ${SOURCE_DIR} describe --tags --match "v[0-9]*"
      --abbrev=7 HEAD
      OUTPUT_VARIABLE described RESULT_VARIABLE untagged OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
    if(NOT untagged)
      string(REGEX REPLACE "^v" "" version "${described}")
    else()
      execute_process(COMMAND ${GIT_EXECUTABLE} -C ${SOURCE_DIR} rev-parse --short=7 HEAD
        OUTPUT_VARIABLE commit RESULT_VARIABLE no_commit OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
      if(NOT no_commit)
        set(version "${PROJECT_VERSION}-g${commit}")
      endif()
    endif()
    # Untracked files count as changes, as they do for the release script's warning.
    execute_process(COMMAND ${GIT_EXECUTABLE} -C ${SOURCE_DIR} status --porcelain
      --untracked-files=normal
      OUTPUT_VARIABLE changes RESULT_VARIABLE status_failed ERROR_QUIET)
    if(NOT status_failed AND NOT changes STREQUAL "")
      string(APPEND version "-dirty")
    endif()
  endif()
endif()

# The Windows version record spells its text with this string, so it holds nothing a resource
# script's string would take for an escape.
if(NOT version MATCHES "^[0-9A-Za-z.+~-]+$")
  message(FATAL_ERROR "the version \"${version}\" holds characters a version may not")
endif()

file(CONFIGURE OUTPUT ${OUTPUT_DIR}/figmerg_version.h
  CONTENT "// Written by the build (cmake/write_version.cmake).\n#pragma once\n#define FIGMERG_VERSION \"${version}\"\n")
file(CONFIGURE OUTPUT ${OUTPUT_DIR}/version.txt CONTENT "${version}\n")
if(MAN_PAGE_IN)
  set(FIGMERG_VERSION ${version})
  configure_file(${MAN_PAGE_IN} ${OUTPUT_DIR}/figmerg-cli.1 @ONLY)
endif()
