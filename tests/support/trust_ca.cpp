// trust_ca <ca.pem>: adds a PEM certificate to the current user's Root store,
// so that WinHTTP trusts the servers it signed. Exit status 0 on success.
#include <windows.h>
#include <wincrypt.h>

#include <fstream>
#include <iostream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

namespace {

// Lets a unique_ptr<void> own the store, as HCERTSTORE is a plain void pointer, so that each
// return below closes it.
struct StoreCloser {
    void operator()(HCERTSTORE store) const { CertCloseStore(store, 0); }
};

int fail(const std::string& message)
{
    std::cerr << "trust_ca: " << message << std::endl;
    return 1;
}

// To be called right after the call that failed, since a later API call may replace the error
// code.
std::string withLastError(const std::string& message)
{
    return message + " (error " + std::to_string(GetLastError()) + ")";
}

} // namespace

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::cerr << "usage: trust_ca <ca.pem>" << std::endl;
        return 1;
    }

    std::ifstream in(argv[1], std::ios::binary);
    const std::string pem{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    // Reading through buffer iterators leaves the stream's state alone, so this catches a file
    // that didn't open.
    if (!in) return fail(std::string("cannot read ") + argv[1]);

    const DWORD pemSize = static_cast<DWORD>(pem.size());
    DWORD derSize = 0;
    // With no buffer, the call only reports the size needed; the second call decodes into a buffer
    // of that size.
    if (!CryptStringToBinaryA(pem.data(), pemSize, CRYPT_STRING_BASE64HEADER, nullptr, &derSize, nullptr, nullptr))
        return fail("not a PEM certificate");
    std::vector<BYTE> der(derSize);
    if (!CryptStringToBinaryA(pem.data(), pemSize, CRYPT_STRING_BASE64HEADER, der.data(), &derSize, nullptr, nullptr))
        return fail("not a PEM certificate");

    const std::unique_ptr<void, StoreCloser> store(
        CertOpenStore(CERT_STORE_PROV_SYSTEM_A, 0, 0, CERT_SYSTEM_STORE_CURRENT_USER, "Root"));
    if (!store) return fail(withLastError("cannot open the Root store"));

    // Replacing an existing copy lets the program run again with the same certificate and still
    // succeed.
    if (!CertAddEncodedCertificateToStore(store.get(), X509_ASN_ENCODING, der.data(), derSize,
                                          CERT_STORE_ADD_REPLACE_EXISTING, nullptr))
        return fail(withLastError("cannot add the certificate"));
    return 0;
}
