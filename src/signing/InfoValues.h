#pragma once
// What a signing run reads of the app's Info.plist and of the chosen entitlements: each file is read
// once, on the run's worker thread, and its values are handed to every step that needs them.

#include "core/PlistInput.h"

#include <QString>

#include <memory>
#include <optional>

namespace AppSigning {

// The values of an app's Info.plist that the steps use.
struct InfoValues {
    QString bundleIdentifier;           // "" when missing or not text
    std::optional<QString> executable;  // CFBundleExecutable; nothing when missing or not text
    QString displayName;                // these four: "" when missing or not text
    QString name;
    QString shortVersion;
    QString version;

    // Any thread.
    static InfoValues From(const Core::PlistTree& info);
    // The main executable at the top of the app at appPath; "" without a name.
    QString ExecutablePath(const QString& appPath) const;
};

// A property list read by the run (the chosen entitlements), shared and never changed.
using SharedPlist = std::shared_ptr<const Core::PlistTree>;

}  // namespace AppSigning
