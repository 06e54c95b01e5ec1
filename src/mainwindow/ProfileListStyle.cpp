/*
 * Holds the rules that turn a profile, the clock and the window's state into colours, icon names,
 * words, sort ranks and column widths. Nothing is stored between calls, so equal arguments and an
 * unchanged profile give the same look. The icon, the spoken text and the sort rank all go through
 * StatusOf, which keeps them in agreement. CellText applies its own rules, since a cell's colour
 * waits for Apple's answer while an expired or invalid status does not. FittedColumnWidths stands
 * apart and only divides up space.
 */
#include "mainwindow/ProfileListStyle.h"

#include "model/ProvisioningProfile.h"

#include <algorithm>

namespace ProfileListStyle {

namespace {

const QString kText = QStringLiteral("textColor");
const QString kOrange = QStringLiteral("systemOrangeColor");
const QString kRed = QStringLiteral("systemRedColor");
const QString kSelectedText = QStringLiteral("selectedMenuItemTextColor");

// In the very second of expiry a profile is not yet expired; one second later it is.
bool Expired(const Apple::ProvisioningProfile& p, const QDateTime& now) {
    return now.toSecsSinceEpoch() > p.ExpirationDate().toSecsSinceEpoch();
}

// Also true for a profile already expired, so callers have to test Expired as well. With exactly
// 604800 seconds left it is false, with 604799 it is true.
bool ExpiresSoon(const Apple::ProvisioningProfile& p, const QDateTime& now) {
    return now.toSecsSinceEpoch() + kWarningSeconds > p.ExpirationDate().toSecsSinceEpoch();
}

}  // namespace

// The order of the steps is the order of precedence: a later colour replaces an earlier one, and
// selection comes last. Weight and slant are separate, so a selected row for a missing profile
// stays italic.
TextStyle CellText(const Apple::ProvisioningProfile& p, int column, const QString& text, const ListState& state,
                   bool duplicate, bool selected) {
    TextStyle style{kText};
    // Dates and states mean something only once Apple's answer is in.
    if (state.remoteReceived) {
        if (!p.ExpirationDate().isValid()) {
            style.color = kRed;
        } else {
            // Orange goes first because an expired profile passes this test too and must end up
            // red.
            if (ExpiresSoon(p, state.now)) style.color = kOrange;
            if (text.contains(QLatin1Char('*')) || Expired(p, state.now)) style.color = kRed;
        }
        if (p.Invalid()) style.color = kRed;
        if (!p.ExistsAtApple() || !p.ExistsLocally()) {
            style.color = kRed;
            style.italic = true;
        }
    }
    // Outside the test for Apple's answer, since duplicates are known from the installed files
    // alone.
    if (duplicate) style.color = kRed;
    if (column == Xcode) style.bold = text == QLatin1String("Y");
    if (column == Type) style.bold = text == QLatin1String("Dist");
    if (selected) style.color = kSelectedText;
    return style;
}

QString CellBackground(bool duplicate, bool selected) {
    // Selection wins over the duplicate tint, matching the selected text colour that CellText
    // sets.
    if (selected) return QStringLiteral("selectedContentBackgroundColor");
    if (duplicate) return QStringLiteral("quaternaryLabelColor");
    return {};
}

namespace {

// What the status icon stands for.
struct StatusFlags {
    bool expired = false;
    bool invalid = false;
    bool missingAtApple = false;
    bool expiresSoon = false;

