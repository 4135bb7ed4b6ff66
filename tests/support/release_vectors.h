// Fixed test vectors: release statements and their signatures, in base64 of
// r || s, by the test keys of tests/support/keys (test_keys.h), made once
// with openssl:
//   openssl dgst -sha256 -sign release-a.pem statement.txt
// (a DER signature, whose two numbers are r and s).
#pragma once

#include <map>
#include <string>

namespace vectors {

inline const std::string VERSION = "1.4.2";
inline const std::string SHA256 = "9f86d081884c7d659a2feaa0c55ad015a3bf4f1b2b0b822cd15d6c15b0f00a08";
inline const std::string SIZE = "70123";
inline const std::string JAVA = "21";
inline const std::string SERIAL = "7";
inline const std::string EXPIRES = "1900000000"; // 2030-03-17T17:46:40Z
inline const std::string ROLLOUT = "50";

// A launcher release with every member.
inline const std::string STATEMENT = "kelvra-launcher-release-2\nversion=" + VERSION + "\nsha256=" + SHA256
                                     + "\nsize=" + SIZE + "\njava=" + JAVA + "\nserial=" + SERIAL
                                     + "\nexpires=" + EXPIRES + "\nrollout=" + ROLLOUT + "\n";

inline const std::string SIGNED_BY_A =
    "Y+L/itfO9Mzqco0upt/3iOdomgfOBOxo+p/GnONzZ6QZ5J63ozrQYFHB83gvLNG2fsGm/zgN0ItqN2/sqfwVyQ==";
inline const std::string SIGNED_BY_B =
    "RnsnUETyxygeL44Xigz/RSXC1P4znM5i8eyHBDBA6jfZAXDNs8iKOKBRE2kqlCwZUoScC1cDuiA9rA35GeYTdA==";
inline const std::string SIGNED_BY_OTHER =
    "H4bZu9O+n1BHdqfkD1kc4mPqcQAfqSrVRTIrxdNF+FMHtGez9chF0WFHHZLmUNR0zL0tD/yefM5msdI7Rv0APw==";

// The same release without "java" and "rollout" (their lines empty), signed
// by release-a.pem as a launcher release, as the previous launcher release
// and as each platform's bootstrapper.
inline const std::string BARE_SIGNED_BY_A =
    "6XacCqYLvDvglVazncedctSfa3y/PDUGisMTnIwasVwJeR5v2zDpRav7WTz9BRKrmL/EKtAWVR7ahfTnhkbfFQ==";
inline const std::string PREVIOUS_SIGNED_BY_A =
    "ip5Qf2niWqkd7Q5MITNnqMtnhAtzOV1f6bpL0qWwuxee3m6UxWWjsPKYXVKlcX56xPwT8FMa8dNe3Y6arkaodQ==";
inline const std::string WINDOWS_PROGRAM_SIGNED_BY_A =
    "XJKvfb7mzUygpiHfuXgUq491HJY0o5yC5x5IibXtWm/4hUKCwV5Upxc2KMci75WUdEnsGDu/fTijkyY8V4OFzg==";
inline const std::string LINUX_PROGRAM_SIGNED_BY_A =
    "vJx0VJtnM1i7et1aySYrqnhUOBqkllnnzxzNWizsdiSTAIcL5KuzjNtjXX3ePE8k9MQpaqIQmU0NBjaPhzUQTw==";

// The full release without a serial, and without an expiry (their lines
// empty), signed by release-a.pem.
inline const std::string NO_SERIAL_SIGNED_BY_A =
    "53ncTWXOvJaWK2xvng2XOS09im9cmYSfEwaQqagh39gwEe6zQzTXRKBJgZWBRRyh57MI3CrssJnwTaAbDQpiAg==";
inline const std::string NO_EXPIRES_SIGNED_BY_A =
    "o2CjBNaUz0Zwvk8Iegn1RoR6WE1pRPx/kshXYWcfyRT+genPzp9jSGwr1GyiG899mEhh6EKXPRhwCb4ztMM5ww==";

// The old form of statement, "kelvra-launcher-release\n<version>\n<sha256>\n<size>\n",
// of the same version, digest and size, signed by release-a.pem.
inline const std::string OLD_FORM_SIGNED_BY_A =
    "s0h+rp6ZGfAcOseKT1JzST5lPcwcCKLgz+4N2qLFfbpFrGa3qdRPYOGNXFyLpEqrtMhfMnhZrE8vzsucU5Z9uw==";

inline std::string quoted(const std::string& text)
{
    return "\"" + text + "\"";
}

// The members of the test vectors' release as JSON values, by name.
using Members = std::map<std::string, std::string>;

inline Members vectorMembers()
{
    return {{"version", quoted(vectors::VERSION)},
            {"sha256", quoted(vectors::SHA256)},
            {"size", vectors::SIZE},
            {"java", vectors::JAVA},
            {"serial", vectors::SERIAL},
            {"expires", vectors::EXPIRES},
            {"rollout", vectors::ROLLOUT},
            {"url", quoted("https://x/latest.jar")}};
}

// A manifest of these members and the signature; an empty value leaves its member out.
inline std::string manifestOf(const Members& members, const std::string& signature)
{
    std::string body = "{";
    for (const auto& [name, value] : members)
        if (!value.empty()) body += "\n  \"" + name + "\": " + value + ",";
    if (!signature.empty()) body += "\n  \"signature\": " + quoted(signature) + ",";
    body.back() = '\n';
    return body + "}\n";
}

inline std::string withValue(const std::string& name, const std::string& value,
                             const std::string& signature = SIGNED_BY_A)
{
    Members members = vectorMembers();
    members[name] = value;
    return manifestOf(members, signature);
}

} // namespace vectors
