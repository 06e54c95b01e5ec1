#include "TokenFixtures.h"

#include <QDir>
#include <QFile>
#include <QProcess>

#include "Es256.h"

namespace TokenFixtures {
namespace {

QByteArray GenEc(const QString& curve) {
    return Openssl({"genpkey", "-algorithm", "EC", "-pkeyopt", "ec_paramgen_curve:" + curve});
}

bool WriteFile(const QString& path, const QByteArray& bytes) {
    QFile f(path);
    return f.open(QIODevice::WriteOnly | QIODevice::Truncate) && f.write(bytes) == bytes.size();
}

// The order n of the P-256 group.
const QByteArray kP256Order =
    QByteArray::fromHex("FFFFFFFF00000000FFFFFFFFFFFFFFFFBCE6FAADA7179E84F3B9CAC2FC632551");

QByteArray PemOf(const QByteArray& der) {
    const QByteArray base64 = der.toBase64();
    QByteArray pem = "-----BEGIN PRIVATE KEY-----\n";
    for (qsizetype i = 0; i < base64.size(); i += 64) pem += base64.mid(i, 64) + '\n';
    return pem + "-----END PRIVATE KEY-----\n";
}

// A fresh P-256 key as unencrypted PKCS#8 DER.
QByteArray P256Der() {
    return Openssl({"pkcs8", "-topk8", "-nocrypt", "-outform", "DER"}, GenEc("P-256"));
}

// Where the 32-byte private value of a P-256 PKCS#8 DER starts: the ECPrivateKey inside holds
// version 1 (02 01 01), then the value as a 32-byte OCTET STRING (04 20). -1 when not found.
qsizetype PrivateValueAt(const QByteArray& der) {
    const qsizetype at = der.indexOf(QByteArray::fromHex("0201010420"));
    return at < 0 || at + 5 + 32 > der.size() ? -1 : at + 5;
}

// The key with its private value replaced; empty when the DER is not as expected.
QByteArray WithPrivateValue(QByteArray der, const QByteArray& value) {
    const qsizetype at = PrivateValueAt(der);
    if (at < 0 || value.size() != 32) return {};
    der.replace(at, 32, value);
    return PemOf(der);
}

// The DER with its public point (the context-tagged [1] BIT STRING of 68 bytes that ends the
// ECPrivateKey) dropped, every enclosing length shortened to match.
QByteArray WithoutPublicPoint(QByteArray der) {
    // The outer SEQUENCE of 135 bytes (30 81 87) holds an OCTET STRING of 109 (04 6D) that holds
    // the ECPrivateKey SEQUENCE of 107 (30 6B) ending in a1 44 03 42 00 04 ...
    if (!der.startsWith(QByteArray::fromHex("308187")) || der.size() != 138 ||
        der.mid(der.size() - 70, 4) != QByteArray::fromHex("a1440342"))
        return {};
    const qsizetype octets = der.indexOf(QByteArray::fromHex("046d306b"));
    if (octets < 0) return {};
    der.chop(70);
    der[2] = char(0x87 - 70);
    der[octets + 1] = char(0x6d - 70);
    der[octets + 3] = char(0x6b - 70);
    return PemOf(der);
}

}  // namespace

QByteArray Openssl(const QStringList& args, const QByteArray& input) {
    QProcess p;
    p.start(QStringLiteral("openssl"), args);
    if (!p.waitForStarted())
        return {};
    p.write(input);
    p.closeWriteChannel();
    if (!p.waitForFinished(60000) || p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0)
        return {};
    QByteArray out = p.readAllStandardOutput();
    return out.isNull() ? QByteArray("") : out;
}

Key MakeKey(KeyKind kind, const QString& dir, const QString& name) {
    const QString path = QDir(dir).filePath(name);
    QByteArray pem;
    QByteArray pub;
    const auto ec = [&](const QString& curve) {
        pem = GenEc(curve);
        pub = Openssl({"pkey", "-pubout"}, pem);
    };
    switch (kind) {
    case KeyKind::P256: ec("P-256"); break;
    case KeyKind::P384: ec("P-384"); break;
    case KeyKind::P521: ec("P-521"); break;
    case KeyKind::P256NoFinalBreak:
        ec("P-256");
        pem.chop(1);
        break;
    case KeyKind::P256CommentFirst:
        ec("P-256");
        pem.prepend("Team key, downloaded from App Store Connect\n- keep it secret -\n\n");
        break;
    case KeyKind::P256SecondBlock:
        ec("P-256");
        pem.append(GenEc("P-256"));
        break;
    case KeyKind::P256Crlf:
        ec("P-256");
        pem.replace("\n", "\r\n");
        break;
    case KeyKind::Sec1Ec:
        pem = Openssl({"pkey", "-traditional"}, GenEc("P-256"));
        if (!pem.startsWith("-----BEGIN EC PRIVATE KEY-----")) pem.clear();
        break;
    case KeyKind::RsaPkcs8:
        pem = Openssl({"genpkey", "-algorithm", "RSA", "-pkeyopt", "rsa_keygen_bits:2048"});
        if (!pem.startsWith("-----BEGIN PRIVATE KEY-----")) pem.clear();
        break;
    case KeyKind::RsaPkcs1:
        pem = Openssl({"pkey", "-traditional"},
                      Openssl({"genpkey", "-algorithm", "RSA", "-pkeyopt", "rsa_keygen_bits:2048"}));
        if (!pem.startsWith("-----BEGIN RSA PRIVATE KEY-----")) pem.clear();
        break;
    case KeyKind::Ed25519:
        pem = Openssl({"genpkey", "-algorithm", "ED25519"});
        break;
    case KeyKind::EncryptedPkcs8:
        pem = Openssl({"pkcs8", "-topk8", "-v2", "aes-256-cbc", "-passout", "pass:secret"}, GenEc("P-256"));
        if (!pem.startsWith("-----BEGIN ENCRYPTED PRIVATE KEY-----")) pem.clear();
        break;
    case KeyKind::TextOnly:
        pem = "This file holds no key.\nBEGIN PRIVATE KEY\n";
        break;
    case KeyKind::GarbageBlock:
        pem = "-----BEGIN PRIVATE KEY-----\nbm90IGEga2V5IGF0IGFsbA==\n-----END PRIVATE KEY-----\n";
        break;
    case KeyKind::P256ZeroPrivate:
        pem = WithPrivateValue(P256Der(), QByteArray(32, '\0'));
        break;
    case KeyKind::P256OrderPrivate:
        pem = WithPrivateValue(P256Der(), kP256Order);
        break;
    case KeyKind::P256OtherPublic: {
        const QByteArray other = P256Der();
        const qsizetype at = PrivateValueAt(other);
        pem = at < 0 ? QByteArray() : WithPrivateValue(P256Der(), other.mid(at, 32));
        break;
    }
    case KeyKind::P256NoPublic:
        pem = WithoutPublicPoint(P256Der());
        pub = Openssl({"pkey", "-pubout"}, pem);
        break;
    }
    if (pem.isEmpty() || !WriteFile(path, pem))
        return {};
    return {path, pub};
}

QByteArray Base64Url(const QByteArray& bytes) {
    return Es256::Base64Url(bytes);
}

QString VerifyRaw(const QByteArray& signingInput, const QByteArray& raw, const QByteArray& publicPem, int n) {
    return Es256::VerifyRaw(signingInput, raw, publicPem, n);
}

QString VerifyToken(const QByteArray& token, const QByteArray& header, const QByteArray& payload,
                    const QByteArray& publicPem, int n) {
    const QList<QByteArray> parts = token.split('.');
    if (parts.size() != 3)
        return QStringLiteral("token has %1 segments").arg(parts.size());
    for (const QByteArray& part : parts) {
        for (char c : part) {
            const bool url = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9')
                             || c == '-' || c == '_';
            if (!url)
                return QStringLiteral("segment holds '%1'").arg(QChar::fromLatin1(c));
        }
    }
    if (parts[0] != Base64Url(header))
        return QStringLiteral("header segment %1").arg(QString::fromLatin1(parts[0]));
    if (parts[1] != Base64Url(payload))
        return QStringLiteral("payload segment %1").arg(QString::fromLatin1(parts[1]));
    const auto raw = Es256::FromBase64Url(parts[2]);
    if (!raw)
        return QStringLiteral("signature segment is no Base64");
    return VerifyRaw(parts[0] + '.' + parts[1], *raw, publicPem, n);
}

}  // namespace TokenFixtures
