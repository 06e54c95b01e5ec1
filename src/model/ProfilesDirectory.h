#pragma once
// The folder of the installed provisioning profiles in the user's Library folder.

#include <QString>

namespace Apple {

// Library/MobileDevice/Provisioning Profiles when the preference "xojo_version" is 0 (or absent),
// else Library/Developer/Xcode/UserData/Provisioning Profiles. Worked out on each call, never
// created; it may not exist. "" when it cannot be determined.
QString ProfilesDirectory();

}  // namespace Apple
