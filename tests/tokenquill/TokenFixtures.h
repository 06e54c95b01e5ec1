#pragma once
// Keys made with the openssl command at test time, and a verifier of ES256 tokens that shares no
// code with the signer (the tests' own Es256 helper does the checking).

#include <QByteArray>
#include <QString>
#include <QStringList>

namespace TokenFixtures {

// Key files in the forms the signer meets. The EC kinds are PKCS#8 as Apple writes .p8 files.
enum class KeyKind {
    P256,             // PKCS#8, as written by openssl (final line break)
    P256NoFinalBreak, // the same without the final line break
    P256CommentFirst, // comment lines before the block
    P256SecondBlock,  // a second, different key block after the first
    P256Crlf,         // CR LF line ends
    P384,
    P521,
    Sec1Ec,           // "EC PRIVATE KEY": not PKCS#8
    RsaPkcs8,
    RsaPkcs1,         // "RSA PRIVATE KEY": not PKCS#8
    Ed25519,
    EncryptedPkcs8,   // "ENCRYPTED PRIVATE KEY"
    TextOnly,         // no PEM block at all
    GarbageBlock,     // a PEM block whose body is no key
    // PKCS#8 P-256 keys made from a real one with one field changed: no key verifies what they sign.
    P256ZeroPrivate,  // private value 0
    P256OrderPrivate, // private value equal to the group order
    P256OtherPublic,  // the public point of another key
    P256NoPublic,     // valid: the private value alone, without the optional public point
};

struct Key {
    QString path;       // the key file handed to the signer
    QByteArray publicPem; // the public key of the key file's first block (EC kinds only)
};

// Runs openssl with an argument list; answers its standard output, or a null array on failure.
QByteArray Openssl(const QStringList& args, const QByteArray& input = {});

// Writes a key of the given kind into dir under name; a key with an empty path on failure.
Key MakeKey(KeyKind kind, const QString& dir, const QString& name);

// Verifies a compact token made over header and payload. Answers an empty text when the token is
// well formed, its first segments encode header and payload exactly, its signature is 2n bytes and
// verifies as ECDSA with SHA-256 under publicPem; otherwise the reason.
QString VerifyToken(const QByteArray& token, const QByteArray& header, const QByteArray& payload,
                    const QByteArray& publicPem, int n);

// Verifies a raw r||s signature over the signing input; the reason when it fails.
QString VerifyRaw(const QByteArray& signingInput, const QByteArray& raw, const QByteArray& publicPem, int n);

// Base64 in the URL alphabet without "=", as Qt writes it.
QByteArray Base64Url(const QByteArray& bytes);

}  // namespace TokenFixtures
