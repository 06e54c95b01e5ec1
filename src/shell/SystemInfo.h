#pragma once
// What the shell asks of the platform about the user and the system.

#include <QString>

namespace SystemInfo {

// The full name of the user who runs the process (the default of "csr_name").
QString FullUserName();

// The name of the system's monospaced font (size 12, regular weight); "" when the system has none.
QString MonospacedSystemFontName();

}  // namespace SystemInfo
