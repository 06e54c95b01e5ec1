#include "API.h"

#include "AppleJWT.h"
#include "ModelHooks.h"
#include "PrefsCreds.h"

#include "core/Exceptions.h"
#include "model/ApiAccess.h"
#include "model/ApplicationIdentifier.h"
#include "model/Certificate.h"
#include "model/Device.h"
#include "model/ProvisioningProfile.h"
#include "shell/Logging.h"
#include "shell/Messaging.h"

#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QObject>
#include <QSet>

#include <memory>
#include <vector>

namespace Apple::API {

namespace {

using json = nlohmann::ordered_json;

constexpr int kTimeoutMs = 60 * 1000;
// A list longer than this many pages is taken as a server that loops.
constexpr int kMaxPages = 1000;

bool Success(int status) {
    return status >= 200 && status <= 299;
}

void SendDialog(const QString& message) {
    json value = json::object();
    value["message"] = message.toStdString();
    Messaging::Send(QStringLiteral("show_dialog"), value);
}

// An exception never leaves a Qt callback: it is written to the log, as one nothing caught.
template <typename F>
void Guarded(F&& f) {
    try {
        f();
    } catch (const RuntimeException& e) {
        Logging::WriteLine(QString::fromLatin1(e.TypeName()) + QStringLiteral(": ") + e.Message());
    } catch (const std::exception& e) {
        Logging::WriteLine(QStringLiteral("std::exception: ") + QString::fromUtf8(e.what()));
    }
}

// One list request: reads every page (links.next on the configured origin) and hands the whole
// list to the handler once. It owns itself until it has reported.
class ListFetch : public QObject {
public:
    ListFetch(QString teamID, ContentReceivedDelegate handler)
        : mTeamID(std::move(teamID)), mHandler(std::move(handler)), mRecords(json::array()) {}

    // Raises when the token source cannot be made; the caller then deletes this.
    void Fetch(const QUrl& url) {
        if (!ApiAccess::IsApiUrl(url)) {
            Fail(QStringLiteral("The App Store Connect API address %1 is not allowed: it must be an https address.")
                     .arg(url.toDisplayString(QUrl::RemoveUserInfo | QUrl::RemoveQuery)));
            return;
        }
        mVisited.insert(url.toString(QUrl::FullyEncoded));
        ++mPages;

        QNetworkRequest request(url);
        request.setTransferTimeout(kTimeoutMs);
        request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::UserVerifiedRedirectPolicy);
        AppleJWT::ApplyHeader(request, mTeamID);

        QNetworkReply* reply = ApiAccess::Network().get(request);
        connect(reply, &QNetworkReply::redirected, this, [this, reply](const QUrl& target) {
            // The token goes to the configured origin only.
            if (ApiAccess::IsApiUrl(reply->url().resolved(target))) {
                emit reply->redirectAllowed();
            } else {
                mRedirectRefused = true;
                reply->abort();
            }
        });
        connect(reply, &QNetworkReply::finished, this, [this, reply] { Guarded([&] { OnFinished(reply); }); });
    }

private:
    void OnFinished(QNetworkReply* reply) {
        reply->deleteLater();
        const QVariant statusAttribute = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
        // Only a request that got no HTTP reply at all is a transport failure; any status is a reply.
        if (!statusAttribute.isValid()) {
            Fail(mRedirectRefused ? QStringLiteral("The App Store Connect API redirected the request to another address.")
                                  : reply->errorString());
            return;
        }
        const int status = statusAttribute.toInt();
        const QByteArray body = mRedirectRefused ? QByteArray() : reply->readAll();
        if (!Success(status) || mRedirectRefused) {
            Finish(ListOutcome{status, body, std::nullopt});
            return;
        }

        const json document = json::parse(body.constData(), body.constData() + body.size(), nullptr, false);
        const auto data = document.is_object() ? document.find("data") : document.end();
        if (!document.is_object() || data == document.end() || !data->is_array()) {
            Finish(ListOutcome{status, body, std::nullopt});
            return;
        }
        for (const json& record : *data) mRecords.push_back(record);

        QString next;
        const auto links = document.find("links");
        if (links != document.end() && links->is_object()) {
            const auto n = links->find("next");
            if (n != links->end() && n->is_string()) next = QString::fromStdString(n->get<std::string>());
        }
        if (next.isEmpty()) {
            Finish(ListOutcome{status, body, std::move(mRecords)});
            return;
        }

        const QUrl nextUrl = reply->url().resolved(QUrl(next));
        if (!nextUrl.isValid() || !ApiAccess::IsApiUrl(nextUrl)) {
            Fail(QStringLiteral("The App Store Connect API sent a page address outside %1; it was not followed.")
                     .arg(ApiAccess::ApiBaseUrl().toDisplayString(QUrl::RemoveUserInfo)));
            return;
        }
        if (mVisited.contains(nextUrl.toString(QUrl::FullyEncoded)) || mPages >= kMaxPages) {
            Fail(QStringLiteral("The App Store Connect API sent a list whose pages do not end."));
            return;
        }
        try {
            Fetch(nextUrl);
        } catch (const RuntimeException& e) {
            Fail(e.Message());
        }
    }

    void Finish(const ListOutcome& outcome) {
        deleteLater();
        mHandler(outcome);
    }

