// Times GetLocalProfiles over 1,000 generated profiles of realistic size (2 certificates, 100
// devices, about 11 KB, each in a CMS envelope) against reading the same files' bytes alone.
// Targets: at most 0.1 ms per profile, at most 3 times the raw read.

#include "model/Plist2JSON.h"
#include "model/ProvisioningProfile.h"
#include "model/ProfilesDirectory.h"
#include "shell/Prefs.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>

#include <expat.h>
#include <openssl/cms.h>
#include <openssl/evp.h>
#include <openssl/x509.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <random>

#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

namespace {

constexpr int kProfiles = 1000;
constexpr int kRounds = 7;

struct Signer {
    EVP_PKEY* key = nullptr;
    X509* cert = nullptr;
};

Signer MakeCertificate(const char* name) {
    Signer s;
    s.key = EVP_EC_gen("P-256");
    s.cert = X509_new();
    X509_set_version(s.cert, 2);
    ASN1_INTEGER_set(X509_get_serialNumber(s.cert), std::rand());
    X509_gmtime_adj(X509_getm_notBefore(s.cert), 0);
    X509_gmtime_adj(X509_getm_notAfter(s.cert), 365L * 24 * 3600);
    X509_NAME* subject = X509_get_subject_name(s.cert);
    X509_NAME_add_entry_by_txt(subject, "CN", MBSTRING_UTF8, reinterpret_cast<const unsigned char*>(name), -1, -1, 0);
    X509_NAME_add_entry_by_txt(subject, "OU", MBSTRING_UTF8, reinterpret_cast<const unsigned char*>("K9XZ4TQW2R"), -1, -1, 0);
    X509_NAME_add_entry_by_txt(subject, "O", MBSTRING_UTF8, reinterpret_cast<const unsigned char*>("Example Team"), -1, -1, 0);
    X509_set_issuer_name(s.cert, subject);
    X509_set_pubkey(s.cert, s.key);
    X509_sign(s.cert, s.key, EVP_sha256());
    return s;
}

QByteArray Der(X509* cert) {
    unsigned char* out = nullptr;
    const int n = i2d_X509(cert, &out);
    QByteArray der(reinterpret_cast<const char*>(out), n);
    OPENSSL_free(out);
    return der;
}

QByteArray Plist(int index, const QList<QByteArray>& certs, std::mt19937& rng) {
    QByteArray x = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<!DOCTYPE plist PUBLIC \"-//Apple//DTD PLIST 1.0//EN\" "
                   "\"http://www.apple.com/DTDs/PropertyList-1.0.dtd\">\n<plist version=\"1.0\">\n<dict>\n";
    x += "\t<key>AppIDName</key>\n\t<string>Example App " + QByteArray::number(index) + "</string>\n";
    x += "\t<key>ApplicationIdentifierPrefix</key>\n\t<array>\n\t<string>K9XZ4TQW2R</string>\n\t</array>\n";
    x += "\t<key>CreationDate</key>\n\t<date>2025-03-01T10:00:00Z</date>\n";
    x += "\t<key>Platform</key>\n\t<array>\n\t\t<string>iOS</string>\n\t\t<string>xrOS</string>\n\t</array>\n";
    x += "\t<key>IsXcodeManaged</key>\n\t<false/>\n";
    x += "\t<key>DeveloperCertificates</key>\n\t<array>\n";
    for (const QByteArray& der : certs) {
        const QByteArray b64 = der.toBase64();
        x += "\t\t<data>\n";
        for (qsizetype i = 0; i < b64.size(); i += 68) x += "\t\t" + b64.mid(i, 68) + "\n";
        x += "\t\t</data>\n";
    }
    x += "\t</array>\n";
    x += "\t<key>DER-Encoded-Profile</key>\n\t<data>" + QByteArray(3200, 'A') + "</data>\n";
    x += "\t<key>Entitlements</key>\n\t<dict>\n"
         "\t\t<key>application-identifier</key>\n\t\t<string>K9XZ4TQW2R.com.example.app" + QByteArray::number(index) + "</string>\n"
         "\t\t<key>keychain-access-groups</key>\n\t\t<array>\n\t\t\t<string>K9XZ4TQW2R.*</string>\n\t\t</array>\n"
         "\t\t<key>get-task-allow</key>\n\t\t<true/>\n"
         "\t\t<key>com.apple.developer.team-identifier</key>\n\t\t<string>K9XZ4TQW2R</string>\n\t</dict>\n";
    const int day = 1 + int(rng() % 28), month = 1 + int(rng() % 12);
    x += "\t<key>ExpirationDate</key>\n\t<date>2026-" + QByteArray::number(month).rightJustified(2, '0') + "-" +
         QByteArray::number(day).rightJustified(2, '0') + "T10:00:00Z</date>\n";
    x += "\t<key>Name</key>\n\t<string>Example Development " + QByteArray::number(index) + "</string>\n";
    x += "\t<key>ProvisionedDevices</key>\n\t<array>\n";
    for (int d = 0; d < 100; ++d)
        x += "\t\t<string>00008030-" + QByteArray::number(quint64(rng()) << 20 | quint64(d), 16).rightJustified(16, '0').toUpper() +
             "</string>\n";
    x += "\t</array>\n";
    x += "\t<key>TeamIdentifier</key>\n\t<array>\n\t\t<string>K9XZ4TQW2R</string>\n\t</array>\n";
    x += "\t<key>TeamName</key>\n\t<string>Example Team</string>\n";
    x += "\t<key>TimeToLive</key>\n\t<integer>365</integer>\n";
    x += "\t<key>UUID</key>\n\t<string>" +
         QByteArray::number(index, 16).rightJustified(8, '0') + "-1111-2222-3333-444444444444</string>\n";
    x += "\t<key>Version</key>\n\t<integer>1</integer>\n</dict>\n</plist>";
    return x;
}

QByteArray SignCms(const QByteArray& content, const Signer& signer) {
    BIO* in = BIO_new_mem_buf(content.constData(), int(content.size()));
    CMS_ContentInfo* cms = CMS_sign(signer.cert, signer.key, nullptr, in, CMS_BINARY);
    BIO* out = BIO_new(BIO_s_mem());
    i2d_CMS_bio(out, cms);
    char* data = nullptr;
    const long n = BIO_get_mem_data(out, &data);
    QByteArray der(data, n);
    BIO_free(out);
    BIO_free(in);
    CMS_ContentInfo_free(cms);
    return der;
}

// The bytes of every file of the folder, read the way the store reads them.
qint64 RawRead(const QString& folder) {
    qint64 total = 0;
    const QByteArray dirName = QFile::encodeName(folder);
    DIR* dir = ::opendir(dirName.constData());
    QByteArray buffer;
    while (const dirent* e = ::readdir(dir)) {
        if (e->d_name[0] == '.') continue;
        const int fd = ::open((dirName + '/' + e->d_name).constData(), O_RDONLY | O_CLOEXEC);
        buffer.resize(64 * 1024);
        ssize_t n;
        while ((n = ::read(fd, buffer.data(), size_t(buffer.size()))) > 0) total += n;
        ::close(fd);
    }
    ::closedir(dir);
    return total;
}

}  // namespace

