#include "Certificate.h"

#include "core/JsonAccess.h"
#include "StringExtensions.h"

namespace Apple {

using Core::JsonAccess::Member;
using Core::JsonAccess::Text;

std::shared_ptr<Certificate> Certificate::FromData(const nlohmann::ordered_json& resource) {
    auto cert = std::make_shared<Certificate>();
    const auto& attributes = Member(resource, "attributes");
    cert->mSerialNumber = Text(Member(attributes, "serialNumber"));
    cert->mContent = Text(Member(attributes, "certificateContent"));
    cert->mCSRContent = Text(Member(attributes, "csrContent"));
    cert->mDisplayName = Text(Member(attributes, "displayName"));
    cert->mExpirationDate = StringExtensions::ParseAsDate(Text(Member(attributes, "expirationDate")));
    cert->mName = Text(Member(attributes, "name"));
    cert->mPlatform = Text(Member(attributes, "platform"));
    cert->mType = Text(Member(attributes, "certificateType"));
    cert->mAppleID = Text(Member(resource, "id"));
    return cert;
}

QString Certificate::HelpTag() const {
    if (mExpirationDate.isValid() && mExpirationDate.toSecsSinceEpoch() < QDateTime::currentSecsSinceEpoch())
        return QStringLiteral("This certificate:\n• Has expired");
    return {};
}

}  // namespace Apple
