// The merge of a remote profile into its installed twin and the fetch of its related records.

#include "ApiAccess.h"
#include "ProvisioningProfile.h"
#include "core/Network.h"
#include "core/JsonInput.h"
#include "core/OffThread.h"
#include "shell/Guard.h"
#include "shell/Logging.h"
#include "shell/Messaging.h"

#include <QHash>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPointer>

#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <utility>

namespace Apple {

using json = nlohmann::ordered_json;

namespace {

// A profile's related records, kept by its id at Apple and the request's tag, so that a profile
// selected again within one refresh is not asked for twice. A full refresh forgets them: Apple's
// side may have changed meanwhile (a certificate revoked, a profile edited).
QHash<QString, QStringList>& KnownRelated() {
    static QHash<QString, QStringList> known;
    return known;
}

QString RelatedKey(const QString& appleID, const QString& tag) {
    return appleID + QLatin1Char('\n') + tag.toLower();
}

// A related-record request waiting for its turn. deliver holds the profile until its reply has
// come (or the request is dropped).
struct RelatedRequest {
    QString link;
    QString teamID;
    QString uuid;
    // The refresh the request belongs to: an answer that comes after another refresh began is
    // dropped, whatever it says.
    quint64 refresh = 0;
    std::function<void(const QStringList& ids, bool complete)> deliver;
};

// The ids of a reply's "data", an array of resources or one; reading stops at the first part that
// cannot be read, and the ids before it count. complete tells whether that was all of it. Runs
// beside the loop: it touches nothing but the body.
struct RelatedIds {
    QStringList ids;
    bool complete = false;
};

RelatedIds ReadRelatedIds(const QByteArray& body) noexcept {
    RelatedIds read;
    try {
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
        const std::optional<json> reply = Core::TryParseJson(body.constBegin(), body.constEnd());
        if (!reply || !reply->is_object()) return read;
        const auto data = reply->find("data");
        if (data == reply->end()) return read;
        QString id;
        if (data->is_array()) {
            read.complete = true;
            for (const json& item : *data) {
                if (!idOf(item, id)) {
                    read.complete = false;
                    break;
                }
                read.ids.append(id);
            }
        } else if (idOf(*data, id)) {
            read.ids.append(id);
            read.complete = true;
        }
    } catch (...) {
        read.complete = false;
    }
    return read;
}

// Only a few are in flight at once: the manager runs six connections per host anyway, and App Store
// Connect allows a key a few thousand requests an hour, so once it refuses one (429) the rest are
// dropped before they are sent.
std::deque<RelatedRequest>& Queued() {
    static std::deque<RelatedRequest> queued;
    return queued;
}

QList<QPointer<QNetworkReply>>& InFlight() {
    static QList<QPointer<QNetworkReply>> replies;
    return replies;
}

// Ends every open related-record request, drops the queued ones and says why, once for them all.
void EndRelatedRequests() {
    Queued().clear();
    const QList<QPointer<QNetworkReply>> open = std::exchange(InFlight(), {});
    for (const QPointer<QNetworkReply>& reply : open) Core::Abort(reply);
    json dialog = json::object();
    dialog["message"] = "App Store Connect is refusing further requests for now.";
    dialog["detail"] = "The related app identifiers, certificates and devices of some profiles were not fetched. "
                       "Refresh again later to fetch them.";
    Messaging::Send(QStringLiteral("show_dialog"), dialog);
}

// What a related-record reply raised while it was taken in.
void LogUnreadRelated(const QString& why) {
    Logging::WriteLine(QStringLiteral("Related records of the App Store Connect API could not be read: ") + why);
}

void OnRelatedReply(QNetworkReply* reply, const RelatedRequest& request) {
    reply->deleteLater();
    // A request ended by a 429 of another, or by a new refresh, has nothing to report.
    if (InFlight().removeAll(reply) == 0) return;
    if (request.refresh != ApiAccess::CurrentRefresh()) return;
    const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    // A transport failure or an answer past the deadline: nothing changes.
    if (!status.isValid() || Core::DeadlinePassed(reply)) return;
    if (status.toInt() == 429) {
        EndRelatedRequests();
        return;
    }
    if (Core::BodyTooLarge(reply)) {
        Logging::WriteLine(QStringLiteral("The related records of the profile %1 were not read: the reply is larger "
                                          "than %2 bytes.")
                               .arg(request.uuid)
                               .arg(Core::kSmallReplyCap));
        return;
    }
    // Nor does an error status, or a reply that broke off, however whole what came reads.
    if (Core::ConnectionFailed(reply) || status.toInt() < 200 || status.toInt() > 299) return;
    Core::RunBeside(
        &Core::Network(), [pieces = Core::TakeBody(reply)]() noexcept { return ReadRelatedIds(Core::Joined(pieces)); },
        [request](const RelatedIds& read) {
            Guard::Reply(
                [&] {
                    if (request.refresh == ApiAccess::CurrentRefresh()) request.deliver(read.ids, read.complete);
                },
                LogUnreadRelated);
        });
}

// A request the team's key signed no token for: the signer's reason is logged with its failure.
void LogNoToken(const QString& uuid, const QString& teamID) {
    Logging::WriteLine(
        QStringLiteral("The related records of the profile %1 were not requested: ").arg(uuid) +
        (teamID.isEmpty() ? QStringLiteral("it names no team to make a token for.")
                          : QStringLiteral("no token could be made for the team %1.").arg(teamID)));
}

void LogNotRequested(const QString& uuid, const RuntimeException& e) {
    Logging::WriteLine(QStringLiteral("The related records of the profile %1 were not requested: %2: %3")
                           .arg(uuid, QString::fromLatin1(e.TypeName()), e.Message()));
}

// What the token waits of the related-record requests answer to; it lives as long as the process.
QObject& TokenContext() {
    static QObject context;
    return context;
}

// The refresh whose front request waits for its team's token; the queue moves on once it has it.
// A token still awaited for a refresh that has ended holds the new one's queue up no longer.
std::optional<quint64> gAwaitingToken;

bool AwaitingToken() {
    return gAwaitingToken == ApiAccess::CurrentRefresh();
}

void TokenArrived(quint64 refresh) {
    if (gAwaitingToken == refresh) gAwaitingToken.reset();
}

void SendQueued();

// Sends the front request, of that team and refresh, with the token it waited for, or drops it
// without one.
void SendFront(const QString& teamID, quint64 refresh, const std::optional<ApiAccess::Authorization>& authorization) {
    // A new refresh (or a 429) may have replaced the queue meanwhile: its front asks anew.
    if (Queued().empty() || Queued().front().teamID != teamID || Queued().front().refresh != refresh) return;
    RelatedRequest next = std::move(Queued().front());
    Queued().pop_front();
    if (refresh != ApiAccess::CurrentRefresh()) return;
    if (!authorization) {
        LogNoToken(next.uuid, teamID);
        return;
    }
    QNetworkRequest request{QUrl(next.link)};
    request.setRawHeader("Authorization", "Bearer " + authorization->bearerToken.toUtf8());
    Core::WithoutQtAuthentication(request);
    // The shared manager follows no redirect; the deadline ends a request that takes too long.
    QNetworkReply* reply = Core::Network().get(request);
    Core::StartDeadline(reply);
    // A list of ids is small: a reply far larger is not read at all.
    Core::CapBody(reply, Core::kSmallReplyCap, Core::kSmallReplyCap);
    InFlight().append(reply);
    QObject::connect(reply, &QNetworkReply::finished, reply, [reply, request = std::move(next)] {
        Guard::Reply([&] { OnRelatedReply(reply, request); }, LogUnreadRelated);
        Guard::Unexpected([] { SendQueued(); });
    });
}

// Sends queued requests, first come first, while fewer than the limit are in flight. The token is
// taken as each request leaves (one taken when it was queued may have expired), and waited for
// while the loop runs when it must be signed first.
void SendQueued() {
    while (!AwaitingToken() && InFlight().size() < kRelatedRequestsInFlight && !Queued().empty()) {
        if (Queued().front().refresh != ApiAccess::CurrentRefresh()) {
            Queued().pop_front();
            continue;
        }
        const QString teamID = Queued().front().teamID;
        const quint64 refresh = Queued().front().refresh;
        gAwaitingToken = refresh;
        const auto inCall = std::make_shared<bool>(true);
        try {
            const auto send = [teamID, refresh, inCall](const std::optional<ApiAccess::Authorization>& authorization) {
                TokenArrived(refresh);
                SendFront(teamID, refresh, authorization);
                // Called later, as an event: the queue moves on from here.
                if (!*inCall) SendQueued();
            };
            ApiAccess::WhenAuthorized(teamID, &TokenContext(), send);
        } catch (const RuntimeException& e) {
            TokenArrived(refresh);
            LogNotRequested(Queued().front().uuid, e);
            Queued().pop_front();
        }
        *inCall = false;
    }
}

}  // namespace

void ProvisioningProfile::Merge(const ProvisioningProfile& other) {
    if (&other == this || mUUID.compare(other.mUUID, Qt::CaseInsensitive) != 0) return;
    if (mExistsLocally) {
        // What the row says of an installed file, and what Cleanup and the other commands decide
        // on, is the file's own truth; Apple's date is only told beside it.
        mAppleExpirationDate = other.mExpirationDate;
    } else {
        mAppIDName = other.mAppIDName;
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
    }
    mAppleID = other.mAppleID;
    mAppleStatus = other.mAppleStatus;
    mAppleTeamID = other.GetFirstTeamID();
    mRelatedBundleID = other.mRelatedBundleID;
    mRelatedCerts = other.mRelatedCerts;
    (void)other.RelatedDevices();  // a listed profile's are read from its file first
    mRelatedDevices = other.mRelatedDevices;
    mPackedDevices = other.mPackedDevices;
    mDevicesInFile = false;
    mRelatedDataItems = other.mRelatedDataItems;
}

QString ProvisioningProfile::RelatedTeamID() const {
    return mAppleTeamID.isEmpty() ? GetFirstTeamID() : mAppleTeamID;
}

void ProvisioningProfile::GetRelatedData() {
    if (mRelatedDataItems->empty()) return;
    // What is known of this profile's id is taken at once; only the rest is asked for.
    RelatedItems unknown;
    bool applied = false;
    for (const auto& [link, tag] : *mRelatedDataItems) {
        const auto known = mAppleID.isEmpty() ? KnownRelated().cend() : KnownRelated().constFind(RelatedKey(mAppleID, tag));
        if (known != KnownRelated().cend()) {
            ApplyRelated(tag, *known);
            applied = true;
        } else {
            unknown.emplace_back(link, tag);
        }
    }
    *mRelatedDataItems = std::move(unknown);
    if (applied) {
        // Windows that mark this profile's related rows draw them anew.
        if (const auto self = weak_from_this().lock())
            Guard::Unexpected([&] { Messaging::Send(QStringLiteral("related_received"), self); });
    }
    if (mRelatedDataItems->empty()) return;

    // The handlers hold the profile until their replies have come; a profile that no shared
    // pointer owns cannot be kept alive and sends nothing.
    const std::shared_ptr<ProvisioningProfile> self = weak_from_this().lock();
    if (!self) return;

    // The requests are queued once the team's token is at hand, which may take a signing while the
    // loop runs. A merge that cannot be authorised sends nothing and keeps its requests; one profile
    // never stops the others of a list, not even when its token cannot be made.
    const quint64 refresh = ApiAccess::CurrentRefresh();
    const auto queue = [self, refresh](const std::optional<ApiAccess::Authorization>& authorization) {
        if (refresh != ApiAccess::CurrentRefresh()) return;
        if (!authorization) {
            LogNoToken(self->mUUID, self->RelatedTeamID());
            return;
        }
        // Asked for again while the token was signed: the first answer has queued them.
        if (self->mRelatedDataItems->empty()) return;
        const RelatedItems items = std::move(*self->mRelatedDataItems);
        self->mRelatedDataItems->clear();
        for (const auto& [link, tag] : items) {
            // The token goes only to the configured API origin; any other link is skipped like an
            // empty one.
            if (link.isEmpty() || !ApiAccess::IsApiUrl(QUrl(link))) continue;
            Queued().push_back({link, self->RelatedTeamID(), self->mUUID, refresh,
                                [self, tag = tag, appleID = self->mAppleID](const QStringList& ids, bool complete) {
                                    self->URLConnection_ContentReceived(tag, ids, complete, appleID);
                                    // Windows that mark this profile's related rows draw them anew.
                                    Messaging::Send(QStringLiteral("related_received"), self);
                                }});
        }
        SendQueued();
    };
    try {
        ApiAccess::WhenAuthorized(RelatedTeamID(), &TokenContext(), queue);
    } catch (const RuntimeException& e) {
        LogNotRequested(mUUID, e);
    }
}

void ProvisioningProfile::URLConnection_ContentReceived(const QString& tag, const QStringList& ids, bool complete,
                                                        const QString& appleID) {
    ApplyRelated(tag, ids);
    if (complete && !appleID.isEmpty()) KnownRelated().insert(RelatedKey(appleID, tag), ids);
}

void ProvisioningProfile::ApplyRelated(const QString& tag, const QStringList& ids) {
    if (tag.compare(QLatin1String("certs"), Qt::CaseInsensitive) == 0) {
        mRelatedCerts = ids;
    } else if (tag.compare(QLatin1String("devices"), Qt::CaseInsensitive) == 0) {
        mRelatedDevices = ids;
        mPackedDevices.clear();
        mDevicesInFile = false;
    } else if (tag.compare(QLatin1String("bundle"), Qt::CaseInsensitive) == 0) {
        if (!ids.isEmpty()) mRelatedBundleID = ids.first();
    }
}

void CancelRelatedRequests() {
    KnownRelated().clear();
    // A token still awaited for the front request finds it gone, and sends nothing.
    Queued().clear();
    const QList<QPointer<QNetworkReply>> open = std::exchange(InFlight(), {});
    for (const QPointer<QNetworkReply>& reply : open) Core::Abort(reply);
}

namespace Testing {
void ForgetRelatedRecords() {
    KnownRelated().clear();
}
}  // namespace Testing

}  // namespace Apple
