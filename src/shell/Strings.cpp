/*
 * Fills, completes and shortens texts and turns date texts into UTC date-times, keeping no state
 * but constants built on first use. Clip leaves the cut to Head, so neither splits a surrogate
 * pair. ConvertUTCDate tries the strict fixed-width reader first and goes on to the slower, looser
 * forms only when that one gives an invalid date-time.
 */
#include "Strings.h"

#include "core/Exceptions.h"

#include <QRegularExpression>

#include <algorithm>

namespace Strings {

QString Param(const QString& text, const QStringList& values) {
    QString result = text;
    for (qsizetype n = values.size() - 1; n >= 0; --n)
        result.replace(QLatin1Char('%') + QString::number(n + 1), values.at(n));
    return result;
}

QString Sentence(const QString& text) {
    const QString trimmed = text.trimmed();
    if (trimmed.isEmpty()) return trimmed;
    static const QString ends = QStringLiteral(".!?\u2026");
    // The text is not empty here, so back() is valid. "Disk full" becomes "Disk full.", while
    // "Done!" stays as it is.
    return ends.contains(trimmed.back()) ? trimmed : trimmed + QLatin1Char('.');
}

QStringView Head(QStringView text, qsizetype maxUnits) {
    if (text.size() <= maxUnits) return text;
    qsizetype kept = std::max<qsizetype>(maxUnits, 0);
    // A cut after a high surrogate would leave half a character, so that unit goes too: with a
    // pair at indexes 3 and 4, a limit of 4 keeps 3 units.
    if (kept > 0 && text.at(kept - 1).isHighSurrogate()) --kept;
    return text.left(kept);
}

QString Clip(const QString& text, qsizetype maxCharacters) {
    if (text.size() <= maxCharacters) return text;
    // One unit is left for the ellipsis: 12 units clipped to 10 keep 9 at most.
    return Head(text, maxCharacters - 1).toString() + QChar(0x2026);
}

namespace {

// "YYYY-MM-DDTHH:MM:SSZ", the form of every property-list date, read without regular expressions
// or time-zone look-ups: a folder of profiles reads thousands of them.
QDateTime CanonicalUTCDate(const QString& t) {
    // The length is tested first, since the indexes read here reach 19.
    if (t.size() != 20 || t[4] != u'-' || t[7] != u'-' || (t[10] != u'T' && t[10] != u't') || t[13] != u':' ||
        t[16] != u':' || (t[19] != u'Z' && t[19] != u'z'))
        return {};
    int v[6] = {};
    const int at[6][2] = {{0, 4}, {5, 2}, {8, 2}, {11, 2}, {14, 2}, {17, 2}};
    for (int i = 0; i < 6; ++i) {
        for (int k = 0; k < at[i][1]; ++k) {
            const char16_t c = t[at[i][0] + k].unicode();
            if (c < u'0' || c > u'9') return {};
            v[i] = v[i] * 10 + (c - u'0');
        }
    }
    const QDate date(v[0], v[1], v[2]);
    const QTime time(v[3], v[4], v[5]);
    if (!date.isValid() || !time.isValid()) return {};
    return QDateTime(date, time, Qt::UTC);
}

}  // namespace

QDateTime ConvertUTCDate(const QString& text) {
    const QDateTime canonical = CanonicalUTCDate(text);
    if (canonical.isValid()) return canonical;

    static const QRegularExpression isoUtc(QStringLiteral("([0-9-]+?)T([0-9:]+?)Z"),
                                           QRegularExpression::CaseInsensitiveOption |
                                               QRegularExpression::MultilineOption |
                                               QRegularExpression::DotMatchesEverythingOption);
    QString s = text;
    // "2025-03-07T08:09Z" becomes "2025-03-07 08:09", the spaced form that is read below.
    s.replace(isoUtc, QStringLiteral("\\1 \\2"));
    s = s.trimmed();

    // The parts are read apart and joined in UTC, so no local time zone is ever consulted.
    const QDate date = QDate::fromString(s.left(10), QStringLiteral("yyyy-MM-dd"));
    if (date.isValid()) {
        const QString rest = s.mid(10);
        if (rest.isEmpty()) return QDateTime(date, QTime(0, 0), Qt::UTC);
        if (rest.startsWith(QLatin1Char(' '))) {
            for (const QString& format : {QStringLiteral("HH:mm:ss"), QStringLiteral("HH:mm")}) {
                const QTime time = QTime::fromString(rest.mid(1), format);
                if (time.isValid()) return QDateTime(date, time, Qt::UTC);
            }
        }
    }
    // Full ISO forms (fractional seconds, an offset) are read as well and brought to UTC.
    const QDateTime iso = QDateTime::fromString(s, Qt::ISODateWithMs);
    // A text that gets here with neither Z nor offset is refused, since its meaning would depend
    // on the machine's zone; "2025-03-07T10:00:00+02:00" gives 08:00 UTC.
    if (iso.isValid() && iso.timeSpec() != Qt::LocalTime) return iso.toUTC();
    throw UnsupportedFormatException(QStringLiteral("The text \"%1\" is not a date.").arg(text));
}

}  // namespace Strings
