/*
 * Builds the test data in two steps: ProfileFields become property list XML, and openssl wraps
 * that XML in a signed CMS envelope. SignedProfile joins the two, signing with the identity that
 * Signer makes on first use through MakeIdentity. The openssl runs go through one helper that ends
 * the process on failure, so callers get finished data and have no error to test. SignCms and
 * Signer keep their files below TestSupport::TestRoot(), while MakeIdentity writes wherever its
 * caller says.
 */
#include "ModelFixtures.h"

#include "TestEnv.h"
#include "core/ToolRunner.h"

#include <QCryptographicHash>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <stdexcept>

namespace ModelFixtures {

namespace {
// The arguments go over as a list, one element each, so names with blanks need no quoting here. A
// non-zero exit status ends the whole test program through qFatal, with the tool's output in the
// message.
void Openssl(const QStringList& args) {
    const Core::ToolResult r = Core::RunTool(QStringLiteral("openssl"), args);
    if (r.exitStatus != 0) qFatal("openssl %s failed: %s", qPrintable(args.join(u' ')), qPrintable(r.output));
}

// An unreadable file is fatal as well, so an empty result means that the file was empty.
QByteArray ReadFile(const QString& path) {
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) qFatal("cannot read %s", qPrintable(path));
    return f.readAll();
}

// toHtmlEscaped replaces &, <, > and the double quote with entities that XML also predefines, so
// the result fits in element text: "A & B" becomes "A &amp; B".
QByteArray Escape(const QString& text) {
    return text.toHtmlEscaped().toUtf8();
}

QByteArray StringArray(const QStringList& list) {
    QByteArray out = "<array>\n";
    for (const QString& s : list) out += "\t\t<string>" + Escape(s) + "</string>\n";
    return out + "\t</array>";
}
}  // namespace

// Missing parent folders are created and an existing file is replaced. The result is true only
// when write took as many bytes as data holds.
bool WriteFile(const QString& path, const QByteArray& data) {
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate)) return false;
    return f.write(data) == data.size();
}

// One openssl req run writes both the key and the certificate, a second converts the certificate
// to DER. The DER file is read and removed again, so that dir keeps just the .pem and .key pair
// under fileStem. The SHA-1 is taken over the DER bytes, not over the PEM text.
Identity MakeIdentity(const QString& dir, const QString& fileStem, const QString& commonName, bool codeSigning,
                      int days) {
    QDir().mkpath(dir);
    Identity id;
    id.certPath = dir + QLatin1Char('/') + fileStem + QStringLiteral(".pem");
    id.keyPath = dir + QLatin1Char('/') + fileStem + QStringLiteral(".key");
    // In -subj a slash starts the next field, a plus joins values, an equals sign ends the field's
    // name and a backslash escapes. The backslash must be doubled first: "a/b" becomes "a\/b", but
    // doubling afterwards would turn that into "a\\/b", where the slash separates again.
    QString subject = commonName;
    subject.replace(QLatin1Char('\\'), QStringLiteral("\\\\")).replace(QLatin1Char('/'), QStringLiteral("\\/"))
        .replace(QLatin1Char('+'), QStringLiteral("\\+")).replace(QLatin1Char('='), QStringLiteral("\\="));
    // With -nodes the key is stored unencrypted, so neither this run nor a later signing with the
    // key stops to ask for a passphrase. -utf8 makes openssl read the subject as UTF-8.
    QStringList args = {QStringLiteral("req"), QStringLiteral("-x509"), QStringLiteral("-newkey"), QStringLiteral("ec"),
                        QStringLiteral("-pkeyopt"), QStringLiteral("ec_paramgen_curve:P-256"), QStringLiteral("-nodes"),
                        QStringLiteral("-utf8"), QStringLiteral("-subj"), QStringLiteral("/CN=") + subject,
                        QStringLiteral("-keyout"), id.keyPath, QStringLiteral("-out"), id.certPath};
    args << QStringLiteral("-days") << QString::number(days);
    args << QStringLiteral("-addext")
         << (codeSigning ? QStringLiteral("extendedKeyUsage=codeSigning") : QStringLiteral("extendedKeyUsage=emailProtection"));
    Openssl(args);
    const QString derPath = dir + QLatin1Char('/') + fileStem + QStringLiteral(".der");
    Openssl({QStringLiteral("x509"), QStringLiteral("-in"), id.certPath, QStringLiteral("-outform"), QStringLiteral("DER"),
             QStringLiteral("-out"), derPath});
    id.der = ReadFile(derPath);
    QFile::remove(derPath);
    id.sha1 = QString::fromLatin1(QCryptographicHash::hash(id.der, QCryptographicHash::Sha1).toHex().toUpper());
    return id;
}

