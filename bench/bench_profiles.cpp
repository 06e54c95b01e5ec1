// Times GetLocalProfiles over 1,000 generated profiles of realistic size (2 certificates, 100
// devices, about 11 KB, each in a CMS envelope) against reading the same files' bytes alone and
// against a listing again with no file changed (nothing read), splits the time into the factory,
// the XML reader and expat alone, times the first listing of a fresh process against warm ones,
// and reports the memory a listing keeps. Then: 1,000 files that read as property lists but give no
// profile against 1,000 that do (listed first and again, with the log on), and property lists of
// many keys (a 3.9 MB profile of 150,000 keys, an API record whose content holds 60,000).
// Targets: a warm listing at most 4 times the raw read (goal 3), a first pass at most 1.5 times a
// warm one, at most 20 KB kept per profile; a file without a profile costs no more than one with.
// Instruction counts: valgrind --tool=callgrind --toggle-collect='Apple::ProvisioningProfile::GetLocalProfiles*'
//   bench_profiles --callgrind
// A sampling profiler: bench_profiles --listings N (N listings of the folder, nothing else timed).

#include "core/Paths.h"
#include "model/Plist2JSON.h"
#include "model/ProvisioningProfile.h"
#include "model/ProfilesDirectory.h"
#include "shell/Logging.h"
#include "shell/Prefs.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>

#include <expat.h>
#include <openssl/cms.h>
#include <openssl/evp.h>
#include <openssl/x509.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string_view>

#include <dirent.h>
#include <malloc.h>
#include <time.h>
#include <sys/resource.h>
#include <fcntl.h>
#include <unistd.h>

