#pragma once
// What the shell asks of the platform about the user and the system (through the object runtime).

#include <QString>

namespace SystemInfo {

// The full name of the user who runs the process (NSProcessInfo fullUserName; the default of "csr_name").
QString FullUserName();

// Whether the system is at least macOS 10.15, where the system has a monospaced font of its own.
bool HasMonospacedSystemFont();

// The name of the system's monospaced font, size 12, regular weight (NSFont
// monospacedSystemFontOfSize:weight:); "" when the platform gives none.
QString MonospacedSystemFontName();

}  // namespace SystemInfo
