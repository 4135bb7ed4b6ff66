#include "platform/windows/ca_file.h"

#include "platform/http.h"
#include "platform/windows/handle.h"
#include "platform/windows/wide_text.h"

#include <wincrypt.h>

#include <cstddef>
#include <cstdio>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

// The largest CA file read: far more than a bundle of every public authority.
constexpr DWORD MAX_CA_FILE = 1 << 20;

struct StoreCloser {
    void operator()(HCERTSTORE store) const { CertCloseStore(store, 0); }
};
struct EngineFree {
    void operator()(HCERTCHAINENGINE engine) const { CertFreeCertificateChainEngine(engine); }
};
struct CertificateFree {
    void operator()(PCCERT_CONTEXT certificate) const { CertFreeCertificateContext(certificate); }
};
struct ChainFree {
    void operator()(PCCERT_CHAIN_CONTEXT chain) const { CertFreeCertificateChain(chain); }
};
using Store = std::unique_ptr<void, StoreCloser>;
using Engine = std::unique_ptr<void, EngineFree>;
using Certificate = std::unique_ptr<const CERT_CONTEXT, CertificateFree>;
using Chain = std::unique_ptr<const CERT_CHAIN_CONTEXT, ChainFree>;

std::string hex(DWORD value)
{
    char text[16];
    std::snprintf(text, sizeof text, "0x%lx", static_cast<unsigned long>(value));
    return text;
}

// The file's bytes, up to MAX_CA_FILE; throws its problem as text.
std::string readCaFile(const std::string& caFile)
{
    const UniqueHandle file(CreateFileW(toWide(caFile).c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                                        FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!file) throw std::runtime_error("it cannot be opened (error " + std::to_string(GetLastError()) + ")");
    std::string text(MAX_CA_FILE + 1, '\0');
    DWORD total = 0;
    for (DWORD read = 1; read > 0 && total < text.size(); total += read)
        if (!ReadFile(file.get(), &text[total], static_cast<DWORD>(text.size()) - total, &read, nullptr))
            throw std::runtime_error("it cannot be read (error " + std::to_string(GetLastError()) + ")");
    if (total > MAX_CA_FILE) throw std::runtime_error("it is larger than 1 MiB");
    text.resize(total);
    return text;
}

// The certificates of the file's "-----BEGIN CERTIFICATE-----" blocks, in a
// store of their own; throws when one does not parse, or there is none.
Store certificatesOf(const std::string& text)
{
    const std::string begin = "-----BEGIN CERTIFICATE-----";
    const std::string end = "-----END CERTIFICATE-----";
    Store store(CertOpenStore(CERT_STORE_PROV_MEMORY, 0, 0, 0, nullptr));
    if (!store) throw std::runtime_error("no store (error " + std::to_string(GetLastError()) + ")");
    int count = 0;
    for (std::size_t at = text.find(begin); at != std::string::npos; at = text.find(begin, at)) {
        const std::string number = std::to_string(++count);
        const std::size_t stop = text.find(end, at);
        if (stop == std::string::npos) throw std::runtime_error("certificate " + number + " has no end line");
        const std::string block = text.substr(at, stop + end.size() - at);
        at = stop;
        DWORD size = 0;
        std::vector<BYTE> der;
        const DWORD length = static_cast<DWORD>(block.size());
        const bool decoded =
            CryptStringToBinaryA(block.data(), length, CRYPT_STRING_BASE64HEADER, nullptr, &size, nullptr, nullptr)
            && (der.resize(size), CryptStringToBinaryA(block.data(), length, CRYPT_STRING_BASE64HEADER, der.data(),
                                                       &size, nullptr, nullptr));
        if (!decoded
            || !CertAddEncodedCertificateToStore(store.get(), X509_ASN_ENCODING, der.data(), size,
                                                 CERT_STORE_ADD_REPLACE_EXISTING, nullptr))
            throw std::runtime_error("certificate " + number + " does not parse");
    }
    if (count == 0) throw std::runtime_error("it holds no certificate");
    return store;
}

// A chain engine whose only roots are the store's certificates. The
// configuration is given in its Windows 7 size, without dwExclusiveFlags:
// Wine 8 refuses the later size, and takes hExclusiveRoot in this one.
Engine engineTrustingOnly(HCERTSTORE roots)
{
    CERT_CHAIN_ENGINE_CONFIG config{};
    config.cbSize = offsetof(CERT_CHAIN_ENGINE_CONFIG, dwExclusiveFlags);
    config.hExclusiveRoot = roots;
    HCERTCHAINENGINE engine = nullptr;
    if (!CertCreateCertificateChainEngine(&config, &engine))
        throw std::runtime_error("no chain engine (error " + hex(GetLastError()) + ")");
    return Engine(engine);
}

// The authorities of one CA file, and the engine that trusts them alone; or
// why the file cannot be used.
struct Authorities {
    std::string file;
    Store roots;
    Engine engine; // freed before its roots
    std::string problem;
};

const Authorities& authoritiesOf(const std::string& caFile)
{
    static std::unique_ptr<Authorities> kept;
    if (kept && kept->file == caFile) return *kept;
    kept = std::make_unique<Authorities>();
    kept->file = caFile;
    try {
        kept->roots = certificatesOf(readCaFile(caFile));
        kept->engine = engineTrustingOnly(kept->roots.get());
    } catch (const std::runtime_error& error) {
        kept->problem = "the CA file " + caFile + " cannot be used: " + error.what();
    }
    return *kept;
}

// The certificate the server of a sent request presented.
Certificate serverCertificate(HINTERNET request)
{
    PCCERT_CONTEXT certificate = nullptr;
    DWORD size = sizeof certificate;
    if (!WinHttpQueryOption(request, WINHTTP_OPTION_SERVER_CERT_CONTEXT, &certificate, &size) || !certificate)
        throw HttpError(HttpStep::Send,
                        "the server's certificate cannot be read (error " + std::to_string(GetLastError()) + ")");
    return Certificate(certificate);
}

} // namespace