    void Fail(const QString& message) {
        deleteLater();
        SendDialog(message);
    }

    QString mTeamID;
    ContentReceivedDelegate mHandler;
    json mRecords;
    QSet<QString> mVisited;
    int mPages = 0;
    bool mRedirectRefused = false;
};

QUrl ApiUrl(const QString& pathAndQuery) {
    QUrl url = ApiAccess::ApiBaseUrl();
    QString base = url.path();
    while (base.endsWith(QLatin1Char('/'))) base.chop(1);
    const qsizetype q = pathAndQuery.indexOf(QLatin1Char('?'));
    url.setPath(base + pathAndQuery.left(q < 0 ? pathAndQuery.size() : q));
    url.setQuery(q < 0 ? QString() : pathAndQuery.mid(q + 1));
    return url;
}

void LogSkipped(const char* kind, const QString& why) {
    Logging::WriteLine(QStringLiteral("Skipped a %1 record of the App Store Connect API: %2").arg(QLatin1String(kind), why));
}

// Identifiers, devices and certificates: a success sends the readable records (bad ones skipped),
// also when there are none; any other status sends nothing.
template <typename Record, typename Factory>
void DeliverRecords(const char* key, const char* kind, Factory factory, const ListOutcome& outcome) {
    if (!Success(outcome.status)) return;
    std::vector<std::shared_ptr<Record>> list;
    if (outcome.records) {
        for (const json& element : *outcome.records) {
            try {
                if (auto record = factory(element)) list.push_back(std::move(record));
            } catch (const RuntimeException& e) {
                LogSkipped(kind, e.Message());
            } catch (const json::exception& e) {
                LogSkipped(kind, QString::fromUtf8(e.what()));
            }
        }
    }
    Messaging::Send(QString::fromLatin1(key), list);
}

void AppIdentifiers_ContentReceived(const ListOutcome& outcome) {
    DeliverRecords<ApplicationIdentifier>("identifiers", "bundle ID",
                                          [](const json& r) { return ApplicationIdentifier::FromData(r); }, outcome);
}

void Devices_ContentReceived(const ListOutcome& outcome) {
    DeliverRecords<Device>("devices", "device", [](const json& r) { return Device::FromData(r); }, outcome);
}

void Certificates_ContentReceived(const ListOutcome& outcome) {
    DeliverRecords<Certificate>("certificates", "certificate", [](const json& r) { return Certificate::FromData(r); },
                                outcome);
}

void Profiles_ContentReceived(const ListOutcome& outcome) {
    if (!Success(outcome.status)) {
        std::optional<json> dialog;
        try {
            const json document = json::parse(outcome.body.constData(), outcome.body.constData() + outcome.body.size());
            const json& error = document.at("errors").at(0);
            json value = json::object();
            value["message"] = error.at("title").get<std::string>();
            value["detail"] = error.at("detail").get<std::string>();
            dialog = std::move(value);
        } catch (const json::exception&) {
            // No readable error document: the waiting sheet still closes.
        }
        if (dialog) Messaging::Send(QStringLiteral("show_dialog"), *dialog);
        Messaging::Send(QStringLiteral("end_app_store_request"));
        return;
    }
    try {
        if (outcome.records) {
            std::vector<std::shared_ptr<ProvisioningProfile>> profiles;
            for (const json& element : *outcome.records) {
                try {
                    if (auto profile = ProvisioningProfile::CreateFromJSONData(element))
                        profiles.push_back(std::move(profile));
                } catch (const RuntimeException& e) {
                    LogSkipped("profile", e.Message());
                } catch (const json::exception& e) {
                    LogSkipped("profile", QString::fromUtf8(e.what()));
                }
            }
            Messaging::Send(QStringLiteral("profiles"), profiles);
        }
    } catch (const RuntimeException&) {
        // A receiver that failed on the profiles must not keep the waiting sheet open.
    }
    Messaging::Send(QStringLiteral("end_app_store_request"));
}

}  // namespace

void SendRequest(const QString& teamID, const QString& pathAndQuery, ContentReceivedDelegate handler) {
    if (!Prefs::HasAppleJWTCreds(teamID)) return;
    ModelHooks::Install();
    auto* fetch = new ListFetch(teamID, std::move(handler));
    try {
        fetch->Fetch(ApiUrl(pathAndQuery));
    } catch (...) {
        delete fetch;
        throw;
    }
}

void GetAppIdentifiers(const QString& teamID) {
    if (teamID.isEmpty()) return;
    SendRequest(teamID, QStringLiteral("/v1/bundleIds?limit=200"), AppIdentifiers_ContentReceived);
}

void GetDevices(const QString& teamID) {
    SendRequest(teamID, QStringLiteral("/v1/devices?limit=200"), Devices_ContentReceived);
}

void GetCertificates(const QString& teamID) {
    SendRequest(teamID, QStringLiteral("/v1/certificates?limit=200"), Certificates_ContentReceived);
}

void GetProfiles(const QString& teamID) {
    Messaging::Send(QStringLiteral("start_app_store_request"));
    SendRequest(teamID, QStringLiteral("/v1/profiles?limit=200"), Profiles_ContentReceived);
}

}  // namespace Apple::API
