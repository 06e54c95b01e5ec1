#include "Device.h"

#include "core/JsonAccess.h"
#include "StringExtensions.h"

namespace Apple {

using Core::JsonAccess::Member;
using Core::JsonAccess::Text;

std::shared_ptr<Device> Device::FromData(const nlohmann::ordered_json& resource) {
    auto device = std::make_shared<Device>();
    const auto& attributes = Member(resource, "attributes");
    device->mName = Text(Member(attributes, "name"));
    device->mAddedDate = StringExtensions::ParseAsDate(Text(Member(attributes, "addedDate")));
    device->mDeviceClass = Text(Member(attributes, "deviceClass"));
    device->mModel = Text(Member(attributes, "model"));
    device->mUDID = Text(Member(attributes, "udid"));
    device->mPlatform = Text(Member(attributes, "platform"));
    device->mStatus = Text(Member(attributes, "status"));
    device->mAppleID = Text(Member(resource, "id"));
    return device;
}

}  // namespace Apple
