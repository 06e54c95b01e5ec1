#pragma once
// Text helpers shared by the windows, the model and the signing pipeline.

#include <QDateTime>
#include <QString>
#include <QStringList>

namespace Strings {

// Replaces every "%n" in text by values[n - 1], working from the last value to the first so that
// "%10" is replaced before "%1". Values are inserted as they are; placeholders without a value stay.
QString Param(const QString& text, const QStringList& values);

// Reads an ISO-8601 UTC text such as "2025-03-07T08:09:10Z" (the form of property-list dates) into a
// date-time in UTC. Raises UnsupportedFormatException when the text is no date.
QDateTime ConvertUTCDate(const QString& text);

}  // namespace Strings
