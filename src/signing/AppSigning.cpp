#include "AppSigning.h"

#include "InfoValues.h"
#include "PostProcessor.h"
#include "core/Exceptions.h"
#include "core/FileInput.h"
#include "core/FileTree.h"
#include "core/Paths.h"
#include "shell/Helpers.h"
#include "core/PlistInput.h"
#include "core/ToolRunner.h"
#include "platform/Declares.h"
#include "platform/NSError.h"
#include "platform/NSURL.h"
#include "shell/Desktop.h"
#include "shell/Logging.h"
#include "shell/Strings.h"

#include <QCoreApplication>
#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QMessageBox>
#include <QRegularExpression>
#include <QScopeGuard>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <atomic>
#include <exception>
#include <map>
#include <memory>
#include <optional>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace AppSigning {

namespace {

MessageHandler& Handler() {
    static MessageHandler handler;
    return handler;
}

std::function<void(const QString&)>& PlacementObserver() {
    static std::function<void(const QString&)> observer;
    return observer;
}

void Observe(const char* step) {
    if (PlacementObserver()) PlacementObserver()(QString::fromLatin1(step));
}

// The run under way, if any: the tool it waits for and whether it was asked to stop. Its folders
// are not kept here; they pass down as values.
struct ActiveRun {
    Core::ToolJob* tool = nullptr;
    // Read by the run's copies and walks on their own thread.
    std::atomic_bool stopped{false};
    int folderLock = -1;  // the run folder's lock, which every tool holds too
    QString keychainFailure;  // why the last keychain read failed; empty when it did not
};
ActiveRun* gRun = nullptr;
bool gFailureLeftChanges = false;

class RunScope {
public:
    RunScope() { gRun = &mRun; }
    ~RunScope() { gRun = nullptr; }
    RunScope(const RunScope&) = delete;
    RunScope& operator=(const RunScope&) = delete;
    bool Stopped() const { return mRun.stopped; }
    void ShareFolderLock(int lock) { mRun.folderLock = lock; }

private:
    ActiveRun mRun;
};

const QString kRunFolderPrefix = QStringLiteral("signing-");
const QString kStagingPrefix = QStringLiteral(".corvinet-copy-");
// The run folder's record of the staging folders its copy-back made in the user's folder, which
// hold the run's own items only.
const QString kJournalName = QStringLiteral("staging");
// Beside it, the record of the hidden folders that the swap of the chosen bundle uses: one of them
// may hold the user's original app, so a clean-up never removes them.
QString SlotsJournal(const QString& journal) {
    return journal.isEmpty() ? QString() : journal + QStringLiteral("-slots");
}

// The run's own folder: made fresh and private for each run, removed however the run ends, so
// nothing of one run (an unsigned copy, the export options) outlives it or meets another. It is
// locked while the run lasts, so that the clean-up of another process leaves it alone; the tools
// inherit the lock, so it lasts as long as anything they started works in the folder, even when
// the application was killed.
class RunFolder {
public:
    RunFolder() {
        QString base;
        try {
            base = Core::PrivateTempDir();
        } catch (const IOException& e) {
            // The run then reports that it could not make its folder.
            Logging::WriteLine(e.Message());
            return;
        }
        QByteArray pattern = QFile::encodeName(base + QLatin1Char('/') + kRunFolderPrefix + QStringLiteral("XXXXXX"));
        const char* made = ::mkdtemp(pattern.data());
        if (!made) return;
        mPath = QFile::decodeName(made);
        mLock = ::open(made, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (mLock >= 0) ::flock(mLock, LOCK_EX | LOCK_NB);
    }
    ~RunFolder() {
        try {
            // While an exception passes, the folder goes at once; else beside the event loop.
            const bool unwinding = std::uncaught_exceptions() > mExceptions;
            const QString failure = mPath.isEmpty() ? QString()
                                    : unwinding     ? (DeleteTempFolder(QFileInfo(mPath)) ? QString() : mPath)
                                                    : RemoveWaiting(mPath);
            if (!failure.isEmpty()) Logging::WriteLine(QStringLiteral("The run's folder stays: ") + failure);
        } catch (...) {
            // A destructor must not raise; the folder is private to this user either way.
        }
        if (mLock >= 0) ::close(mLock);
    }
    RunFolder(const RunFolder&) = delete;
    RunFolder& operator=(const RunFolder&) = delete;

    // Empty when no folder could be made.
    const QString& Path() const { return mPath; }
    int Lock() const { return mLock; }
    QString Journal() const { return mPath + QLatin1Char('/') + kJournalName; }

private:
    QString mPath;
    int mLock = -1;
    int mExceptions = std::uncaught_exceptions();
};

QString ErrnoText(int number) {
    return QString::fromLocal8Bit(std::strerror(number));
}

QString Quoted(const QString& name) {
    return QStringLiteral("\u201c%1\u201d").arg(name);
}

QByteArray Native(const QString& path) {
    return QFile::encodeName(path);
}

bool Exists(const QString& path) {
    struct stat st {};
    return ::lstat(Native(path).constData(), &st) == 0;
}

// Moves the item at from to to, which must not exist. Answers 0 or the errno of the failure.
int MoveNoReplace(const QString& from, const QString& to) {
    const QByteArray source = Native(from), target = Native(to);
    if (::renameat2(AT_FDCWD, source.constData(), AT_FDCWD, target.constData(), RENAME_NOREPLACE) == 0) return 0;
    if (errno != EINVAL && errno != ENOSYS) return errno;
    // A file system without that rename.
    if (Exists(to)) return EEXIST;
    return ::rename(source.constData(), target.constData()) == 0 ? 0 : errno;
}

// The name the exchange of a and b sets b's item aside under, on a file system without the exchange.
QString AsideOf(const QString& a) {
    return a + QStringLiteral(".previous");
}

// Exchanges the items at a and b, which lie in one folder. Answers 0 or the errno of the failure;
// a failure is undone, and when even that fails, stranded (when given) gets where b's item lies.
int Swap(const QString& a, const QString& b, QString* stranded = nullptr) {
    const QByteArray x = Native(a), y = Native(b);
    if (::renameat2(AT_FDCWD, x.constData(), AT_FDCWD, y.constData(), RENAME_EXCHANGE) == 0) return 0;
    if (errno != EINVAL && errno != ENOSYS) return errno;
    // A file system without the exchange: three renames, undone as far as they went.
    const QByteArray aside = Native(AsideOf(a));
    if (::rename(y.constData(), aside.constData()) != 0) return errno;
    if (::rename(x.constData(), y.constData()) != 0) {
        const int failure = errno;
        if (::rename(aside.constData(), y.constData()) != 0 && stranded) *stranded = QFile::decodeName(aside);
        return failure;
    }
    if (::rename(aside.constData(), x.constData()) == 0) return 0;
    const int failure = errno;
    if ((::rename(y.constData(), x.constData()) != 0 || ::rename(aside.constData(), y.constData()) != 0) && stranded)
        *stranded = QFile::decodeName(aside);
    return failure;
}

// Which item a path names, so that an item the run put somewhere can be told from one that another
// process put there since.
struct Identity {
    dev_t dev = 0;
    ino_t ino = 0;
};

Identity IdentityOf(const QString& path) {
    struct stat st {};
    if (::lstat(Native(path).constData(), &st) != 0) return {};
    return {st.st_dev, st.st_ino};
}

enum class Occupant { None, Ours, Other };

// What stands at path: nothing, the item of that identity, or another one.
Occupant WhatIsAt(const QString& path, const Identity& ours) {
    struct stat st {};
    if (::lstat(Native(path).constData(), &st) != 0) return errno == ENOENT ? Occupant::None : Occupant::Other;
    return st.st_dev == ours.dev && st.st_ino == ours.ino && ours.ino != 0 ? Occupant::Ours : Occupant::Other;
}

// What changes in an item when it is written, replaced or made again: lstat's ctime moves with
// every change of a file and only the system sets it. A folder is judged by its identity and mode
// alone: what changes in it shows in its items.
struct Stamp {
    mode_t mode = 0;
    dev_t dev = 0;
    ino_t ino = 0;
    off_t size = 0;
    struct timespec mtime {};
    struct timespec ctime {};
};

bool operator==(const struct timespec& a, const struct timespec& b) {
    return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec;
}

bool SameStamp(const Stamp& a, const Stamp& b) {
    if (a.mode != b.mode || a.dev != b.dev || a.ino != b.ino) return false;
    return S_ISDIR(a.mode) || (a.size == b.size && a.mtime == b.mtime && a.ctime == b.ctime);
}

// Every item of a tree by its path in it; the top by the empty path.
using TreeStamps = std::map<QByteArray, Stamp>;

Core::FileTree::Failure TakeStamps(const QString& root, TreeStamps& stamps, const std::atomic_bool* stop) {
    const auto stamp = [](const struct stat& st) { return Stamp{st.st_mode, st.st_dev, st.st_ino, st.st_size, st.st_mtim, st.st_ctim}; };
    const QByteArray top = Native(root);
    struct stat st {};
    if (::lstat(top.constData(), &st) != 0) return {errno, top};
    // The top's own entry changes when it is renamed, which the run does: its identity is what counts.
    Stamp own = stamp(st);
    own.ctime = {};
    stamps[QByteArray()] = own;
    if (!S_ISDIR(st.st_mode)) return {};
    return Core::FileTree::Walk(
        top,
        [&](const QByteArray&, const QByteArray& relative, const struct stat& info) {
            stamps[relative] = stamp(info);
            return true;
        },
        stop);
}

// The paths (shown as text) of what was added, went or changed between two looks at one tree.
QStringList Differences(const TreeStamps& before, const TreeStamps& now) {
    QStringList changed;
    for (const auto& [path, stamp] : now) {
        const auto was = before.find(path);
        if (was == before.end() || !SameStamp(was->second, stamp)) changed << (path.isEmpty() ? QStringLiteral(".") : Core::FileTree::Shown(path));
    }
    for (const auto& [path, stamp] : before)
        if (!now.count(path)) changed << (path.isEmpty() ? QStringLiteral(".") : Core::FileTree::Shown(path));
    changed.sort();
    return changed;
}

// Whether the item at path is one of the kept paths or holds one.
bool IsKept(const QString& path, const QStringList& kept) {
    const auto within = [](const QString& item, const QString& folder) {
        return !item.isEmpty() && !folder.isEmpty() && (item == folder || item.startsWith(folder + QLatin1Char('/')));
    };
    const QString clean = QDir::cleanPath(path);
    const QString real = QFileInfo(path).canonicalFilePath();
    for (const QString& k : kept)
        if (within(QDir::cleanPath(k), clean) || within(QFileInfo(k).canonicalFilePath(), real)) return true;
    return false;
}

void Record(const QString& journal, const QString& stagingFolder) {
    if (journal.isEmpty()) return;
    const int fd = ::open(Native(journal).constData(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
    if (fd < 0) return;
    // A name may hold a line break: each entry ends with a zero byte.
    Core::WriteAll(fd, Native(stagingFolder) + '\0');
    ::close(fd);
}

// Takes a folder out of the journal: one that holds an item of the user's now.
void Unrecord(const QString& journal, const QString& stagingFolder) {
    if (journal.isEmpty()) return;
    QFile file(journal);
    if (!file.open(QIODevice::ReadOnly)) return;
    QByteArray kept;
    for (const QByteArray& entry : file.readAll().split('\0'))
        if (!entry.isEmpty() && entry != Native(stagingFolder)) kept += entry + '\0';
    file.close();
    const int fd = ::open(Native(journal).constData(), O_WRONLY | O_TRUNC | O_CLOEXEC);
    if (fd < 0) return;
    Core::WriteAll(fd, kept);
    ::close(fd);
}

// A new hidden folder of ours in folder, named as the start-up sweep knows them and recorded in the
// journal so a killed run's one is removed later. Empty, with the errno in error, when none is made.
QString MakeStagingFolder(const QString& folder, const QString& journal, int* error) {
    QByteArray pattern = Native(folder + QLatin1Char('/') + kStagingPrefix + QStringLiteral("XXXXXX"));
    if (!::mkdtemp(pattern.data())) {
        *error = errno;
        return QString();
    }
    const QString made = QFile::decodeName(pattern);
    Record(journal, made);
    return made;
}

// A staging folder of ours, named as CopyItemsBack names them (aside: as the exchange sets an item
// aside beside one), owned by this user and no link.
bool IsStagingFolder(const QString& path, bool aside = false) {
    static const QRegularExpression name(QStringLiteral("^\\.corvinet-copy-[A-Za-z0-9]{6}$"));
    static const QRegularExpression asideName(QStringLiteral("^\\.corvinet-copy-[A-Za-z0-9]{6}\\.previous$"));
    if (!QDir::isAbsolutePath(path) || !(aside ? asideName : name).match(QFileInfo(path).fileName()).hasMatch()) return false;
    struct stat st {};
    return ::lstat(Native(path).constData(), &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == ::getuid();
}

QList<QByteArray> JournalEntries(const QString& journal) {
    QFile file(journal);
    if (!file.open(QIODevice::ReadOnly)) return {};
    return file.readAll().split('\0');
}

// Removes the folder of a run that no process works in any longer, with the staging folders that
// its journal names. A folder of the swap may hold the user's original app (the process died
// between the swap and its end): it goes to the trash, or stays where it is, and the log says where.
void RemoveRunFolder(const QString& folder) {
    const QString journal = folder + QLatin1Char('/') + kJournalName;
    for (const QByteArray& entry : JournalEntries(journal)) {
        const QString staging = QFile::decodeName(entry);
        if (IsStagingFolder(staging)) DeleteTempFolder(QFileInfo(staging));
    }
    for (const QByteArray& entry : JournalEntries(SlotsJournal(journal))) {
        const QString slot = QFile::decodeName(entry);
        for (const QString& held : {slot, AsideOf(slot)}) {
            if (!IsStagingFolder(held, held != slot)) continue;
            QString why, inTrash;
            if (Desktop::Current().MoveToTrash(held, &why, &inTrash))
                Logging::WriteLine(QStringLiteral("A signing run that was cut short left an app beside the one it signed; it is in the trash: ") + inTrash);
            else
                Logging::WriteLine(Strings::Param(QStringLiteral("A signing run that was cut short left an app beside the one it signed, "
                                                                 "and the trash refused it (%1); it stays at %2"),
                                                  {why, held}));
        }
    }
    DeleteTempFolder(QFileInfo(folder));
}

// The app work folder is named like the folder that holds the bundle; a bundle at the top of the
// file system has no such name.
QString WorkFolderName(const QString& chosenFolder) {
    const QString name = QFileInfo(chosenFolder).fileName();
    return name.isEmpty() ? QStringLiteral("App") : name;
}

struct Refusal {
    QString message;
    QString explanation;
};

// Where an app keeps nested code, and which of it the run signs: only the frameworks in Frameworks
// and the app itself.
struct NestedCode {
    const char* folder;
    const char* suffix;
};
constexpr NestedCode kUnsignedNestedCode[] = {
    {"Frameworks", ".dylib"}, {"PlugIns", ".appex"}, {"Extensions", ".appex"}, {"Watch", ".app"}, {"AppClips", ".app"},
};

bool EndsWithNoCase(const QByteArray& name, const char* suffix) {
    const qsizetype length = qsizetype(std::strlen(suffix));
    return name.size() >= length && name.right(length).toLower() == suffix;
}

QStringList UnsignedNestedCode(const QString& bundle) {
    QStringList found;
    const auto listed = [&bundle](const char* folder) {
        QList<QByteArray> names;
        Core::FileTree::Names(Native(bundle) + '/' + folder, names);
        return names;
    };
    for (const NestedCode& place : kUnsignedNestedCode)
        for (const QByteArray& name : listed(place.folder))
            if (EndsWithNoCase(name, place.suffix))
                found << QString::fromLatin1(place.folder) + QLatin1Char('/') + Core::FileTree::Shown(name);
    // A framework whose path codesign cannot be given is one the run cannot sign.
    for (const QByteArray& name : listed("Frameworks"))
        if (IsSignedFramework(name) && !Core::FileTree::IsText(name))
            found << QStringLiteral("Frameworks/") + Core::FileTree::Shown(name);
    return found;
}

// A property list the run reads from a file (the app's Info.plist, the chosen entitlements): only a
// regular file no larger than any property list is read. Any thread.
struct ReadPlist {
    Core::PlistTree tree;  // empty when the file or its content could not be read
    QString unreadable;    // why the file could not be read
    Core::PlistReadError error = Core::PlistReadError::None;  // why what was read is no property list

    QString Why() const { return unreadable.isEmpty() ? Core::PlistReadErrorText(error) : unreadable; }
};
ReadPlist ReadPropertyListFile(const QString& path) {
    ReadPlist read;
    QByteArray bytes;
    if (!Core::ReadRegularFile(path, Core::kPropertyListFileCap, bytes, &read.unreadable)) return read;
    read.tree = Core::ParsePlist(bytes, &read.error);
    return read;
}

// The app's Info.plist as the run reads it, once: its values, or why there are none. Any thread.
struct InfoRead {
    std::optional<InfoValues> values;
    QString why;
};
InfoRead ReadInfo(const QString& bundle) {
    const ReadPlist read = ReadPropertyListFile(bundle + QStringLiteral("/Info.plist"));
    if (!read.tree) return {std::nullopt, read.Why()};
    if (!read.tree.IsDictionary()) return {std::nullopt, QStringLiteral("It holds no dictionary.")};
    return {InfoValues::From(read.tree), QString()};
}

// The chosen entitlements as the run reads them, once: the dictionary, or what to tell. Any thread.
struct EntitlementsRead {
    SharedPlist dictionary;
    QString message, explanation;
};
EntitlementsRead ReadEntitlements(const QString& path) {
    ReadPlist read = ReadPropertyListFile(path);
    const QString name = QFileInfo(path).fileName();
    if (read.tree && read.tree.IsDictionary()) return {std::make_shared<const Core::PlistTree>(std::move(read.tree)), {}, {}};
    if (read.tree)
        return {nullptr, Strings::Param(QStringLiteral("The entitlements file \"%1\" does not hold a dictionary of entitlements."), {name}), {}};
    // Content that is no property list is told in the platform's words alone.
    if (read.unreadable.isEmpty()) return {nullptr, read.Why(), {}};
    return {nullptr, Strings::Param(QStringLiteral("The entitlements file \"%1\" cannot be read."), {name}), read.unreadable};
}

// When path names nothing because one of its names is not UTF-8 text (which a path given as text
// cannot carry: its bytes were replaced), that name as the file system holds it, shown; else nothing.
std::optional<QString> NameNotText(const QString& path) {
    if (!path.contains(QChar::ReplacementCharacter)) return std::nullopt;
    QString reached;
    for (const QString& name : QDir::cleanPath(QDir::current().absoluteFilePath(path)).split(QLatin1Char('/'), Qt::SkipEmptyParts)) {
        const QString next = reached + QLatin1Char('/') + name;
        if (Exists(next)) {
            reached = next;
            continue;
        }
        if (!name.contains(QChar::ReplacementCharacter)) return std::nullopt;
        QList<QByteArray> names;
        Core::FileTree::Names(reached.isEmpty() ? QByteArray("/") : Native(reached), names);
        for (const QByteArray& held : names)
            if (!Core::FileTree::IsText(held) && QFile::decodeName(held) == name) return Core::FileTree::Shown(held);
        return name;
    }
    return std::nullopt;
}

QString NameNotTextExplanation(const QString& name) {
    return Strings::Param(QStringLiteral("The name %1 on its path is not UTF-8 text, and Corvinet works only with names that are. "
                                         "Rename it, or move the file, and sign again."),
                          {Quoted(name)});
}

// Why the bundle cannot be signed here, found before anything is copied or any tool runs: no
// readable Info.plist, an executable that is no file at the top of the bundle, or nested code that
// the run does not sign (codesign refuses to seal an app whose nested code is unsigned).
std::optional<Refusal> CheckBundle(const QString& bundle, const QString& shownName, const InfoRead& info) {
    if (!QFileInfo(bundle).isDir())
        return Refusal{Strings::Param(QStringLiteral("%1 is not an app bundle."), {Quoted(shownName)}),
                       QStringLiteral("An iOS app is a folder whose name ends in .app.")};
    if (!QFileInfo(bundle + QStringLiteral("/Info.plist")).isFile())
        return Refusal{Strings::Param(QStringLiteral("%1 has no Info.plist."), {Quoted(shownName)}),
                       QStringLiteral("An iOS app keeps its Info.plist at the top of its folder.")};
    if (!info.values)
        return Refusal{Strings::Param(QStringLiteral("The Info.plist of %1 cannot be read."), {Quoted(shownName)}), info.why};

    const std::optional<QString>& executable = info.values->executable;
    QString why;
    if (!executable) why = QStringLiteral("Its CFBundleExecutable is missing or not text.");
    else if (executable->isEmpty()) why = QStringLiteral("Its CFBundleExecutable is empty.");
    else if (executable->contains(QLatin1Char('/')) || executable->contains(QLatin1String("..")))
        why = Strings::Param(QStringLiteral("Its CFBundleExecutable %1 is not the name of a file in the app's folder."),
                             {Quoted(*executable)});
    if (!why.isEmpty())
        return Refusal{Strings::Param(QStringLiteral("The Info.plist of %1 does not name the app's executable."), {Quoted(shownName)}),
                       why};

    const QStringList nested = UnsignedNestedCode(bundle);
    if (!nested.isEmpty())
        return Refusal{Strings::Param(QStringLiteral("%1 holds code that Corvinet does not sign."), {Quoted(shownName)}),
                       Strings::Param(QStringLiteral("Corvinet signs the frameworks in Frameworks and the app itself, but "
                                                     "not: %1. Sign and export this app with Xcode."),
                                      {nested.join(QStringLiteral(", "))})};
    return std::nullopt;
}

// What a walk over the chosen bundle finds before anything is copied.
struct BundleFindings {
    QStringList special;  // FIFOs, devices and sockets, by their paths in the bundle
    QString unremovable;  // the first folder the run could not empty, as a failure text
    QString unreadable;   // why the walk could not go through the bundle
};

// 0 when this process may empty the folder: it may change it, or it owns it and can make it so.
int CannotEmpty(const QByteArray& folder, const struct stat& info) {
    if (::access(folder.constData(), W_OK | X_OK) == 0) return 0;
    const int failure = errno;
    return failure == EACCES && info.st_uid == ::geteuid() ? 0 : failure;
}

// replaced: the signed copy is to take the bundle's place, and the old bundle is then removed, so
// every folder in it must be one the run can empty (not one another user owns, as after a build
// with sudo, nor one made immutable).
BundleFindings Inspect(const QString& bundle, bool replaced, const std::atomic_bool* stop) {
    BundleFindings findings;
    const QByteArray top = Native(bundle);
    const auto unremovable = [&](const QByteArray& folder, const struct stat& info) {
        if (!replaced || !findings.unremovable.isEmpty()) return;
        if (const int failure = CannotEmpty(folder, info)) findings.unremovable = Core::FileTree::FailureText({failure, folder}, {top});
    };
    struct stat info {};
    if (::lstat(top.constData(), &info) == 0) unremovable(top, info);
    const Core::FileTree::Failure failure = Core::FileTree::Walk(
        top,
        [&](const QByteArray& path, const QByteArray& relative, const struct stat& st) {
            if (Core::FileTree::IsSpecial(st.st_mode)) findings.special << Core::FileTree::Shown(relative);
            else if (S_ISDIR(st.st_mode)) unremovable(path, st);
            return true;
        },
        stop);
    if (failure) findings.unreadable = Core::FileTree::FailureText(failure, {top});
    return findings;
}

// The names that a run puts next to the chosen bundle besides the bundle itself: what the pipeline
// makes and what an App Store export writes.
QStringList OutputNames(const QString& bundleName) {
    const QString stem = WithoutExtension(bundleName);
    return {bundleName + QStringLiteral(".dSYM"), stem + QStringLiteral(".xcarchive"), QStringLiteral("entitlements.plist"),
            stem + QStringLiteral(".ipa"), QStringLiteral("ExportOptions.plist"), QStringLiteral("DistributionSummary.plist"),
            QStringLiteral("Packaging.log")};
}

// Why the results could not be placed next to the chosen bundle, found before any tool runs, so that
// no finished work is thrown away: the folder must take new items, and what stands in their way must
// be something the trash takes, into a trash that can take it.
// names: those of the results other than the bundle, as the run expects them before its tools run,
// or as they are once the tools made them (an export names its package as it likes).
std::optional<Refusal> CheckPlaces(const QString& folder, const QString& bundleName, const QStringList& names,
                                   const QStringList& kept) {
    const QString message = Strings::Param(QStringLiteral("The results cannot be placed next to %1."), {Quoted(bundleName)});
    if (::access(Native(folder).constData(), W_OK | X_OK) != 0)
        return Refusal{message, QStringLiteral("%1: %2").arg(Quoted(QDir::toNativeSeparators(folder)), ErrnoText(errno))};
    QStringList refused;
    for (const QString& name : names) {
        const QString path = folder + QLatin1Char('/') + name;
        const QByteArray native = Native(path);
        struct stat st {};
        if (IsKept(path, kept) || ::lstat(native.constData(), &st) != 0) continue;
        const bool link = S_ISLNK(st.st_mode);
        if (link && ::stat(native.constData(), &st) != 0) {
            refused << Strings::Param(QStringLiteral("%1 (a link that leads nowhere)"), {Quoted(name)});
            continue;
        }
        // A folder that moves to another folder changes its own entry for its parent; an immutable
        // item does not move at all.
        if (!link && ::access(native.constData(), W_OK) != 0 && (S_ISDIR(st.st_mode) || errno == EPERM))
            refused << QStringLiteral("%1 (%2)").arg(Quoted(name), ErrnoText(errno));
        else if (QString why; !Desktop::Current().CanTrash(path, &why))
            refused << QStringLiteral("%1 (%2)").arg(Quoted(name), why);
    }
    if (refused.isEmpty()) return std::nullopt;
    return Refusal{message, Strings::Param(QStringLiteral("The trash would not take what stands in their way: %1."),
                                           {refused.join(QStringLiteral(", "))})};
}

QByteArray RealPath(const QByteArray& path) {
    std::unique_ptr<char, decltype(&std::free)> real(::realpath(path.constData(), nullptr), &std::free);
    return real ? QByteArray(real.get()) : QByteArray();
}

// The items below root (their paths in it) that are links leading outside it: the tools would act
// on what they lead to.
QStringList LinksLeadingOutside(const QString& root, const std::atomic_bool* stop) {
    const QByteArray top = RealPath(Native(root));
    QStringList outside;
    Core::FileTree::Walk(
        Native(root),
        [&](const QByteArray& path, const QByteArray& relative, const struct stat& st) {
            if (!S_ISLNK(st.st_mode)) return true;
            QByteArray target = RealPath(path);
            if (target.isEmpty()) {
                // A link that leads nowhere is judged by where it would lead.
                QByteArray written;
                Core::FileTree::LinkTarget(path, written);
                const QByteArray from = RealPath(path.left(path.lastIndexOf('/')));
                target = Core::CleanNativePath(written.startsWith('/') ? written : from + '/' + written);
            }
            if (top.isEmpty() || (target != top && !target.startsWith(top + '/'))) outside << Core::FileTree::Shown(relative);
            return true;
        },
        stop);
    outside.sort();
    return outside;
}

Core::ToolResult StoppedResult() {
    Core::ToolResult result;
    result.started = true;
    result.stopped = true;
    result.exitStatus = -1;
    return result;
}

// Runs the loop until it is quit, with the application's events going on meanwhile.
void ExecNested(QEventLoop& loop) {
    // The run's borrowed objects wait in the event pool, which must not drain under it when the
    // run was started outside any event; what the events in between borrow goes with this pool.
    const objc::AutoreleasePool pool;
    // Started from a posted event, the loop would leave what was posted before it (a repaint,
    // the start of the progress bar's animation) until something new is posted: this is new.
    QMetaObject::invokeMethod(&loop, [] {}, Qt::QueuedConnection);
    loop.exec();
}

// Runs work on a thread of its own and waits for it while the application's events go on. work
// touches no object of the runtime and no widget. stoppable: work gets the run's stop flag.
void WorkWaiting(const std::function<void(const std::atomic_bool* stop)>& work, bool stoppable) {
    ActiveRun* const run = gRun;
    const std::atomic_bool* stop = stoppable && run ? &run->stopped : nullptr;
    if (!QCoreApplication::instance()) {
        work(stop);
        return;
    }
    QEventLoop loop;
    std::atomic_bool done{false};
    std::exception_ptr raised;
    std::thread worker([&] {
        try {
            work(stop);
        } catch (...) {
            raised = std::current_exception();
        }
        done = true;
        QMetaObject::invokeMethod(&loop, &QEventLoop::quit, Qt::QueuedConnection);
    });
    ExecNested(loop);
    // Left before the work ended only when the application is ending: the run stops, and the work
    // ends before its data goes.
    if (!done && run) run->stopped = true;
    worker.join();
    if (raised) std::rethrow_exception(raised);
}

// keptTail: how much of each stream is kept (Core::ToolOptions::keptTailBytes).
Core::ToolResult Waiting(const QString& tool, const QStringList& arguments, qsizetype keptTail) {
    if (gRun && gRun->stopped) return StoppedResult();
    Core::ToolOptions options;
    options.keptTailBytes = keptTail;
    if (gRun) options.inheritedFd = gRun->folderLock;
    if (!QCoreApplication::instance()) return Core::RunTool(tool, arguments, options);

    // A loop of its own, so the run keeps its order while the application's events go on; what
    // may start another run meanwhile is refused by Sign and by the Sign command.
    QEventLoop loop;
    std::optional<Core::ToolResult> finished;
    std::unique_ptr<Core::ToolJob> job(Core::StartTool(tool, arguments, options, [&](const Core::ToolResult& result) {
        finished = result;
        loop.quit();
    }));
    ActiveRun* const run = gRun;
    if (run) run->tool = job.get();
    ExecNested(loop);
    if (run) run->tool = nullptr;
    if (!finished) {
        // Every event loop was told to leave: the application is ending. Deleting the job kills the tool.
        job.reset();
        if (run) run->stopped = true;
        return StoppedResult();
    }
    if (finished->stopped && run) run->stopped = true;
    return *finished;
}

// Why the tree at root is no longer as taken says (shownName: how the message names it), or
// empty when it is as it was. It is read beside the event loop.
QString ChangesSince(const TreeStamps& taken, const QString& root, const QString& shownName) {
    TreeStamps now;
    Core::FileTree::Failure failure;
    WorkWaiting([&](const std::atomic_bool*) { failure = TakeStamps(root, now, nullptr); }, false);
    if (failure)
        return Strings::Param(QStringLiteral("%1 could not be compared with the copy that was signed: %2"),
                              {Quoted(shownName), Core::FileTree::FailureText(failure, {Native(root)})});
    QStringList changed = Differences(taken, now);
    if (changed.isEmpty()) return QString();
    // A build that rewrites much would make a list nobody reads.
    constexpr qsizetype kShown = 10;
    if (changed.size() > kShown) {
        const qsizetype more = changed.size() - kShown;
        changed.resize(kShown);
        changed << QStringLiteral("and %1 more").arg(more);
    }
    return Strings::Param(QStringLiteral("%1 changed after it was copied for signing: %2. Sign it again once nothing writes into it."),
                          {Quoted(shownName), changed.join(QStringLiteral(", "))});
}

}  // namespace

void SetPlacementObserver(std::function<void(const QString& step)> observer) {
    PlacementObserver() = std::move(observer);
}

MessageHandler SetMessageHandler(MessageHandler handler) {
    MessageHandler previous = std::move(Handler());
    Handler() = std::move(handler);
    return previous;
}

QString ToolFailureText(const QString& tool, const Core::ToolResult& result) {
    if (result.stopped) return QStringLiteral("%1 was stopped before it ended.").arg(tool);
    const QString said = result.output.trimmed();
    if (!said.isEmpty()) return said;
    if (!result.started) return QStringLiteral("%1 could not be started.").arg(tool);
    if (result.exitStatus < 0) return QStringLiteral("%1 ended abnormally, without a message.").arg(tool);
    return QStringLiteral("%1 failed with exit status %2 without a message.").arg(tool).arg(result.exitStatus);
}

void ShowMessage(const QString& message, const QString& explanation) {
    if (Handler()) {
        Handler()(message, explanation);
        return;
    }
    QMessageBox box;
    // Tool output and file names are shown as they are.
    Helpers::SetPlainTexts(box, message, explanation);
    box.exec();
}

bool RunUnderWay() {
    return gRun != nullptr;
}

bool LastFailureLeftChanges() {
    return gFailureLeftChanges;
}

void StopRun() {
    if (!gRun) return;
    gRun->stopped = true;
    if (gRun->tool) gRun->tool->Stop();
}

Core::ToolResult RunToolWaiting(const QString& tool, const QStringList& arguments) {
    // A tool's words are shown when it fails, and its reason comes last: of a flood, the end is kept.
    return Waiting(tool, arguments, Core::kToolOutputTail);
}

Core::ToolResult SecurityWaiting(const QStringList& arguments) {
    // The keychain's listing is data: a cut one would lose identities.
    const QString tool = QStringLiteral("security");
    const Core::ToolResult result = Waiting(tool, arguments, 0);
    if (gRun) gRun->keychainFailure = result.exitStatus == 0 ? QString() : ToolFailureText(tool, result);
    return result;
}

bool ShowKeychainFailure() {
    if (!gRun || gRun->keychainFailure.isEmpty()) return false;
    ShowMessage(gRun->keychainFailure);
    return true;
}

void WaitForWork(const std::function<void()>& work) {
    WorkWaiting([&work](const std::atomic_bool*) { work(); }, false);
}

QString CopyWaiting(const QString& from, const QString& to) {
    const QByteArray source = Native(from), target = Native(to);
    Core::FileTree::Failure failure;
    WorkWaiting([&](const std::atomic_bool* stop) { failure = Core::FileTree::Copy(source, target, true, stop); }, true);
    if (!failure) return QString();
    if (failure.error == ECANCELED)
        return Strings::Param(QStringLiteral("The copy of %1 was stopped."), {Quoted(QFileInfo(from).fileName())});
    return Core::FileTree::FailureText(failure, {source, target});
}

QString RemoveWaiting(const QString& path) {
    const QByteArray native = Native(path);
    Core::FileTree::Failure failure;
    WorkWaiting([&](const std::atomic_bool*) { failure = Core::FileTree::Remove(native, true); }, false);
    // What is not there is gone.
    if (!failure || (failure.error == ENOENT && failure.item == native)) return QString();
    return Core::FileTree::FailureText(failure, {native});
}

QString WithoutExtension(const QString& name) {
    const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
    return dot > 0 ? name.left(dot) : name;
}

bool IsSignedFramework(const QByteArray& name) {
    return !name.startsWith('.') && EndsWithNoCase(name, ".framework");
}

void RemoveLeftovers() {
    if (gRun) return;
    static const QRegularExpression runName(QStringLiteral("^signing-[A-Za-z0-9]{6}$"));
    // Every folder this user's processes may have used: one whose usual name was taken made another.
    for (const QString& base : Core::PrivateTempDirs()) {
        const QStringList names = QDir(base).entryList({kRunFolderPrefix + QLatin1Char('*')}, QDir::Dirs | QDir::Hidden | QDir::NoSymLinks);
        for (const QString& name : names) {
            if (!runName.match(name).hasMatch()) continue;
            const QString folder = base + QLatin1Char('/') + name;
            const int lock = ::open(Native(folder).constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
            if (lock < 0) continue;
            // A run of another process holds its folder's lock for as long as it works.
            if (::flock(lock, LOCK_EX | LOCK_NB) == 0) RemoveRunFolder(folder);
            ::close(lock);
        }
    }
}

QStringList MissingTools() {
    QStringList missing;
    for (const QString& name : {QStringLiteral("codesign"), QStringLiteral("xcodebuild"), QStringLiteral("dsymutil"),
                                QStringLiteral("xattr")}) {
        const QString path = Core::ToolPath(name);
        const QFileInfo tool(path);
        if (!tool.isFile() || !tool.isExecutable()) missing << QStringLiteral("%1 (%2)").arg(name, path);
    }
    return missing;
}

QFileInfo CreateDirectory(const QFileInfo& base, const QStringList& names) {
    if (base.filePath().isEmpty()) return QFileInfo();
    QString path = base.absoluteFilePath();
    for (const QString& name : names) {
        // One level per name, always inside the folder before it.
        if (name.isEmpty() || name == QLatin1String(".") || name == QLatin1String("..") || name.contains(QLatin1Char('/')))
            return QFileInfo();
        path += QLatin1Char('/') + name;
        const QFileInfo level(path);
        if (level.isDir()) continue;
        if (level.exists() || !QDir().mkdir(path)) return QFileInfo();
    }
    return QFileInfo(path);
}

bool DeleteTempFolder(const QFileInfo& folder) {
    // Ours, so a folder in it that a build system made read-only is made writable and emptied too.
    return !Core::FileTree::Remove(Native(folder.absoluteFilePath()), true);
}

QStringList CopyItemsBack(const CopyBack& copy, bool* leftChanges) {
    if (leftChanges) *leftChanges = false;
    // A relative or empty folder would stand for the working directory.
    for (const QString& folder : {copy.fromDir, copy.toDir})
        if (folder.isEmpty() || !QDir::isAbsolutePath(folder))
            return {Strings::Param(QStringLiteral("Refused to copy from %1 to %2: both must be absolute folders."),
                                   {Quoted(copy.fromDir), Quoted(copy.toDir)})};
    const auto in = [](const QString& folder, const QString& name) { return folder + QLatin1Char('/') + name; };
    const QString unchanged = QStringLiteral("Nothing next to the app was changed.");
    const auto before = [&](const QString& why) { return QStringList{why + QLatin1Char(' ') + unchanged}; };
    const QString stoppedWhy = QStringLiteral("The run was stopped before its results were placed.");
    const auto stopped = [] { return gRun && gRun->stopped; };

    QList<QByteArray> listed;
    if (const Core::FileTree::Failure failure = Core::FileTree::Names(Native(copy.fromDir), listed))
        return {Core::FileTree::FailureText(failure, {})};
    // Results beside an item that is not the one made with them would pass for a success: an item
    // that is, or holds, a kept path refuses the whole placement before anything changes.
    QStringList names;
    for (const QByteArray& listedName : listed) {
        const QString name = QFile::decodeName(listedName), target = in(copy.toDir, name);
        if (!IsKept(target, copy.kept)) {
            names << name;
            continue;
        }
        QStringList inside;
        for (const QString& k : copy.kept)
            if (IsKept(target, {k})) inside << Quoted(QDir::toNativeSeparators(k));
        return before(name == copy.replacedName
                          ? Strings::Param(QStringLiteral("The signed %1 cannot take its place: it holds %2, which stays as it is."),
                                           {Quoted(name), inside.join(QStringLiteral(", "))})
                          : Strings::Param(QStringLiteral("The run's %1 cannot take its place: the earlier one is or holds %2, which stays as it is."),
                                           {Quoted(name), inside.join(QStringLiteral(", "))}));
    }
    if (names.isEmpty()) return {};

    Observe("copying");
    int error = 0;
    const QString staging = MakeStagingFolder(copy.toDir, copy.journal, &error);
    if (staging.isEmpty()) return before(Strings::Param(QStringLiteral("%1: %2"), {copy.toDir, ErrnoText(error)}));
    for (const QString& name : names) {
        const QString failure = CopyWaiting(in(copy.fromDir, name), in(staging, name));
        if (!failure.isEmpty() || stopped()) {
            RemoveWaiting(staging);
            return before(stopped() ? stoppedWhy : failure);
        }
    }

    // What the placement changed, each with the identity of the run's copy, so that an undo moves
    // only what the run put there: another process may have put something of its own in its place.
    struct Placed {
        QString name;
        QString inTrash;  // where the user's item of that name went; empty when none was in the way
        bool placed = false;
        Identity copy;
    };
    std::vector<Placed> others;
    enum class AppStep { Untouched, CopyInSlot, Swapped, PlacedNew } app = AppStep::Untouched;
    QString slot;
    Identity appCopy;

    QString stranded;  // where the user's original lies when a failed exchange could not be undone

    // Takes back what was changed, in the reverse order, each item as far as it safely can: an item
    // whose place holds something that is not the run's stays as it is, and so does the user's item
    // that would go there. Once a step fails, nothing more is moved or removed. Answers one line for
    // each item of the user's that is not back at its place, saying where it lies, and for each copy
    // of the run that stays.
    const auto undo = [&] {
        QStringList lines;
        bool halted = false;
        for (auto item = others.rbegin(); item != others.rend(); ++item) {
            const QString target = in(copy.toDir, item->name), name = Quoted(item->name);
            bool free = true;
            if (item->placed) {
                if (halted) {
                    if (WhatIsAt(target, item->copy) == Occupant::Ours)
                        lines << Strings::Param(QStringLiteral("The run's %1 stays at its place."), {name});
                    free = false;
                } else {
                    switch (WhatIsAt(target, item->copy)) {
                    case Occupant::None: break;
                    case Occupant::Ours:
                        if (const int failure = MoveNoReplace(target, in(staging, item->name))) {
                            lines << Strings::Param(QStringLiteral("The run's %1 could not be taken back from its place (%2)."),
                                                    {name, ErrnoText(failure)});
                            free = false;
                        }
                        break;
                    case Occupant::Other:
                        lines << Strings::Param(QStringLiteral("%1 at its place is no longer the run's copy and was left as it is."), {name});
                        free = false;
                        break;
                    }
                    halted = !free;
                }
            }
            if (item->inTrash.isEmpty()) continue;
            QString why;
            if (!free || halted) {
                lines << Strings::Param(QStringLiteral("Your earlier %1 stays in the trash; it lies at %2."), {name, Quoted(item->inTrash)});
            } else if (!Desktop::Current().PutBackFromTrash(item->inTrash, target, &why)) {
                lines << Strings::Param(QStringLiteral("%1 could not be put back from the trash (%2); it lies at %3."),
                                        {name, why, Quoted(item->inTrash)});
                halted = true;
            }
        }
        const QString target = in(copy.toDir, copy.replacedName), name = Quoted(copy.replacedName);
        bool slotHoldsOriginal = false;
        if (!stranded.isEmpty()) {
            lines << Strings::Param(QStringLiteral("Your original %1 lies at %2."), {name, Quoted(stranded)});
        } else if (halted) {
            if (app == AppStep::Swapped) {
                lines << Strings::Param(QStringLiteral("Your original %1 lies at %2; the signed copy stands in its place."), {name, Quoted(slot)});
                slotHoldsOriginal = true;
            } else if (app == AppStep::PlacedNew && WhatIsAt(target, appCopy) == Occupant::Ours) {
                lines << Strings::Param(QStringLiteral("The run's %1 stays at its place."), {name});
            }
        } else if (app == AppStep::PlacedNew) {
            const Occupant occupant = WhatIsAt(target, appCopy);
            if (occupant == Occupant::Other)
                lines << Strings::Param(QStringLiteral("%1 at its place is no longer the run's copy and was left as it is."), {name});
            else if (occupant == Occupant::Ours)
                if (const int failure = MoveNoReplace(target, in(staging, copy.replacedName)))
                    lines << Strings::Param(QStringLiteral("The run's %1 could not be taken back from its place (%2)."), {name, ErrnoText(failure)});
        } else if (app == AppStep::Swapped) {
            // The original goes back only to a place that holds the run's copy or nothing.
            const Occupant occupant = WhatIsAt(target, appCopy);
            QString aside;
            const int failure = occupant == Occupant::Ours    ? Swap(slot, target, &aside)
                                : occupant == Occupant::None ? MoveNoReplace(slot, target)
                                                             : 0;
            slotHoldsOriginal = occupant == Occupant::Other || failure != 0;
            if (occupant == Occupant::Other)
                lines << Strings::Param(QStringLiteral("%1 could not be put back, for another item now stands in its place; your original "
                                                       "lies at %2."),
                                        {name, Quoted(slot)});
            else if (failure)
                lines << Strings::Param(QStringLiteral("%1 could not be put back (%2); your original lies at %3."),
                                        {name, ErrnoText(failure), Quoted(aside.isEmpty() ? slot : aside)});
        }
        if (slotHoldsOriginal || !stranded.isEmpty()) {
            // Never to be taken for a folder of ours that a killed run left: the message says where it lies.
            Unrecord(SlotsJournal(copy.journal), slot);
        } else if (!slot.isEmpty() && WhatIsAt(slot, appCopy) == Occupant::Ours) {
            const QString failure = RemoveWaiting(slot);
            if (!failure.isEmpty()) Logging::WriteLine(QStringLiteral("A folder of the copy-back stays: ") + failure);
        }
        // What is left in the staging folder is the run's own: nothing was moved into it that was not.
        const QString failure = RemoveWaiting(staging);
        if (!failure.isEmpty()) Logging::WriteLine(QStringLiteral("A folder of the copy-back stays: ") + failure);
        return lines;
    };
    const auto failed = [&](const QString& why) {
        const QStringList lines = undo();
        if (lines.isEmpty()) return before(why);
        if (leftChanges) *leftChanges = true;
        return QStringList{why} + lines + QStringList{QStringLiteral("Everything else was put back as it was.")};
    };

    try {
        if (stopped()) return failed(stoppedWhy);
        // The replaced item first: it is what a user's folder most often refuses (an app another user
        // built). Its copy goes next to it, so that the swap moves neither to another folder and needs no
        // permission of either (a read-only app swaps as well).
        if (names.contains(copy.replacedName)) {
            const QString staged = in(staging, copy.replacedName), target = in(copy.toDir, copy.replacedName);
            appCopy = IdentityOf(staged);
            if (!Exists(target)) {
                if (const int failure = MoveNoReplace(staged, target)) return failed(QStringLiteral("%1: %2").arg(copy.replacedName, ErrnoText(failure)));
                app = AppStep::PlacedNew;
            } else {
                // Recorded apart from the staging folders: from the swap on it may hold the user's original,
                // and on a file system without the exchange its name with ".previous" may too.
                const QString made = MakeStagingFolder(copy.toDir, SlotsJournal(copy.journal), &error);
                if (made.isEmpty()) return failed(Strings::Param(QStringLiteral("%1: %2"), {copy.toDir, ErrnoText(error)}));
                // The slot is an empty folder, which the rename replaces.
                if (::rename(Native(staged).constData(), Native(made).constData()) != 0) {
                    const QString why = QStringLiteral("%1: %2").arg(copy.replacedName, ErrnoText(errno));
                    ::rmdir(Native(made).constData());
                    return failed(why);
                }
                slot = made;
                app = AppStep::CopyInSlot;
                if (const int failure = Swap(slot, target, &stranded))
                    return failed(QStringLiteral("%1: %2").arg(copy.replacedName, ErrnoText(failure)));
                app = AppStep::Swapped;
            }
        }
        // Only an original that is as it was when it was copied may give way: what a build wrote
        // into it meanwhile is not in the signed copy.
        Observe("checking");
        if (app == AppStep::Swapped && copy.replacedUnchanged)
            if (const QString changed = copy.replacedUnchanged(slot); !changed.isEmpty()) return failed(changed);

        // The user's own items go to the trash, where they can be found again, before anything takes their place.
        for (const QString& name : names) {
            if (name == copy.replacedName) continue;
            others.emplace_back();
            others.back().name = name;
            const QString target = in(copy.toDir, name);
            if (!Exists(target)) continue;
            Observe("trashing");
            if (stopped()) return failed(stoppedWhy);
            QString why, inTrash;
            if (!Desktop::Current().MoveToTrash(target, &why, &inTrash))
                return failed(Strings::Param(QStringLiteral("%1 is in the way, and the trash refused it: %2."), {Quoted(name), why}));
            others.back().inTrash = inTrash;
        }

        Observe("placing");
        if (stopped()) return failed(stoppedWhy);
        for (Placed& item : others) {
            const QString staged = in(staging, item.name), target = in(copy.toDir, item.name);
            item.copy = IdentityOf(staged);
            if (const int failure = MoveNoReplace(staged, target)) return failed(QStringLiteral("%1: %2").arg(item.name, ErrnoText(failure)));
            item.placed = true;
        }
    } catch (...) {
        const QStringList lines = undo();
        if (!lines.isEmpty()) {
            if (leftChanges) *leftChanges = true;
            Logging::WriteLine(QStringLiteral("Placing the results failed; not put back: ") + lines.join(QLatin1Char(' ')));
            ShowMessage(QStringLiteral("Could not copy the results next to the app"), lines.join(QLatin1Char('\n')));
        }
        throw;
    }

    // All in place: from here the run has succeeded, whatever stop comes. The replaced item (as it
    // was when copied) and the staging folder go; one that stays is in the journal, for the next
    // start to remove.
    Observe("removing");
    for (const QString& leftover : {slot, staging}) {
        if (leftover.isEmpty()) continue;
        const QString failure = RemoveWaiting(leftover);
        if (!failure.isEmpty()) Logging::WriteLine(QStringLiteral("A folder of the copy-back stays: ") + failure);
    }
    return {};
}

bool Sign(const QFileInfo& app, const QFileInfo& entitlements, const QString& teamID) {
    if (app.filePath().isEmpty()) throw NilObjectException(QStringLiteral("The file cannot be nil and must exist!"));
    if (!QFileInfo::exists(app.absoluteFilePath())) {
        // Not missing: a name on its path could not be given as text.
        if (const std::optional<QString> name = NameNotText(app.absoluteFilePath())) {
            ShowMessage(Strings::Param(QStringLiteral("%1 cannot be signed where it lies."), {Quoted(app.fileName())}),
                        NameNotTextExplanation(*name));
            return false;
        }
        throw NilObjectException(QStringLiteral("The file cannot be nil and must exist!"));
    }
    // A run started while another waits for its tool would share the user's folder with it.
    if (gRun) {
        ShowMessage(QStringLiteral("A signing run is already under way."), QStringLiteral("Sign again when it has ended."));
        return false;
    }
    RunScope scope;
    gFailureLeftChanges = false;
    const QFileInfo chosen(QDir::cleanPath(app.absoluteFilePath()));
    const QString chosenFolder = chosen.absolutePath();
    // What is copied is the bundle itself, wherever a link leads; the results go where the user chose.
    const QString source = chosen.canonicalFilePath();

    // Without Apple's tools nothing below can work: stop before anything is copied.
    const QStringList missing = MissingTools();
    if (!missing.isEmpty()) {
        ShowMessage(QStringLiteral("Signing needs Apple's codesign, xcodebuild, dsymutil and xattr"),
                    QStringLiteral("Not found on this computer: %1.").arg(missing.join(QStringLiteral(", "))));
        return false;
    }

    // The chosen entitlements file, and an earlier result that holds it, stay as they are.
    QStringList kept;
    const QString entitlementsPath = entitlements.filePath().isEmpty() ? QString() : QDir::cleanPath(entitlements.absoluteFilePath());
    if (!entitlementsPath.isEmpty()) {
        kept << entitlementsPath;
        // Kept inside the app, they would keep the unsigned app in its place.
        if (IsKept(chosen.absoluteFilePath(), kept)) {
            ShowMessage(Strings::Param(QStringLiteral("The entitlements file %1 lies inside %2."),
                                       {Quoted(entitlements.fileName()), Quoted(chosen.fileName())}),
                        QStringLiteral("The signed copy takes the app's place and the chosen file is never replaced, so the app "
                                       "would stay unsigned. Choose an entitlements file outside the app, and sign again."));
            return false;
        }
        // Kept inside an earlier result, they would keep the run's own result of that name out.
        for (const QString& result : OutputNames(chosen.fileName())) {
            if (!IsKept(chosenFolder + QLatin1Char('/') + result, kept)) continue;
            const QString name = entitlements.fileName();
            ShowMessage(name == result && IsKept(entitlementsPath, {chosenFolder + QLatin1Char('/') + result})
                            ? Strings::Param(QStringLiteral("The entitlements file %1 lies where the run places its own %1."), {Quoted(name)})
                            : Strings::Param(QStringLiteral("The entitlements file %1 lies inside %2, which the run replaces with its own."),
                                             {Quoted(name), Quoted(result)}),
                        Strings::Param(QStringLiteral("The chosen file is never moved, so the run's %1 could not be placed. Copy "
                                                      "the entitlements file elsewhere, choose it there, and sign again."),
                                       {Quoted(result)}));
            return false;
        }
        if (!QFileInfo::exists(entitlementsPath)) {
            if (const std::optional<QString> name = NameNotText(entitlementsPath)) {
                ShowMessage(Strings::Param(QStringLiteral("The entitlements file \"%1\" cannot be read."), {entitlements.fileName()}),
                            NameNotTextExplanation(*name));
                Declares::ExcludedFromBackup(QFileInfo(chosenFolder), false);
                return false;
            }
        }
    }

    // Each property list once, beside the event loop: only its values come back, and what they
    // would cost to take apart goes with the worker.
    InfoRead info;
    EntitlementsRead entitlementsRead;
    WorkWaiting(
        [&](const std::atomic_bool*) {
            if (!entitlementsPath.isEmpty()) entitlementsRead = ReadEntitlements(entitlementsPath);
            if (entitlementsRead.message.isEmpty()) info = ReadInfo(source);
        },
        true);
    // Freed beside the event loop however the run ends: a large dictionary takes its time to go.
    SharedPlist entitlementsDictionary = std::move(entitlementsRead.dictionary);
    const auto freeBeside = qScopeGuard([&entitlementsDictionary] {
        if (entitlementsDictionary && std::uncaught_exceptions() == 0)
            WorkWaiting([&entitlementsDictionary](const std::atomic_bool*) { entitlementsDictionary.reset(); }, false);
    });
    if (scope.Stopped()) return false;
    if (!entitlementsRead.message.isEmpty()) {
        ShowMessage(entitlementsRead.message, entitlementsRead.explanation);
        Declares::ExcludedFromBackup(QFileInfo(chosenFolder), false);
        return false;
    }

    if (const std::optional<Refusal> refusal = CheckBundle(source, chosen.fileName(), info)) {
        ShowMessage(refusal->message, refusal->explanation);
        return false;
    }

    // The bundle once through, beside the event loop: what cannot be copied, and whether the signed
    // copy can take its place (a link chosen as the bundle is what is replaced, not what it leads to).
    BundleFindings findings;
    const bool replacesBundle = !chosen.isSymLink();
    WorkWaiting([&](const std::atomic_bool* stop) { findings = Inspect(source, replacesBundle, stop); }, true);
    if (scope.Stopped()) return false;
    std::optional<Refusal> refusal;
    if (!findings.unreadable.isEmpty())
        refusal = Refusal{Strings::Param(QStringLiteral("%1 cannot be copied."), {Quoted(chosen.fileName())}), findings.unreadable};
    else if (!findings.special.isEmpty())
        refusal = Refusal{Strings::Param(QStringLiteral("%1 holds special files, which cannot be copied."), {Quoted(chosen.fileName())}),
                          Strings::Param(QStringLiteral("An app holds files, folders and links only; remove these and sign again: %1."),
                                         {findings.special.join(QStringLiteral(", "))})};
    else if (!findings.unremovable.isEmpty())
        refusal = Refusal{Strings::Param(QStringLiteral("%1 cannot be replaced by its signed copy."), {Quoted(chosen.fileName())}),
                          Strings::Param(QStringLiteral("The run puts the signed copy in its place and removes the old app, "
                                                        "which it may not empty: %1. Sign an app that is yours to change (one "
                                                        "built with sudo belongs to root)."),
                                         {findings.unremovable})};
    else
        refusal = CheckPlaces(chosenFolder, chosen.fileName(), OutputNames(chosen.fileName()), kept);
    if (refusal) {
        ShowMessage(refusal->message, refusal->explanation);
        return false;
    }

    const RunFolder run;
    scope.ShareFolderLock(run.Lock());
    const QFileInfo workFolder = CreateDirectory(QFileInfo(run.Path()), {WorkFolderName(chosenFolder)});
    if (workFolder.filePath().isEmpty()) {
        QString base = run.Path();
        if (base.isEmpty()) {
            try {
                base = Core::PrivateTempDir();
            } catch (const IOException& e) {
                ShowMessage(e.Message());
                return false;
            }
        }
        ShowMessage(QStringLiteral("Could not create the app folder inside the CVT temporary folder at ") +
                    QDir::toNativeSeparators(base + QLatin1Char('/') + WorkFolderName(chosenFolder)));
        return false;
    }

    // How the bundle looks as it is copied, so that an original a build wrote into meanwhile does
    // not give way to a signed copy that lacks what was written.
    TreeStamps taken;
    Core::FileTree::Failure unstamped;
    WorkWaiting([&](const std::atomic_bool* stop) { unstamped = TakeStamps(source, taken, stop); }, true);
    if (scope.Stopped()) return false;
    if (unstamped) {
        ShowMessage(Strings::Param(QStringLiteral("%1 cannot be copied."), {Quoted(chosen.fileName())}),
                    Core::FileTree::FailureText(unstamped, {Native(source)}));
        return false;
    }
    const QString workCopy = workFolder.absoluteFilePath() + QLatin1Char('/') + chosen.fileName();
    const QString copyFailure = CopyWaiting(source, workCopy);
    if (scope.Stopped()) return false;
    if (!copyFailure.isEmpty()) {
        ShowMessage(Strings::Param(QStringLiteral("%1 cannot be copied."), {Quoted(chosen.fileName())}), copyFailure);
        return false;
    }
    QStringList outside;
    WorkWaiting([&](const std::atomic_bool* stop) { outside = LinksLeadingOutside(workCopy, stop); }, true);
    if (scope.Stopped()) return false;
    if (!outside.isEmpty()) {
        ShowMessage(Strings::Param(QStringLiteral("%1 holds links that lead outside the app."), {Quoted(chosen.fileName())}),
                    Strings::Param(QStringLiteral("The tools would change what they lead to: %1."), {outside.join(QStringLiteral(", "))}));
        return false;
    }

    PostProcessor post(teamID, run.Path());
    const Apple::NSURL workURL(QFileInfo{workCopy});
    Apple::NSError error;
    const bool exported = post.Postprocess(workURL, true, false, *info.values, entitlementsDictionary, error);
    // A failed or stopped run leaves the user's folder as it was.
    if (!exported || scope.Stopped()) return false;

    // What the tools made is checked as what was expected was: the placement then moves only what
    // was checked.
    QList<QByteArray> made;
    Core::FileTree::Names(Native(workFolder.absoluteFilePath()), made);
    QStringList results;
    for (const QByteArray& name : made)
        if (QFile::decodeName(name) != chosen.fileName()) results << QFile::decodeName(name);
    if (const std::optional<Refusal> late = CheckPlaces(chosenFolder, chosen.fileName(), results, kept)) {
        ShowMessage(late->message, late->explanation);
        return false;
    }

    CopyBack copy;
    copy.fromDir = workFolder.absoluteFilePath();
    copy.toDir = chosenFolder;
    copy.replacedName = chosen.fileName();
    copy.kept = kept;
    copy.journal = run.Journal();
    // A link chosen as the bundle is what gives way; the bundle it leads to is what was copied.
    copy.replacedUnchanged = [&](const QString& replacedAt) {
        return ChangesSince(taken, replacesBundle ? replacedAt : source, chosen.fileName());
    };
    const QStringList failures = CopyItemsBack(copy, &gFailureLeftChanges);
    if (!failures.isEmpty()) {
        ShowMessage(QStringLiteral("Could not copy the results next to the app"), failures.join(QLatin1Char('\n')));
        return false;
    }
    return true;
}

}  // namespace AppSigning
