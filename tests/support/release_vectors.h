// Fixed test vectors: one launcher release statement and its signatures, in
// base64 of r || s, by the test keys of tests/support/keys (test_keys.h), and
// signatures of the same fields as a release of the bootstrapper itself, made
// once with openssl:
//   openssl dgst -sha256 -sign release-a.pem statement.txt
// (a DER signature, whose two numbers are r and s).
#pragma once

#include <string>

namespace vectors {

inline const std::string VERSION = "1.4.2";
inline const std::string SHA256 = "9f86d081884c7d659a2feaa0c55ad015a3bf4f1b2b0b822cd15d6c15b0f00a08";
inline const std::string SIZE = "70123";
inline const std::string STATEMENT = "kelvra-launcher-release\n" + VERSION + "\n" + SHA256 + "\n" + SIZE + "\n";

inline const std::string SIGNED_BY_A =
    "s0h+rp6ZGfAcOseKT1JzST5lPcwcCKLgz+4N2qLFfbpFrGa3qdRPYOGNXFyLpEqrtMhfMnhZrE8vzsucU5Z9uw==";
inline const std::string SIGNED_BY_B =
    "Iz3foNWplQYwEZ6EVJm6XYQvkdWqYn6FgJL9IjTkLG1O9kEuhI+vhRuXrBXLyo7aXCHOHBXAIUEL0RVa01kjWQ==";
inline const std::string SIGNED_BY_OTHER =
    "YoCKY6dNCY+mjf8VhENW3NbtKoNXKEbK3+RglmUPvsfBaxraZNAj96F6UGn25c2usuAOfkdZOKtLSKe9pNuiBg==";

// The statements of a bootstrapper release (kelvra-bootstrapper-<platform>-release)
// of the same version, digest and size, signed by release-a.pem.
inline const std::string WINDOWS_PROGRAM_SIGNED_BY_A =
    "ag1vKJWj9mc6bXENCsY4aJNQEFPiO/TWDKoNXcaZhBbfDzD/oCWtJusb+LVr2oa7R3RHhXvV8o3EucRdLqNuIA==";
inline const std::string LINUX_PROGRAM_SIGNED_BY_A =
    "CdqobDUVrEgpWCsuqNHJuKG8V+8gcPjSEDlkBlH/KChqiZamLTm4wu9mHUsuLWjxJomcBxRboyU2jX1jQQThLA==";

} // namespace vectors
