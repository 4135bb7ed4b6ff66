# The checks of the build settings that configure cannot leave to the
# compiler, and the summary of a program's settings: configure prints the
# product's, and each program prints its own with --build-info.

# kelvra_check_update_host(<host> <name>): stops, naming the setting, unless
# the host is a host name, an IPv4 address or an IPv6 address in brackets,
# with an optional :port (1 to 65535). The program puts "https://" before it
# and "/launcher/..." after it, so a scheme, a path or a slash would make
# addresses that no server answers.
function(kelvra_check_update_host host name)
  set(server "${host}")
  set(port "")
  if(host MATCHES "^(.+):([0-9]+)$")
    set(server "${CMAKE_MATCH_1}")
    set(port "${CMAKE_MATCH_2}")
  endif()
  set(label "[A-Za-z0-9]([A-Za-z0-9-]*[A-Za-z0-9])?")
  set(server_ok FALSE)
  if(server MATCHES "^${label}(\\.${label})*$" OR server MATCHES "^\\[[0-9A-Fa-f:.]+\\]$")
    set(server_ok TRUE)
  endif()
  set(port_ok TRUE)
  if(NOT port STREQUAL "" AND (NOT port MATCHES "^[1-9][0-9]?[0-9]?[0-9]?[0-9]?$" OR port GREATER 65535))
    set(port_ok FALSE)
  endif()
  if(NOT server_ok OR NOT port_ok)
    message(FATAL_ERROR "${name} \"${host}\": give the update server's host alone, with an optional :port, "
      "such as updates.example.com or updates.example.com:8443 (no https://, no path, no slash)")
  endif()
endfunction()

# kelvra_check_java_download(<address> <name>): stops, naming the setting,
# unless the address of the Java download page is an https address with a
# host, with "{release}" where the Java release goes, and without white
# space, quotes or backslashes.
function(kelvra_check_java_download address name)
  string(FIND "${address}" "{release}" placeholder)
  if(NOT address MATCHES "^https://[^/?#]+" OR placeholder EQUAL -1 OR address MATCHES "[ \t\r\n\"\\\\]")
    message(FATAL_ERROR "${name} \"${address}\": give an https:// address with {release} where the Java "
      "release goes, such as https://download.oracle.com/java/{release}/latest/")
  endif()
endfunction()

# kelvra_build_info(<variable> VERSION <version> HOST <host> [CA_FILE <file>]
#                   [KEY_FINGERPRINTS <sha256>...] JAVA_DOWNLOAD <address>):
# sets <variable> to the lines that say what a program is built with.
function(kelvra_build_info variable)
  cmake_parse_arguments(PARSE_ARGV 1 ARG "" "VERSION;HOST;CA_FILE;JAVA_DOWNLOAD" "KEY_FINGERPRINTS")
  set(lines "version: ${ARG_VERSION}" "update host: ${ARG_HOST}")
  if(NOT "${ARG_CA_FILE}" STREQUAL "")
    list(APPEND lines "CA file: ${ARG_CA_FILE}")
  else()
    list(APPEND lines "CA file: none (the system's authorities)")
  endif()
  if(ARG_KEY_FINGERPRINTS)
    foreach(fingerprint IN LISTS ARG_KEY_FINGERPRINTS)
      list(APPEND lines "release key: sha256 ${fingerprint}")
    endforeach()
  else()
    list(APPEND lines "release keys: none (releases are unsigned)")
  endif()
  list(APPEND lines "Java download page: ${ARG_JAVA_DOWNLOAD}")
  set(${variable} "${lines}" PARENT_SCOPE)
endfunction()

# kelvra_c_strings(<variable> <line>...): sets <variable> to a C++
# initializer of the lines as string literals, separated by commas.
function(kelvra_c_strings variable)
  set(strings "")
  foreach(line IN LISTS ARGN)
    string(REPLACE "\\" "\\\\" line "${line}")
    string(REPLACE "\"" "\\\"" line "${line}")
    if(NOT strings STREQUAL "")
      string(APPEND strings ", ")
    endif()
    string(APPEND strings "\"${line}\"")
  endforeach()
  set(${variable} "${strings}" PARENT_SCOPE)
endfunction()
