#include "SystemInfo.h"

#include <QByteArray>
#include <QFontDatabase>
#include <QFontInfo>

#include <pwd.h>
#include <unistd.h>

#include <vector>

namespace SystemInfo {

// PLATFORM RUNTIME PENDING: this is to ask NSProcessInfo (processInfo, fullUserName) through the
// object runtime once it is available; until then the account database is read directly.
QString FullUserName() {
    std::vector<char> buffer(16384);
    passwd pw {};
    passwd* found = nullptr;
    if (::getpwuid_r(::getuid(), &pw, buffer.data(), buffer.size(), &found) != 0 || !found) return {};
    // The GECOS field holds "Full Name,room,phone,...".
    QString name = QString::fromLocal8Bit(found->pw_gecos ? found->pw_gecos : "").section(QLatin1Char(','), 0, 0).trimmed();
    if (name.isEmpty()) name = QString::fromLocal8Bit(found->pw_name);
    return name;
}

}  // namespace SystemInfo

namespace SystemInfo {

// PLATFORM RUNTIME PENDING: this is to ask NSFont (monospacedSystemFontOfSize:weight: with 12.0 and
// 0.0, then displayName) through the object runtime once it is available; until then the font
// database's fixed-pitch font is used.
QString MonospacedSystemFontName() {
    QFont font = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    font.setPointSizeF(12.0);
    const QFontInfo info(font);
    return info.fixedPitch() ? info.family() : QString();
}

}  // namespace SystemInfo
