// Quitting while the installed profiles are listed: the whole application in a child process
// (quit_probe) with a profiles folder of a few hundred profiles, quit while it lists them, again and
// again. Under the sanitizer build a listing that outlives the process's statics is reported there.

#include "TestMain.h"

#include "ModelFixtures.h"
#include "core/Paths.h"

#include <QDir>
#include <QProcess>

namespace {
constexpr int kProfiles = 300;
constexpr int kRuns = 8;
}  // namespace

class TestQuit : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() {
        // A team's profiles as they come: two certificates and a hundred devices each.
        const QString folder = Core::LibraryDir() + QStringLiteral("/MobileDevice/Provisioning Profiles");
        QVERIFY(QDir().mkpath(folder));
        const QString certs = TestSupport::TestRoot() + QStringLiteral("/certs");
        const QList<QByteArray> certificates{
            ModelFixtures::MakeIdentity(certs, QStringLiteral("a"), QStringLiteral("iPhone Developer: A")).der,
            ModelFixtures::MakeIdentity(certs, QStringLiteral("b"), QStringLiteral("iPhone Distribution: B")).der};
        // One profile signed, and copied under as many names: each name is a file the listing reads
        // and parses on its own, so the copies cost it what as many profiles would, without the
        // signing of each.
        const QByteArray signedProfile =
            ModelFixtures::SignedProfile(ModelFixtures::NumberedProfile(0, certificates, ModelFixtures::Devices(100)));
        QVERIFY(!signedProfile.isEmpty());
        for (int i = 0; i < kProfiles; ++i)
            QVERIFY(ModelFixtures::WriteFile(
                folder + QLatin1Char('/') + ModelFixtures::NumberedUuid(i) + QStringLiteral(".mobileprovision"),
                signedProfile));
    }

    // The listing is dropped and waited for as the application quits: each run ends with status 0,
    // with nothing reported, and the listing stopped short of the folder's end.
    void quitDuringTheListing() {
        for (int run = 0; run < kRuns; ++run) {
            QProcess probe;
            probe.setProcessChannelMode(QProcess::SeparateChannels);
            probe.start(QStringLiteral(CVT_QUIT_PROBE), QStringList());
            QVERIFY(probe.waitForFinished(180000));
            const QString out = QString::fromLocal8Bit(probe.readAllStandardOutput());
            const QString err = QString::fromLocal8Bit(probe.readAllStandardError());
            // A sanitizer's report starts with what it found.
            const QString said = QStringLiteral("run %1\nstdout:\n%2\nstderr:\n%3").arg(run).arg(out, err.left(6000));
            QVERIFY2(probe.exitStatus() == QProcess::NormalExit, qPrintable(said));
            QVERIFY2(probe.exitCode() == 0, qPrintable(said));
            QVERIFY2(!err.contains(QLatin1String("Sanitizer")) && !err.contains(QLatin1String("runtime error")),
                     qPrintable(said));
            const QStringList lines = out.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
            QVERIFY2(lines.contains(QStringLiteral("quit during the listing")), qPrintable(said));
            const QString files = lines.isEmpty() ? QString() : lines.last();
            QVERIFY2(files.startsWith(QLatin1String("files ")), qPrintable(said));
            QVERIFY2(files.mid(6).toInt() < kProfiles, qPrintable(said));
        }
    }
};

CVT_TEST_MAIN(TestQuit)
#include "tst_quit.moc"
