// Reads every profile of the folder named by CVT_PROFILE_CORPUS and prints one JSON line per file;
// when the folder holds expected.json, fails on each difference from it.

#include "TestMain.h"

#include "core/Exceptions.h"
#include "model/ProvisioningProfile.h"
#include "shell/Logging.h"

#include <QDirIterator>

#include <cstdio>

using json = nlohmann::ordered_json;
using Apple::ProvisioningProfile;

namespace {

// Starting from an explicit array makes an empty list print as [] instead of null, which matters
// when it is compared with expected.json.
json Strings(const QStringList& list) {
    json out = json::array();
    for (const QString& s : list) out.push_back(s.toStdString());
    return out;
}

// Converting first keeps the text independent of the machine's time zone; an invalid date gives an
// empty string.
std::string UTC(const QDateTime& d) {
    return d.toUTC().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")).toStdString();
}

// Gives either the full set of fields or an object holding only "error"; the caller tells the two
// apart by that key. A null profile counts as an error too.
json Describe(const QByteArray& data) {
    std::shared_ptr<ProvisioningProfile> p;
    try {
        p = ProvisioningProfile::CreateFromPlist(data, false);
    } catch (const RuntimeException& e) {
        return {{"error", e.TypeName()}};
    }
    if (!p) return {{"error", "unreadable"}};
    // The ordered json type prints the keys in this order. Devices are given as a count, not as a
    // list.
    return {{"uuid", p->UUID().toStdString()},
            {"name", p->Name().toStdString()},
            {"teamIdentifier", Strings(p->TeamIDs())},
            {"teamName", p->TeamName().toStdString()},
            {"platform", Strings(p->Platforms())},
            {"appIdName", p->AppIDName().toStdString()},
            {"applicationIdentifier", p->ApplicationIdentifier().toStdString()},
            {"applicationIdentifierPrefix", p->ApplicationIdentifierPrefix().toStdString()},
            {"creationDate", UTC(p->CreationDate())},
            {"expirationDate", UTC(p->ExpirationDate())},
            {"certificateHashes", Strings(p->CertificateHashes())},
            {"provisionedDevices", p->RelatedDevices().size()},
            {"devProfile", p->DevProfile()},
            {"xcodeManaged", p->XcodeManaged()},
            {"ttl", p->TimeToLive()}};
}

}  // namespace

class TestProfileCorpus : public QObject {
    Q_OBJECT

private slots:
    // Differences are collected rather than asserted one by one, so a single bad profile does not
    // hide the results of those after it.
    void corpus() {
        const QString root = qEnvironmentVariable("CVT_PROFILE_CORPUS");
        if (root.isEmpty()) QSKIP("CVT_PROFILE_CORPUS names no corpus folder");
        QVERIFY2(QFileInfo(root).isDir(), qPrintable(root));
        Logging::Init();

        // Without an expected.json this stays an empty object, so the last loop over it finds
        // nothing to report.
        json expected = json::object();
        QFile expectedFile(root + QStringLiteral("/expected.json"));
        const bool compare = expectedFile.exists();
        if (compare) {
            QVERIFY(expectedFile.open(QIODevice::ReadOnly));
            const QByteArray text = expectedFile.readAll();
            // With exceptions turned off, malformed text yields a discarded value, which the
            // object check below turns into a test failure.
            expected = json::parse(text.constBegin(), text.constEnd(), nullptr, false);
            QVERIFY2(expected.is_object(), "expected.json holds no JSON object");
        }

        QStringList files;
        QDirIterator it(root, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories | QDirIterator::FollowSymlinks);
        while (it.hasNext()) {
            const QString path = it.next();
            const QString suffix = QFileInfo(path).suffix();
            if (suffix.compare(QLatin1String("mobileprovision"), Qt::CaseInsensitive) == 0 ||
                suffix.compare(QLatin1String("provisionprofile"), Qt::CaseInsensitive) == 0)
                files.append(QDir(root).relativeFilePath(path));
        }
        // Directory iteration has no fixed order; sorting lets the output of two runs be compared
        // line by line.
        files.sort();

        QStringList differences;
        for (const QString& name : files) {
            QFile f(root + QLatin1Char('/') + name);
            json line = {{"file", name.toStdString()}};
            if (!f.open(QIODevice::ReadOnly)) {
                // Uses the same key as Describe, so an unopenable file also counts as rejected
                // below.
                line["error"] = "IOException";
            } else {
                line.update(Describe(f.readAll()));
            }
            // An indent of -1 keeps each record on one line, and invalid UTF-8 is replaced where
            // dump would otherwise throw.
            std::printf("%s\n", line.dump(-1, ' ', false, json::error_handler_t::replace).c_str());
            if (!compare) continue;

            const auto want = expected.find(name.toStdString());
            // A file without an entry is printed but not judged.
            if (want == expected.end()) continue;
            // The type is tested first because value() throws on anything but an object.
            if (want->is_object() && want->value("reject", false)) {
                if (!line.contains("error")) differences.append(name + QStringLiteral(": read, but should be rejected"));
                continue;
            }
            if (line.contains("error")) {
                differences.append(name + QStringLiteral(": rejected (%1)").arg(QString::fromStdString(line["error"].dump())));
                continue;
            }
            // Only the keys the entry names are checked. If it says ttl 365 and the profile gives
            // 364, the message ends "ttl is 364, expected 365"; a key the line lacks counts as
            // null.
            for (const auto& [key, value] : want->items())
                if (line.value(key, json()) != value)
                    differences.append(name + QStringLiteral(": %1 is %2, expected %3")
                                                  .arg(QString::fromStdString(key),
                                                       QString::fromStdString(line.value(key, json()).dump()),
                                                       QString::fromStdString(value.dump())));
        }
        // The reverse check: an entry whose profile is gone would otherwise pass unnoticed.
        for (const auto& [name, value] : expected.items())
            if (!files.contains(QString::fromStdString(name)))
                differences.append(QString::fromStdString(name) + QStringLiteral(": not in the corpus"));
        std::fflush(stdout);
        // Listed before the final check, which reports only their number.
        for (const QString& d : differences) qWarning("%s", qPrintable(d));
        QVERIFY2(differences.isEmpty(), qPrintable(QStringLiteral("%1 difference(s)").arg(differences.size())));
    }
};

CVT_TEST_MAIN(TestProfileCorpus)
#include "tst_profilecorpus.moc"
