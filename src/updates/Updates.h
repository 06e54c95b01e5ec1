#pragma once
// The update check against the update server.

namespace Updates {

// Starts a check of the update feed and returns at once; the answer is handled later on the event
// loop. interactive shows the checking window and reports every outcome; otherwise only an offer
// of a newer version is shown.
void CheckForUpdates(bool interactive);

}  // namespace Updates
