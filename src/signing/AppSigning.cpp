#include "AppSigning.h"

#include "PostProcessor.h"
#include "core/Exceptions.h"
#include "core/Paths.h"
#include "core/ToolRunner.h"
#include "platform/Declares.h"
#include "platform/NSDictionary.h"
#include "platform/NSError.h"
#include "platform/NSFileManager.h"
#include "platform/NSURL.h"
#include "shell/Logging.h"
#include "shell/Strings.h"

#include <QDir>
#include <QFile>
#include <QMessageBox>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

namespace AppSigning {

namespace {

QFileInfo gBuildTempDir;
QFileInfo gAppTempDir;

MessageHandler& Handler() {
    static MessageHandler handler;
    return handler;
}

// The run's own folder: made fresh and private for each run, removed however the run ends, so
// nothing of one run (an unsigned copy, the export options) outlives it or meets another.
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
        QByteArray pattern = QFile::encodeName(base + QStringLiteral("/signing-XXXXXX"));
        if (char* made = ::mkdtemp(pattern.data())) gBuildTempDir = QFileInfo(QFile::decodeName(made));
    }
    ~RunFolder() {
        try {
            if (!gBuildTempDir.filePath().isEmpty()) DeleteTempFolder(gBuildTempDir);
        } catch (...) {
            // A destructor must not raise; the folder is private to this user either way.
        }
        gBuildTempDir = QFileInfo();
        gAppTempDir = QFileInfo();
    }
    RunFolder(const RunFolder&) = delete;
    RunFolder& operator=(const RunFolder&) = delete;
};

QString ErrnoText(int number) {
    return QString::fromLocal8Bit(std::strerror(number));
}

// Puts staged at target in one step: a new name is renamed into place, an existing item is swapped
// with the staged one (the old item then sits in the staging folder and goes with it).
int Replace(const QByteArray& staged, const QByteArray& target, const QByteArray& aside) {
    if (::renameat2(AT_FDCWD, staged.constData(), AT_FDCWD, target.constData(), RENAME_NOREPLACE) == 0) return 0;
    if (errno == EEXIST) {
        if (::renameat2(AT_FDCWD, staged.constData(), AT_FDCWD, target.constData(), RENAME_EXCHANGE) == 0) return 0;
    }
    if (errno != EINVAL && errno != ENOSYS) return errno;
    // A file system without those renames: move the old item aside, then the new one in; put the old
    // one back when the second step fails.
    const bool hadOld = ::rename(target.constData(), aside.constData()) == 0;
    if (!hadOld && errno != ENOENT) return errno;
    if (::rename(staged.constData(), target.constData()) == 0) return 0;
    const int failure = errno;
    if (hadOld) ::rename(aside.constData(), target.constData());
    return failure;
}

// Copies source into folder under name without ever leaving a half-written item at folder/name.
bool PutInPlace(const QString& source, const QString& folder, const QString& name, QString* why) {
    QByteArray pattern = QFile::encodeName(folder + QStringLiteral("/.corvinet-copy-XXXXXX"));
    const char* made = ::mkdtemp(pattern.data());
    if (!made) {
        *why = ErrnoText(errno);
        return false;
    }
    const QString staging = QFile::decodeName(made);
    const QString staged = staging + QLatin1Char('/') + name;
    Apple::NSFileManager manager = Apple::NSFileManager::SharedManager();
    Apple::NSError error;
    bool ok = manager.CopyItemAtPath(source, staged, &error);
    if (!ok) {
        *why = error.LocalizedDescription();
    } else if (const int failure = Replace(QFile::encodeName(staged), QFile::encodeName(folder + QLatin1Char('/') + name),
                                           QFile::encodeName(staged + QStringLiteral(".previous")))) {
        ok = false;
        *why = ErrnoText(failure);
    }
    manager.RemoveItemAtPath(staging, nullptr);
    return ok;
}

// The app work folder is named like the folder that holds the bundle; a bundle at the top of the
// file system has no such name.
QString WorkFolderName(const QString& chosenFolder) {
    const QString name = QFileInfo(chosenFolder).fileName();
    return name.isEmpty() ? QStringLiteral("App") : name;
}

}  // namespace