    bool Error() const { return expired || invalid || missingAtApple; }
    // Excludes errors, so a profile is never both, and an expired one counts as an error only.
    bool Warning() const { return !Error() && expiresSoon; }
};

// Without a valid date both time flags stay false, so a missing date alone raises no icon,
// although CellText shows such a row in red.
StatusFlags StatusOf(const Apple::ProvisioningProfile& p, const ListState& state) {
    const bool hasDate = p.ExpirationDate().isValid();
    // A profile missing at Apple counts only once Apple has answered for a team it could answer for.
    return {hasDate && Expired(p, state.now), p.Invalid(),
            state.teamHasCredentials && state.remoteReceived && !p.ExistsAtApple(),
            hasDate && ExpiresSoon(p, state.now)};
}

}  // namespace

QString StatusIcon(const Apple::ProvisioningProfile& p, const ListState& state) {
    const StatusFlags status = StatusOf(p, state);
    if (status.Error()) return QStringLiteral("Error");
    if (status.Warning()) return QStringLiteral("Warning");
    return {};
}

QString StatusText(const Apple::ProvisioningProfile& p, bool duplicate, const ListState& state) {
    const StatusFlags status = StatusOf(p, state);
    QStringList words;
    if (status.expired) words.append(QStringLiteral("Expired"));
    if (status.invalid) words.append(QStringLiteral("Invalid at Apple"));
    if (status.missingAtApple) words.append(QStringLiteral("Not in your Apple Developer account"));
    // An expired profile also has expiresSoon set, hence the second test. An invalid one with
    // three days left reads "Invalid at Apple, Expires within seven days", though its icon shows
    // just the error.
    if (status.expiresSoon && !status.expired) words.append(QStringLiteral("Expires within seven days"));
    if (duplicate) words.append(QStringLiteral("Duplicate"));
    return words.isEmpty() ? QStringLiteral("No issues") : words.join(QStringLiteral(", "));
}

int StatusRank(const Apple::ProvisioningProfile& p, bool duplicate, const ListState& state) {
    const StatusFlags status = StatusOf(p, state);
    // The steps of two leave room for the duplicate point: a duplicate with a warning gets 2 + 1 =
    // 3, still below a plain error at 4.
    return (status.Error() ? 4 : status.Warning() ? 2 : 0) + (duplicate ? 1 : 0);
}

QString ToolTip(const Apple::ProvisioningProfile& p, bool duplicate, const ListState& state) {
    QString tip = p.HelpTag(state.now, state.remoteReceived && state.teamHasCredentials);
    if (duplicate) {
        // The duplicate line starts with a line break and a bullet, so it needs a heading above it
        // when the profile has no issues of its own.
        if (tip.isEmpty()) tip = QStringLiteral("This Profile:");
        tip += QStringLiteral("\n• Duplicate Certificate");
    }
    return tip;
}

QString CellToolTip(const QString& text, bool elided, const QString& issues) {
    if (!elided) return issues;
    return issues.isEmpty() ? text : text + QStringLiteral("\n\n") + issues;
}

std::vector<double> FittedColumnWidths(int listWidth, int visibleWidth, const std::vector<double>& wanted, int others,
                                       std::optional<int> nameWidth, std::optional<int> appIdWidth) {
    const size_t count = wanted.size();
    std::vector<double> widths(count, 0.0);
    if (count == 0) return widths;
    // Rounds up, so the share is never under a true fifth: 501 gives 505 / 5 = 101.
    const int fifth = (std::max(0, listWidth) + 4) / 5;
    double room = std::max(0, visibleWidth - others - nameWidth.value_or(fifth) - appIdWidth.value_or(fifth));
    // The columns that want least are served first; each of the others gets an equal share of
    // what is left, or what it wants when that is less.
    std::vector<size_t> order(count);
    for (size_t i = 0; i < count; ++i) order[i] = i;
    // A stable sort serves columns that want the same width in their given order.
    std::stable_sort(order.begin(), order.end(), [&](size_t a, size_t b) { return wanted[a] < wanted[b]; });
    for (size_t k = 0; k < count; ++k) {
        const size_t i = order[k];
        // With room 150 and wants of 40, 200 and 70, the first served gets 40 of a possible 50.
        // The other two then share 110 and get 55 each. The divisor counts the columns still to be
        // served, so it is at least 1.
        widths[i] = std::min(std::max(0.0, wanted[i]), room / double(count - k));
        room -= widths[i];
    }
    // Where the fifths leave a column less, it still shows the start of its values (the tooltip
    // has the rest), out of what the user's own widths leave.
    const int free = visibleWidth - others - nameWidth.value_or(0) - appIdWidth.value_or(0);
    // The 2 stands for Name and AppID. With 120 free and three columns the share is 24, so a
    // column that got nothing above is raised to 24, or to its want if smaller. A negative share,
    // when the other columns overflow the view, is stopped by the 0.0 below.
    const double share = free / double(count + 2);
    for (size_t i = 0; i < count; ++i)
        widths[i] = std::max({0.0, widths[i], std::min({wanted[i], double(kFittedColumnLeast), share})});
    return widths;
}

}  // namespace ProfileListStyle
