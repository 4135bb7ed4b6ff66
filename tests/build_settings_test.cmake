# What configure makes of the settings that name addresses
# (cmake/build_settings.cmake): the update host is host[:port] alone, the Java
# download page an https address with {release} in it; anything else stops
# configure with a message naming the setting. A whole configure prints one
# summary of what the program is built with, each release key by its
# fingerprint, computed here apart with the openssl command.
# Usage: cmake -DSOURCE_DIR=<source tree> -DSCRATCH=<folder> -DGENERATOR=<generator>
#              -DCA_FILE=<pem file> -P build_settings_test.cmake
# With -DCHECK=host or -DCHECK=java_download and -DVALUE=<text> it only checks
# that value and prints "accepted"; each case runs it so in a cmake of its own.
cmake_minimum_required(VERSION 3.20)
include(${SOURCE_DIR}/cmake/build_settings.cmake)

if(DEFINED CHECK)
  if(CHECK STREQUAL "host")
    kelvra_check_update_host("${VALUE}" KELVRA_UPDATE_HOST)
  else()
    kelvra_check_java_download("${VALUE}" KELVRA_JAVA_DOWNLOAD_URL)
  endif()
  message("accepted")
  return()
endif()

find_program(OPENSSL openssl REQUIRED)
file(REMOVE_RECURSE ${SCRATCH})
file(MAKE_DIRECTORY ${SCRATCH})
set(failures "")

# check(<host|java_download> <value> <accepted: TRUE or FALSE>)
function(check kind value accepted)
  execute_process(COMMAND ${CMAKE_COMMAND} -DSOURCE_DIR=${SOURCE_DIR} -DCHECK=${kind} "-DVALUE=${value}"
    -P ${CMAKE_CURRENT_LIST_FILE}
    RESULT_VARIABLE status OUTPUT_VARIABLE output ERROR_VARIABLE output)
  string(REGEX REPLACE "[ \n]+" " " flat "${output}") # message() breaks long lines
  if(kind STREQUAL "host")
    set(name KELVRA_UPDATE_HOST)
  else()
    set(name KELVRA_JAVA_DOWNLOAD_URL)
  endif()
  string(FIND "${flat}" "${name} \"${value}\":" named)
  if(accepted AND NOT status EQUAL 0)
    string(APPEND failures "\n  ${kind} \"${value}\": expected it taken, got status ${status}:\n${output}")
  elseif(NOT accepted AND (status EQUAL 0 OR named EQUAL -1))
    string(APPEND failures "\n  ${kind} \"${value}\": expected a stop naming ${name} and the value, got status ${status}:\n${output}")
  endif()
  set(failures "${failures}" PARENT_SCOPE)
endfunction()

foreach(host updates.example.com updates.example.com:8443 localhost:48443 localhost 127.0.0.1 127.0.0.1:42443
    [::1] [::1]:8443 a host-1.example:1 updates.example.com:65535 xn--bcher-kva.example)
  check(host "${host}" TRUE)
endforeach()
foreach(host "https://127.0.0.1:42443/" "https://updates.example.com" "updates.example.com/" "updates.example.com/launcher"
    "" "updates example.com" ":8443" "updates.example.com:" "updates.example.com:0" "updates.example.com:65536"
    "updates.example.com:08443" "updates.example.com:8443:1" "-updates.example.com" "updates-.example.com"
    "updates..example.com" ".example.com" "user@updates.example.com" "updates.example.com?x" "::1" "[::1"
    "updates_1.example.com")
  check(host "${host}" FALSE)
endforeach()

foreach(address "https://download.oracle.com/java/{release}/latest/jdk-{release}_linux-x64_bin.tar.gz"
    "https://java.example/{release}" "https://java.example:8443/temurin/?version={release}" "https://{release}.example/")
  check(java_download "${address}" TRUE)
