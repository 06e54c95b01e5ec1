/*
 * Runs the built command-line signer as a separate process and checks its exit status, standard
 * output and standard error. One P-256 key, made in a temporary folder before the other tests,
 * serves as the good key, and the failure rows write their unusable files beside it. Tokens go to
 * VerifyToken with the public half of that key, because a signature changes from run to run and
 * has no fixed text to compare with. Failures are compared with an exact status and message.
 */
#include "TestMain.h"
#include "TokenFixtures.h"

#include <QProcess>
#include <QTemporaryDir>

#include <sys/stat.h>

using namespace TokenFixtures;

namespace {

const QString kProgram = QStringLiteral(TOKENQUILL_PATH);
const QByteArray kBanner = "tokenquill: ES256 token signer\n";
// Built from kBanner, so it must stay below it: constants in one file are initialised in the order
// they are written.
const QByteArray kSigningFailed = kBanner + "Error signing the token\n";

struct Run {
    QByteArray out;
    QByteArray err;
    // Stays -1 if the program did not start, ran out of time or crashed. The tests expect 0, 1 or
    // 2, so such a run cannot match.
    int status = -1;
};

Run RunTool(const QStringList& args, const QString& stdoutFile = {}) {
    QProcess p;
    // With a file set, QProcess captures no standard output and Run::out stays empty.
    if (!stdoutFile.isEmpty())
        p.setStandardOutputFile(stdoutFile);
    p.start(kProgram, args);
    Run run;
    // A crash still counts as finished, hence the check of the exit status. On a timeout the early
    // return destroys the QProcess, which kills the child.
    if (!p.waitForStarted() || !p.waitForFinished(60000) || p.exitStatus() != QProcess::NormalExit)
        return run;
    run.out = p.readAllStandardOutput();
    run.err = p.readAllStandardError();
    run.status = p.exitCode();
    return run;
}

// The heading repeats the path the program was started with, so it has to be kProgram itself. The
// banner is not part of this text: help and flag errors are expected without it.
QByteArray Usage() {
    return "Usage of " + kProgram.toUtf8() + ":\n"
           "  -header string\n"
           "    \tjson header content\n"
           "  -key string\n"
           "    \tpath to the .p8 key file\n"
           "  -payload string\n"
           "    \tjson payload content\n";
}

}  // namespace

class TestTokenquillCli : public QObject {
    Q_OBJECT

    QTemporaryDir mDir;
    Key mKey;

    // "@KEY" in a test's arguments stands for the path of the P-256 key.
    QStringList WithKey(QStringList args) const {
        // Changes the by-value copy, not the row's data. Replacing inside the text also covers
        // "-key=@KEY".
        for (QString& a : args)
            a.replace(QLatin1String("@KEY"), mKey.path);
        return args;
    }

private slots:
    // Qt Test calls this before the data functions and tests, and a failure here keeps them from
    // running.
    void initTestCase() {
        mKey = MakeKey(KeyKind::P256, mDir.path(), QStringLiteral("AuthKey_2X9R4HXF34.p8"));
        QVERIFY(!mKey.path.isEmpty());
        QVERIFY(QFileInfo(kProgram).isExecutable());
    }

    void signsAndPrintsOneLine() {
        const QByteArray header = R"({"alg":"ES256","kid":"2X9R4HXF34","typ":"JWT"})";
        // The two escapes are the UTF-8 bytes of one accented letter, so the row also checks that
        // text beyond ASCII reaches the token unchanged.
        const QByteArray payload = "{\"iss\":\"\xc3\xa9quipe\",\"aud\":\"appstoreconnect-v1\"}";
        const Run run = RunTool({"-key", mKey.path, "-header", QString::fromUtf8(header), "-payload",
                                 QString::fromUtf8(payload)});
        QCOMPARE(run.status, 0);
        QCOMPARE(run.err, QByteArray());
        QVERIFY(run.out.endsWith('\n'));
        QCOMPARE(run.out.count('\n'), 1);
        const QByteArray token = run.out.chopped(1);
        // An ES256 signature is two 32-byte numbers, 64 bytes in all. Base64url without padding
        // turns these into 86 characters: 63 bytes give 84, the last byte gives 2. value(2) yields
        // an empty array if there are fewer parts.
        QCOMPARE(token.split('.').value(2).size(), 86);
        const QString why = VerifyToken(token, header, payload, mKey.publicPem, 32);
        QVERIFY2(why.isEmpty(), qPrintable(why));
    }

