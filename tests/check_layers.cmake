# Fails when a file under src/ includes a header of a layer above its own.
# The layers, top down: app (the entry and the sequence), launcher (what the
# program knows about launcher releases), transfer (checked, resumable
# downloads over a byte stream), then settings (the build-time values) and
# platform (what the operating system does) at the base, which include
# nothing but themselves.
# Usage: cmake -DSOURCE_DIR=<src folder> -P check_layers.cmake
cmake_minimum_required(VERSION 3.20)

set(MAY_INCLUDE_app app launcher transfer settings platform)
set(MAY_INCLUDE_launcher launcher transfer settings platform)
set(MAY_INCLUDE_transfer transfer settings platform)
set(MAY_INCLUDE_settings settings)
set(MAY_INCLUDE_platform platform)

file(GLOB_RECURSE sources RELATIVE ${SOURCE_DIR} ${SOURCE_DIR}/*.h ${SOURCE_DIR}/*.cpp)
if(NOT sources)
  message(FATAL_ERROR "no sources under ${SOURCE_DIR}")
endif()
set(faults "")
foreach(source IN LISTS sources)
  string(REGEX MATCH "^[^/]+" layer "${source}")
  if(NOT DEFINED MAY_INCLUDE_${layer})
    string(APPEND faults "\n  ${source}: ${layer}/ is no known layer")
    continue()
  endif()
  file(STRINGS ${SOURCE_DIR}/${source} includes REGEX "^[ \t]*#[ \t]*include[ \t]*\"")
  foreach(line IN LISTS includes)
    string(REGEX REPLACE "^[ \t]*#[ \t]*include[ \t]*\"([^\"]*)\".*" "\\1" header "${line}")
    if(NOT header MATCHES "/")
      continue() # a generated header of the build, such as kelvra_config.h
    endif()
    string(REGEX MATCH "^[^/]+" target "${header}")
    if(NOT target IN_LIST MAY_INCLUDE_${layer})
      string(APPEND faults "\n  ${source} includes ${header}")
    endif()
  endforeach()
endforeach()
if(faults)
  message(FATAL_ERROR "includes that point up or sideways:${faults}")
endif()
list(LENGTH sources count)
message(STATUS "${count} files, every include points down")
