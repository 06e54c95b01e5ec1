#pragma once
// Text helpers shared by the windows, the model and the signing pipeline.

#include <QDateTime>
#include <QString>
#include <QStringList>

namespace Strings {

// Replaces every "%n" in text by values[n - 1], working from the last value to the first so that
// "%10" is replaced before "%1". Values are inserted as they are; placeholders without a value stay.
QString Param(const QString& text, const QStringList& values);

// The text as a sentence of its own: trimmed, with a full stop added when it ends without a mark
// that ends a sentence, so that a sentence put after it does not run on. "" stays "".
QString Sentence(const QString& text);

// Reads an ISO-8601 UTC text such as "2025-03-07T08:09:10Z" (the form of property-list dates) into a
// date-time in UTC. Raises UnsupportedFormatException when the text is no date.
QDateTime ConvertUTCDate(const QString& text);

}  // namespace Strings
