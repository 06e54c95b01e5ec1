#pragma once
// An app identifier (bundle ID) of the developer team, made from one App Store Connect resource.

#include <QString>

#include <nlohmann/json.hpp>

#include <memory>

namespace Apple {

class ApplicationIdentifier {
public:
    // Raises KeyNotFoundException at the first missing member.
    static std::shared_ptr<ApplicationIdentifier> FromData(const nlohmann::ordered_json& resource);

    const QString& AppleID() const { return mAppleID; }

    QString Identifier;  // the bundle ID or wildcard
    QString Name;
    QString Platform;
    QString SeedID;  // the developer team's prefix

private:
    QString mAppleID;
};

}  // namespace Apple
