// The real desktop's opener: the outcome comes from the opener's exit status, later, as an event of
// the loop; an opener still running after the settle time has found an application; a failure is
// logged and told with what could not be opened, where and why. Its trash: a move records where the
// item came from and can be put back; a trash that cannot take an item says why at once, and the
// item stays.

#include "FakeOpener.h"
#include "Immutable.h"
#include "TestMain.h"
#include "Watchdog.h"

#include "core/Paths.h"
#include "shell/Desktop.h"
#include "shell/Logging.h"

#include <QDir>
#include <QDirIterator>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QStorageInfo>

#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace std::chrono_literals;

namespace {

struct Outcome {
    bool ended = false;
    QString failure;
    Desktop::Finished Handler() {
        return [this](const QString& why) {
            ended = true;
            failure = why;
        };
    }
};

QString LogText() {
    QFile log(Core::AppDataDir() + QStringLiteral("/log.txt"));
    return log.open(QIODevice::ReadOnly) ? QString::fromUtf8(log.readAll()) : QString();
}

QString HomeTrash() {
    return Core::ApplicationSupportDir() + QStringLiteral("/Trash");
}

// Every entry below the folder (links not followed), with its size for files.
QStringList Tree(const QString& folder) {
    QStringList entries;
    QDirIterator it(folder, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        it.next();
        entries << it.filePath().mid(folder.size()) + QLatin1Char(' ') + QString::number(it.fileInfo().isSymLink() ? -1 : it.fileInfo().size());
    }
    entries.sort();
    return entries;
}

QByteArray Content(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
}

bool Write(const QString& path, const QByteArray& data) {
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(data) == data.size();
}

// The note's lines after "[Trash Info]", by key.
QMap<QString, QString> NoteOf(const QString& path) {
    QMap<QString, QString> keys;
    const QList<QByteArray> lines = Content(path).split('\n');
    if (lines.value(0) != "[Trash Info]") return keys;
    for (const QByteArray& line : lines.mid(1))
        if (const qsizetype eq = line.indexOf('='); eq > 0) keys.insert(QString::fromUtf8(line.left(eq)), QString::fromLatin1(line.mid(eq + 1)));
    return keys;
}

// A folder on a volume other than the home's that this user may write in (/dev/shm is one on most
// machines), so that a move there goes to that volume's own trash; empty when there is none.
QString OtherVolumeFolder() {
    const QString candidate = QStringLiteral("/dev/shm");
    const QStorageInfo there(candidate), home(TestSupport::TestRoot());
    if (!there.isValid() || !home.isValid() || there == home || there.isReadOnly()) return QString();
    QByteArray pattern = QFile::encodeName(candidate + QStringLiteral("/cvt-desktop-XXXXXX"));
    return ::mkdtemp(pattern.data()) ? QFile::decodeName(pattern) : QString();
}

}  // namespace

class TestDesktop : public QObject {
    Q_OBJECT

    QString mFolder;
    QString mFile;

private slots:
    void initTestCase() {
        Logging::Init();
        Desktop::SetServices(nullptr);
        // An opener that keeps running is taken as one that opened its target after this long.
        Desktop::SetOpenerSettleMs(300);
        mFolder = TestSupport::TestRoot() + QStringLiteral("/Release notes & \"drafts\" $HOME");
        mFile = mFolder + QStringLiteral("/Corvinet 3.1 update.dmg");
        QVERIFY(QDir().mkpath(mFolder));
        QFile file(mFile);
        QVERIFY(file.open(QIODevice::WriteOnly));
    }