namespace {

constexpr int kProfiles = 1000;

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

// A profile's property list; without a team identifier it reads as a property list but gives no
// profile.
QByteArray Plist(int index, const QList<QByteArray>& certs, std::mt19937& rng, bool withTeam = true) {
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
    if (withTeam) x += "\t<key>TeamIdentifier</key>\n\t<array>\n\t\t<string>K9XZ4TQW2R</string>\n\t</array>\n";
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

// The thread's processor time, user and system: on a machine that others share, waiting for a
// processor does not count.
class CpuTimer {
public:
    void start() { mStart = Now(); }
    void restart() { mStart = Now(); }
    qint64 nsecsElapsed() const { return Now() - mStart; }

private:
    static qint64 Now() {
        timespec ts{};
        ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
        return qint64(ts.tv_sec) * 1000000000 + ts.tv_nsec;
    }
    qint64 mStart = 0;
};

double Median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v[v.size() / 2];
}

// Bytes of the heap in use.
double HeapBytes() {
    return double(mallinfo2().uordblks + mallinfo2().hblkhd);
}

double ResidentBytes() {
    long pages = 0, resident = 0;
    if (FILE* f = std::fopen("/proc/self/statm", "r")) {
        if (std::fscanf(f, "%ld %ld", &pages, &resident) != 2) resident = 0;
        std::fclose(f);
    }
    return double(resident) * double(::sysconf(_SC_PAGESIZE));
}

long MinorFaults() {
    rusage u{};
    ::getrusage(RUSAGE_SELF, &u);
    return u.ru_minflt;
}

// Read calls made by the process so far (files read; listing a folder is not one).
long ReadCalls() {
    long calls = 0;
    if (FILE* f = std::fopen("/proc/self/io", "r")) {
        char key[32];
        long value = 0;
        while (std::fscanf(f, "%31s %ld", key, &value) == 2)
            if (std::string_view(key) == "syscr:") calls = value;
        std::fclose(f);
    }
    return calls;
}

// A property list whose top-level dict holds keys (short keys of boolean values) beside the keys
// of a profile.
QByteArray ManyKeys(const QByteArray& profile, int keys) {
    QByteArray many;
    many.reserve(qsizetype(keys) * 26);
    for (int i = 0; i < keys; ++i) many += "<key>k" + QByteArray::number(i).rightJustified(6, '0') + "</key><true/>\n";
    QByteArray x = profile;
    x.insert(x.indexOf("<dict>\n") + 7, many);
    return x;
}

// Run in a fresh process over the folder made by the parent: the first listing (what a user waits
// for at start), what it keeps, then warm listings in the same process.
int FirstPass(int rounds) {
    Prefs::Load();
    const double heap0 = HeapBytes(), rss0 = ResidentBytes();
    const long faults0 = MinorFaults();
    CpuTimer t;
    t.start();
    QStringList dups;
    auto list = Apple::ProvisioningProfile::GetLocalProfiles(QString(), dups);
    const double firstMs = double(t.nsecsElapsed()) / 1e6;
    const long faults = MinorFaults() - faults0;
    const double heap = HeapBytes() - heap0, rss = ResidentBytes() - rss0;
    const size_t count = list.size();
    list.clear();
    std::vector<double> warm;
    for (int r = 0; r < rounds; ++r) {
        // Every file read and parsed again, not copied from the listing before.
        Apple::Testing::ForgetListedProfiles();
        t.restart();
        QStringList d;
        const auto again = Apple::ProvisioningProfile::GetLocalProfiles(QString(), d);
        warm.push_back(double(t.nsecsElapsed()) / 1e6);
        if (again.size() != count) return 1;
    }
    std::printf("%zu %.4f %.4f %.1f %.1f %ld\n", count, firstMs, Median(warm), heap, rss, faults);
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    int rounds = 7, children = 5, listings = 0;
    bool child = false, callgrind = false;
    for (int i = 1; i < argc; ++i) {
        const std::string_view arg = argv[i];
        if (arg == "--child") child = true;
        else if (arg == "--callgrind") callgrind = true;  // one listing only, for --toggle-collect
        else if (arg == "--rounds" && i + 1 < argc) rounds = std::max(1, std::atoi(argv[++i]));
        else if (arg == "--listings" && i + 1 < argc) listings = std::max(1, std::atoi(argv[++i]));
        else if (arg == "--children" && i + 1 < argc) children = std::max(1, std::atoi(argv[++i]));
        else {
            std::fprintf(stderr, "usage: %s [--rounds N] [--children N] [--callgrind] [--listings N]\n", argv[0]);
            return 2;
        }
    }
    if (child) {
        QCoreApplication app(argc, argv);
        return FirstPass(rounds);
    }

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

    if (callgrind) {
        QStringList dups;
        return int(Apple::ProvisioningProfile::GetLocalProfiles(QString(), dups).size()) == kProfiles ? 0 : 1;
    }
    if (listings > 0) {
        for (int i = 0; i < listings; ++i) {
            Apple::Testing::ForgetListedProfiles();
            QStringList dups;
            if (int(Apple::ProvisioningProfile::GetLocalProfiles(QString(), dups).size()) != kProfiles) return 1;
        }
        return 0;
    }
    // Files changed a moment ago are read again at the next listing, whose file system clock may not
    // show a change made in the same moment; these were written long enough before.
    QThread::msleep(2100);

    QStringList dups;
    if (int(Apple::ProvisioningProfile::GetLocalProfiles(QString(), dups).size()) != kProfiles) {
        std::fprintf(stderr, "not every generated profile was read\n");
        return 1;
    }

    // Warm passes, interleaved so that the machine's load touches every measure alike.
    std::vector<double> raw, store, relist, reader, factory, expat;
    XML_Parser parser = XML_ParserCreate(nullptr);
    for (int r = 0; r < rounds; ++r) {
        CpuTimer t;
        t.start();
        if (RawRead(folder) != bytes) return 1;
        raw.push_back(double(t.nsecsElapsed()) / 1e6);

        Apple::Testing::ForgetListedProfiles();
        t.restart();
        QStringList d;
        const auto list = Apple::ProvisioningProfile::GetLocalProfiles(QString(), d);
        store.push_back(double(t.nsecsElapsed()) / 1e6);
        if (int(list.size()) != kProfiles) return 1;

        // A refresh with no file changed since the listing before.
        t.restart();
        const auto again = Apple::ProvisioningProfile::GetLocalProfiles(QString(), d);
        relist.push_back(double(t.nsecsElapsed()) / 1e6);
        if (int(again.size()) != kProfiles) return 1;

        t.restart();
        for (const QByteArray& data : contents) Plist2JSON::Parse(data);
        reader.push_back(double(t.nsecsElapsed()) / 1e6);

        t.restart();
        for (const QByteArray& data : contents) Apple::ProvisioningProfile::CreateFromPlist(data, false);
        factory.push_back(double(t.nsecsElapsed()) / 1e6);

        // Expat alone: the same cut text, one reused parser, no handlers.
        t.restart();
        for (const QByteArray& data : contents) {
            const std::string_view xml = Plist2JSON::CutPlist(std::string_view(data.constData(), size_t(data.size())));
            XML_ParserReset(parser, nullptr);
            XML_Parse(parser, xml.data(), int(xml.size()), XML_TRUE);
        }
        expat.push_back(double(t.nsecsElapsed()) / 1e6);
    }
    XML_ParserFree(parser);

    // Fresh processes over the same folder: the first listing against warm ones, and what is kept.
    std::vector<double> first, warm, heapKept, rssKept, faults;
    for (int c = 0; c < children; ++c) {
        QProcess p;
        p.start(QCoreApplication::applicationFilePath(), {"--child", "--rounds", QString::number(rounds)});
        if (!p.waitForFinished(-1) || p.exitCode() != 0) {
            std::fprintf(stderr, "the fresh-process pass failed: %s\n", p.readAllStandardError().constData());
            return 1;
        }
        const QList<QByteArray> f = p.readAllStandardOutput().simplified().split(' ');
        if (f.size() != 6 || f[0].toInt() != kProfiles) return 1;
        first.push_back(f[1].toDouble());
        warm.push_back(f[2].toDouble());
        heapKept.push_back(f[3].toDouble());
        rssKept.push_back(f[4].toDouble());
        faults.push_back(f[5].toDouble());
    }

    // Files that read as property lists but give no profile, against files that give one: the first
    // listing (each file read and parsed), and a listing again with no file changed. The log is on.
    Logging::Init();
    Prefs::SetValue(QStringLiteral("xojo_version"), 1);
    const QString failing = Apple::ProfilesDirectory();
    QDir().mkpath(failing);
    for (int i = 0; i < kProfiles; ++i) {
        QFile f(failing + QStringLiteral("/%1.mobileprovision").arg(i, 4, 10, QLatin1Char('0')));
        if (!f.open(QIODevice::WriteOnly) || f.write(SignCms(Plist(i, certs, rng, false), signer)) < 0) return 1;
    }
    QThread::msleep(2100);
    std::vector<double> goodFirst, badFirst, goodAgain, badAgain;
    long goodReads = 0, badReads = 0;
    const QString log = Core::AppDataDir() + QStringLiteral("/log.txt");
    qint64 loggedAgain = 0;
    for (int r = 0; r < rounds; ++r) {
        for (const int version : {0, 1}) {
            Prefs::SetValue(QStringLiteral("xojo_version"), version);
            Apple::Testing::ForgetListedProfiles();
            CpuTimer t;
            t.start();
            QStringList d;
            const size_t listed = Apple::ProvisioningProfile::GetLocalProfiles(QString(), d).size();
            (version == 0 ? goodFirst : badFirst).push_back(double(t.nsecsElapsed()) / 1e6);
            if (listed != (version == 0 ? size_t(kProfiles) : 0)) return 1;
            // What reading the count itself takes is left out.
            const long before = ReadCalls();
            const long reads = ReadCalls();
            const long counting = reads - before;
            const qint64 logged = QFileInfo(log).size();
            t.restart();
            Apple::ProvisioningProfile::GetLocalProfiles(QString(), d);
            (version == 0 ? goodAgain : badAgain).push_back(double(t.nsecsElapsed()) / 1e6);
            (version == 0 ? goodReads : badReads) = ReadCalls() - reads - counting;
            if (version == 1) loggedAgain = QFileInfo(log).size() - logged;
        }
    }
    Prefs::SetValue(QStringLiteral("xojo_version"), 0);

    // Property lists of many keys: a profile of 150,000 keys (3.9 MB, under the file cap) and an API
    // record whose content holds 60,000 (the content has no cap).
    const QByteArray bigFile = SignCms(ManyKeys(Plist(0, certs, rng), 150000), signer);
    CpuTimer big;
    big.start();
    const bool bigRead = Apple::ProvisioningProfile::CreateFromPlist(bigFile, false) != nullptr;
    const double bigMs = double(big.nsecsElapsed()) / 1e6;
    const nlohmann::ordered_json record = {
        {"type", "profiles"},
        {"id", "P1"},
        {"attributes", {{"profileContent", ManyKeys(Plist(1, certs, rng), 60000).toBase64().toStdString()}, {"profileState", "ACTIVE"}}},
        {"relationships", nlohmann::ordered_json::object()}};
    big.restart();
    const bool recordRead = Apple::ProvisioningProfile::CreateFromJSONData(record) != nullptr;
    const double recordMs = double(big.nsecsElapsed()) / 1e6;

    const double n = kProfiles;
    const double rawMs = Median(raw), storeMs = Median(store), relistMs = Median(relist), readerMs = Median(reader), factoryMs = Median(factory),
                 expatMs = Median(expat);
    const double firstMs = Median(first), childWarmMs = Median(warm);
    const double keptKB = Median(heapKept) / n / 1024.0, rssKB = Median(rssKept) / n / 1024.0;
    std::printf("profiles: %d, average size: %.1f KB; processor time, medians of %d warm passes and %d fresh processes\n", kProfiles,
                double(bytes) / n / 1024.0, rounds, children);
    std::printf("raw read:                     %8.2f ms  %.4f ms per profile\n", rawMs, rawMs / n);
    std::printf("GetLocalProfiles, warm:       %8.2f ms  %.4f ms per profile  %5.2fx the raw read\n", storeMs,
                storeMs / n, storeMs / rawMs);
    std::printf("  again, no file changed:     %8.2f ms  %.4f ms per profile  %5.2fx the raw read\n", relistMs,
                relistMs / n, relistMs / rawMs);
    std::printf("  CreateFromPlist in memory:  %8.2f ms  %.4f ms per profile  %5.2fx\n", factoryMs, factoryMs / n,
                factoryMs / rawMs);
    std::printf("  Plist2JSON::Parse in memory:%8.2f ms  %.4f ms per profile  %5.2fx\n", readerMs, readerMs / n,
                readerMs / rawMs);
    // The reader gives expat less than the whole text (the runs of simple elements it reads itself),
    // so expat alone over the whole text can take more than the listing.
    std::printf("  expat alone on the whole text, no handlers: %.2f ms  %.4f ms per profile  %5.2fx, %.0f%% of the listing\n", expatMs,
                expatMs / n, expatMs / rawMs, 100.0 * expatMs / storeMs);
    std::printf("fresh process: first pass     %8.2f ms, warm pass %.2f ms: %.2fx; %.0f page faults per profile\n",
                firstMs, childWarmMs, firstMs / childWarmMs, Median(faults) / n);
    std::printf("kept per profile: %.1f KB of heap, %.1f KB resident\n", keptKB, rssKB);
    std::printf("files without a profile (the log on), per file:  first listing %.4f ms (with a profile %.4f ms), "
                "again %.4f ms (%.4f ms); read calls again: %ld (%ld); logged again: %lld bytes\n",
                Median(badFirst) / n, Median(goodFirst) / n, Median(badAgain) / n, Median(goodAgain) / n, badReads,
                goodReads, qint64(loggedAgain));
    std::printf("150,000 keys in a %.1f MB profile: %s in %.1f ms; 60,000 keys in an API record's content: %s in %.1f ms\n",
                double(bigFile.size()) / 1048576.0, bigRead ? "read" : "NOT READ", bigMs, recordRead ? "read" : "NOT READ",
                recordMs);
    const bool noMore = Median(badFirst) <= Median(goodFirst) && Median(badAgain) <= 1.1 * Median(goodAgain) && badReads == 0;
    std::printf("targets: warm <= 4x raw read (goal 3): %s; first pass <= 1.5x warm: %s; <= 20 KB kept: %s; "
                "a file without a profile costs no more, and is not read again: %s\n",
                storeMs / rawMs <= 4.0 ? "met" : "MISSED", firstMs / childWarmMs <= 1.5 ? "met" : "MISSED",
                keptKB <= 20.0 ? "met" : "MISSED", noMore ? "met" : "MISSED");
    return 0;
}
