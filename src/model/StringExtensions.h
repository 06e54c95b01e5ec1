#pragma once
// Date-time texts of the App Store Connect API.

#include <QDateTime>
#include <QString>

#include <nlohmann/json.hpp>

#include <string_view>

namespace StringExtensions {

// Reads an ISO-8601 date-time such as 2025-06-13T07:36:07.000+0000: the fraction of a second is
// optional and dropped, the offset may be "Z", "+HH:MM", "+HHMM" or "+HH" (its sign applied) and, when absent,
// is UTC. The result carries the text's offset. A text without a single digit (empty, "N/A",
// "none") holds no date and answers a null date-time; a text with digits that is no readable
// date-time raises InvalidArgumentException.
QDateTime ParseAsDate(const QString& text);

// ParseAsDate of the text at a path of members of a record (Core::JsonAccess::TextAt); every
// failure names the path ("attributes.addedDate: not a readable date: 2025-13-45").
QDateTime DateAt(const nlohmann::ordered_json& record, std::string_view path);

}  // namespace StringExtensions