    void openerDecides_data() {
        QTest::addColumn<QString>("how");
        QTest::addColumn<bool>("installed");
        QTest::addColumn<int>("status");
        QTest::addColumn<int>("pause");
        QTest::addColumn<QString>("failure");  // "" opened, else a part of the reason
        QTest::addColumn<QString>("target");   // what the opener is given; "" the file
        QTest::newRow("file, opened") << "file" << true << 0 << 0 << "" << "";
        QTest::newRow("file, no application for it") << "file" << true << 3 << 0 << "No application on this desktop opens it" << "";
        QTest::newRow("file, the application failed") << "file" << true << 4 << 0 << "status 4" << "";
        QTest::newRow("file, no opener installed") << "file" << false << 0 << 0 << "xdg-open was not found" << "";
        QTest::newRow("file, the opener waits for the application") << "file" << true << 3 << 5 << "" << "";
        QTest::newRow("address, opened") << "url" << true << 0 << 0 << "" << "https://developer.example.test/account/resources/profiles/review/4XK9";
        QTest::newRow("address, no browser") << "url" << true << 3 << 0 << "No application" << "https://developer.example.test/account/resources/profiles/review/4XK9";
        QTest::newRow("reveal, no file manager service: the folder") << "reveal" << true << 3 << 0 << "No application" << "folder";
    }
    void openerDecides() {
        QFETCH(QString, how);
        QFETCH(bool, installed);
        QFETCH(int, status);
        QFETCH(int, pause);
        QFETCH(QString, failure);
        QFETCH(QString, target);
        const TestSupport::FakeOpener opener(status, pause, installed);
        Outcome outcome;
        if (how == QLatin1String("file")) Desktop::Current().OpenFile(mFile, outcome.Handler());
        if (how == QLatin1String("url")) Desktop::Current().OpenUrl(QUrl(target), outcome.Handler());
        if (how == QLatin1String("reveal")) Desktop::Current().RevealFile(mFile, outcome.Handler());
        // Never inside the call: the loop goes on while the opener runs.
        QVERIFY(!outcome.ended);
        QTRY_VERIFY_WITH_TIMEOUT(outcome.ended, 20000);
        if (failure.isEmpty())
            QCOMPARE(outcome.failure, QString());
        else
            QVERIFY2(outcome.failure.contains(failure), qPrintable(outcome.failure));
        if (installed) {
            const QString expected = target.isEmpty() ? mFile : target == QLatin1String("folder") ? mFolder : target;
            QCOMPARE(opener.Targets(), QStringList{expected});
        }
    }

    void aFailureIsLoggedAndTold_data() {
        QTest::addColumn<QString>("failure");
        QTest::newRow("opened") << "";
        QTest::newRow("failed") << "No application on this desktop opens it (xdg-open ended with status 3).";
    }
    void aFailureIsLoggedAndTold() {
        QFETCH(QString, failure);
        QStringList told;
        const QString message = QStringLiteral("The Quick Start guide could not be opened.");
        const Desktop::Finished done = Desktop::TellFailure(message, mFile, [&](const QString& text, const QString& explanation) {
            told << text << explanation;
        });
        done(failure);
        if (failure.isEmpty()) {
            QCOMPARE(told, QStringList());
            QVERIFY(!LogText().contains(message));
            return;
        }
        QCOMPARE(told, (QStringList{message, mFile + QStringLiteral("\n\n") + failure}));
        QVERIFY(LogText().contains(message + QLatin1Char(' ') + mFile + QStringLiteral(": ") + failure));
    }