    void twoRunsDifferInTheSignatureOnly() {
        const QStringList args = {"-key", mKey.path, "-header", "{\"alg\":\"ES256\"}", "-payload", "{\"exp\":1}"};
        const Run first = RunTool(args);
        const Run second = RunTool(args);
        QCOMPARE(first.status, 0);
        QCOMPARE(second.status, 0);
        const QList<QByteArray> a = first.out.trimmed().split('.');
        const QList<QByteArray> b = second.out.trimmed().split('.');
        QCOMPARE(a.size(), 3);
        QCOMPARE(b.size(), 3);
        QCOMPARE(a[0], b[0]);
        QCOMPARE(a[1], b[1]);
        // ECDSA uses a fresh secret number for each signature. Equal signatures over equal input
        // would mean that the number was repeated.
        QVERIFY(a[2] != b[2]);
        // Differing is not enough, as two wrong signatures would differ too, so both are verified.
        for (const Run& run : {first, second}) {
            const QString why = VerifyToken(run.out.trimmed(), "{\"alg\":\"ES256\"}", "{\"exp\":1}", mKey.publicPem, 32);
            QVERIFY2(why.isEmpty(), qPrintable(why));
        }
    }

    void emptyHeaderAndPayloadSignOneFullStop() {
        const Run run = RunTool({"-key", mKey.path});
        QCOMPARE(run.status, 0);
        // Both encoded parts are empty, which leaves the two separators in front of the signature.
        // The signed text is the one full stop between header and payload.
        QVERIFY(run.out.startsWith(".."));
        const QString why = VerifyToken(run.out.trimmed(), {}, {}, mKey.publicPem, 32);
        QVERIFY2(why.isEmpty(), qPrintable(why));
    }

