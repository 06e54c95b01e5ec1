#pragma once
// The update check against the update server: the feed of the saved channel is read at launch and
// on request; an answer that offers a later version is held and shown in the update window on the
// main window, from which the new version is downloaded.

#include <QObject>
#include <QString>
#include <QUrl>

#include <optional>

namespace Updates {

class AppVersionObj;

// Starts one check of the update feed and returns at once; the answer is handled later on the event
// loop. interactive shows the checking window while the check runs (and tells when no update server
// is configured); otherwise nothing shows unless the answer offers an update or the connection fails
// (or the feed is not there within the request deadline). A feed larger than 1 MB is cut off as
// soon as that shows and taken as one that cannot be read.
void CheckForUpdates(bool interactive);

// The update server: the address in CVT_UPDATE_BASE_URL when that variable is set, else the build's
// setting of the same name (empty: no update server).
QUrl UpdateBaseURL();

// The feed of the saved channel ("updatechannel", "release" when empty), in lower case, under
// "apps/tallywick/" on the update server; "" when no update server is configured.
QString UpdateURL();

// The "url" and "sha256" of the held answer: "" when the key is missing or no answer is held (a
// later check cleared it); nothing when the member holds an object or array.
std::optional<QString> UpdateFileURL();
std::optional<QString> UpdateFileSHA256();

// Whether a feed offering version (its "version" text) offers an update over current: only a later
// version does; a missing or empty one offers nothing.
bool OffersUpdate(const QString& version, const AppVersionObj& current);

// Tells when the handling of each check's answer or error has ended (tests wait on it).
class CheckEvents : public QObject {
    Q_OBJECT
signals:
    void CheckHandled();
};
CheckEvents& Events();

}  // namespace Updates
