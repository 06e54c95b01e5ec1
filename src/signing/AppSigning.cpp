#include "AppSigning.h"

#include "PostProcessor.h"
#include "core/Exceptions.h"
#include "core/FileInput.h"
#include "core/Paths.h"
#include "core/ToolRunner.h"
#include "platform/Declares.h"
#include "platform/NSDictionary.h"
#include "platform/NSError.h"
#include "platform/NSFileManager.h"
#include "platform/NSURL.h"
#include "shell/Desktop.h"
#include "shell/Logging.h"
#include "shell/Strings.h"

#include <QCoreApplication>
#include <QDir>
#include <QDirIterator>
#include <QEventLoop>
#include <QFile>
#include <QMessageBox>
#include <QRegularExpression>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <optional>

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

// The run under way, if any: the tool it waits for and whether it was asked to stop. Its folders
// are not kept here; they pass down as values.
struct ActiveRun {
    Core::ToolJob* tool = nullptr;
    bool stopped = false;
    int folderLock = -1;  // the run folder's lock, which every tool holds too
};
ActiveRun* gRun = nullptr;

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
// The run folder's record of the staging folders its copy-back made in the user's folder.
const QString kJournalName = QStringLiteral("staging");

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
            if (!mPath.isEmpty()) DeleteTempFolder(QFileInfo(mPath));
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
};

QString ErrnoText(int number) {
    return QString::fromLocal8Bit(std::strerror(number));
}

QString Quoted(const QString& name) {
    return QStringLiteral("\u201c%1\u201d").arg(name);
}

bool Exists(const QString& path) {
    struct stat st {};
    return ::lstat(QFile::encodeName(path).constData(), &st) == 0;
}

// Puts staged at target in one step. replace: an existing item is swapped with the staged one (the
// old item then sits in the staging folder and goes with it); otherwise an existing item stays and
// the move fails. Answers 0 or the errno of the failure.
int PutInPlace(const QString& stagedPath, const QString& targetPath, bool replace) {
    const QByteArray staged = QFile::encodeName(stagedPath), target = QFile::encodeName(targetPath);
    if (::renameat2(AT_FDCWD, staged.constData(), AT_FDCWD, target.constData(), RENAME_NOREPLACE) == 0) return 0;
    if (errno == EEXIST) {
        if (!replace) return EEXIST;
        if (::renameat2(AT_FDCWD, staged.constData(), AT_FDCWD, target.constData(), RENAME_EXCHANGE) == 0) return 0;
    }
    if (errno != EINVAL && errno != ENOSYS) return errno;
    // A file system without those renames: move the old item aside, then the new one in; put the old
    // one back when the second step fails.
    const QByteArray aside = staged + ".previous";
    bool hadOld = false;
    if (Exists(targetPath)) {
        if (!replace) return EEXIST;
        if (::rename(target.constData(), aside.constData()) != 0) return errno;
        hadOld = true;
    }
    if (::rename(staged.constData(), target.constData()) == 0) return 0;
    const int failure = errno;
    if (hadOld) ::rename(aside.constData(), target.constData());
    return failure;
}

bool IsKept(const QString& path, const QStringList& kept) {
    const QString clean = QDir::cleanPath(path);
    const QString real = QFileInfo(path).canonicalFilePath();
    for (const QString& k : kept) {
        if (QDir::cleanPath(k) == clean) return true;
        if (!real.isEmpty() && QFileInfo(k).canonicalFilePath() == real) return true;
    }
    return false;
}

