# kelvra_release_keys(<pem file> <variable> [<fingerprints variable>]): sets
# <variable> to a C++ initializer of the P-256 public keys in the file, one
# {{0x.., ...}} of the 64 bytes X || Y of its point per key, separated by
# commas, and <fingerprints variable> to the list of the keys' fingerprints:
# the SHA-256 of each key's DER SubjectPublicKeyInfo (its point
# uncompressed), in hexadecimal. The file holds one
# or more "-----BEGIN PUBLIC KEY-----" blocks and nothing else but white
# space; the openssl command reads each. An empty file name gives no keys.
# Anything else (a missing file, another kind of block, a key that does not
# parse or lies on another curve) stops with a message naming the file.

# A P-256 key as openssl writes it in DER: this header (id-ecPublicKey,
# prime256v1, a 66-byte bit string) and the point in uncompressed form,
# 04 X Y.
set(KELVRA_P256_KEY_HEADER "3059301306072a8648ce3d020106082a8648ce3d03010703420004")
set(KELVRA_P256_KEY_BYTES 91)

function(kelvra_release_keys file variable)
  set(keys "")
  set(fingerprints "")
  if(NOT file STREQUAL "")
    if(NOT EXISTS "${file}" OR IS_DIRECTORY "${file}")
      message(FATAL_ERROR "Release keys ${file}: no such file")
    endif()
    find_program(KELVRA_OPENSSL openssl)
    if(NOT KELVRA_OPENSSL)
      message(FATAL_ERROR "Release keys ${file}: the openssl command, which reads them, is missing")
    endif()

    file(READ "${file}" text)
    string(REGEX MATCHALL "-----BEGIN PUBLIC KEY-----[^-]*-----END PUBLIC KEY-----" blocks "${text}")
    string(REGEX REPLACE "-----BEGIN PUBLIC KEY-----[^-]*-----END PUBLIC KEY-----" "" rest "${text}")
    string(STRIP "${rest}" rest)
    if(NOT blocks OR NOT rest STREQUAL "")
      message(FATAL_ERROR "Release keys ${file}: expected only \"-----BEGIN PUBLIC KEY-----\" blocks of P-256 keys")
    endif()

    set(scratch "${CMAKE_CURRENT_BINARY_DIR}/release-key")
    set(count 0)
    foreach(block IN LISTS blocks)
      math(EXPR count "${count} + 1")
      file(WRITE "${scratch}.pem" "${block}\n")
      file(REMOVE "${scratch}.der")
      execute_process(
        COMMAND ${KELVRA_OPENSSL} pkey -pubin -in "${scratch}.pem" -outform DER -out "${scratch}.der"
                -ec_conv_form uncompressed -ec_param_enc named_curve
        RESULT_VARIABLE status OUTPUT_VARIABLE output ERROR_VARIABLE output)
      set(der "")
      if(status EQUAL 0 AND EXISTS "${scratch}.der")
        file(READ "${scratch}.der" der HEX)
        file(SHA256 "${scratch}.der" fingerprint)
      endif()
      file(REMOVE "${scratch}.pem" "${scratch}.der")
      string(LENGTH "${der}" length)
      string(FIND "${der}" "${KELVRA_P256_KEY_HEADER}" header)
      math(EXPR expected "${KELVRA_P256_KEY_BYTES} * 2")
      if(NOT status EQUAL 0 OR NOT header EQUAL 0 OR NOT length EQUAL expected)
        message(FATAL_ERROR "Release keys ${file}: key ${count} is not a P-256 (prime256v1) public key\n${output}")
      endif()
      string(LENGTH "${KELVRA_P256_KEY_HEADER}" start)
      string(SUBSTRING "${der}" ${start} -1 point)
      string(REGEX REPLACE "(..)" "0x\\1," point "${point}")
      string(REGEX REPLACE ",$" "" point "${point}")
      if(keys)
        string(APPEND keys ", ")
      endif()
      string(APPEND keys "{{${point}}}")
      list(APPEND fingerprints "${fingerprint}")
    endforeach()
  endif()
  set(${variable} "${keys}" PARENT_SCOPE)
  if(ARGC GREATER 2)
    set(${ARGV2} "${fingerprints}" PARENT_SCOPE)
  endif()
endfunction()