// Each entry pairs a top-level key with a ready XML fragment, so text must pass through Escape
// before it is appended. The entries are gathered first and written in one loop, which lets the
// omit list be applied in a single place.
QByteArray PlistXml(const ProfileFields& fields) {
    QList<QPair<QString, QByteArray>> entries;
    entries.append({QStringLiteral("AppIDName"), "<string>" + Escape(fields.appIdName) + "</string>"});
    entries.append({QStringLiteral("ApplicationIdentifierPrefix"), StringArray(fields.prefixes)});
    entries.append({QStringLiteral("CreationDate"), "<date>" + fields.creationDate.toUtf8() + "</date>"});
    entries.append({QStringLiteral("Platform"), StringArray(fields.platforms)});
    entries.append({QStringLiteral("IsXcodeManaged"), fields.xcodeManaged ? "<true/>" : "<false/>"});
    QByteArray certs = "<array>\n";
    for (const QByteArray& der : fields.certificates) {
        QByteArray b64 = der.toBase64();
        QByteArray wrapped;
        // Base64 is broken into lines of 68 characters, and mid() shortens the last: 100
        // characters give lines of 68 and 32. Empty certificate bytes give a data element without
        // lines.
        for (qsizetype i = 0; i < b64.size(); i += 68) wrapped += "\n\t\t" + b64.mid(i, 68);
        certs += "\t\t<data>" + wrapped + "\n\t\t</data>\n";
    }
    entries.append({QStringLiteral("DeveloperCertificates"), certs + "\t</array>"});
    entries.append({QStringLiteral("DER-Encoded-Profile"), "<data>MIIBAgEBADANBgkqhkiG9w0BAQsFAA==</data>"});
    // value(0) returns an empty string for an empty list, so fields without prefixes or team
    // identifiers still give a well-formed dictionary. get-task-allow follows whether devices is
    // set, not how many it holds.
    entries.append({QStringLiteral("Entitlements"),
                    "<dict>\n\t\t<key>" + Escape(fields.appIdentifierKey) + "</key>\n\t\t<string>" + Escape(fields.appIdentifier) +
                        "</string>\n\t\t<key>keychain-access-groups</key>\n\t\t<array>\n\t\t\t<string>" +
                        Escape(fields.prefixes.value(0)) + ".*</string>\n\t\t</array>\n\t\t<key>get-task-allow</key>\n\t\t" +
                        (fields.devices ? "<true/>" : "<false/>") + "\n\t\t<key>com.apple.developer.team-identifier</key>\n\t\t<string>" +
                        Escape(fields.teamIds.value(0)) + "</string>\n\t</dict>"});
    entries.append({QStringLiteral("ExpirationDate"), "<date>" + fields.expirationDate.toUtf8() + "</date>"});
    entries.append({QStringLiteral("Name"), "<string>" + Escape(fields.name) + "</string>"});
    // The optional itself is tested: a set but empty list writes an empty array, an unset one
    // leaves the key out.
    if (fields.devices) entries.append({QStringLiteral("ProvisionedDevices"), StringArray(*fields.devices)});
    if (fields.provisionsAllDevices) entries.append({QStringLiteral("ProvisionsAllDevices"), "<true/>"});
    entries.append({QStringLiteral("TeamIdentifier"), StringArray(fields.teamIds)});
    entries.append({QStringLiteral("TeamName"), "<string>" + Escape(fields.teamName) + "</string>"});
    entries.append({QStringLiteral("TimeToLive"), "<integer>" + QByteArray::number(fields.timeToLive) + "</integer>"});
    entries.append({QStringLiteral("UUID"), "<string>" + Escape(fields.uuid) + "</string>"});
    entries.append({QStringLiteral("Version"), "<integer>" + QByteArray::number(fields.version) + "</integer>"});

    QByteArray xml = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                     "<!DOCTYPE plist PUBLIC \"-//Apple//DTD PLIST 1.0//EN\" \"http://www.apple.com/DTDs/PropertyList-1.0.dtd\">\n"
                     "<plist version=\"1.0\">\n<dict>\n";
    for (const auto& [key, value] : entries) {
        // Only top-level keys are compared, so "Entitlements" can be omitted as a whole but not a
        // key inside it.
        if (fields.omit.contains(key)) continue;
        xml += "\t<key>" + Escape(key) + "</key>\n\t" + value + "\n";
    }
    return xml + "</dict>\n</plist>";
}

