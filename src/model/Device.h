#pragma once
// A device registered by the developer team, made from one App Store Connect resource.

#include <QDateTime>
#include <QString>

#include <nlohmann/json.hpp>

#include <memory>

namespace Apple {

class Device {
public:
    Device() = default;

    // Raises KeyNotFoundException at the first missing member, InvalidArgumentException for an
    // unreadable date.
    static std::shared_ptr<Device> FromData(const nlohmann::ordered_json& resource);

    // Null when Apple sent none.
    QDateTime AddedDate() const { return mAddedDate; }
    const QString& AppleID() const { return mAppleID; }
    const QString& DeviceClass() const { return mDeviceClass; }
    const QString& Model() const { return mModel; }
    const QString& Name() const { return mName; }
    const QString& Platform() const { return mPlatform; }
    // As Apple sends it, such as "ENABLED" or "DISABLED".
    const QString& Status() const { return mStatus; }
    const QString& UDID() const { return mUDID; }

private:
    QDateTime mAddedDate;
    QString mAppleID;
    QString mDeviceClass;
    QString mModel;
    QString mName;
    QString mPlatform;
    QString mStatus;
    QString mUDID;
};

}  // namespace Apple
