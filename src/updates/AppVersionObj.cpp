/*
 * Turns dotted text into four numbers and orders two versions by them. Each way of making a
 * version goes through convertString, which accepts whatever text it gets instead of failing.
 * Comparing with a text parses it by the same rules first.
 */
#include "updates/AppVersionObj.h"

#include <QStringList>

#include <limits>

namespace Updates {

namespace {

// The value of the part's leading decimal digits; 0 when it does not begin with one ("2b1" is 2,
// "V3" is 0). A run too long for 64 bits counts as the largest value.
int64_t LeadingNumber(const QString& part) {
    qsizetype digits = 0;
    while (digits < part.size() && part.at(digits) >= QLatin1Char('0') && part.at(digits) <= QLatin1Char('9'))
        ++digits;
    if (digits == 0) return 0;
    bool ok = false;
    const qlonglong value = part.left(digits).toLongLong(&ok);
    // The digits are known to be valid, so a failed conversion can only mean overflow.
    return ok ? value : std::numeric_limits<int64_t>::max();
}

// Compares instead of subtracting, since a difference of two 64-bit values could overflow.
int CompareNumbers(int64_t a, int64_t b) {
    return a > b ? 1 : (a < b ? -1 : 0);
}

}  // namespace

AppVersionObj::AppVersionObj(const QString& text) {
    convertString(text);
}

std::shared_ptr<AppVersionObj> AppVersionObj::FromString(const QString& text) {
    return std::make_shared<AppVersionObj>(text);
}

// The fourth number stays 0, so 2, 1, 0 equals the text "2.1".
std::shared_ptr<AppVersionObj> AppVersionObj::FromValues(int64_t major, int64_t minor, int64_t patch) {
    auto version = std::make_shared<AppVersionObj>(QString());
    version->mMajor = major;
    version->mMinor = minor;
    version->mPatch = patch;
    return version;
}

// Missing parts count as 0 and parts after the fourth are ignored: "1.2" gives 1, 2, 0, 0, and
// "1..3" gives 1, 0, 3, 0.
void AppVersionObj::convertString(const QString& text) {
    QStringList parts = text.split(QLatin1Char('.'));
    while (parts.size() < 4) parts.append(QStringLiteral("0"));
    mMajor = LeadingNumber(parts.at(0));
    mMinor = LeadingNumber(parts.at(1));
    mPatch = LeadingNumber(parts.at(2));
    mNonReleaseVersion = LeadingNumber(parts.at(3));
}

int AppVersionObj::Operator_Compare(const AppVersionObj* other) const {
    if (!other) return -1;
    for (const auto& [mine, theirs] : {std::pair{mMajor, other->mMajor}, std::pair{mMinor, other->mMinor},
                                       std::pair{mPatch, other->mPatch},
                                       std::pair{mNonReleaseVersion, other->mNonReleaseVersion}}) {
        // The first differing part decides: 1.10 against 1.9 gives 1, because 10 is greater than
        // 9.
        if (const int result = CompareNumbers(mine, theirs)) return result;
    }
    return 0;
}

int AppVersionObj::Operator_Compare(const QString& text) const {
    const AppVersionObj other(text);
    return Operator_Compare(&other);
}

}  // namespace Updates