    void signingFailures_data() {
        QTest::addColumn<QStringList>("args");
        const QString dir = mDir.path();
        // Returns a path under /fixture/ when the key could not be made, which signingFailures()
        // looks for.
        const auto key = [&](KeyKind kind, const char* name) {
            const Key k = MakeKey(kind, dir, QString::fromLatin1(name));
            return k.path.isEmpty() ? QStringLiteral("/fixture/not/made") : k.path;
        };
        QTest::newRow("no key") << QStringList{"-header", "{}", "-payload", "{}"};
        QTest::newRow("no arguments") << QStringList{};
        QTest::newRow("missing file") << QStringList{"-key", dir + "/AuthKey_MISSING.p8"};
        QTest::newRow("no PEM block") << QStringList{"-key", key(KeyKind::TextOnly, "text.p8")};
        QTest::newRow("SEC 1 EC key") << QStringList{"-key", key(KeyKind::Sec1Ec, "sec1.p8")};
        QTest::newRow("RSA key") << QStringList{"-key", key(KeyKind::RsaPkcs8, "rsa.p8")};
        QTest::newRow("Ed25519 key") << QStringList{"-key", key(KeyKind::Ed25519, "ed.p8")};
        // A valid private value lies between 1 and the group order minus 1. This row and the next
        // sit just outside either end.
        QTest::newRow("private value 0") << QStringList{"-key", key(KeyKind::P256ZeroPrivate, "zero.p8")};
        QTest::newRow("private value the group order") << QStringList{"-key", key(KeyKind::P256OrderPrivate, "order.p8")};
        QTest::newRow("public point of another key") << QStringList{"-key", key(KeyKind::P256OtherPublic, "mixed.p8")};
        // Only a small regular file is read: a device, a FIFO or a folder ends the run at once.
        QTest::newRow("endless device") << QStringList{"-key", "/dev/zero"};
        const QString fifo = dir + QStringLiteral("/fifo.p8");
        QFile::remove(fifo);
        // Opening a FIFO for reading normally blocks until a writer appears, and there is none
        // here, so a tool that simply opened it would hang until RunTool gives up. The old file is
        // removed first because mkfifo fails on an existing path.
        QTest::newRow("FIFO") << QStringList{"-key", ::mkfifo(QFile::encodeName(fifo).constData(), 0600) == 0 ? fifo : "/fixture/fifo"};
        QTest::newRow("folder") << QStringList{"-key", dir};
        QFile pem(mKey.path);
        QByteArray large = pem.open(QIODevice::ReadOnly) ? pem.readAll() : QByteArray();
        // The good key's text stays in front, so the 65536 added bytes are what sets this file
        // apart from a usable one.
        large += QByteArray(64 * 1024, '#');
        QFile big(dir + QStringLiteral("/large.p8"));
        // The file is flushed when big goes out of scope at the end of this function, before the
        // row is run.
        QTest::newRow("larger than a key file")
            << QStringList{"-key", big.open(QIODevice::WriteOnly) && big.write(large) == large.size() ? big.fileName() : "/fixture/large"};
    }
    void signingFailures() {
        QFETCH(QStringList, args);
        // A fixture that was not made would give the same status and message as the case under
        // test, and the row would pass for the wrong reason.
        QVERIFY(!args.join(' ').contains(QLatin1String("/fixture/")));
        const Run run = RunTool(args);
        QCOMPARE(run.status, 1);
        QCOMPARE(run.out, QByteArray());
        QCOMPARE(run.err, kSigningFailed);
    }

