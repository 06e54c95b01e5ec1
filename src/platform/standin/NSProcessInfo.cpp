// NSProcessInfo: the account's names and the (settable) system version.

#include "platform/standin/Standins.h"

#include <pwd.h>
#include <unistd.h>

namespace objc::standin {

namespace {
// Looks up the real user ID and falls back to the USER variable when there is no entry; the result
// is empty if that is unset too. getpwuid returns storage that the next call may overwrite, so the
// name is copied out at once.
QString AccountName() {
    if (const passwd* pw = ::getpwuid(::getuid()); pw && pw->pw_name) return QString::fromLocal8Bit(pw->pw_name);
    return qEnvironmentVariable("USER");
}

// The full name is the first field of the account's GECOS entry; without one, the account name.
QString FullName() {
    if (const passwd* pw = ::getpwuid(::getuid()); pw && pw->pw_gecos) {
        // "Sample User,Room 4" gives "Sample User"; ",Room 4" leaves an empty first field, so the
        // account name is used.
        const QString full = QString::fromLocal8Bit(pw->pw_gecos).section(QLatin1Char(','), 0, 0).trimmed();
        if (!full.isEmpty()) return full;
    }
    return AccountName();
}
}  // namespace

void RegisterNSProcessInfo() {
    Class cls = DefineClass<objc_object>("NSProcessInfo", "NSObject");
    AddClassMethod<id()>(cls, "processInfo", [](id self) {
        static id shared = nullptr;
        // One object for the process, made on the first request.
        if (!shared) {
            shared = class_createInstance(static_cast<Class>(self));
            shared->immortal = true;
        }
        return shared;
    });
    AddMethod<id()>(cls, "fullUserName", [](id) { return String(FullName()); });
    AddMethod<id()>(cls, "userName", [](id) { return String(AccountName()); });
    AddMethod<int()>(cls, "processIdentifier", [](id) { return int(::getpid()); });
    // The number, the string and the comparison below read the same source, so they agree when the
    // version is set anew.
    AddMethod<NSOperatingSystemVersion()>(cls, "operatingSystemVersion", [](id) { return testing::SystemVersion(); });
    AddMethod<id()>(cls, "operatingSystemVersionString", [](id) {
        const NSOperatingSystemVersion v = testing::SystemVersion();
        return String(QStringLiteral("Version %1.%2.%3").arg(v.majorVersion).arg(v.minorVersion).arg(v.patchVersion));
    });
    AddMethod<bool(NSOperatingSystemVersion)>(cls, "isOperatingSystemAtLeastVersion:", [](id, NSOperatingSystemVersion w) {
        const NSOperatingSystemVersion v = testing::SystemVersion();
        // The first part that differs decides, and later parts no longer count: 14.2.0 is at least
        // 14.1.9. Equal versions pass through the final >=.
        if (v.majorVersion != w.majorVersion) return v.majorVersion > w.majorVersion;
        if (v.minorVersion != w.minorVersion) return v.minorVersion > w.minorVersion;
        return v.patchVersion >= w.patchVersion;
    });
}

}  // namespace objc::standin
