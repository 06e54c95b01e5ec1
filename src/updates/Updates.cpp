#include "updates/Updates.h"

namespace Updates {

// No update server is wired in yet: the check does nothing.
void CheckForUpdates(bool) {}

}  // namespace Updates
