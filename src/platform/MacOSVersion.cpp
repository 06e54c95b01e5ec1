/*
 * Caches the system version in one static value. The readers call Initialize first, and a major
 * version of 0 means not yet asked, which is the state ResetForTesting restores.
 */
#include "platform/MacOSVersion.h"

namespace MacOSVersion {

namespace {
objc::NSOperatingSystemVersion vers;
}  // namespace

void Initialize() {
    if (vers.majorVersion > 0)
        return;
    objc::id info = objc::send<objc::id()>(objc::NSClassFromString("NSProcessInfo"), "processInfo");
    vers = objc::send<objc::NSOperatingSystemVersion()>(info, "operatingSystemVersion");
}

long MajorVersion() {
    Initialize();
    return vers.majorVersion;
}

const objc::NSOperatingSystemVersion& Version() {
    Initialize();
    return vers;
}

void ResetForTesting() {
    vers = {};
}

}  // namespace MacOSVersion
