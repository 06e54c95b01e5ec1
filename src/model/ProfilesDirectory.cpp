#include "ProfilesDirectory.h"

#include "ProvisioningProfile.h"
#include "core/Exceptions.h"
#include "core/FileInput.h"
#include "core/Paths.h"
#include "platform/NSFileManager.h"
#include "shell/Logging.h"
#include "shell/Prefs.h"

#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QSet>

#include <algorithm>
#include <cstring>
#include <utility>

#include <dirent.h>

namespace Apple {

namespace {

// Installed profiles are tens of kilobytes; a few megabytes is far beyond any of them.
constexpr qint64 kMaxProfileFileSize = 4 * 1024 * 1024;

// The user's Library folder from the file manager, or our own when it names nothing that exists.
QString LibraryFolder() {
    const QFileInfo file =
        NSFileManager::URLForDirectory(NSFileManager::LibraryDirectory, NSFileManager::UserDomainMask).File();
    if (file.filePath().isEmpty() || !file.exists()) return Core::LibraryDir();
    return file.absoluteFilePath();
}

bool HasProfileExtension(const char* name) {
    const char* dot = std::strrchr(name, '.');
    if (!dot) return false;
    return ::strcasecmp(dot + 1, "mobileprovision") == 0 || ::strcasecmp(dot + 1, "provisionprofile") == 0;
}

// The profiles the last listing read, as read, by file path. Every refresh lists the folder again,
// and the files seldom change between two: a file whose bytes are the same is not parsed again.
QHash<QByteArray, std::shared_ptr<const ProvisioningProfile>>& ListedProfiles() {
    static QHash<QByteArray, std::shared_ptr<const ProvisioningProfile>> listed;
    return listed;
}

}  // namespace

QString ProfilesDirectory() {
    try {
        const QString library = LibraryFolder();
        if (library.isEmpty()) return {};
        if (Prefs::IntegerValue(QStringLiteral("xojo_version")) != 0)
            return library + QStringLiteral("/Developer/Xcode/UserData/Provisioning Profiles");
        return library + QStringLiteral("/MobileDevice/Provisioning Profiles");
    } catch (const NilObjectException&) {
        return {};
    }
}

QString ProvisioningProfile::file() const {
    const QString folder = ProfilesDirectory();
    if (folder.isEmpty()) throw NilObjectException(QStringLiteral("The profiles folder cannot be determined"));
    const QString name = Filename();
    if (name.isEmpty()) throw NilObjectException(QStringLiteral("The profile's UUID cannot name a file"));
    return folder + QLatin1Char('/') + name;
}

std::vector<std::shared_ptr<ProvisioningProfile>> ProvisioningProfile::GetLocalProfiles(const QString& teamID,
                                                                                      QStringList& duplicates) {
    std::vector<std::pair<qint64, std::shared_ptr<ProvisioningProfile>>> found;
    const QString folder = ProfilesDirectory();
    if (folder.isEmpty()) return {};

    const QByteArray encodedFolder = QFile::encodeName(folder);
    std::vector<QByteArray> names;
    if (DIR* dir = ::opendir(encodedFolder.constData())) {
        while (const dirent* entry = ::readdir(dir))
            if (HasProfileExtension(entry->d_name)) names.emplace_back(entry->d_name);
        ::closedir(dir);
    }
    // A fixed order of reading keeps the order of equal expiration dates the same from run to run.
    std::sort(names.begin(), names.end());

    // Only what this listing reads is kept for the next one.
    const QHash<QByteArray, std::shared_ptr<const ProvisioningProfile>> previous = std::exchange(ListedProfiles(), {});
    QHash<QByteArray, std::shared_ptr<const ProvisioningProfile>> listed;
    listed.reserve(qsizetype(names.size()));
    QSet<QString> seen;
    QByteArray data;
    QString error;
    for (const QByteArray& name : names) {
        try {
            const QByteArray path = encodedFolder + '/' + name;
            // A file far larger than any profile is not read: it would only cost memory and time.
            if (!Core::ReadRegularFileNative(path, kMaxProfileFileSize, data, &error)) {
                Logging::WriteLine(QStringLiteral("Skipped a profile file: ") + error);
                continue;
            }
            std::shared_ptr<ProvisioningProfile> profile;
            const auto known = previous.constFind(path);
            if (known != previous.cend() && (*known)->mFileData == data) {
                profile = (*known)->Copy();
                listed.insert(path, *known);
            } else {
                profile = CreateFromPlist(data, false);
                if (!profile) continue;
                listed.insert(path, profile->Copy());
            }
            if (!teamID.isEmpty() && !profile->AssociatedWithTeam(teamID)) continue;
            profile->mLocalFile = folder + QLatin1Char('/') + QFile::decodeName(name);
            found.emplace_back(profile->mExpirationDate.toMSecsSinceEpoch() / 1000, profile);
            const QString key = profile->mUUID.toUpper();
            if (seen.contains(key)) {
                if (!duplicates.contains(profile->mUUID, Qt::CaseInsensitive)) duplicates.append(profile->mUUID);
            } else {
                seen.insert(key);
            }
        } catch (const RuntimeException&) {
            // Whatever the reason, a file that cannot be read as a profile is skipped.
        }
    }

    ListedProfiles() = std::move(listed);

    std::stable_sort(found.begin(), found.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    std::vector<std::shared_ptr<ProvisioningProfile>> result;
    result.reserve(found.size());
    for (auto& entry : found) result.push_back(std::move(entry.second));
    return result;
}

namespace Testing {
void ForgetListedProfiles() {
    ListedProfiles().clear();
}
}  // namespace Testing

}  // namespace Apple
