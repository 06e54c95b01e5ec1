/*
 * Turns the running applications into a folder choice: GetRunningXojos asks the current source for
 * them and reads a version from each matching bundle, and XojoVersionFor reduces those strings to
 * one answer. The source is shared static state, asked anew on each call.
 */
#include "mainwindow/MacFunctions.h"

#include "platform/NSBundle.h"
#include "platform/NSURL.h"

namespace MacFunctions {

namespace {

RunningApplicationsSource& Source() {
    static RunningApplicationsSource source;
    return source;
}

// The number a version part starts with; 0 when it starts with none.
int LeadingNumber(const QString& part) {
    int value = 0;
    for (const QChar c : part.trimmed()) {
        if (!c.isDigit() || c.unicode() > 127) break;
        // Tested before each multiplication, so value stays at or below 1000000009 and cannot
        // overflow a 32-bit int.
        if (value > 100000000) break;  // a version part this long is no version
        value = value * 10 + (c.unicode() - '0');
    }
    return value;
}

}  // namespace

void SetRunningApplicationsSource(RunningApplicationsSource source) {
    Source() = std::move(source);
}

QStringList GetRunningXojos() {
    QStringList versions;
    // Calling an empty std::function would throw.
    if (!Source()) return versions;
    for (const RunningApplication& app : Source()()) {
        if (app.bundleIdentifier.compare(QLatin1String(kXojoBundleIdentifier), Qt::CaseInsensitive) != 0) continue;
        const Apple::NSBundle bundle = Apple::NSBundle::BundleWithURL(Apple::NSURL::URLWithPath(app.bundlePath));
        versions.append(bundle.StringForInfoDictionaryKey(QStringLiteral("CFBundleVersion")));
    }
    return versions;
}

// Parts compare as numbers: "24.10" has minor 10 and is newer, "24.2" is older, and an empty
// version reads as 0, thus older.
std::optional<int> XojoVersionFor(const QStringList& versions) {
    bool newer = false, older = false;
    for (const QString& version : versions) {
        const QStringList parts = version.split(QLatin1Char('.'));
        const int major = LeadingNumber(parts.value(0));
        // A 24 without a minor part counts as 24.0.
        const bool isNewer = major > 24 || (major == 24 && LeadingNumber(parts.value(1)) >= 3);
        (isNewer ? newer : older) = true;
    }
    if (newer && !older) return 1;
    if (older && !newer) return 0;
    return std::nullopt;
}

}  // namespace MacFunctions
