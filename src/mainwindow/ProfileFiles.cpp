#include "mainwindow/ProfileFiles.h"

#include "core/FileInput.h"
#include "core/Paths.h"
#include "model/ApiAccess.h"
#include "model/ProfilesDirectory.h"
#include "model/ProvisioningProfile.h"
#include "shell/Desktop.h"

#include <QDir>
#include <QFileInfo>

#include <cerrno>

namespace ProfileFiles {

namespace {

// Installed profiles are readable by the user's other tools, as the IDE leaves them.
constexpr int kProfileFileMode = 0644;

QUrl Join(const QUrl& base, const QString& path, const QString& id) {
    QString address = base.toString(QUrl::FullyEncoded | QUrl::RemoveQuery | QUrl::RemoveFragment);
    while (address.endsWith(QLatin1Char('/'))) address.chop(1);
    return QUrl(address + path + QString::fromLatin1(QUrl::toPercentEncoding(id)), QUrl::StrictMode);
}

QString ChangedFile() {
    return QStringLiteral("Its file now holds something other than what the list shows, so it was left as it is. "
                          "Refresh and try again.");
}

}  // namespace

QString PathOf(const Apple::ProvisioningProfile& profile, QString* error) {
    // The file the row was read from, whatever its name: a second copy of a UUID is its own file.
    if (!profile.LocalFile().isEmpty()) return profile.LocalFile();
    const QString folder = Apple::ProfilesDirectory();
    if (folder.isEmpty()) {
        if (error) *error = QStringLiteral("The profiles folder cannot be determined.");
        return {};
    }
    const QString name = profile.Filename();
    if (name.isEmpty()) {
        if (error) *error = QStringLiteral("Its UUID cannot name a file.");
        return {};
    }
    return folder + QLatin1Char('/') + name;
}

bool IsAppleID(const QString& id) {
    if (id.isEmpty()) return false;
    for (const QChar c : id)
        if (!((c >= QLatin1Char('A') && c <= QLatin1Char('Z')) || (c >= QLatin1Char('a') && c <= QLatin1Char('z')) ||
              (c >= QLatin1Char('0') && c <= QLatin1Char('9'))))
            return false;
    return true;
}

QUrl DeveloperSiteBaseUrl() {
    const QUrl overridden(qEnvironmentVariable("CVT_DEVELOPER_SITE_URL"), QUrl::StrictMode);
    if (overridden.isValid() && !overridden.host().isEmpty()) return overridden;
    return QUrl(QStringLiteral("https://developer.apple.com"));
}

QUrl ProfilePageUrl(const QString& appleID) {
    return Join(DeveloperSiteBaseUrl(), QStringLiteral("/account/resources/profiles/review/"), appleID);
}

QUrl ProfileDeleteUrl(const QString& appleID) {
    return Join(Apple::ApiAccess::ApiBaseUrl(), QStringLiteral("/v1/profiles/"), appleID);
}

FileState StateOfFile(const Apple::ProvisioningProfile& profile, QString* path, QString* error) {
    const QString file = PathOf(profile, error);
    if (path) *path = file;
    if (file.isEmpty()) return FileState::Different;
    const QFileInfo info(file);
    if (!info.exists() && !info.isSymLink()) return FileState::Missing;
    // Reading no more than the profile's own size: anything longer differs anyway.
    QByteArray content;
    if (!Core::ReadRegularFile(file, profile.FileData().size(), content)) return FileState::Different;
    return content == profile.FileData() ? FileState::Holds : FileState::Different;
}

bool Install(const Apple::ProvisioningProfile& profile, QString* error) {
    if (profile.FileData().isEmpty()) {
        if (error) *error = QStringLiteral("There is no content to write.");
        return false;
    }
    QString path;
    const FileState state = StateOfFile(profile, &path, error);
    if (path.isEmpty()) return false;
    if (profile.ExistsLocally() && state == FileState::Different) {
        if (error) *error = ChangedFile();
        return false;
    }
    const QString folder = QFileInfo(path).absolutePath();
    if (!QDir().mkpath(folder)) {
        if (error) *error = QStringLiteral("The profiles folder %1 cannot be created.").arg(folder);
        return false;
    }
    if (!Core::WriteFileAtomically(path, profile.FileData(), kProfileFileMode)) {
        if (error) *error = QStringLiteral("%1 cannot be written: %2").arg(path, qt_error_string(errno));
        return false;
    }
    return true;
}

bool MoveToTrash(const Apple::ProvisioningProfile& profile, bool* moved, QString* error) {
    if (moved) *moved = false;
    QString path, why;
    switch (StateOfFile(profile, &path, &why)) {
    case FileState::Missing:
        return true;
    case FileState::Different:
        if (error) *error = !why.isEmpty() ? why : ChangedFile();
        return false;
    case FileState::Holds:
        break;
    }
    if (!Desktop::Current().MoveToTrash(path, &why)) {
        if (error) *error = QStringLiteral("It cannot be moved to the Trash: %1").arg(why);
        return false;
    }
    if (moved) *moved = true;
    return true;
}

QString FailureLine(const Apple::ProvisioningProfile& profile, const QString& reason) {
    const QString who = profile.Name().isEmpty() ? profile.UUID()
                                                 : profile.Name() + QStringLiteral(" (") + profile.UUID() + QLatin1Char(')');
    return who + QStringLiteral(": ") + reason;
}

}  // namespace ProfileFiles
