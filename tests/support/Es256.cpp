/*
 * Translates between raw r||s signatures and the DER form that OpenSSL's EVP calls take. Verifying
 * splits the raw bytes into two integers and re-encodes them as DER; signing lets OpenSSL produce
 * DER and unpacks it into fixed-width halves, which SignToken appends to the encoded header and
 * payload. Failures come back as a null key, an empty array or a reason text.
 */
#include "Es256.h"

#include <openssl/bio.h>
#include <openssl/bn.h>
#include <openssl/ec.h>
#include <openssl/evp.h>
#include <openssl/pem.h>

namespace Es256 {
namespace {

struct BioFree { void operator()(BIO* b) const { BIO_free(b); } };
struct MdCtxFree { void operator()(EVP_MD_CTX* c) const { EVP_MD_CTX_free(c); } };
struct SigFree { void operator()(ECDSA_SIG* s) const { ECDSA_SIG_free(s); } };
using Bio = std::unique_ptr<BIO, BioFree>;
using MdCtx = std::unique_ptr<EVP_MD_CTX, MdCtxFree>;
using Sig = std::unique_ptr<ECDSA_SIG, SigFree>;

const unsigned char* Bytes(const QByteArray& b) {
    return reinterpret_cast<const unsigned char*>(b.constData());
}

Bio MemoryBio(const QByteArray& bytes) {
    // The BIO reads the array in place without copying it, so bytes must outlive the returned BIO.
    return Bio(BIO_new_mem_buf(bytes.constData(), int(bytes.size())));
}

}  // namespace

void KeyFree::operator()(EVP_PKEY* key) const {
    EVP_PKEY_free(key);
}

Key GenerateP256() {
    return Key(EVP_EC_gen("P-256"));
}

Key LoadKey(const QByteArray& pem) {
    Bio bio = MemoryBio(pem);
    Key key(PEM_read_bio_PUBKEY(bio.get(), nullptr, nullptr, nullptr));
    if (!key) {
        // The failed public-key read has already consumed the first BIO, so the private-key
        // attempt needs a new one over the same text.
        bio = MemoryBio(pem);
        key.reset(PEM_read_bio_PrivateKey(bio.get(), nullptr, nullptr, nullptr));
    }
    return key;
}

QByteArray Base64Url(const QByteArray& bytes) {
    return bytes.toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals);
}

std::optional<QByteArray> FromBase64Url(const QByteArray& text) {
    // Qt's decoder accepts padding even in strict mode, so it is refused here: "QQ" decodes to
    // "A", while "QQ==" gives nothing.
    if (text.contains('='))
        return std::nullopt;
    const auto decoded = QByteArray::fromBase64Encoding(
        text, QByteArray::Base64UrlEncoding | QByteArray::AbortOnBase64DecodingErrors);
    if (!decoded)
        return std::nullopt;
    return decoded.decoded;
}

QString VerifyRaw(const QByteArray& signingInput, const QByteArray& raw, EVP_PKEY* key, int n) {
    // Keeps both n-byte reads below inside the array: with n = 32, r is bytes 0 to 31 and s is
    // bytes 32 to 63.
    if (raw.size() != 2 * n)
        return QStringLiteral("signature is %1 bytes, not %2").arg(raw.size()).arg(2 * n);
    Sig sig(ECDSA_SIG_new());
    BIGNUM* r = BN_bin2bn(Bytes(raw), n, nullptr);
    BIGNUM* s = BN_bin2bn(Bytes(raw) + n, n, nullptr);
    // ECDSA_SIG_set0 takes over r and s only when it succeeds. On failure they still belong to
    // this function and must be freed; BN_free accepts null.
    if (!sig || !r || !s || ECDSA_SIG_set0(sig.get(), r, s) != 1) {
        BN_free(r);
        BN_free(s);
        return QStringLiteral("cannot build ECDSA-Sig");
    }
    // Given a null pointer, i2d_ECDSA_SIG allocates the buffer itself, which is copied and then
    // released with OPENSSL_free.
    unsigned char* der = nullptr;
    const int derLength = i2d_ECDSA_SIG(sig.get(), &der);
    if (derLength <= 0)
        return QStringLiteral("cannot encode ECDSA-Sig");
    const QByteArray derSig(reinterpret_cast<const char*>(der), derLength);
    OPENSSL_free(der);

    // The PEM overload relies on this check, as it passes on the null key of an unreadable PEM. A
    // wrong signature length is reported first.
    if (!key)
        return QStringLiteral("cannot read the public key");
    MdCtx md(EVP_MD_CTX_new());
    if (!md || EVP_DigestVerifyInit(md.get(), nullptr, EVP_sha256(), nullptr, key) != 1)
        return QStringLiteral("cannot start verifying");
    // Gives 1 only for a match; 0 and negative errors both end in the same reason text.
    const int ok = EVP_DigestVerify(md.get(), Bytes(derSig), size_t(derSig.size()), Bytes(signingInput),
                                    size_t(signingInput.size()));
    return ok == 1 ? QString() : QStringLiteral("signature does not verify");
}

QString VerifyRaw(const QByteArray& signingInput, const QByteArray& raw, const QByteArray& pem, int n) {
    const Key key = LoadKey(pem);
    return VerifyRaw(signingInput, raw, key.get(), n);
}

QByteArray SignRaw(const QByteArray& signingInput, EVP_PKEY* key) {
    if (!key)
        return {};
    // Rounds bits up to whole bytes: 256 bits give 32, and 521 give 66.
    const int n = (EVP_PKEY_get_bits(key) + 7) / 8;
    MdCtx md(EVP_MD_CTX_new());
    size_t length = 0;
    if (n <= 0 || !md || EVP_DigestSignInit(md.get(), nullptr, EVP_sha256(), nullptr, key) != 1
        || EVP_DigestSign(md.get(), nullptr, &length, Bytes(signingInput), size_t(signingInput.size())) != 1)
        return {};
    QByteArray der(qsizetype(length), '\0');
    if (EVP_DigestSign(md.get(), reinterpret_cast<unsigned char*>(der.data()), &length, Bytes(signingInput),
                       size_t(signingInput.size())) != 1)
        return {};
    // The second call set length to the bytes really written, which can be fewer than the buffer
    // holds, so decoding uses length and not der.size(). d2i_ECDSA_SIG advances the pointer it is
    // given, hence the separate p.
    const unsigned char* p = Bytes(der);
    const Sig sig(d2i_ECDSA_SIG(nullptr, &p, long(length)));
    if (!sig)
        return {};
    QByteArray raw(2 * n, '\0');
    auto* out = reinterpret_cast<unsigned char*>(raw.data());
    // Pads with leading zeros, so a 31-byte r still fills 32 bytes and s starts at offset n.
    if (BN_bn2binpad(ECDSA_SIG_get0_r(sig.get()), out, n) != n
        || BN_bn2binpad(ECDSA_SIG_get0_s(sig.get()), out + n, n) != n)
        return {};
    return raw;
}

QByteArray SignToken(const QByteArray& header, const QByteArray& payload, EVP_PKEY* key) {
    // The signature covers the encoded text including the dot, not the bare header and payload.
    const QByteArray input = Base64Url(header) + '.' + Base64Url(payload);
    const QByteArray raw = SignRaw(input, key);
    if (raw.isEmpty())
        return {};
    return input + '.' + Base64Url(raw);
}

}  // namespace Es256
