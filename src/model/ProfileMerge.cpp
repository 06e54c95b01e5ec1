// The merge of a remote profile into its installed twin and the fetch of its related records.

#include "ApiAccess.h"
#include "ProvisioningProfile.h"
#include "platform/UnhandledException.h"
#include "shell/Messaging.h"

#include <QNetworkReply>
#include <QNetworkRequest>

namespace Apple {

using json = nlohmann::ordered_json;

void ProvisioningProfile::Merge(const ProvisioningProfile& other) {
    if (&other == this || mUUID.compare(other.mUUID, Qt::CaseInsensitive) != 0) return;
    mAppIDName = other.mAppIDName;
    mAppleID = other.mAppleID;
    mAppleStatus = other.mAppleStatus;
    mApplicationIdentifier = other.mApplicationIdentifier;
    mApplicationIdentifierPrefix = other.mApplicationIdentifierPrefix;
    mCertificateHashes = other.mCertificateHashes;
    mCreationDate = other.mCreationDate;
    mDevProfile = other.mDevProfile;
    mExpirationDate = other.mExpirationDate;
    mName = other.mName;
    mPlatforms = other.mPlatforms;
    mTeamIDs = other.mTeamIDs;
    mTeamName = other.mTeamName;
    mTimeToLive = other.mTimeToLive;
    mVersion = other.mVersion;
    mXcodeManaged = other.mXcodeManaged;
    mRelatedBundleID = other.mRelatedBundleID;
    mRelatedCerts = other.mRelatedCerts;
    mRelatedDevices = other.mRelatedDevices;
    mPackedDevices = other.mPackedDevices;
    mRelatedDataItems = other.mRelatedDataItems;
    GetRelatedData();
}

void ProvisioningProfile::GetRelatedData() {
    if (mRelatedDataItems->empty()) return;
    // A merge that cannot be authorised sends nothing and keeps its requests; one profile never
    // stops the others of a list.
    const std::optional<ApiAccess::Authorization> authorization = ApiAccess::Authorize(GetFirstTeamID());
    if (!authorization) return;
    // The handlers hold the profile until their replies have come; a profile that no shared
    // pointer owns cannot be kept alive and sends nothing.
    const std::shared_ptr<ProvisioningProfile> self = weak_from_this().lock();
    if (!self) return;

    const RelatedItems items = std::move(*mRelatedDataItems);
    mRelatedDataItems->clear();
    for (const auto& [link, tag] : items) {
        const QUrl url(link);
        // The token goes only to the configured API origin; any other link is skipped like an
        // empty one.
        if (link.isEmpty() || !ApiAccess::IsApiUrl(url)) continue;
        QNetworkRequest request(url);
        request.setRawHeader("Authorization", "Bearer " + authorization->bearerToken.toUtf8());
        // The shared manager gives the 60-second timeout and follows no redirect.
        QNetworkReply* reply = ApiAccess::Network().get(request);
        QObject::connect(reply, &QNetworkReply::finished, reply, [reply, self, this, tag = tag] {
            reply->deleteLater();
            const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
            if (!status.isValid()) return;  // transport failure: nothing changes
            URLConnection_ContentReceived(tag, status.toInt(), reply->readAll());
            // Windows that mark this profile's related rows draw them anew.
            Platform::RunGuarded([&] { Messaging::Send(QStringLiteral("related_received"), self); });
        });
    }
}

void ProvisioningProfile::URLConnection_ContentReceived(const QString& tag, int status, const QByteArray& body) {
    if (status < 200 || status > 299) return;

    QStringList ids;
    const json reply = json::parse(body.constBegin(), body.constEnd(), nullptr, false);
    const auto idOf = [](const json& item, QString& id) {
        if (!item.is_object()) return false;
        const auto it = item.find("id");
        if (it == item.end()) return false;
        if (it->is_string())
            id = QString::fromStdString(it->get_ref<const std::string&>());
        else if (it->is_number())
            id = QString::fromStdString(it->dump());
        else
            return false;
        return true;
    };
    if (reply.is_object()) {
        const auto data = reply.find("data");
        if (data != reply.end()) {
            QString id;
            if (data->is_array()) {
                for (const json& item : *data) {
                    if (!idOf(item, id)) break;
                    ids.append(id);
                }
            } else if (idOf(*data, id)) {
                ids.append(id);
            }
        }
    }

    if (tag.compare(QLatin1String("certs"), Qt::CaseInsensitive) == 0) {
        mRelatedCerts = ids;
    } else if (tag.compare(QLatin1String("devices"), Qt::CaseInsensitive) == 0) {
        mRelatedDevices = ids;
        mPackedDevices.clear();
    } else if (tag.compare(QLatin1String("bundle"), Qt::CaseInsensitive) == 0) {
        if (!ids.isEmpty()) mRelatedBundleID = ids.first();
    }
}

}  // namespace Apple
