#pragma once
// The App Store Connect client: fetches a developer team's app identifiers, devices, certificates
// and profiles and delivers them on the message bus. Requests are asynchronous; the replies are
// handled as events of the main loop.

#include <nlohmann/json.hpp>

#include <QByteArray>
#include <QString>

#include <functional>

namespace Apple::API {

// What a list request ended with. status is the HTTP status of the last reply read (a page that was
// not a success ends the list); body is that reply's body. complete is true when all pages were
// successes and could be read, and every record went through the record handler.
struct ListOutcome {
    int status = 0;
    QByteArray body;
    bool complete = false;
};

// Gets each "data" record of the list, in order, as its page arrives; the record may be moved from.
using RecordReceivedDelegate = std::function<void(nlohmann::ordered_json& record)>;
using ContentReceivedDelegate = std::function<void(const ListOutcome&)>;

// Each sends one list request for the team ("GET", limit=200, every page followed) and returns at
// once; the records arrive on the bus under "identifiers", "devices", "certificates" or
// "profiles". Nothing is requested for a team without stored credentials. GetProfiles first sends
// "start_app_store_request" and ends every reply with "end_app_store_request". A reply that brings
// no readable list (an error status, a body that is not JSON) sends no list, so the one shown
// stays, but "show_dialog" with a "message" and a "detail" that say why (the service's own error
// when it sent one). A request that fails before any reply (no connection, no answer in time, a
// redirect elsewhere, pages that never end) sends "show_dialog" with its "message" alone.
void GetAppIdentifiers(const QString& teamID);
void GetDevices(const QString& teamID);
void GetCertificates(const QString& teamID);
void GetProfiles(const QString& teamID);

// Ends every list request under way without delivering anything of it (no list, no "show_dialog",
// no "end_app_store_request"): a new full refresh calls it, so that a late answer of the refresh
// before, perhaps of another team, never reaches the new view.
void CancelRequests();

// Sends a GET of path (with query) on the configured API address for the team, following the
// pages of a list. The records of a readable page go to recordHandler, at most recordsPerEvent of
// them in one event of the loop (the others in the events that follow), so that records costly to
// read never hold the loop for long; after the last record the outcome goes to handler, once. A
// transport failure sends "show_dialog" instead of calling handler. Raises when the team's token
// source cannot be made.
void SendRequest(const QString& teamID, const QString& pathAndQuery, int recordsPerEvent,
                 RecordReceivedDelegate recordHandler, ContentReceivedDelegate handler);

}  // namespace Apple::API
