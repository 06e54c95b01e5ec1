/*
 * Turns the API's ISO-8601 date texts into QDateTime values by a single left-to-right scan.
 * ParseAsDate moves a Cursor over the trimmed text: date, time, optional seconds, fraction and
 * offset, after which nothing may remain. The scan checks form, and QDate, QTime and QTimeZone
 * then check the ranges. DateAt takes the text from a JSON record and adds the record's path to a
 * parse failure.
 */
#include "StringExtensions.h"

#include "core/Exceptions.h"
#include "core/JsonAccess.h"

#include <QTimeZone>

#include <algorithm>

namespace StringExtensions {

namespace {

// Holds a reference to the text, which must outlive the cursor. At the end Peek gives a null
// character, so Take of a real separator fails there without a separate bounds check.
class Cursor {
public:
    explicit Cursor(const QString& text) : mText(text) {}
    bool AtEnd() const { return mPos >= mText.size(); }
    QChar Peek() const { return AtEnd() ? QChar() : mText.at(mPos); }
    bool Take(QChar c) {
        if (Peek() != c) return false;
        ++mPos;
        return true;
    }
    // Exactly count digits.
    bool Digits(int count, int& value) {
        value = 0;
        for (int i = 0; i < count; ++i) {
            const QChar c = Peek();
            // isDigit also accepts digits of other scripts; ASCII digits come first in Unicode, so
            // the upper bound alone excludes the rest.
            if (!c.isDigit() || c.unicode() > '9') return false;
            value = value * 10 + (c.unicode() - '0');
            ++mPos;
        }
        return true;
    }
    // One or more digits.
    bool Fraction() {
        const qsizetype start = mPos;
        while (!AtEnd() && Peek().unicode() >= '0' && Peek().unicode() <= '9') ++mPos;
        return mPos > start;
    }

private:
    const QString& mText;
    qsizetype mPos = 0;
};

// The message without the path (ParseAsDate's own), or led by it (DateAt's).
[[noreturn]] void Unreadable(const QString& text, std::string_view path = {}) {
    if (path.empty()) throw InvalidArgumentException(QStringLiteral("Not a readable date: %1").arg(text));
    throw InvalidArgumentException(
        QStringLiteral("%1: not a readable date: %2").arg(QLatin1String(path.data(), qsizetype(path.size())), text));
}

}  // namespace

QDateTime ParseAsDate(const QString& raw) {
    const QString text = raw.trimmed();
    const bool hasDigit = std::any_of(text.cbegin(), text.cend(), [](QChar c) { return c >= u'0' && c <= u'9'; });
    if (!hasDigit) return {};
    Cursor c(text);
    int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0;
    if (!c.Digits(4, year) || !c.Take(u'-') || !c.Digits(2, month) || !c.Take(u'-') || !c.Digits(2, day))
        Unreadable(raw);
    if (!(c.Take(u'T') || c.Take(u't') || c.Take(u' '))) Unreadable(raw);
    if (!c.Digits(2, hour) || !c.Take(u':') || !c.Digits(2, minute)) Unreadable(raw);
    // Seconds may be absent: "07:36" leaves second at 0, but a colon must be followed by two
    // digits.
    if (c.Take(u':') && !c.Digits(2, second)) Unreadable(raw);
    if ((c.Take(u'.') || c.Take(u',')) && !c.Fraction()) Unreadable(raw);

    int offset = 0;
    if (c.Take(u'Z') || c.Take(u'z')) {
        offset = 0;
    } else if (c.Peek() == u'+' || c.Peek() == u'-') {
        // Either branch consumes the sign, so the hour digits come next.
        const int sign = c.Take(u'-') ? -1 : (c.Take(u'+'), 1);
        int oh = 0, om = 0;
        if (!c.Digits(2, oh)) Unreadable(raw);
        if (c.Take(u':')) {
            if (!c.Digits(2, om)) Unreadable(raw);
        } else if (!c.AtEnd() && !c.Digits(2, om)) {
            Unreadable(raw);
        }
        if (oh > 23 || om > 59) Unreadable(raw);
        // "-0530" gives -(5 * 3600 + 30 * 60) = -19800 seconds.
        offset = sign * (oh * 3600 + om * 60);
    }
    if (!c.AtEnd()) Unreadable(raw);

    const QDate date(year, month, day);
    // The fraction must be well formed but is not kept: the API's dates count in whole seconds.
    const QTime time(hour, minute, second);
    // Digits checks only the count, so "2025-13-45" gets this far and is refused here.
    if (!date.isValid() || !time.isValid()) Unreadable(raw);
    const QDateTime result = offset == 0 ? QDateTime(date, time, QTimeZone::utc())
                                         : QDateTime(date, time, QTimeZone(offset));
    if (!result.isValid()) Unreadable(raw);
    return result;
}

QDateTime DateAt(const nlohmann::ordered_json& record, std::string_view path) {
    const QString text = Core::JsonAccess::TextAt(record, path);
    try {
        return ParseAsDate(text);
    } catch (const InvalidArgumentException&) {
        Unreadable(text, path);
    }
}

}  // namespace StringExtensions
