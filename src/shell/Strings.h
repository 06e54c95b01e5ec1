#pragma once
// Text helpers shared by the windows, the model and the signing pipeline.

#include <QDateTime>
#include <QString>
#include <QStringList>
#include <QStringView>

namespace Strings {

// Replaces every "%n" in text by values[n - 1], working from the last value to the first so that
// "%10" is replaced before "%1". Values are inserted as they are; placeholders without a value stay.
QString Param(const QString& text, const QStringList& values);

// The text as a sentence of its own: trimmed, with a full stop added when it ends without a mark
// that ends a sentence, so that a sentence put after it does not run on. "" stays "".
QString Sentence(const QString& text);

// The text's first maxUnits UTF-16 units at most; a character of two units is never split.
QStringView Head(QStringView text, qsizetype maxUnits);

// The text cut to at most maxCharacters (UTF-16 units), a "…" standing for what was cut.
QString Clip(const QString& text, qsizetype maxCharacters);

// Reads an ISO-8601 UTC text such as "2025-03-07T08:09:10Z" (the form of property-list dates) into a
// date-time in UTC. Raises UnsupportedFormatException when the text is no date.
QDateTime ConvertUTCDate(const QString& text);

}  // namespace Strings
