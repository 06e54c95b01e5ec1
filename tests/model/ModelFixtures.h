#pragma once
// Fixtures of the model's tests, made at test time: signing identities (openssl req), profile
// property lists and profiles signed with openssl cms.

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <optional>

namespace ModelFixtures {

struct Identity {
    QString certPath;  // PEM certificate
    QString keyPath;   // PEM private key (PKCS#8)
    QByteArray der;    // the certificate's DER bytes
    QString sha1;      // upper-case hex of the DER's SHA-1
};

// A self-signed P-256 certificate named commonName, with its key, written into dir (created).
// codeSigning gives it the code-signing extended key usage, else only e-mail protection.
Identity MakeIdentity(const QString& dir, const QString& fileStem, const QString& commonName,
                      bool codeSigning = true, int days = 365);

struct ProfileFields {
    QString uuid = QStringLiteral("0A1B2C3D-4E5F-6071-8293-A4B5C6D7E8F9");
    QString name = QStringLiteral("Example Development");
    QString appIdName = QStringLiteral("Example App");
    QString appIdentifier = QStringLiteral("K9XZ4TQW2R.com.example.app");
    QString appIdentifierKey = QStringLiteral("application-identifier");
    QStringList prefixes = {QStringLiteral("K9XZ4TQW2R")};
    QStringList teamIds = {QStringLiteral("K9XZ4TQW2R")};
    QString teamName = QStringLiteral("Example Team");
    QStringList platforms = {QStringLiteral("iOS")};
    QList<QByteArray> certificates;             // DER bytes
    std::optional<QStringList> devices;         // ProvisionedDevices when set
    bool provisionsAllDevices = false;
    QString creationDate = QStringLiteral("2025-03-01T10:00:00Z");
    QString expirationDate = QStringLiteral("2026-03-01T10:00:00Z");
    long long timeToLive = 365;
    long long version = 1;
    bool xcodeManaged = false;
    QStringList omit;                           // top-level keys left out
};

QByteArray PlistXml(const ProfileFields& fields);

// Profile i of the team TEAM1, as the benchmarks install many: UUID 00000000-0000-4000-8000-<i>,
// expiring 30 to 329 days from now, with the certificates and devices given.
QString NumberedUuid(int i);
ProfileFields NumberedProfile(int i, const QList<QByteArray>& certificates, const QStringList& devices);

// The content wrapped in a CMS signed-data envelope (DER) by openssl cms, signed by the identity.
QByteArray SignCms(const QByteArray& content, const Identity& signer);

// An identity made once per process to sign fixture profiles.
const Identity& Signer();

// A signed profile of the fields.
QByteArray SignedProfile(const ProfileFields& fields);

bool WriteFile(const QString& path, const QByteArray& data);

// UDIDs in the device form, count of them.
QStringList Devices(int count);

}  // namespace ModelFixtures
