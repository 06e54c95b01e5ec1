/*
 * Checks how signing identities are listed and matched to profiles, from the text the security
 * tool prints up to the certificate objects of Apple::Keychain. initTestCase fills one folder with
 * generated identities, and many of the tests compare results with the names, hashes and bytes
 * kept from that step. Some run the tool directly and check its exact output; others call the
 * keychain functions and check what they made of it. A test that needs another tool or folder sets
 * an environment variable around the call and unsets it before checking. The last test covers the
 * case-insensitive merging of string lists.
 */
#include "TestMain.h"

#include "ModelFixtures.h"
#include "core/Paths.h"
#include "core/ToolRunner.h"
#include "model/Keychain.h"
#include "model/ProvisioningProfile.h"

#include <QCryptographicHash>

#include <optional>

using namespace ModelFixtures;
using Apple::Keychain::CertificateList;

namespace {
// An unreadable file gives empty bytes, so a script that never ran shows up as a failed
// comparison.
QByteArray FileBytes(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

const QString kJane = QStringLiteral("Apple Development: Jane Doe (K9XZ4TQW2R)");
// Quotes, a variable, backticks, a backslash and an apostrophe are all characters that a shell
// would act on, so the name survives only if no step passes it through one unquoted.
const QString kOdd = QStringLiteral("Apple Distribution: Q \"Quote\" $HOME `x` \\ back's (K9XZ4TQW2R)");
}  // namespace

class TestKeychain : public QObject {
    Q_OBJECT

    QString mDir;
    // Set once by initTestCase, which Qt Test runs before the other slots, data functions
    // included; that is why the rows below can already use the hashes. The first two are made for
    // code signing, mEmail is not.
    Identity mJane, mOdd, mEmail;

private slots:
    void initTestCase() {
        // The stand-in's own folder: Application Support/<bundle identifier>/identities.
        mDir = Core::ApplicationSupportDir() + QLatin1Char('/') + QLatin1String(Core::kBundleIdentifier) +
               QStringLiteral("/identities");
        // The prefixes a-, b- and c- put the files in the order in which the tests expect the
        // identities to be numbered.
        mJane = MakeIdentity(mDir, QStringLiteral("a-jane"), kJane);
        mOdd = MakeIdentity(mDir, QStringLiteral("b-odd"), kOdd);
        mEmail = MakeIdentity(mDir, QStringLiteral("c-email"), QStringLiteral("Mail Only"), false);
        // A certificate without its key is no identity.
        const Identity lone = MakeIdentity(mDir + QStringLiteral("/../lone"), QStringLiteral("e-lone"),
                                           QStringLiteral("Apple Development: No Key"));
        // The key stays behind in the sibling folder, so the counts expected below, three
        // identities and two for code signing, leave this one out. QFile::copy does not overwrite,
        // so the check also fails if the file is already there.
        QVERIFY(QFile::copy(lone.certPath, mDir + QStringLiteral("/e-lone.pem")));
    }

    void standInOutput_data() {
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<QStringList>("expected");
        QTest::newRow("valid identities")
            << QStringList{"find-identity", "-v"}
            << QStringList{QStringLiteral("  1) %1 \"%2\"").arg(mJane.sha1, kJane),
                           QStringLiteral("  2) %1 \"%2\"").arg(mOdd.sha1, kOdd),
                           QStringLiteral("  3) %1 \"Mail Only\"").arg(mEmail.sha1),
                           QStringLiteral("     3 valid identities found")};
        // The policy drops the e-mail identity, and the count in the last line drops with it from
        // 3 to 2.
        QTest::newRow("code signing")
            << QStringList{"find-identity", "-p", "codesigning", "-v"}
            << QStringList{QStringLiteral("  1) %1 \"%2\"").arg(mJane.sha1, kJane),
                           QStringLiteral("  2) %1 \"%2\"").arg(mOdd.sha1, kOdd),
                           QStringLiteral("     2 valid identities found")};
    }
    void standInOutput() {
        QFETCH(QStringList, args);
        QFETCH(QStringList, expected);
        const Core::ToolResult r = Core::RunTool(QStringLiteral("security"), args);
        QCOMPARE(r.exitStatus, 0);
        // Skipping empty parts removes the one that follows the final line break. The leading
        // blanks of each line remain and are compared too.
        QCOMPARE(r.output.split(QLatin1Char('\n'), Qt::SkipEmptyParts), expected);
    }

