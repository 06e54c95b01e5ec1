#pragma once
// Date-time texts of the App Store Connect API.

#include <QDateTime>
#include <QString>

namespace StringExtensions {

// Reads an ISO-8601 date-time such as 2025-06-13T07:36:07.000+0000: the fraction of a second is
// optional and dropped, the offset may be "Z", "+HH:MM", "+HHMM" or "+HH" (its sign applied) and, when absent,
// is UTC. The result carries the text's offset. A text without a single digit (empty, "N/A",
// "none") holds no date and answers a null date-time; a text with digits that is no readable
// date-time raises InvalidArgumentException.
QDateTime ParseAsDate(const QString& text);

}  // namespace StringExtensions
