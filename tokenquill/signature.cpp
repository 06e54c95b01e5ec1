#include "signature.h"

#include <openssl/bio.h>
#include <openssl/bn.h>
#include <openssl/crypto.h>
#include <openssl/ec.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>

#include <cerrno>
#include <climits>
#include <memory>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace signature {
namespace {

// Key material is wiped from memory as soon as it is no longer needed.
class SecretBytes {
public:
    SecretBytes() = default;
    SecretBytes(const SecretBytes&) = delete;
    SecretBytes& operator=(const SecretBytes&) = delete;
    ~SecretBytes() { Wipe(); }

    void Append(const unsigned char* data, std::size_t size)
    {
        if (mBytes.size() + size > mBytes.capacity()) {
            // Grow by hand so that no unwiped copy is left behind in freed memory.
            std::vector<unsigned char> larger;
            larger.reserve((mBytes.size() + size) * 2);
            larger.assign(mBytes.begin(), mBytes.end());
            Wipe();
            mBytes.swap(larger);
        }
        mBytes.insert(mBytes.end(), data, data + size);
    }
    const unsigned char* Data() const { return mBytes.data(); }
    std::size_t Size() const { return mBytes.size(); }

private:
    void Wipe()
    {
        if (!mBytes.empty())
            OPENSSL_cleanse(mBytes.data(), mBytes.size());
        mBytes.clear();
    }
    std::vector<unsigned char> mBytes;
};

struct BioFree { void operator()(BIO* b) const { BIO_free(b); } };
struct Pkcs8Free { void operator()(PKCS8_PRIV_KEY_INFO* p) const { PKCS8_PRIV_KEY_INFO_free(p); } };
struct PkeyFree { void operator()(EVP_PKEY* k) const { EVP_PKEY_free(k); } };
struct PkeyCtxFree { void operator()(EVP_PKEY_CTX* c) const { EVP_PKEY_CTX_free(c); } };
struct SigFree { void operator()(ECDSA_SIG* s) const { ECDSA_SIG_free(s); } };

// The PEM reader hands out OpenSSL-allocated buffers; the decoded block is key material.
struct PemBlock {
    char* name = nullptr;
    char* header = nullptr;
    unsigned char* data = nullptr;
    long length = 0;
    ~PemBlock()
    {
        OPENSSL_free(name);
        OPENSSL_free(header);
        OPENSSL_clear_free(data, length > 0 ? static_cast<std::size_t>(length) : 0);
    }
};

// A .p8 key is well under 1 KiB; anything larger is no key file.
constexpr std::size_t kMaxKeyFileSize = 64 * 1024;

// Reads a key file: only a regular file up to the cap, opened without blocking, so that a FIFO or a
// device named by -key neither hangs the run nor grows without bound.
bool ReadWholeFile(const std::string& path, SecretBytes& out)
{
    if (path.empty())
        return false;
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return false;
    struct FdCloser {
        int fd;
        ~FdCloser() { ::close(fd); }
    } closer{fd};
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || static_cast<std::size_t>(st.st_size) > kMaxKeyFileSize)
        return false;
    unsigned char chunk[4096];
    bool ok = true;
    for (;;) {
        const ssize_t got = ::read(fd, chunk, sizeof chunk);
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0) {
            ok = false;
            break;
        }
        if (got == 0)
            break;
        // A file that grows while it is read is refused like one that was too large.
        if (out.Size() + static_cast<std::size_t>(got) > kMaxKeyFileSize) {
            ok = false;
            break;
        }
        out.Append(chunk, static_cast<std::size_t>(got));
    }
    OPENSSL_cleanse(chunk, sizeof chunk);
    return ok;
}

}  // namespace

std::string Base64URL(std::string_view bytes)
{
    if (bytes.empty())
        return {};
    std::string out(4 * ((bytes.size() + 2) / 3) + 1, '\0');
    const int written = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data()),
                                        reinterpret_cast<const unsigned char*>(bytes.data()),
                                        static_cast<int>(bytes.size()));
    out.resize(written > 0 ? static_cast<std::size_t>(written) : 0);
    while (!out.empty() && out.back() == '=')
        out.pop_back();
    for (char& c : out) {
        if (c == '+')
            c = '-';
        else if (c == '/')
            c = '_';
    }
    return out;
}

std::size_t CurveByteSize(int bits)
{
    if (bits <= 0)
        return 0;
    return static_cast<std::size_t>(bits / 8 + (bits % 8 != 0 ? 1 : 0));
}