void checkServerCertificate(HINTERNET request, const std::string& caFile, const std::wstring& host)
{
    const Authorities& authorities = authoritiesOf(caFile);
    if (!authorities.problem.empty()) throw HttpError(HttpStep::Send, authorities.problem);
    const Certificate certificate = serverCertificate(request);

    // Its chain, for a server's use, through what the server sent beside it.
    LPSTR serverUse[] = {const_cast<LPSTR>(szOID_PKIX_KP_SERVER_AUTH)};
    CERT_CHAIN_PARA use{};
    use.cbSize = sizeof use;
    use.RequestedUsage.dwType = USAGE_MATCH_TYPE_AND;
    use.RequestedUsage.Usage.cUsageIdentifier = 1;
    use.RequestedUsage.Usage.rgpszUsageIdentifier = serverUse;
    PCCERT_CHAIN_CONTEXT built = nullptr;
    if (!CertGetCertificateChain(authorities.engine.get(), certificate.get(), nullptr, certificate->hCertStore, &use, 0,
                                 nullptr, &built))
        throw HttpError(HttpStep::Send,
                        "the server's certificate chain cannot be built (error " + hex(GetLastError()) + ")");
    const Chain chain(built);
    // Wine's SSL policy lets a chain through that ends short of a root, so
    // the chain's own status is checked first: any fault refuses it.
    if (chain->TrustStatus.dwErrorStatus != CERT_TRUST_NO_ERROR)
        throw HttpError(HttpStep::Send, "the server's certificate does not chain to an authority of " + caFile
                                            + " (trust status " + hex(chain->TrustStatus.dwErrorStatus) + ")");

    SSL_EXTRA_CERT_CHAIN_POLICY_PARA server{};
    server.cbSize = sizeof server;
    server.dwAuthType = AUTHTYPE_SERVER;
    std::wstring name = host;
    server.pwszServerName = name.data();
    CERT_CHAIN_POLICY_PARA policy{};
    policy.cbSize = sizeof policy;
    policy.pvExtraPolicyPara = &server;
    CERT_CHAIN_POLICY_STATUS status{};
    status.cbSize = sizeof status;
    if (!CertVerifyCertificateChainPolicy(CERT_CHAIN_POLICY_SSL, chain.get(), &policy, &status))
        status.dwError = GetLastError();
    if (status.dwError != 0)
        throw HttpError(HttpStep::Send, "the server's certificate is not valid for " + toUtf8(host) + " (error "
                                            + hex(status.dwError) + ")");
}