int main(int argc, char** argv) {
    QTemporaryDir home;
    qputenv("HOME", QFile::encodeName(home.path()));
    qputenv("XDG_DATA_HOME", QFile::encodeName(home.path() + "/.local/share"));
    QCoreApplication app(argc, argv);
    Prefs::Load();

    const QString folder = Apple::ProfilesDirectory();
    QDir().mkpath(folder);
    const Signer signer = MakeCertificate("Profile Signing");
    const Signer dev = MakeCertificate("Apple Development: Jane Doe (K9XZ4TQW2R)");
    const Signer dist = MakeCertificate("Apple Distribution: Example Team (K9XZ4TQW2R)");
    const QList<QByteArray> certs = {Der(dev.cert), Der(dist.cert)};
    std::mt19937 rng(42);
    qint64 bytes = 0;
    QList<QByteArray> contents;
    for (int i = 0; i < kProfiles; ++i) {
        const QByteArray data = SignCms(Plist(i, certs, rng), signer);
        contents.append(data);
        bytes += data.size();
        QFile f(folder + QStringLiteral("/%1.mobileprovision").arg(i, 4, 10, QLatin1Char('0')));
        if (!f.open(QIODevice::WriteOnly) || f.write(data) != data.size()) return 1;
    }

    QStringList dups;
    if (int(Apple::ProvisioningProfile::GetLocalProfiles(QString(), dups).size()) != kProfiles) {
        std::fprintf(stderr, "not every generated profile was read\n");
        return 1;
    }

    // Where the time goes: the XML reader on bytes in memory, and expat alone without handlers.
    std::vector<double> reader, expat;
    for (int r = 0; r < kRounds; ++r) {
        QElapsedTimer t;
        t.start();
        for (const QByteArray& data : contents) Plist2JSON::Parse(data);
        reader.push_back(double(t.nsecsElapsed()) / 1e6);
        t.restart();
        for (const QByteArray& data : contents) {
            const std::string_view xml = Plist2JSON::CutPlist(std::string_view(data.constData(), size_t(data.size())));
            XML_Parser p = XML_ParserCreate(nullptr);
            XML_Parse(p, xml.data(), int(xml.size()), XML_TRUE);
            XML_ParserFree(p);
        }
        expat.push_back(double(t.nsecsElapsed()) / 1e6);
    }
    std::sort(reader.begin(), reader.end());
    std::sort(expat.begin(), expat.end());

    std::vector<double> raw, store;
    for (int r = 0; r < kRounds; ++r) {
        QElapsedTimer t;
        t.start();
        if (RawRead(folder) != bytes) return 1;
        raw.push_back(double(t.nsecsElapsed()) / 1e6);
        t.restart();
        QStringList d;
        const auto list = Apple::ProvisioningProfile::GetLocalProfiles(QString(), d);
        store.push_back(double(t.nsecsElapsed()) / 1e6);
        if (int(list.size()) != kProfiles) return 1;
    }
    std::sort(raw.begin(), raw.end());
    std::sort(store.begin(), store.end());
    const double rawMs = raw[raw.size() / 2], storeMs = store[store.size() / 2];
    const double perProfile = storeMs / kProfiles;
    std::printf("profiles: %d, average size: %.1f KB\n", kProfiles, double(bytes) / kProfiles / 1024.0);
    std::printf("raw read:         %8.2f ms (%.4f ms per profile)\n", rawMs, rawMs / kProfiles);
    std::printf("GetLocalProfiles: %8.2f ms (%.4f ms per profile)  median of %d runs\n", storeMs, perProfile, kRounds);
    std::printf("ratio to raw read: %.2fx\n", storeMs / rawMs);
    std::printf("of which the XML reader in memory: %.4f ms per profile; expat alone, no handlers: %.4f ms per profile\n",
                reader[reader.size() / 2] / kProfiles, expat[expat.size() / 2] / kProfiles);
    std::printf("targets: <= 0.1 ms per profile: %s; <= 3x raw read: %s\n", perProfile <= 0.1 ? "met" : "MISSED",
                storeMs / rawMs <= 3.0 ? "met" : "MISSED");
    return 0;
}
