#include "TestMain.h"

#include "core/Paths.h"
#include "shell/Logging.h"

#include <QFile>
#include <QFileInfo>

#include <sys/stat.h>

namespace {
int FileMode(const QString& path) {
    struct stat st {};
    return ::stat(QFile::encodeName(path).constData(), &st) == 0 ? int(st.st_mode & 0777) : -1;
}
QString LogPath() {
    return Core::AppDataDir() + QStringLiteral("/log.txt");
}
QByteArray ReadLog() {
    QFile f(LogPath());
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
}
}  // namespace

class TestLogging : public QObject {
    Q_OBJECT

private slots:
    // Must run first: nothing has opened the log yet.
    void writeBeforeInitDoesNothing() {
        Logging::WriteLine(QStringLiteral("early"));
        QVERIFY(!QFileInfo::exists(LogPath()));
    }

    void initEmptiesTheLogAndLinesAreWrittenAsGiven() {
        QFile old(LogPath());
        QVERIFY(old.open(QIODevice::WriteOnly));
        old.write("previous run\n");
        old.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ReadOther);
        old.close();

        Logging::Init();
        QCOMPARE(ReadLog(), QByteArray());
        QCOMPARE(FileMode(LogPath()), 0600);
        Logging::WriteLine(QStringLiteral("first"));
        Logging::WriteLine(QString());
        Logging::WriteLine(QStringLiteral("stack\n  frame 1\n  frame 2"));
        Logging::WriteLine(QStringLiteral("Grüße ✓"));
        QCOMPARE(ReadLog(), QStringLiteral("first\n\nstack\n  frame 1\n  frame 2\nGrüße ✓\n").toUtf8());

        // A second launch keeps only its own lines.
        Logging::Init();
        Logging::WriteLine(QStringLiteral("second run"));
        QCOMPARE(ReadLog(), QByteArray("second run\n"));
    }

    void unavailableFolderTurnsLoggingOff() {
        Logging::Init();
        const QByteArray saved = qgetenv("XDG_DATA_HOME");
        // A regular file where the folder would have to be: the application folder cannot be made.
        const QString blocker = TestSupport::TestRoot() + QStringLiteral("/not-a-folder");
        QFile f(blocker);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.close();
        qputenv("XDG_DATA_HOME", QFile::encodeName(blocker));
        Logging::Init();
        Logging::WriteLine(QStringLiteral("lost"));
        qputenv("XDG_DATA_HOME", saved);
        // The earlier log is not written to either once a start failed.
        QCOMPARE(ReadLog(), QByteArray());
    }

    void failingWriteTurnsLoggingOffWithoutRaising() {
        if (!QFileInfo::exists(QStringLiteral("/dev/full"))) QSKIP("no /dev/full");
        QFile::remove(LogPath());
        QVERIFY(QFile::link(QStringLiteral("/dev/full"), LogPath()));
        Logging::Init();
        Logging::WriteLine(QStringLiteral("disk full"));
        Logging::WriteLine(QStringLiteral("again"));
        QFile::remove(LogPath());
        // Logging stays off: nothing reappears under the name.
        Logging::WriteLine(QStringLiteral("after"));
        QVERIFY(!QFileInfo::exists(LogPath()));
    }
};

CVT_TEST_MAIN(TestLogging)
#include "tst_logging.moc"
