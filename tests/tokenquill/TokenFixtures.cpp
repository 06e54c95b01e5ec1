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
