#pragma once
// The App Store Connect client: fetches a developer team's app identifiers, devices, certificates
// and profiles and delivers them on the message bus. Requests are asynchronous; the replies are
// handled as events of the main loop.

#include <nlohmann/json.hpp>

#include <QByteArray>
#include <QString>

#include <functional>

class QNetworkReply;
class QObject;

namespace Apple::API {

// What a list request ended with. status is the HTTP status of the last reply read (a page that was
// not a success ends the list). complete is true when all pages were successes and could be read,
// and every record went through the page reader; otherwise fault is the "show_dialog" value that
// tells why: the service's own error from that reply's body (read beside the loop; its title and
// detail cut to about 200 and 4,000 characters), else words for the status.
struct ListOutcome {
    int status = 0;
    nlohmann::ordered_json fault;
    bool complete = false;
};

// Turns the "data" records of one page into the list's objects. It runs on a worker thread, so it
// touches nothing but the records and what it makes from them (no bus, no window, no object of the
// platform's runtime); a record may be moved from. The function it answers runs afterwards on the
// main thread, in the order of the pages, and hands what was made over to the list; it never runs
// for a request that was cancelled meanwhile.
using PageReader = std::function<std::function<void()>(nlohmann::ordered_json& records)>;
using ContentReceivedDelegate = std::function<void(const ListOutcome&)>;

// Each sends one list request for the team ("GET", limit=200, every page followed) and returns at
// once; the records arrive on the bus under "identifiers", "devices", "certificates" or
// "profiles", with one log line per page for the records skipped. Nothing is requested for a team
// without stored credentials. GetProfiles first sends "start_app_store_request" and ends every
// reply with "end_app_store_request", also when a receiver of the list fails. A reply that brings
// no readable list (an error status, a body that is not JSON) sends no list, so the one shown
// stays, but "show_dialog" with a "message" and a "detail" that say why (the service's own error
// when it sent one). A request that fails before any reply (no connection, no answer in time, a
// redirect elsewhere, pages that never end, a failure while a page is read) sends "show_dialog"
// with its "message" alone, and the profiles request then sends no "end_app_store_request".
// A refresh tells each failure once: a list that fails with the words another list of the same
// refresh (Apple::ApiAccess::CurrentRefresh) has sent already logs them instead, the profiles
// request then ending with "end_app_store_request" so that no waiting sheet stays up. The lists of
// a refresh end, with the time-out message, by one deadline from its start (Core::ListDeadlineMs).
void GetAppIdentifiers(const QString& teamID);
void GetDevices(const QString& teamID);
void GetCertificates(const QString& teamID);
void GetProfiles(const QString& teamID);

// Begins a new refresh (Apple::ApiAccess::NewRefresh): every request sent before it, list or
// related records of a profile, is ended, and whatever answer it still gets is dropped unread (no
// list, no "show_dialog", no "end_app_store_request"), so that a late answer of the refresh before,
// perhaps of another team, never reaches the new view. A full refresh calls it first.
void CancelRequests();

// What one page of a list may hold: a page of 200 records is a few megabytes at most.
inline constexpr qint64 kPageCap = 32 * 1024 * 1024;

// Sends a GET of path (with query) on the configured API address for the team, following the
// pages of a list. Each page must be answered whole within the request deadline
// (Core::RequestDeadlineMs), and the list within the refresh's list deadline. A page is taken in as
// it arrives and refused once it is announced or found larger than kPageCap (the list then ends
// with words that name the server); its next link is found and its records read by reader on
// worker threads, and what reader made is handed over on the main thread; after the last page the
// outcome goes to handler, once. A page's reading gives up when the application quits
// (Core::Quitting). An error reply's body is read beside the loop too, and not at all past
// Core::kSmallReplyCap. A transport failure (a reply
// that broke off included), a deadline passed, or a failure while a page is read sends
// "show_dialog" instead of calling handler (once a refresh for the same words; a request that
// endsWaiting, the profiles', sends "end_app_store_request" when it does not). A page for which the
// team's key signs no token is not asked for: it ends the list the same way, with the signer's
// reason. Raises when the team's token source cannot be made.
void SendRequest(const QString& teamID, const QString& pathAndQuery, PageReader reader, ContentReceivedDelegate handler,
                 bool endsWaiting = false);

// Why a finished request to the API did not succeed, handed to then on context's thread: "" for a
// success, else what the user reads (the time-out, the connection's failure, Apple's error from a
// body read beside the loop). Call it from the reply's finished signal.
void WhyFailed(QNetworkReply* reply, QObject* context, std::function<void(const QString& why)> then);

namespace Testing {
// The list requests that have not ended yet, their pages perhaps being read (test hook).
int RequestsUnderWay();
// The list deadline of the refresh under way passes now, as its time had run out (test hook).
void PassListDeadline();
// The pages whose reading has given up since the start because the application quits.
int PagesGivenUp();
}  // namespace Testing

}  // namespace Apple::API