QString NumberedUuid(int i) {
    // The number is padded with zeros to twelve decimal digits, so 42 ends the UUID in
    // 000000000042 and the length stays that of a UUID.
    return QStringLiteral("00000000-0000-4000-8000-%1").arg(i, 12, 10, QLatin1Char('0'));
}

ProfileFields NumberedProfile(int i, const QList<QByteArray>& certificates, const QStringList& devices) {
    ProfileFields f;
    f.uuid = NumberedUuid(i);
    f.name = QStringLiteral("Profile %1").arg(i);
    f.appIdentifier = QStringLiteral("TEAM1.com.example.app%1").arg(i);
    f.prefixes = {QStringLiteral("TEAM1")};
    f.teamIds = {QStringLiteral("TEAM1")};
    f.certificates = certificates;
    f.devices = devices;
    // The remainder spreads the expiry dates and then repeats: 0 gives 30 days, 299 gives 329, 300
    // gives 30 again. Starting from a UTC time makes the ISO text end in Z, like the default dates
    // of ProfileFields.
    f.expirationDate = QDateTime::currentDateTimeUtc().addDays(30 + i % 300).toString(Qt::ISODate);
    return f;
}

QByteArray SignCms(const QByteArray& content, const Identity& signer) {
    // The counter gives each call its own file names, cms-1, cms-2 and so on, within one process.
    static int counter = 0;
    const QString base = TestSupport::TestRoot() + QStringLiteral("/cms-%1").arg(++counter);
    WriteFile(base + QStringLiteral(".xml"), content);
    // -nodetach embeds the content in the envelope, so the profile can be read back from the DER
    // alone. -binary keeps openssl from converting line ends, so the embedded bytes are those
    // passed in.
    Openssl({QStringLiteral("cms"), QStringLiteral("-sign"), QStringLiteral("-binary"), QStringLiteral("-nodetach"),
             QStringLiteral("-md"), QStringLiteral("sha256"), QStringLiteral("-outform"), QStringLiteral("DER"),
             QStringLiteral("-in"), base + QStringLiteral(".xml"), QStringLiteral("-signer"), signer.certPath,
             QStringLiteral("-inkey"), signer.keyPath, QStringLiteral("-out"), base + QStringLiteral(".der")});
    const QByteArray der = ReadFile(base + QStringLiteral(".der"));
    QFile::remove(base + QStringLiteral(".xml"));
    QFile::remove(base + QStringLiteral(".der"));
    return der;
}

const Identity& Signer() {
    // A static local is initialised at the first call and shared afterwards, so tests that sign
    // many profiles pay for one key generation. The certificate carries the e-mail protection
    // usage, not code signing.
    static const Identity signer =
        MakeIdentity(TestSupport::TestRoot() + QStringLiteral("/signer"), QStringLiteral("signer"),
                     QStringLiteral("Profile Signing"), false);
    return signer;
}

QByteArray SignedProfile(const ProfileFields& fields) {
    return SignCms(PlistXml(fields), Signer());
}

QStringList Devices(int count) {
    QStringList out;
    // The index is written as sixteen hexadecimal digits, and toUpper is needed because arg writes
    // them in lower case: index 10 gives 00008030-000000000000000A.
    for (int i = 0; i < count; ++i) out.append(QStringLiteral("00008030-%1").arg(i, 16, 16, QLatin1Char('0')).toUpper());
    return out;
}

}  // namespace ModelFixtures
