# Writes the header that names the build: the commit the binary is built from and its build
# number. The build runs this before every compile of the files that include the header, and
# the header is rewritten only when its text changes, so a new commit (or a change to the
# working tree) reaches `paneward --version` at the next build, and an unchanged tree
# recompiles nothing.
#
#   cmake -DSOURCE_DIR=... -DOUTPUT=.../BuildInfo.h [-DDESCRIBE=...] [-DBUILD_NUMBER=...]
#         [-DBUILD_TYPE=...] -P BuildInfo.cmake
#
# DESCRIBE and BUILD_NUMBER, when given, win over git (a tree without its repository, as a
# package build has, passes them in).
cmake_minimum_required(VERSION 3.25)

if(NOT DESCRIBE)
  execute_process(
    COMMAND git describe --always --dirty --tags
    WORKING_DIRECTORY ${SOURCE_DIR}
    OUTPUT_VARIABLE DESCRIBE OUTPUT_STRIP_TRAILING_WHITESPACE
    RESULT_VARIABLE result ERROR_QUIET)
  if(NOT result EQUAL 0 OR DESCRIBE STREQUAL "")
    set(DESCRIBE "no commit")
  endif()
endif()
if(NOT BUILD_NUMBER)
  execute_process(
    COMMAND git rev-list --count HEAD
    WORKING_DIRECTORY ${SOURCE_DIR}
    OUTPUT_VARIABLE BUILD_NUMBER OUTPUT_STRIP_TRAILING_WHITESPACE
    RESULT_VARIABLE result ERROR_QUIET)
  if(NOT result EQUAL 0 OR BUILD_NUMBER STREQUAL "")
    set(BUILD_NUMBER 1)
  endif()
endif()
# Both end up in C string literals.
foreach(value DESCRIBE BUILD_NUMBER BUILD_TYPE)
  string(REGEX REPLACE "[^0-9A-Za-z._+~:/ -]" "_" ${value} "${${value}}")
endforeach()

set(id "git ${DESCRIBE}")
# The distribution's own flags come with the type None: no word for it.
if(BUILD_TYPE AND NOT BUILD_TYPE STREQUAL "None")
  string(APPEND id ", ${BUILD_TYPE}")
endif()
set(text "#pragma once\n\n// Written by cmake/BuildInfo.cmake at each build.\n"
         "#define PANEWARD_BUILD_ID \"${id}\"\n"
         "#define PANEWARD_BUILD_NUMBER \"${BUILD_NUMBER}\"\n")
string(JOIN "" text ${text})
if(EXISTS ${OUTPUT})
  file(READ ${OUTPUT} old)
  if(old STREQUAL text)
    return()
  endif()
endif()
file(WRITE ${OUTPUT} "${text}")
