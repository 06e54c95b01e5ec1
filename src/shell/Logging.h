#pragma once
// The plain diagnostic log, log.txt beside prefs.conf: emptied at each start, one line per entry,
// no time stamp or level. When the file cannot be opened or written, logging is off for the run.

#include <QString>

namespace Logging {

// Opens log.txt (mode 0600) in the application's folder, emptying what an earlier run left there.
// Never raises: any failure leaves logging off.
void Init();

// Appends the line and a line feed when the log is open; does nothing otherwise. A write that fails
// turns logging off instead of raising, because the unhandled-exception path writes here too. Any
// thread may write.
void WriteLine(const QString& line);

// Whether lines are written at all; callers skip building costly diagnostics when it is off.
bool Enabled();

}  // namespace Logging