    // A move notes where the item was (percent-encoded) and when, under a name the trash does not
    // hold yet; an item of another volume goes to that volume's own trash with its path relative to
    // the volume. Put back, it is where it was with its bytes, and the trash holds nothing of it.
    void trashAndPutBack_data() {
        QTest::addColumn<QString>("where");    // "home" or "other volume"
        QTest::addColumn<QString>("item");     // below the test's folder; a trailing "/" makes a folder
        QTest::addColumn<QString>("trashed");  // its name in the trash
        QTest::addColumn<bool>("taken");       // the trash already holds an item of that name
        const QString longName = QString(250, QLatin1Char('x')) + QStringLiteral(".ipa");
        QTest::newRow("a file") << "home" << "Bob's App 100% ready.ipa" << "Bob's App 100% ready.ipa" << false;
        QTest::newRow("a folder") << "home" << "Bob's App.xcarchive/" << "Bob's App.xcarchive" << false;
        QTest::newRow("a name the trash holds") << "home" << "entitlements.plist" << "entitlements.plist-0001" << true;
        QTest::newRow("a name as long as names go") << "home" << longName << longName.left(245) << false;
        QTest::newRow("a file of another volume") << "other volume" << "Bob's App.ipa" << "Bob's App.ipa" << false;
    }
    void trashAndPutBack() {
        QFETCH(QString, where);
        QFETCH(QString, item);
        QFETCH(QString, trashed);
        QFETCH(bool, taken);
        QString folder = mFolder, trash = HomeTrash(), top;
        QDir(trash).removeRecursively();
        bool madeOtherTrash = false;
        if (where == QLatin1String("other volume")) {
            folder = OtherVolumeFolder();
            if (folder.isEmpty()) QSKIP("No volume other than the home's takes files here.");
            top = QStorageInfo(folder).rootPath();
            // An administrator's shared .Trash (a sticky folder) holds one trash per user.
            const QString shared = top + QStringLiteral("/.Trash");
            struct stat st {};
            const bool sharedTrash = ::lstat(QFile::encodeName(shared).constData(), &st) == 0 && S_ISDIR(st.st_mode) &&
                                     (st.st_mode & S_ISVTX);
            trash = sharedTrash ? shared + QLatin1Char('/') + QString::number(::geteuid())
                                : top + QStringLiteral("/.Trash-") + QString::number(::geteuid());
            madeOtherTrash = !QFileInfo::exists(trash);
        }
        const auto cleanUp = qScopeGuard([&] {
            if (where != QLatin1String("other volume")) return;
            QDir(folder).removeRecursively();
            if (madeOtherTrash)
                for (const QString& sub : {QStringLiteral("/files"), QStringLiteral("/info"), QString()})
                    QDir().rmdir(trash + sub);
        });
        const bool isFolder = item.endsWith(QLatin1Char('/'));
        const QString path = folder + QLatin1Char('/') + (isFolder ? item.chopped(1) : item);
        QVERIFY(Write(isFolder ? path + QStringLiteral("/Info.plist") : path, "the user's own"));
        if (taken) {
            QVERIFY(Write(trash + QStringLiteral("/files/") + item, "trashed long ago"));
            QVERIFY(Write(trash + QStringLiteral("/info/") + item + QStringLiteral(".trashinfo"),
                          "[Trash Info]\nPath=/somewhere/" + item.toUtf8() + "\nDeletionDate=2024-03-01T10:00:00\n"));
        }
        // The trash and its folders are made when missing; what they hold is what counts.
        const auto held = [&] { return Tree(trash + QStringLiteral("/files")) + Tree(trash + QStringLiteral("/info")); };
        const QStringList before = held();

        QString why, inTrash;
        bool can = false, moved = false;
        {
            const TestSupport::Watchdog watchdog("A move to the trash", 60s);
            can = Desktop::Current().CanTrash(path, &why);
            moved = can && Desktop::Current().MoveToTrash(path, &why, &inTrash);
        }
        QVERIFY2(can && moved, qPrintable(why));
        QCOMPARE(inTrash, trash + QStringLiteral("/files/") + trashed);
        QVERIFY(!QFileInfo::exists(path));
        QCOMPARE(Content(isFolder ? inTrash + QStringLiteral("/Info.plist") : inTrash), QByteArray("the user's own"));
        const QMap<QString, QString> note = NoteOf(trash + QStringLiteral("/info/") + trashed + QStringLiteral(".trashinfo"));
        QCOMPARE(note.keys(), (QStringList{"DeletionDate", "Path"}));
        static const QRegularExpression encoded(QStringLiteral("^[A-Za-z0-9._~/%-]+$"));
        QVERIFY2(encoded.match(note.value("Path")).hasMatch(), qPrintable(note.value("Path")));
        const QString noted = QFile::decodeName(QByteArray::fromPercentEncoding(note.value("Path").toLatin1()));
        QCOMPARE(noted, top.isEmpty() ? path : path.mid(top.size() + 1));
        const QDateTime when = QDateTime::fromString(note.value("DeletionDate"), QStringLiteral("yyyy-MM-ddThh:mm:ss"));
        QVERIFY2(when.isValid() && qAbs(when.secsTo(QDateTime::currentDateTime())) < 24 * 3600, qPrintable(note.value("DeletionDate")));

        QVERIFY2(Desktop::Current().PutBackFromTrash(inTrash, path, &why), qPrintable(why));
        QCOMPARE(Content(isFolder ? path + QStringLiteral("/Info.plist") : path), QByteArray("the user's own"));
        QCOMPARE(held(), before);
    }