    // Outcome "token": status 0 and a token over the given header and payload; otherwise the exact
    // status and standard error, with nothing on standard output.
    void flags_data() {
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("err");
        QTest::addColumn<QByteArray>("header");
        QTest::addColumn<QByteArray>("payload");
        const QByteArray usage = Usage();
        const auto token = [](const char* name, QStringList args, QByteArray header, QByteArray payload) {
            QTest::newRow(name) << args << 0 << QByteArray() << header << payload;
        };
        // Also used for the help rows, which end with status 0 but print the usage text to
        // standard error.
        const auto fails = [](const char* name, QStringList args, int status, QByteArray err) {
            QTest::newRow(name) << args << status << err << QByteArray() << QByteArray();
        };
        token("one dash", {"-key", "@KEY", "-header", "H", "-payload", "P"}, "H", "P");
        token("two dashes", {"--key", "@KEY", "--header", "H", "--payload", "P"}, "H", "P");
        token("= values", {"-key=@KEY", "--header=H", "-payload=P"}, "H", "P");
        token("= in the value", {"-key", "@KEY", "-header=a=b", "-payload", "c=d"}, "a=b", "c=d");
        token("empty value after =", {"-header=", "-payload=", "-key", "@KEY"}, "", "");
        token("empty next argument", {"-header", "", "-key", "@KEY"}, "", "");
        // The argument after a flag is its value whatever it looks like. Here "-payload" becomes
        // the header and the payload stays empty.
        token("value that starts with a dash", {"-header", "-payload", "-key", "@KEY"}, "-payload", "");
        token("value of two dashes", {"-header", "--", "-key", "@KEY"}, "--", "");
        // Nothing after "--" is parsed: the header stays H and "-bogus" raises no error.
        token("-- ends the flags", {"-key", "@KEY", "-header", "H", "--", "-header", "X", "-bogus"}, "H", "");
        token("lone - ends the flags", {"-key", "@KEY", "-", "-header", "X"}, "", "");
        token("stray word ends the flags", {"-key", "@KEY", "word", "-header", "X", "-h"}, "", "");
        // The first key path does not exist, yet the run succeeds, so a key file must not be
        // opened until all flags are read.
        token("repeated flag keeps the last", {"-header", "A", "-key", "/no/such.p8", "-header", "B", "-key", "@KEY"},
              "B", "");
        // Parsing stops at the word, so the key is never set and the run fails at signing, not
        // with a usage error.
        fails("stray word before -key", {"word", "-key", "@KEY"}, 1, kSigningFailed);
        fails("-- before -key", {"--", "-key", "@KEY"}, 1, kSigningFailed);
        fails("undefined flag", {"-key", "@KEY", "-foo"}, 2, "flag provided but not defined: -foo\n" + usage);
        // The message gives the bare name after one dash, without the value: "--kid=ABC" is
        // reported as "-kid". Syntax errors below repeat the whole argument instead.
        fails("undefined flag with =", {"--kid=ABC", "-key", "@KEY"}, 2, "flag provided but not defined: -kid\n" + usage);
        fails("names are exact", {"-Key", "@KEY"}, 2, "flag provided but not defined: -Key\n" + usage);
        fails("three dashes", {"---key", "@KEY"}, 2, "bad flag syntax: ---key\n" + usage);
        fails("= first", {"-=x"}, 2, "bad flag syntax: -=x\n" + usage);
        fails("two dashes and =", {"--=x"}, 2, "bad flag syntax: --=x\n" + usage);
        fails("missing value", {"-key"}, 2, "flag needs an argument: -key\n" + usage);
        fails("missing value at the end", {"-key", "@KEY", "--header"}, 2, "flag needs an argument: -header\n" + usage);
        fails("undefined flag as the last argument", {"-key", "@KEY", "-x"}, 2,
              "flag provided but not defined: -x\n" + usage);
        fails("-h", {"-h"}, 0, usage);
        fails("-help", {"-help"}, 0, usage);
        fails("--help", {"--help"}, 0, usage);
        fails("--h", {"--h"}, 0, usage);
        fails("-h=1", {"-h=1"}, 0, usage);
        fails("-h after valid flags", {"-key", "@KEY", "-header", "H", "-h"}, 0, usage);
        fails("first error wins", {"-foo", "-h"}, 2, "flag provided but not defined: -foo\n" + usage);
    }
    void flags() {
        QFETCH(QStringList, args);
        QFETCH(int, status);
        QFETCH(QByteArray, err);
        QFETCH(QByteArray, header);
        QFETCH(QByteArray, payload);
        const Run run = RunTool(WithKey(args));
        QCOMPARE(run.status, status);
        QCOMPARE(run.err, err);
        // The second condition catches the help rows, whose status is 0 although they print no
        // token.
        if (status != 0 || !err.isEmpty()) {
            QCOMPARE(run.out, QByteArray());
            return;
        }
        QVERIFY(run.out.endsWith('\n'));
        const QString why = VerifyToken(run.out.chopped(1), header, payload, mKey.publicPem, 32);
        QVERIFY2(why.isEmpty(), qPrintable(why));
    }

    // A token that could not be written must not pass for a success.
    void unwritableOutputFails() {
        // Writes to this device fail as if the disk were full. It does not exist on all systems,
        // hence the skip.
        if (!QFileInfo::exists(QStringLiteral("/dev/full")))
            QSKIP("no /dev/full");
        // The key is good, so signing succeeds and the failure comes from the output alone.
        const Run run = RunTool({"-key", mKey.path}, QStringLiteral("/dev/full"));
        QCOMPARE(run.status, 1);
        QCOMPARE(run.err, kBanner + "Error writing the token\n");
    }
};

// The .moc include that follows is needed because the Q_OBJECT class is declared in a .cpp file.
CVT_TEST_MAIN(TestTokenquillCli)
#include "tst_tokenquill_cli.moc"