    // -P prints each identity's certificate under its line, as find-certificate -p -Z prints it.
    void standInListsCertificates() {
        const Core::ToolResult r =
            Core::RunTool(QStringLiteral("security"), {"find-identity", "-v", "-p", "codesigning", "-P"});
        QCOMPARE(r.exitStatus, 0);
        QString expected;
        int n = 0;
        for (const auto& [id, name] : {std::pair{&mJane, kJane}, std::pair{&mOdd, kOdd}}) {
            QFile pem(id->certPath);
            QVERIFY(pem.open(QIODevice::ReadOnly));
            // The first arg fills %1 with the running number; the two-argument arg then fills %2
            // and %3 in a single pass, so a percent sign inside a name would not be taken for a
            // placeholder.
            expected += QStringLiteral("  %1) %2 \"%3\"\n").arg(++n).arg(id->sha1, name) +
                        QStringLiteral("SHA-256 hash: %1\nSHA-1 hash: %2\n")
                            .arg(QString::fromLatin1(QCryptographicHash::hash(id->der, QCryptographicHash::Sha256).toHex().toUpper()),
                                 id->sha1) +
                        QString::fromLatin1(pem.readAll());
        }
        QCOMPARE(r.output, expected + QStringLiteral("     2 valid identities found\n"));
    }

    void standInCertificate() {
        const Core::ToolResult r = Core::RunTool(QStringLiteral("security"), {"find-certificate", "-c", kOdd, "-p", "-Z"});
        QCOMPARE(r.exitStatus, 0);
        const QString sha256 = QString::fromLatin1(QCryptographicHash::hash(mOdd.der, QCryptographicHash::Sha256).toHex().toUpper());
        QFile pem(mOdd.certPath);
        QVERIFY(pem.open(QIODevice::ReadOnly));
        QCOMPARE(r.output, QStringLiteral("SHA-256 hash: %1\nSHA-1 hash: %2\n").arg(sha256, mOdd.sha1) + QString::fromLatin1(pem.readAll()));

        const Core::ToolResult missing = Core::RunTool(QStringLiteral("security"), {"find-certificate", "-c", "Nobody", "-p", "-Z"});
        // An unknown name must be told by exit status 44, and no PEM block may appear in the
        // output that a caller could take for a certificate.
        QCOMPARE(missing.exitStatus, 44);
        QVERIFY(!missing.output.contains(QLatin1String("BEGIN")));
    }

    // Names with blanks, quotes, dollar signs and backslashes reach the tool and come back whole.
    void findCertificates() {
        CertificateList list;
        Apple::Keychain::FindCertificates(QString(), list);
        // The e-mail identity and the certificate without a key are in the same folder, so a size
        // of two shows that both were left out.
        QCOMPARE(int(list.size()), 2);
        const Identity* ids[] = {&mJane, &mOdd};
        const QString names[] = {kJane, kOdd};
        for (int i = 0; i < 2; ++i) {
            QCOMPARE(list[i]->Name(), names[i]);
            QCOMPARE(list[i]->IdentityHash(), ids[i]->sha1);
            QCOMPARE(list[i]->SHA1(), ids[i]->sha1);
            // Upper-casing the result makes this check independent of the case in which SHA256()
            // writes its digits, whereas SHA1() above must match in upper case as it stands.
            QCOMPARE(list[i]->SHA256().toUpper(),
                     QString::fromLatin1(QCryptographicHash::hash(ids[i]->der, QCryptographicHash::Sha256).toHex().toUpper()));
            // PEM() is expected to hold the bare base64 on one line, without the BEGIN and END
            // lines or line breaks of the file.
            QCOMPARE(list[i]->PEM(), QString::fromLatin1(ids[i]->der.toBase64()));
            const std::vector<ListboxColumnData> cells = list[i]->ListboxColumns();
            QCOMPARE(cells.size(), size_t(1));
            QCOMPARE(cells[0].Text(), names[i]);
            QVERIFY(!cells[0].Tag().has_value());
        }
        // A team identifier does not narrow the search, and the list is appended to.
        Apple::Keychain::FindCertificates(QStringLiteral("OTHERTEAM1"), list);
        // The second search adds the same two again, so entry 2 is Jane once more and compares
        // equal to entry 0.
        QCOMPARE(int(list.size()), 4);
        QCOMPARE(list[2]->Operator_Compare(list[0]), 0);
        // The odd name orders before Jane's although "Distribution" follows "Development" in the
        // alphabet, so the comparison is not ascending order by name.
        QCOMPARE(list[1]->Operator_Compare(list[0]), -1);
    }

