#pragma once
// Every test process runs in a private HOME with its own XDG folders and TMPDIR, made before the
// application object exists and removed when the process ends (set CVT_KEEP_TEST_HOME to keep it).

#include <QString>

namespace TestSupport {

// Makes the private folders and points HOME, XDG_DATA_HOME, XDG_CONFIG_HOME, XDG_CACHE_HOME and
// TMPDIR at them. Answers the private root.
QString IsolateEnvironment();

// The private root made by IsolateEnvironment.
QString TestRoot();

// The source tree (for fixtures kept in the repository).
QString SourceDir();

// Gives the application the style's standard palette, or one with light text on a dark window,
// which the code takes for the dark appearance.
void UseDarkPalette(bool dark);

}  // namespace TestSupport