void Record(const QString& journal, const QString& stagingFolder) {
    if (journal.isEmpty()) return;
    const int fd = ::open(QFile::encodeName(journal).constData(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
    if (fd < 0) return;
    // A name may hold a line break: each entry ends with a zero byte.
    Core::WriteAll(fd, QFile::encodeName(stagingFolder) + '\0');
    ::close(fd);
}

// A staging folder of ours, named as CopyItemsBack names them, owned by this user and no link.
bool IsStagingFolder(const QString& path) {
    static const QRegularExpression name(QStringLiteral("^\\.corvinet-copy-[A-Za-z0-9]{6}$"));
    if (!QDir::isAbsolutePath(path) || !name.match(QFileInfo(path).fileName()).hasMatch()) return false;
    struct stat st {};
    return ::lstat(QFile::encodeName(path).constData(), &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == ::getuid();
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

QStringList UnsignedNestedCode(const QString& bundle) {
    QStringList found;
    for (const NestedCode& place : kUnsignedNestedCode) {
        const QString folder = QString::fromLatin1(place.folder);
        const QStringList names = QDir(bundle + QLatin1Char('/') + folder).entryList(QDir::AllEntries | QDir::NoDotAndDotDot, QDir::Name);
        for (const QString& name : names)
            if (name.endsWith(QLatin1String(place.suffix), Qt::CaseInsensitive)) found << folder + QLatin1Char('/') + name;
    }
    return found;
}

// A property list the run reads from a file (the app's Info.plist, the chosen entitlements): only a
// regular file no larger than any property list is read. Nil when the file cannot be read, with the
// reason in why, or when it holds no property list, with the platform's error in the holder.
objc::id ReadPropertyListFile(const QString& path, Apple::NSError& error, QString* why) {
    QByteArray bytes;
    if (!Core::ReadRegularFile(path, Core::kPropertyListFileCap, bytes, why)) return nullptr;
    return Declares::PropertyListWithData(Declares::DataWithBytes(bytes), 0, nullptr, &error);
}

// The value of a top-level key of a property-list dictionary when it is text.
std::optional<QString> TextValue(objc::id dictionary, const QString& key) {
    const objc::id value = objc::send<objc::id(objc::id)>(dictionary, "objectForKey:", objc::ToNSString(key));
    if (!value || !objc::isKindOfClass(value, objc::NSClassFromString("NSString"))) return std::nullopt;
    return objc::ToQString(value);
}

// Why the bundle cannot be signed here, found before anything is copied or any tool runs: no
// readable Info.plist, an executable that is no file at the top of the bundle, or nested code that
// the run does not sign (codesign refuses to seal an app whose nested code is unsigned).
std::optional<Refusal> CheckBundle(const QString& bundle, const QString& shownName) {
    if (!QFileInfo(bundle).isDir())
        return Refusal{Strings::Param(QStringLiteral("%1 is not an app bundle."), {Quoted(shownName)}),
                       QStringLiteral("An iOS app is a folder whose name ends in .app.")};
    const QString infoPath = bundle + QStringLiteral("/Info.plist");
    if (!QFileInfo(infoPath).isFile())
        return Refusal{Strings::Param(QStringLiteral("%1 has no Info.plist."), {Quoted(shownName)}),
                       QStringLiteral("An iOS app keeps its Info.plist at the top of its folder.")};
    Apple::NSError error;
    QString unreadable;
    const objc::id info = ReadPropertyListFile(infoPath, error, &unreadable);
    if (!info || !objc::isKindOfClass(info, objc::NSClassFromString("NSDictionary"))) {
        if (info) unreadable = QStringLiteral("It holds no dictionary.");
        else if (unreadable.isEmpty()) unreadable = Declares::LocalizedDescription(error.Handle());
        return Refusal{Strings::Param(QStringLiteral("The Info.plist of %1 cannot be read."), {Quoted(shownName)}), unreadable};
    }

    const std::optional<QString> executable = TextValue(info, QStringLiteral("CFBundleExecutable"));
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

// The items below root (relative paths) that are links leading outside it: the tools would act on
// what they lead to.
QStringList LinksLeadingOutside(const QString& root) {
    const QString top = QFileInfo(root).canonicalFilePath();
    QStringList outside;
    QDirIterator it(root, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        it.next();
        const QFileInfo item = it.fileInfo();
        if (!item.isSymLink()) continue;
        // A link that leads nowhere is judged by where it would lead.
        QString target = item.canonicalFilePath();
        if (target.isEmpty()) target = QDir::cleanPath(item.symLinkTarget());
        if (top.isEmpty() || (target != top && !target.startsWith(top + QLatin1Char('/'))))
            outside << QDir(root).relativeFilePath(item.absoluteFilePath());
    }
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

}  // namespace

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
    box.setText(message);
    box.setInformativeText(explanation);
    box.exec();
}

bool RunUnderWay() {
    return gRun != nullptr;
}

void StopRun() {
    if (!gRun) return;
    gRun->stopped = true;
    if (gRun->tool) gRun->tool->Stop();
}

Core::ToolResult RunToolWaiting(const QString& tool, const QStringList& arguments) {
    if (gRun && gRun->stopped) return StoppedResult();
    Core::ToolOptions options;
    // A tool's words are shown when it fails, and its reason comes last: of a flood, the end is kept.
    options.keptTailBytes = Core::kToolOutputTail;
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
    {
        // The run's borrowed objects wait in the event pool, which must not drain under it when the
        // run was started outside any event; what the events in between borrow goes with this pool.
        const objc::AutoreleasePool pool;
        // Started from a posted event, the loop would leave what was posted before it (a repaint,
        // the start of the progress bar's animation) until something new is posted: this is new.
        QMetaObject::invokeMethod(&loop, [] {}, Qt::QueuedConnection);
        loop.exec();
    }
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

void RemoveLeftovers() {
    if (gRun) return;
    QString base;
    try {
        base = Core::PrivateTempDir();
    } catch (const IOException&) {
        return;
    }
    static const QRegularExpression runName(QStringLiteral("^signing-[A-Za-z0-9]{6}$"));
    const QStringList names = QDir(base).entryList({kRunFolderPrefix + QLatin1Char('*')}, QDir::Dirs | QDir::Hidden | QDir::NoSymLinks);
    for (const QString& name : names) {
        if (!runName.match(name).hasMatch()) continue;
        const QString folder = base + QLatin1Char('/') + name;
        const int lock = ::open(QFile::encodeName(folder).constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (lock < 0) continue;
        // A run of another process holds its folder's lock for as long as it works.
        if (::flock(lock, LOCK_EX | LOCK_NB) == 0) {
            QFile journal(folder + QLatin1Char('/') + kJournalName);
            if (journal.open(QIODevice::ReadOnly)) {
                for (const QByteArray& entry : journal.readAll().split('\0')) {
                    const QString staging = QFile::decodeName(entry);
                    if (IsStagingFolder(staging)) Apple::NSFileManager::SharedManager().RemoveItemAtPath(staging, nullptr);
                }
            }
            DeleteTempFolder(QFileInfo(folder));
        }
        ::close(lock);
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
    const Apple::NSURL url = Apple::NSURL::URLWithPath(folder.absoluteFilePath());
    Apple::NSError error;
    return Apple::NSFileManager::SharedManager().RemoveItemAtURL(url, &error);
}

QStringList CopyItemsBack(const CopyBack& copy) {
    // A relative or empty folder would stand for the working directory.
    for (const QString& folder : {copy.fromDir, copy.toDir})
        if (folder.isEmpty() || !QDir::isAbsolutePath(folder))
            return {Strings::Param(QStringLiteral("Refused to copy from %1 to %2: both must be absolute folders."),
                                   {Quoted(copy.fromDir), Quoted(copy.toDir)})};

    QStringList names;
    for (const QString& name : QDir(copy.fromDir).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Name))
        if (!IsKept(copy.toDir + QLatin1Char('/') + name, copy.kept)) names << name;
    if (names.isEmpty()) return {};

    QByteArray pattern = QFile::encodeName(copy.toDir + QLatin1Char('/') + kStagingPrefix + QStringLiteral("XXXXXX"));
    const char* made = ::mkdtemp(pattern.data());
    if (!made) return {Strings::Param(QStringLiteral("%1: %2"), {copy.toDir, ErrnoText(errno)})};
    const QString staging = QFile::decodeName(made);
    Record(copy.journal, staging);
    Apple::NSFileManager manager = Apple::NSFileManager::SharedManager();
    // The staging folder goes however this ends, with the old bundle that the new one replaced.
    struct RemoveStaging {
        Apple::NSFileManager& manager;
        const QString& path;
        ~RemoveStaging() { manager.RemoveItemAtPath(path, nullptr); }
    } removeStaging{manager, staging};

    for (const QString& name : names) {
        Apple::NSError error;
        if (!manager.CopyItemAtPath(copy.fromDir + QLatin1Char('/') + name, staging + QLatin1Char('/') + name, &error))
            return {QStringLiteral("%1: %2").arg(name, error.LocalizedDescription())};
    }

    // The user's own items go to the trash, where they can be found again, before anything is put in place.
    for (const QString& name : names) {
        const QString target = copy.toDir + QLatin1Char('/') + name;
        if (name == copy.replacedName || !Exists(target)) continue;
        QString why;
        if (!Desktop::Current().MoveToTrash(target, &why))
            return {Strings::Param(QStringLiteral("%1 is in the way, and the trash refused it: %2. Nothing next to the app was replaced."),
                                   {Quoted(name), why})};
    }

    QStringList failures;
    const auto place = [&](const QString& name) {
        if (const int failure = PutInPlace(staging + QLatin1Char('/') + name, copy.toDir + QLatin1Char('/') + name, name == copy.replacedName))
            failures << QStringLiteral("%1: %2").arg(name, ErrnoText(failure));
    };
    for (const QString& name : names)
        if (name != copy.replacedName) place(name);
    if (names.contains(copy.replacedName)) place(copy.replacedName);
    return failures;
}

bool Sign(const QFileInfo& app, const QFileInfo& entitlements, const QString& teamID) {
    if (app.filePath().isEmpty() || !QFileInfo::exists(app.absoluteFilePath()))
        throw NilObjectException(QStringLiteral("The file cannot be nil and must exist!"));
    // A run started while another waits for its tool would share the user's folder with it.
    if (gRun) {
        ShowMessage(QStringLiteral("A signing run is already under way."), QStringLiteral("Sign again when it has ended."));
        return false;
    }
    RunScope scope;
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

    Apple::NSError error;
    objc::id entitlementsPlist = nullptr;
    if (!entitlements.filePath().isEmpty()) {
        QString why;
        objc::id plist = ReadPropertyListFile(entitlements.absoluteFilePath(), error, &why);
        if (!plist || !objc::isKindOfClass(plist, objc::NSClassFromString("NSDictionary"))) {
            QString text = plist || !why.isEmpty() ? QString() : Declares::LocalizedDescription(error.Handle());
            if (plist)
                text = Strings::Param(QStringLiteral("The entitlements file \"%1\" does not hold a dictionary of entitlements."),
                                      {entitlements.fileName()});
            else if (text.isEmpty())
                text = Strings::Param(QStringLiteral("The entitlements file \"%1\" cannot be read."), {entitlements.fileName()});
            ShowMessage(text, why);
            Declares::ExcludedFromBackup(QFileInfo(chosenFolder), false);
            return false;
        }
        entitlementsPlist = plist;
    }

    if (const std::optional<Refusal> refusal = CheckBundle(source, chosen.fileName())) {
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

    Apple::NSFileManager manager = Apple::NSFileManager::SharedManager();
    const QString workCopy = workFolder.absoluteFilePath() + QLatin1Char('/') + chosen.fileName();
    Apple::NSError copyError;
    if (!manager.CopyItemAtPath(source, workCopy, &copyError)) {
        ShowMessage(copyError.LocalizedDescription());
        return false;
    }
    const QStringList outside = LinksLeadingOutside(workCopy);
    if (!outside.isEmpty()) {
        ShowMessage(Strings::Param(QStringLiteral("%1 holds links that lead outside the app."), {Quoted(chosen.fileName())}),
                    Strings::Param(QStringLiteral("The tools would change what they lead to: %1."), {outside.join(QStringLiteral(", "))}));
        return false;
    }

    PostProcessor post(teamID, run.Path());
    const Apple::NSURL workURL(QFileInfo{workCopy});
    const Apple::NSDictionary entitlementsDictionary(entitlementsPlist);
    const bool exported = post.Postprocess(workURL, true, false, entitlementsPlist ? &entitlementsDictionary : nullptr, error);
    // A failed or stopped run leaves the user's folder as it was.
    if (!exported || scope.Stopped()) return false;

    CopyBack copy;
    copy.fromDir = workFolder.absoluteFilePath();
    copy.toDir = chosenFolder;
    copy.replacedName = chosen.fileName();
    if (!entitlements.filePath().isEmpty()) copy.kept << QDir::cleanPath(entitlements.absoluteFilePath());
    copy.journal = run.Journal();
    const QStringList failures = CopyItemsBack(copy);
    if (!failures.isEmpty()) {
        ShowMessage(QStringLiteral("Could not copy the results next to the app"), failures.join(QLatin1Char('\n')));
        return false;
    }
    return true;
}

}  // namespace AppSigning
