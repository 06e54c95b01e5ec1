#include "ProfilesDirectory.h"

#include "ProvisioningProfile.h"
#include "core/Exceptions.h"
#include "core/Paths.h"
#include "platform/NSFileManager.h"
#include "shell/Prefs.h"

#include <QFile>
#include <QFileInfo>
#include <QSet>

#include <algorithm>
#include <cstring>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace Apple {

namespace {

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

// The whole content of a regular file (links followed); IOException for anything else.
QByteArray ReadRegularFile(const QByteArray& path) {
    const int fd = ::open(path.constData(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) throw IOException(QStringLiteral("Cannot open %1").arg(QFile::decodeName(path)));
    struct Closer {
        int fd;
        ~Closer() { ::close(fd); }
    } closer{fd};
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode))
        throw IOException(QStringLiteral("Not a regular file: %1").arg(QFile::decodeName(path)));
    QByteArray data;
    data.resize(qsizetype(st.st_size));
    qsizetype filled = 0;
    for (;;) {
        if (filled == data.size()) data.resize(data.size() + 4096);  // the file grew
        const ssize_t n = ::read(fd, data.data() + filled, size_t(data.size() - filled));
        if (n < 0) {
            if (errno == EINTR) continue;
            throw IOException(QStringLiteral("Cannot read %1").arg(QFile::decodeName(path)));
        }
        if (n == 0) break;
        filled += n;
    }
    data.truncate(filled);
    return data;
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

    QSet<QString> seen;
    for (const QByteArray& name : names) {
        try {
            const auto profile = CreateFromPlist(ReadRegularFile(encodedFolder + '/' + name), false);
            if (!profile) continue;
            if (!teamID.isEmpty() && !profile->AssociatedWithTeam(teamID)) continue;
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

    std::stable_sort(found.begin(), found.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    std::vector<std::shared_ptr<ProvisioningProfile>> result;
    result.reserve(found.size());
    for (auto& entry : found) result.push_back(std::move(entry.second));
    return result;
}

}  // namespace Apple
