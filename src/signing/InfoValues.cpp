/*
 * Turns a parsed Info.plist into plain values: a missing text becomes an empty string, except for
 * the executable, whose absence stays distinguishable.
 */
#include "InfoValues.h"

namespace AppSigning {

InfoValues InfoValues::From(const Core::PlistTree& info) {
    InfoValues values;
    values.bundleIdentifier = info.Text("CFBundleIdentifier").value_or(QString());
    values.executable = info.Text("CFBundleExecutable");
    values.displayName = info.Text("CFBundleDisplayName").value_or(QString());
    values.name = info.Text("CFBundleName").value_or(QString());
    values.shortVersion = info.Text("CFBundleShortVersionString").value_or(QString());
    values.version = info.Text("CFBundleVersion").value_or(QString());
    return values;
}

QString InfoValues::ExecutablePath(const QString& appPath) const {
    // "/w/App.app" with the name "App" gives "/w/App.app/App"; an absent and an empty name are
    // treated alike.
    return executable && !executable->isEmpty() ? appPath + QLatin1Char('/') + *executable : QString();
}

}  // namespace AppSigning
