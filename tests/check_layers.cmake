# Fails when a file under src/ includes a header of a layer above its own, or
# of a sibling it may not use. The layers, top down:
#   app        the entry and the sequence;
#   launcher   what the program knows about launcher releases: version.* at
#              its root, used by its four folders: java/ (runtimes, the
#              release a jar needs), release/ (the manifest, its signature,
#              serial and rollout) and install/ (the install folder and its
#              jars), which may use java/ but not each other, and update/
#              (the plans and downloads), which uses them all;
#   transfer   checked, resumable downloads over a byte stream;
#   settings   the build-time values, and platform, what the operating
#              system does: its contracts at its root, and one folder a
#              platform, linux/ and windows/, which use the root but never
#              each other;
#   base       text, numbers and time, which includes nothing of the project.
# Every include of the project names its folder; a bare name is one of the
# headers the build generates, listed in GENERATED_HEADERS.
# Usage: cmake -DSOURCE_DIR=<src folder> -P check_layers.cmake
cmake_minimum_required(VERSION 3.20)

set(GENERATED_HEADERS kelvra_config.h)

set(below_launcher transfer settings platform base)
set(MAY_INCLUDE_app app launcher launcher/java launcher/release launcher/install launcher/update ${below_launcher})
set(MAY_INCLUDE_launcher launcher ${below_launcher})
set(MAY_INCLUDE_launcher/java launcher/java launcher ${below_launcher})
set(MAY_INCLUDE_launcher/release launcher/release launcher/java launcher ${below_launcher})
set(MAY_INCLUDE_launcher/install launcher/install launcher/java launcher ${below_launcher})
set(MAY_INCLUDE_launcher/update launcher/update launcher/release launcher/install launcher/java launcher
  ${below_launcher})
set(MAY_INCLUDE_transfer transfer settings platform base)
set(MAY_INCLUDE_settings settings base)
set(MAY_INCLUDE_platform platform base)
set(MAY_INCLUDE_platform/linux platform/linux platform base)
set(MAY_INCLUDE_platform/windows platform/windows platform base)
set(MAY_INCLUDE_base base)

# The layer of a path under src/: its first folder, and for launcher/ and
# platform/ its sub-folder, when it is in one.
function(layer_of path variable)
  if(path MATCHES "^(launcher|platform)/([^/]+)/")
    set(${variable} ${CMAKE_MATCH_1}/${CMAKE_MATCH_2} PARENT_SCOPE)
  else()
    string(REGEX MATCH "^[^/]+" layer "${path}")
    set(${variable} ${layer} PARENT_SCOPE)
  endif()
endfunction()

file(GLOB_RECURSE sources RELATIVE ${SOURCE_DIR} ${SOURCE_DIR}/*.h ${SOURCE_DIR}/*.cpp)
if(NOT sources)
  message(FATAL_ERROR "no sources under ${SOURCE_DIR}")
endif()
set(faults "")
set(fault_count 0)
foreach(source IN LISTS sources)
  layer_of("${source}" layer)
  if(NOT DEFINED MAY_INCLUDE_${layer})
    string(APPEND faults "\n  ${source}: ${layer}/ is no known layer")
    math(EXPR fault_count "${fault_count} + 1")
    continue()
  endif()
  file(STRINGS ${SOURCE_DIR}/${source} includes REGEX "^[ \t]*#[ \t]*include[ \t]*\"")
  foreach(line IN LISTS includes)
    string(REGEX REPLACE "^[ \t]*#[ \t]*include[ \t]*\"([^\"]*)\".*" "\\1" header "${line}")
    if(NOT header MATCHES "/")
      if(NOT header IN_LIST GENERATED_HEADERS)
        string(APPEND faults "\n  ${source} includes ${header}, which names no folder")
        math(EXPR fault_count "${fault_count} + 1")
      endif()
      continue()
    endif()
    layer_of("${header}" target)
    if(NOT target IN_LIST MAY_INCLUDE_${layer})
      string(APPEND faults "\n  ${source} includes ${header}")
      math(EXPR fault_count "${fault_count} + 1")
    endif()
  endforeach()
endforeach()
if(faults)
  message(FATAL_ERROR "${fault_count} includes that point up or sideways or name no folder, or files of no known layer:${faults}")
endif()
list(LENGTH sources count)
message(STATUS "${count} files, every include points down")
