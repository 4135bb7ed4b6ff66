# key_fingerprint(<public key file> <variable>): the SHA-256 of the key's DER
# form, the point uncompressed, as the openssl command computes it (apart
# from configure, which the tests that include this check). Needs OPENSSL,
# the openssl command.
function(key_fingerprint key variable)
  execute_process(COMMAND ${OPENSSL} pkey -pubin -in ${key} -outform DER COMMAND ${OPENSSL} dgst -sha256 -r
    RESULT_VARIABLE status OUTPUT_VARIABLE output ERROR_VARIABLE error)
  if(NOT status EQUAL 0 OR NOT output MATCHES "^([0-9a-f]+) ")
    message(FATAL_ERROR "openssl cannot take the fingerprint of ${key}: ${error}")
  endif()
  set(${variable} "${CMAKE_MATCH_1}" PARENT_SCOPE)
endfunction()