endforeach()
foreach(address "http://download.oracle.com/java/{release}/latest/" "https://download.oracle.com/java/21/latest/"
    "download.oracle.com/java/{release}/" "https:///java/{release}" "https://java.example/{release} x"
    "https://java.example/{release}\"x" "https://java.example/{release}\\x" "https://java.example/{Release}"
    "ftp://java.example/{release}" "")
  check(java_download "${address}" FALSE)
endforeach()

# configure(<name> <status variable> <output variable> <-D setting>...): a
# whole configure of the project, without its tests, in a folder of its own.
function(configure name status_variable output_variable)
  execute_process(COMMAND ${CMAKE_COMMAND} -S ${SOURCE_DIR} -B ${SCRATCH}/${name} -G ${GENERATOR}
    -DKELVRA_BUILD_TESTS=OFF ${ARGN}
    RESULT_VARIABLE status OUTPUT_VARIABLE output ERROR_VARIABLE output)
  set(${status_variable} ${status} PARENT_SCOPE)
  set(${output_variable} "${output}" PARENT_SCOPE)
endfunction()

# The host that names a scheme and a slash, once taken as it stood, and a
# download page without the release: configure stops before it writes a
# build system.
foreach(setting "KELVRA_UPDATE_HOST=https://127.0.0.1:42443/"
    "KELVRA_JAVA_DOWNLOAD_URL=https://download.oracle.com/java/21/latest/")
  configure(refused status output "-D${setting}")
  string(REGEX REPLACE "[ \n]+" " " flat "${output}")
  string(REGEX REPLACE "=(.*)$" " \"\\1\":" named "${setting}")
  string(FIND "${flat}" "${named}" found)
  if(status EQUAL 0 OR found EQUAL -1 OR EXISTS ${SCRATCH}/refused/build.ninja)
    string(APPEND failures "\n  configure with ${setting}: expected a stop naming it, got status ${status}:\n${output}")
  endif()
  file(REMOVE_RECURSE ${SCRATCH}/refused)
endforeach()

include(${SOURCE_DIR}/tests/support/key_fingerprint.cmake)
set(TEST_KEYS ${SOURCE_DIR}/tests/support/keys)
key_fingerprint(${TEST_KEYS}/release-a-public.pem fingerprint_a)
key_fingerprint(${TEST_KEYS}/release-b-public.pem fingerprint_b)
set(page "https://java.example/jdk/{release}/download?os=linux&release={release}")
configure(taken status output -DKELVRA_UPDATE_HOST=updates.example.com:8443 -DKELVRA_CA_FILE=${CA_FILE}
  -DKELVRA_RELEASE_KEYS=${TEST_KEYS}/release-keys.pem -DKELVRA_BOOTSTRAPPER_VERSION=2.3.4
  "-DKELVRA_JAVA_DOWNLOAD_URL=${page}")
set(summary "-- kelvra-launcher is built with:
--   version: 2.3.4
--   update host: updates.example.com:8443
--   CA file: ${CA_FILE}
--   release key: sha256 ${fingerprint_a}
--   release key: sha256 ${fingerprint_b}
--   Java download page: ${page}
")
string(FIND "${output}" "${summary}" found)
string(REGEX MATCHALL "is built with:" headings "${output}")
list(LENGTH headings count)
if(NOT status EQUAL 0 OR found EQUAL -1 OR NOT count EQUAL 1)
  string(APPEND failures "\n  configure: expected status 0 and the summary once:\n${summary}got status ${status}:\n${output}")
endif()

# Without keys or authorities, the summary says what is trusted instead.
configure(plain status output -DKELVRA_UPDATE_HOST=updates.example.com)
foreach(line "--   CA file: none (the system's authorities)\n" "--   release keys: none (releases are unsigned)\n")
  string(FIND "${output}" "${line}" found)
  if(NOT status EQUAL 0 OR found EQUAL -1)
    string(APPEND failures "\n  configure without keys: expected the line ${line}got status ${status}:\n${output}")
  endif()
endforeach()

if(failures)
  message(FATAL_ERROR "build settings:${failures}")
endif()
message(STATUS "build settings: taken, refused and summed up as they should be")