std::optional<std::string> RawFromDer(std::string_view der, std::size_t n)
{
    if (n == 0)
        return std::nullopt;
    const unsigned char* p = reinterpret_cast<const unsigned char*>(der.data());
    std::unique_ptr<ECDSA_SIG, SigFree> sig(d2i_ECDSA_SIG(nullptr, &p, static_cast<long>(der.size())));
    if (!sig || p != reinterpret_cast<const unsigned char*>(der.data()) + der.size())
        return std::nullopt;
    const BIGNUM* r = nullptr;
    const BIGNUM* s = nullptr;
    ECDSA_SIG_get0(sig.get(), &r, &s);
    if (!r || !s || BN_is_negative(r) || BN_is_negative(s))
        return std::nullopt;
    std::string raw(2 * n, '\0');
    auto* out = reinterpret_cast<unsigned char*>(raw.data());
    // BN_bn2binpad writes the minimal form left-padded with zeros, and refuses a value wider than n.
    if (BN_bn2binpad(r, out, static_cast<int>(n)) != static_cast<int>(n)
        || BN_bn2binpad(s, out + n, static_cast<int>(n)) != static_cast<int>(n))
        return std::nullopt;
    return raw;
}

Result Sign(std::string_view h, std::string_view p, const std::string& keyPath)
{
    std::string input;
    input.reserve(h.size() + 1 + p.size());
    input.append(h).append(1, '.').append(p);
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int digestLength = 0;
    if (!EVP_Digest(input.data(), input.size(), digest, &digestLength, EVP_sha256(), nullptr))
        return {{}, Error::Signer};

    SecretBytes file;
    if (!ReadWholeFile(keyPath, file))
        return {{}, Error::ReadKey};

    // The first PEM block counts: text before it is skipped, blocks after it and its label ignored.
    PemBlock block;
    if (file.Size() == 0 || file.Size() > static_cast<std::size_t>(INT_MAX))
        return {{}, Error::NoPemBlock};
    {
        std::unique_ptr<BIO, BioFree> bio(BIO_new_mem_buf(file.Data(), static_cast<int>(file.Size())));
        if (!bio || !PEM_read_bio(bio.get(), &block.name, &block.header, &block.data, &block.length))
            return {{}, Error::NoPemBlock};
    }

    const unsigned char* der = block.data;
    std::unique_ptr<PKCS8_PRIV_KEY_INFO, Pkcs8Free> info(d2i_PKCS8_PRIV_KEY_INFO(nullptr, &der, block.length));
    if (!info)
        return {{}, Error::NotPkcs8};
    std::unique_ptr<EVP_PKEY, PkeyFree> key(EVP_PKCS82PKEY(info.get()));
    if (!key)
        return {{}, Error::NotPkcs8};
    if (!EVP_PKEY_is_a(key.get(), "EC"))
        return {{}, Error::NotEcKey};
    // A private value of 0 or of the group order, or one that does not give the key's public point,
    // signs tokens that no key verifies: such a key is refused, not used.
    {
        std::unique_ptr<EVP_PKEY_CTX, PkeyCtxFree> check(EVP_PKEY_CTX_new_from_pkey(nullptr, key.get(), nullptr));
        if (!check || EVP_PKEY_private_check(check.get()) != 1 || EVP_PKEY_pairwise_check(check.get()) != 1)
            return {{}, Error::InvalidKey};
    }

    // The signer draws its nonce from OpenSSL's generator, seeded by the operating system.
    std::unique_ptr<EVP_PKEY_CTX, PkeyCtxFree> ctx(EVP_PKEY_CTX_new_from_pkey(nullptr, key.get(), nullptr));
    std::size_t derLength = 0;
    if (!ctx || EVP_PKEY_sign_init(ctx.get()) <= 0
        || EVP_PKEY_CTX_set_signature_md(ctx.get(), EVP_sha256()) <= 0
        || EVP_PKEY_sign(ctx.get(), nullptr, &derLength, digest, digestLength) <= 0)
        return {{}, Error::Signer};
    std::string derSig(derLength, '\0');
    if (EVP_PKEY_sign(ctx.get(), reinterpret_cast<unsigned char*>(derSig.data()), &derLength, digest,
                      digestLength) <= 0)
        return {{}, Error::Signer};
    derSig.resize(derLength);

    const std::optional<std::string> raw = RawFromDer(derSig, CurveByteSize(EVP_PKEY_get_bits(key.get())));
    if (!raw)
        return {{}, Error::Signer};
    return {Base64URL(*raw), Error::None};
}

}  // namespace signature
