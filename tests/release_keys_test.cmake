# What configure makes of a file of release keys (cmake/release_keys.cmake):
# the points of its P-256 keys and their fingerprints, whatever the line ends
# or point form; and that anything else stops it with a message naming the
# file.
# Usage: cmake -DSOURCE_DIR=<source tree> -DSCRATCH=<folder> -P release_keys_test.cmake
# With -DKEYS=<file> it only reads that file and prints "keys: <initializer>"
# and "fingerprints: <list>"; each case runs it so in a cmake of its own.
cmake_minimum_required(VERSION 3.20)
include(${SOURCE_DIR}/cmake/release_keys.cmake)

if(DEFINED KEYS)
  kelvra_release_keys("${KEYS}" keys fingerprints)
  message("keys: ${keys}")
  message("fingerprints: ${fingerprints}")
  return()
endif()

set(TEST_KEYS ${SOURCE_DIR}/tests/support/keys)
find_program(OPENSSL openssl REQUIRED)
file(REMOVE_RECURSE ${SCRATCH})
file(MAKE_DIRECTORY ${SCRATCH})
set(failures "")

# read_keys(<file> <status variable> <output variable>)
function(read_keys file status_variable output_variable)
  execute_process(COMMAND ${CMAKE_COMMAND} -DSOURCE_DIR=${SOURCE_DIR} -DKEYS=${file} -P ${CMAKE_CURRENT_LIST_FILE}
    WORKING_DIRECTORY ${SCRATCH} RESULT_VARIABLE status OUTPUT_VARIABLE output ERROR_VARIABLE output)
  set(${status_variable} ${status} PARENT_SCOPE)
  set(${output_variable} "${output}" PARENT_SCOPE)
endfunction()

# openssl(<output variable> <argument>...): what the openssl command prints.
function(openssl output_variable)
  execute_process(COMMAND ${OPENSSL} ${ARGN} RESULT_VARIABLE status OUTPUT_VARIABLE output ERROR_VARIABLE error)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "openssl ${ARGN}: ${error}")
  endif()
  set(${output_variable} "${output}" PARENT_SCOPE)
endfunction()

# The initializer expected for a private key's public point, from openssl's
# text form of the key rather than its DER form.
function(expected_point key output_variable)
  openssl(text pkey -in ${key} -noout -text_pub)
  string(REGEX MATCH "pub:[ \n0-9a-f:]*" point "${text}")
  string(REGEX REPLACE "^pub:|[ \n:]" "" point "${point}")
  string(SUBSTRING "${point}" 2 -1 point) # after the 04 of the uncompressed form
  string(REGEX REPLACE "(..)" "0x\\1," point "${point}")
  string(REGEX REPLACE ",$" "" point "${point}")
  set(${output_variable} "{{${point}}}" PARENT_SCOPE)
endfunction()

# Files that hold the keys of release-a.pem and release-b.pem, in that order.
openssl(compressed_a pkey -in ${TEST_KEYS}/release-a.pem -pubout -ec_conv_form compressed)
openssl(compressed_b pkey -in ${TEST_KEYS}/release-b.pem -pubout -ec_conv_form compressed)
file(WRITE ${SCRATCH}/compressed.pem "${compressed_a}${compressed_b}")
file(READ ${TEST_KEYS}/release-keys.pem text)
string(REPLACE "\n" "\r\n" text "${text}")
file(WRITE ${SCRATCH}/crlf.pem "\r\n${text}\r\n")

include(${SOURCE_DIR}/tests/support/key_fingerprint.cmake)
expected_point(${TEST_KEYS}/release-a.pem point_a)
expected_point(${TEST_KEYS}/release-b.pem point_b)
key_fingerprint(${TEST_KEYS}/release-a-public.pem fingerprint_a)
key_fingerprint(${TEST_KEYS}/release-b-public.pem fingerprint_b)
foreach(file ${TEST_KEYS}/release-keys.pem ${SCRATCH}/compressed.pem ${SCRATCH}/crlf.pem)
  read_keys(${file} status output)
  string(REGEX REPLACE "[ \n]" "" flat "${output}") # message() breaks long lines
  if(NOT status EQUAL 0 OR NOT flat STREQUAL "keys:${point_a},${point_b}fingerprints:${fingerprint_a};${fingerprint_b}")
    string(APPEND failures "\n  ${file}: expected the two keys and their fingerprints, got status ${status}:\n${output}")
  endif()
endforeach()

kelvra_release_keys("" none no_fingerprints)
if(NOT none STREQUAL "" OR NOT no_fingerprints STREQUAL "")
  string(APPEND failures "\n  no file: expected no keys, got ${none} (${no_fingerprints})")
endif()

# Files that are no file of P-256 public keys.
openssl(rsa genpkey -algorithm RSA -pkeyopt rsa_keygen_bits:2048)
openssl(p384 genpkey -algorithm EC -pkeyopt ec_paramgen_curve:P-384)
openssl(ed25519 genpkey -algorithm ED25519)
foreach(kind rsa p384 ed25519)
  file(WRITE ${SCRATCH}/${kind}-private.pem "${${kind}}")
  openssl(public pkey -in ${SCRATCH}/${kind}-private.pem -pubout)
  file(WRITE ${SCRATCH}/${kind}.pem "${public}")
endforeach()
file(WRITE ${SCRATCH}/empty.pem "")
file(WRITE ${SCRATCH}/text.pem "a key will follow\n")
file(READ ${TEST_KEYS}/release-keys.pem text)
file(WRITE ${SCRATCH}/trailing-text.pem "${text}and a comment\n")
string(REPLACE "MFkw" "MFkx" broken "${text}")
file(WRITE ${SCRATCH}/broken.pem "${broken}")
file(WRITE ${SCRATCH}/curves.pem "${text}${public}") # the keys, then the Ed25519 one

foreach(file ${SCRATCH}/rsa.pem ${SCRATCH}/p384.pem ${SCRATCH}/ed25519.pem ${SCRATCH}/curves.pem
    ${TEST_KEYS}/off-curve-public.pem ${TEST_KEYS}/release-a.pem ${SCRATCH}/empty.pem ${SCRATCH}/text.pem
    ${SCRATCH}/trailing-text.pem ${SCRATCH}/broken.pem ${SCRATCH}/missing.pem ${SCRATCH})
  read_keys(${file} status output)
  string(REGEX REPLACE "[ \n]+" " " flat "${output}")
  string(FIND "${flat}" "Release keys ${file}:" named)
  if(status EQUAL 0 OR named EQUAL -1)
    string(APPEND failures "\n  ${file}: expected a stop naming the file, got status ${status}:\n${output}")
  endif()
endforeach()

if(failures)
  message(FATAL_ERROR "release keys:${failures}")
endif()
message(STATUS "release keys: read and refused as they should be")
