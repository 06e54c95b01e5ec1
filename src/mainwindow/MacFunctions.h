#pragma once
// The versions of the running instances of the Xojo IDE, which decide the profiles folder. The list
// of running applications comes from a replaceable source: this desktop has none, so by default no
// instance runs.

#include <QString>
#include <QStringList>

#include <functional>
#include <optional>
#include <vector>

namespace MacFunctions {

// The reverse-DNS identifier under which the IDE runs.
inline constexpr const char* kXojoBundleIdentifier = "com.xojo.xojo";

struct RunningApplication {
    QString bundleIdentifier;
    QString bundlePath;  // the application's bundle folder
};

using RunningApplicationsSource = std::function<std::vector<RunningApplication>()>;
// Replaces the source (an empty function restores the default, which lists nothing).
void SetRunningApplicationsSource(RunningApplicationsSource source);

// The "CFBundleVersion" of each running IDE instance's bundle ("" when it has none), in the order
// of the running applications.
QStringList GetRunningXojos();

// The profiles folder the running versions call for: 1 (Xcode 16 and later) when every version is
// 24.3 or later, 0 when every version is older, nothing when both kinds run or none.
std::optional<int> XojoVersionFor(const QStringList& versions);

}  // namespace MacFunctions