    // A trash that cannot take an item answers at once, check and move alike, with the reason; the
    // item stays where it was and the trash as it was. The old move spun for ever on a note it could
    // not make.
    void trashThatCannotTakeIt_data() {
        QTest::addColumn<QString>("state");
        QTest::addColumn<QString>("reason");  // <trash> stands for the trash folder
        QTest::newRow("info is a plain file") << "info file" << "The Trash's info folder \u201c<trash>/info\u201d is not a folder";
        QTest::newRow("files is a plain file") << "files file" << "The Trash's files folder \u201c<trash>/files\u201d is not a folder";
        QTest::newRow("info is a link that leads nowhere")
            << "info dangling" << "The Trash's info folder \u201c<trash>/info\u201d is a link that leads nowhere";
        QTest::newRow("the Trash is a plain file") << "trash file" << "The Trash's folder \u201c<trash>\u201d is not a folder";
        // The move is a rename, which cannot take the item to the volume the files folder leads to.
        QTest::newRow("files a link to another volume")
            << "files elsewhere" << "It lies on another volume than the Trash \u201c<trash>\u201d";
        QTest::newRow("info read-only, as a sudo run leaves it to the user")
            << "info read-only" << "The Trash's info folder \u201c<trash>/info\u201d is not writable: Permission denied";
        QTest::newRow("info made immutable")
            << "info immutable" << "The Trash's info folder \u201c<trash>/info\u201d is not writable: Operation not permitted";
        // The move takes the item out of its folder, which must be writable.
        QTest::newRow("its own folder read-only")
            << "folder read-only" << "Its folder \u201c<folder>\u201d is not writable: Permission denied";
        QTest::newRow("its own folder made immutable")
            << "folder immutable" << "Its folder \u201c<folder>\u201d is not writable: Operation not permitted";
    }
    void trashThatCannotTakeIt() {
        QFETCH(QString, state);
        QFETCH(QString, reason);
        const QString trash = HomeTrash();
        QFile::remove(trash);
        QDir(trash).removeRecursively();
        QVERIFY(QDir().mkpath(trash + QStringLiteral("/files")));
        QVERIFY(QDir().mkpath(trash + QStringLiteral("/info")));
        bool immutable = false;
        const QString folder = mFolder + QStringLiteral("/held");
        QVERIFY(QDir().mkpath(folder));
        const QString lockedFolder = state.startsWith(QLatin1String("folder")) ? folder : trash + QStringLiteral("/info");
        const QString path = folder + QStringLiteral("/Bob's App.ipa");
        QVERIFY(Write(path, "the user's own"));
        QString elsewhere;
        const auto restore = qScopeGuard([&] {
            if (!elsewhere.isEmpty()) QDir(elsewhere).removeRecursively();
            if (immutable) TestSupport::SetImmutable(lockedFolder, false);
            QFile::setPermissions(lockedFolder, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
            QDir(folder).removeRecursively();
        });
        if (state == QLatin1String("info file")) {
            QVERIFY(QDir(trash).rmdir(QStringLiteral("info")));
            QVERIFY(Write(trash + QStringLiteral("/info"), "not a folder"));
        } else if (state == QLatin1String("files file")) {
            QVERIFY(QDir(trash).rmdir(QStringLiteral("files")));
            QVERIFY(Write(trash + QStringLiteral("/files"), "not a folder"));
        } else if (state == QLatin1String("info dangling")) {
            QVERIFY(QDir(trash).rmdir(QStringLiteral("info")));
            QVERIFY(QFile::link(trash + QStringLiteral("/gone/info"), trash + QStringLiteral("/info")));
        } else if (state == QLatin1String("files elsewhere")) {
            elsewhere = OtherVolumeFolder();
            if (elsewhere.isEmpty()) QSKIP("No volume other than the home's takes files here.");
            QVERIFY(QDir(trash).rmdir(QStringLiteral("files")));
            QVERIFY(QFile::link(elsewhere, trash + QStringLiteral("/files")));
        } else if (state == QLatin1String("trash file")) {
            QVERIFY(QDir(trash).removeRecursively());
            QVERIFY(Write(trash, "not a folder"));
        } else if (state.endsWith(QLatin1String("read-only"))) {
            if (::geteuid() == 0) QSKIP("File modes do not bind root; the immutable row stands for it.");
            QVERIFY(QFile::setPermissions(lockedFolder, QFileDevice::ReadOwner | QFileDevice::ExeOwner));
        } else if (state.endsWith(QLatin1String("immutable"))) {
            if (::geteuid() != 0) QSKIP("Only root can make a folder immutable; the read-only row stands for it.");
            immutable = TestSupport::SetImmutable(lockedFolder, true);
            if (!immutable) QSKIP("This file system cannot make a folder immutable.");
        }
        const QStringList before = Tree(trash);
        const QString expected =
            QString(reason).replace(QStringLiteral("<trash>"), trash).replace(QStringLiteral("<folder>"), folder);

        QString checked, refused, inTrash;
        bool can = true, moved = true;
        {
            const TestSupport::Watchdog watchdog("A move to a trash that cannot take the item", 60s);
            can = Desktop::Current().CanTrash(path, &checked);
            moved = Desktop::Current().MoveToTrash(path, &refused, &inTrash);
        }
        QVERIFY(!can);
        QVERIFY(!moved);
        QCOMPARE(checked, expected);
        QCOMPARE(refused, expected);
        QCOMPARE(Content(path), QByteArray("the user's own"));
        QCOMPARE(Tree(trash), before);
    }
};

CVT_TEST_MAIN(TestDesktop)
#include "tst_desktop.moc"
