#pragma once
// MacOSVersion: the running system's version, asked of the platform once per process.

#include "objc/Runtime.h"

namespace MacOSVersion {

// 10 for every macOS 10.x.
long MajorVersion();
void Initialize();
const objc::NSOperatingSystemVersion& Version();

// Forgets the answer so that a test can ask again under another system version.
void ResetForTesting();

}  // namespace MacOSVersion
