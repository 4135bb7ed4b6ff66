# kelvra_test_keys_header(<header>): writes a header with the public keys of
# the test key pairs in tests/support/keys, turned into constants as the build
# turns release keys into constants (cmake/release_keys.cmake).
function(kelvra_test_keys_header header)
  set(keys ${PROJECT_SOURCE_DIR}/tests/support/keys)
  kelvra_release_keys(${keys}/release-keys.pem TEST_RELEASE_KEYS)
  kelvra_release_keys(${keys}/other-public.pem TEST_OTHER_KEY)
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${keys}/release-keys.pem ${keys}/other-public.pem)
  configure_file(${PROJECT_SOURCE_DIR}/tests/support/test_keys.h.in ${header} @ONLY)
endfunction()
