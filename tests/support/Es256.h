#pragma once
// ES256 for tests that check or make JSON Web Tokens: ECDSA with SHA-256 whose signature is the
// raw r||s form (n bytes each, n = 32 for P-256), which OpenSSL knows only as DER. Shares no code
// with the signer under test, so a fault there cannot hide in its own check.

#include <QByteArray>
#include <QString>

#include <openssl/types.h>

#include <memory>
#include <optional>

namespace Es256 {

struct KeyFree {
    void operator()(EVP_PKEY* key) const;
};
using Key = std::unique_ptr<EVP_PKEY, KeyFree>;

// A fresh P-256 key pair.
Key GenerateP256();
// A PEM public key, or a PEM private key (its public half serves for verifying); null when unreadable.
Key LoadKey(const QByteArray& pem);

// Base64 in the URL alphabet without "=".
QByteArray Base64Url(const QByteArray& bytes);
// Reads URL-safe Base64 without "="; nothing when the text holds any other character.
std::optional<QByteArray> FromBase64Url(const QByteArray& text);

// Verifies a raw r||s signature of 2n bytes over signingInput. Answers "" when it verifies,
// otherwise the reason.
QString VerifyRaw(const QByteArray& signingInput, const QByteArray& raw, EVP_PKEY* key, int n = 32);
QString VerifyRaw(const QByteArray& signingInput, const QByteArray& raw, const QByteArray& pem, int n = 32);

// Signs signingInput into r||s, each left-padded to the key's size; null on failure.
QByteArray SignRaw(const QByteArray& signingInput, EVP_PKEY* key);
// A compact token: Base64Url(header).Base64Url(payload).Base64Url(r||s); null on failure.
QByteArray SignToken(const QByteArray& header, const QByteArray& payload, EVP_PKEY* key);

}  // namespace Es256