const QFileInfo& BuildTempDir() {
    return gBuildTempDir;
}

const QFileInfo& appTempDir() {
    return gAppTempDir;
}

MessageHandler SetMessageHandler(MessageHandler handler) {
    MessageHandler previous = std::move(Handler());
    Handler() = std::move(handler);
    return previous;
}

QString ToolFailureText(const QString& tool, const Core::ToolResult& result) {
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

QStringList CopyItemsBack(const QString& fromDir, const QString& toDir) {
    QStringList failures;
    const QFileInfoList items = QDir(fromDir).entryInfoList(
        QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Name);
    for (const QFileInfo& item : items) {
        QString why;
        if (!PutInPlace(item.absoluteFilePath(), toDir, item.fileName(), &why))
            failures << QStringLiteral("%1: %2").arg(item.fileName(), why);
    }
    return failures;
}

bool Sign(const QFileInfo& app, const QFileInfo& entitlements, const QString& teamID) {
    if (app.filePath().isEmpty() || !QFileInfo::exists(app.absoluteFilePath()))
        throw NilObjectException(QStringLiteral("The file cannot be nil and must exist!"));
    const QFileInfo chosen(QDir::cleanPath(app.absoluteFilePath()));
    const QString chosenFolder = chosen.absolutePath();

    // Without Apple's tools nothing below can work: stop before anything is copied.
    const QStringList missing = MissingTools();
    if (!missing.isEmpty()) {
        ShowMessage(QStringLiteral("Signing needs Apple's codesign, xcodebuild, dsymutil and xattr"),
                    QStringLiteral("Not found on this computer: %1.").arg(missing.join(QStringLiteral(", "))));
        return false;
    }

    Apple::NSError error;
    PostProcessor post(teamID);

    objc::id entitlementsPlist = nullptr;
    if (!entitlements.filePath().isEmpty()) {
        objc::id data = Declares::DataWithContentsOfURL(Apple::NSURL::FileURLPath(entitlements));
        objc::id plist = Declares::PropertyListWithData(data, 0, nullptr, &error);
        if (!plist || !objc::isKindOfClass(plist, objc::NSClassFromString("NSDictionary"))) {
            QString text = plist ? QString() : Declares::LocalizedDescription(error.Handle());
            if (plist)
                text = Strings::Param(QStringLiteral("The entitlements file \"%1\" does not hold a dictionary of entitlements."),
                                      {entitlements.fileName()});
            else if (text.isEmpty())
                text = Strings::Param(QStringLiteral("The entitlements file \"%1\" cannot be read."), {entitlements.fileName()});
            ShowMessage(text);
            Declares::ExcludedFromBackup(QFileInfo(chosenFolder), false);
            return false;
        }
        entitlementsPlist = plist;
    }

    RunFolder run;
    gAppTempDir = CreateDirectory(gBuildTempDir, {WorkFolderName(chosenFolder)});
    if (gAppTempDir.filePath().isEmpty()) {
        QString base = gBuildTempDir.absoluteFilePath();
        if (gBuildTempDir.filePath().isEmpty()) {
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
    const QString workCopy = gAppTempDir.absoluteFilePath() + QLatin1Char('/') + chosen.fileName();
    Apple::NSError copyError;
    if (!manager.CopyItemAtPath(chosen.absoluteFilePath(), workCopy, &copyError)) {
        ShowMessage(copyError.LocalizedDescription());
        return false;
    }

    const Apple::NSURL workURL(QFileInfo{workCopy});
    const Apple::NSDictionary entitlementsDictionary(entitlementsPlist);
    bool result = post.Postprocess(workURL, true, false, entitlementsPlist ? &entitlementsDictionary : nullptr, error);

    const QStringList failures = CopyItemsBack(gAppTempDir.absoluteFilePath(), chosenFolder);
    if (!failures.isEmpty()) {
        ShowMessage(QStringLiteral("Could not copy the results next to the app"), failures.join(QLatin1Char('\n')));
        result = false;
    }
    return result;
}

}  // namespace AppSigning
