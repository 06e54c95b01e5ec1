#pragma once
// What the shell asks of the platform about the user and the system.

#include <QString>

namespace SystemInfo {

// The full name of the user who runs the process (the default of "csr_name").
QString FullUserName();

}  // namespace SystemInfo
