/*
 * Builds a device record from one resource. The object is returned only after each value has been
 * read, so an exception leaves nothing half filled; the status text is kept unchanged for the
 * lists to interpret.
 */
#include "Device.h"

#include "core/JsonAccess.h"
#include "StringExtensions.h"

namespace Apple {

using Core::JsonAccess::TextAt;

std::shared_ptr<Device> Device::FromData(const nlohmann::ordered_json& resource) {
    auto device = std::make_shared<Device>();
    device->mName = TextAt(resource, "attributes.name");
    device->mAddedDate = StringExtensions::DateAt(resource, "attributes.addedDate");
    device->mDeviceClass = TextAt(resource, "attributes.deviceClass");
    device->mModel = TextAt(resource, "attributes.model");
    device->mUDID = TextAt(resource, "attributes.udid");
    device->mPlatform = TextAt(resource, "attributes.platform");
    device->mStatus = TextAt(resource, "attributes.status");
    device->mAppleID = TextAt(resource, "id");
    return device;
}

}  // namespace Apple