    // Every identity with its certificate comes from one run of the tool, whatever the number of
    // identities.
    void oneRunListsEverything() {
        const QString script = TestSupport::TestRoot() + QStringLiteral("/counting.sh");
        const QString runs = TestSupport::TestRoot() + QStringLiteral("/runs");
        // The script adds a line to the runs file and then replaces itself with the real tool,
        // passing the arguments on unchanged, so the listing works as usual while being counted.
        QVERIFY(WriteFile(script, "#!/bin/sh\necho run >> \"$CVT_TEST_RUNS\"\nexec \"$CVT_TEST_REAL\" \"$@\"\n"));
        QVERIFY(QFile::setPermissions(script, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
        qputenv("CVT_TEST_RUNS", QFile::encodeName(runs));
        // The real path must be taken before the override below is set; if ToolPath answered with
        // the script, the script would start itself again and again.
        qputenv("CVT_TEST_REAL", QFile::encodeName(Core::ToolPath(QStringLiteral("security"))));
        qputenv("CVT_TOOL_SECURITY", QFile::encodeName(script));
        CertificateList list;
        Apple::Keychain::FindCertificates(QString(), list);
        // The override goes before the checks because a failing QCOMPARE returns at once and would
        // leave the script in place for later tests.
        qunsetenv("CVT_TOOL_SECURITY");
        QCOMPARE(int(list.size()), 2);
        QCOMPARE(QString::fromLatin1(FileBytes(runs)), QStringLiteral("run\n"));
    }

    // Two identities of one name (a certificate and its renewal) each keep their own certificate and
    // SHA-1, so a profile issued for the older one is signed with the older one.
    void identitiesOfOneName() {
        const QString dir = TestSupport::TestRoot() + QStringLiteral("/twins");
        const QString name = QStringLiteral("Apple Development: Twin (K9XZ4TQW2R)");
        const Identity first = MakeIdentity(dir, QStringLiteral("a-first"), name);
        const Identity renewed = MakeIdentity(dir, QStringLiteral("b-renewed"), name);
        qputenv("CVT_IDENTITIES_DIR", QFile::encodeName(dir));
        CertificateList list;
        Apple::Keychain::FindCertificates(QString(), list);
        ProfileFields fields;
        fields.certificates = {first.der};
        const auto profile = Apple::ProvisioningProfile::CreateFromPlist(PlistXml(fields), false);
        // This search has to run while the folder variable is still set, since the twins exist
        // only there. The profile carries the first certificate alone, so a match by name would
        // bring back both.
        const CertificateList matching = Apple::Keychain::CertificateForProfile(*profile);
        qunsetenv("CVT_IDENTITIES_DIR");
        QCOMPARE(int(list.size()), 2);
        QCOMPARE(list[0]->IdentityHash(), first.sha1);
        QCOMPARE(list[0]->PEM(), QString::fromLatin1(first.der.toBase64()));
        QCOMPARE(list[1]->IdentityHash(), renewed.sha1);
        QCOMPARE(list[1]->PEM(), QString::fromLatin1(renewed.der.toBase64()));
        QCOMPARE(int(matching.size()), 1);
        QCOMPARE(matching.front()->IdentityHash(), first.sha1);
    }

    // Started, the listing answers as an event of the loop with what the waiting listing gives; a
    // listing stopped by deleting its job never answers.
    void startedListing() {
        // The waiting variant supplies the reference result, so this test need not repeat the
        // names and hashes checked elsewhere.
        CertificateList waited;
        Apple::Keychain::FindCertificates(QString(), waited);
        std::optional<CertificateList> answered;
        // Declared after answered, the owner is destroyed before it, so the optional that the
        // callback writes to outlives the owner.
        QObject owner;
        Apple::Keychain::StartFindCertificates([&answered](CertificateList found) { answered = std::move(found); }, &owner);
        // The callback must not run inside the starting call itself; QTRY_VERIFY then runs the
        // event loop until the answer arrives or its time limit passes.
        QVERIFY(!answered);
        QTRY_VERIFY(answered.has_value());
        QCOMPARE(int(answered->size()), int(waited.size()));
        for (size_t i = 0; i < waited.size(); ++i) QCOMPARE((*answered)[i]->Operator_Compare(waited[i]), 0);

        bool called = false;
        // The job is deleted before the loop gets a chance to run. The wait that follows gives a
        // stray answer time to arrive, without which the last check would prove nothing.
        delete Apple::Keychain::StartFindCertificates([&called](CertificateList) { called = true; });
        QTest::qWait(300);
        QVERIFY(!called);
    }

    void certificateForProfile_data() {
        QTest::addColumn<QStringList>("teams");
        QTest::addColumn<QStringList>("hashes");
        QTest::addColumn<QStringList>("expected");  // names
        // The result is expected in reverse of the listing, where Jane comes first.
        QTest::newRow("both match: the later listed first")
            << QStringList{"K9XZ4TQW2R", "A1B2C3D4E5"} << QStringList{mJane.sha1, mOdd.sha1.toLower()} << QStringList{kOdd, kJane};
        QTest::newRow("one match") << QStringList{"K9XZ4TQW2R"} << QStringList{"00", mJane.sha1} << QStringList{kJane};
        // The profile does contain this certificate, but the identity is not valid for code
        // signing, so nothing matches.
        QTest::newRow("no code-signing identity") << QStringList{"K9XZ4TQW2R"} << QStringList{mEmail.sha1} << QStringList{};
        // Jane's certificate is in the profile here too; the missing team identifiers alone must
        // empty the result.
        QTest::newRow("no team identifiers") << QStringList{} << QStringList{mJane.sha1} << QStringList{};
    }
    void certificateForProfile() {
        QFETCH(QStringList, teams);
        QFETCH(QStringList, hashes);
        QFETCH(QStringList, expected);
        // The profile's certificate hashes come from its DeveloperCertificates; map hashes back to
        // the fixtures' certificates.
        ProfileFields fields;
        fields.teamIds = teams;
        // A hash in a row only selects a fixture, in either case, and the profile receives that
        // fixture's DER bytes. "00" selects none and adds bytes that are no certificate, which
        // must not keep Jane's from being found in the same profile.
        for (const QString& h : hashes) {
            for (const Identity* id : {&mJane, &mOdd, &mEmail})
                if (id->sha1.compare(h, Qt::CaseInsensitive) == 0) fields.certificates.append(id->der);
            if (h == QLatin1String("00")) fields.certificates.append(QByteArray("not a certificate"));
        }
        const auto profile = Apple::ProvisioningProfile::CreateFromPlist(PlistXml(fields), false);
        QVERIFY(profile);
        QStringList names;
        for (const auto& cert : Apple::Keychain::CertificateForProfile(*profile)) names.append(cert->Name());
        QCOMPARE(names, expected);
    }

    // Listings print a note after the name of an identity that is not valid; the name runs to the
    // last quote before it.
    void identityListing_data() {
        // The name lies between the first quote and the last one on the line. For "A "quoted"
        // name" followed by a note, stopping at the second quote would give just "A ", while the
        // last quote gives the whole name, since the notes hold no quotes.
        QTest::addColumn<QString>("line");
        QTest::addColumn<QString>("name");  // "" when the line names no identity
        const QString hash = QStringLiteral("0123456789ABCDEF0123456789ABCDEF01234567");
        QTest::newRow("plain") << "  1) " + hash + " \"Apple Development: Jane (K9XZ4TQW2R)\"" << "Apple Development: Jane (K9XZ4TQW2R)";
        QTest::newRow("revoked") << "  1) " + hash + " \"Apple Development: Jane (K9XZ4TQW2R)\" (CSSMERR_TP_CERT_REVOKED)"
                                 << "Apple Development: Jane (K9XZ4TQW2R)";
        QTest::newRow("quotes in the name, then a note") << "  2) " + hash + " \"A \"quoted\" name\" (CSSMERR_TP_CERT_EXPIRED)"
                                                         << "A \"quoted\" name";
        QTest::newRow("trailing blanks") << "  3) " + hash + " \"Blank after\"   " << "Blank after";
        QTest::newRow("count line") << "     3 valid identities found" << "";
    }
    void identityListing() {
        QFETCH(QString, line);
        QFETCH(QString, name);
        const QString script = TestSupport::TestRoot() + QStringLiteral("/listing.sh");
        // The script ignores its arguments and prints the variable through %s, so quotes or
        // backslashes in the line arrive as they are and are not read as part of a format.
        QVERIFY(WriteFile(script, "#!/bin/sh\nprintf '%s\\n' \"$CVT_TEST_LISTING\"\n"));
        QVERIFY(QFile::setPermissions(script, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
        qputenv("CVT_TEST_LISTING", line.toUtf8());
        qputenv("CVT_TOOL_SECURITY", QFile::encodeName(script));
        Apple::Keychain::FindIdentities();
        qunsetenv("CVT_TOOL_SECURITY");
        // The cache outlives the row that filled it, so each search must replace its content:
        // keys() may hold just this row's name, and the count line must leave nothing from the
        // rows before.
        const auto& cache = Apple::Keychain::IdentityCache();
        if (name.isEmpty()) {
            QVERIFY(cache.isEmpty());
        } else {
            QCOMPARE(cache.keys(), QStringList{name});
            QCOMPARE(cache.value(name), QStringLiteral("0123456789ABCDEF0123456789ABCDEF01234567"));
        }
    }

    void emptyFolderListsNothing() {
        // Nothing here creates this folder, so a folder that does not exist must give an empty
        // list and no failure.
        qputenv("CVT_IDENTITIES_DIR", QFile::encodeName(TestSupport::TestRoot() + QStringLiteral("/none")));
        CertificateList list;
        Apple::Keychain::FindCertificates(QString(), list);
        qunsetenv("CVT_IDENTITIES_DIR");
        QVERIFY(list.empty());
    }

    void arraysAdd_data() {
        QTest::addColumn<QStringList>("target");
        QTest::addColumn<QStringList>("source");
        QTest::addColumn<bool>("unique");
        QTest::addColumn<QStringList>("expected");
        // Case is ignored and the first spelling stays: b is added, B repeats it, and a repeats
        // the A already in the target, which leaves A and b.
        QTest::newRow("unique") << QStringList{"A"} << QStringList{"b", "B", "a"} << true << QStringList{"A", "b"};
        // Without the flag even exact repeats are appended, in source order.
        QTest::newRow("all") << QStringList{"A"} << QStringList{"b", "b", "a"} << false << QStringList{"A", "b", "b", "a"};
    }
    void arraysAdd() {
        QFETCH(QStringList, target);
        QFETCH(QStringList, source);
        QFETCH(bool, unique);
        QFETCH(QStringList, expected);
        Arrays::Add(target, source, unique);
        QCOMPARE(target, expected);
    }
};

CVT_TEST_MAIN(TestKeychain)
#include "tst_keychain.moc"
