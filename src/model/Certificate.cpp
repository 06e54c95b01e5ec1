/*
 * Builds a team certificate from one resource and words the tooltip of an expired one. FromData
 * fills a fresh object that is handed out only when each read has succeeded.
 */
#include "Certificate.h"

#include "core/JsonAccess.h"
#include "StringExtensions.h"

namespace Apple {

using Core::JsonAccess::TextAt;

std::shared_ptr<Certificate> Certificate::FromData(const nlohmann::ordered_json& resource) {
    auto cert = std::make_shared<Certificate>();
    cert->mSerialNumber = TextAt(resource, "attributes.serialNumber");
    cert->mContent = TextAt(resource, "attributes.certificateContent");
    cert->mCSRContent = TextAt(resource, "attributes.csrContent");
    cert->mDisplayName = TextAt(resource, "attributes.displayName");
    cert->mExpirationDate = StringExtensions::DateAt(resource, "attributes.expirationDate");
    cert->mName = TextAt(resource, "attributes.name");
    cert->mPlatform = TextAt(resource, "attributes.platform");
    cert->mType = TextAt(resource, "attributes.certificateType");
    cert->mAppleID = TextAt(resource, "id");
    return cert;
}

QString Certificate::HelpTag() const {
    // An invalid date counts as not expired. The system clock is read at each call, so the text
    // can appear during the object's lifetime without a reload.
    if (mExpirationDate.isValid() && mExpirationDate.toSecsSinceEpoch() < QDateTime::currentSecsSinceEpoch())
        return QStringLiteral("This certificate:\n• Has expired");
    return {};
}

}  // namespace Apple
