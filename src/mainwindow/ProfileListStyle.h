#pragma once
// How a row of the profile list looks: text colour, weight and slant, cell background, status icon and
// tooltip, as functions of the profile, the clock and the window's state, so they can be checked
// without painting.

#include <QDateTime>
#include <QString>

#include <functional>
#include <optional>
#include <vector>

namespace Apple {
class ProvisioningProfile;
}

namespace ProfileListStyle {

// A profile expiring sooner than this many seconds from now is flagged.
inline constexpr qint64 kWarningSeconds = 604800;

enum Column { Name = 0, AppID, ExpDate, OS, Team, TTL, Type, Xcode, Status, ColumnCount };

// The widths the OS and TTL columns are made with: the least each asks for, to show its header.
inline constexpr int kOSColumnWidth = 40;
inline constexpr int kTTLColumnWidth = 70;
// The least a fitted column (OS, Team, TTL) gets while it has values to show: their start and "…".
inline constexpr int kFittedColumnLeast = 50;

// What the window knows that changes how a row looks.
struct ListState {
    QDateTime now;
    // Apple's answer to the profiles request of this refresh has been merged.
    bool remoteReceived = false;
    // The current developer team has stored API credentials.
    bool teamHasCredentials = false;
};

// The window's state as it is now (the lists' models and delegates read it at every use).
using StateFunction = std::function<ListState()>;

struct TextStyle {
    QString color;  // a named colour; "textColor" is the standard text colour
    bool bold = false;
    bool italic = false;

    bool operator==(const TextStyle&) const = default;
};

TextStyle CellText(const Apple::ProvisioningProfile& profile, int column, const QString& text, const ListState& state,
                   bool duplicate, bool selected);

// The named colour that fills the cell, or "" when the list's own background stays.
QString CellBackground(bool duplicate, bool selected);

// "Error", "Warning" or "" (no icon) for the status column.
QString StatusIcon(const Apple::ProvisioningProfile& profile, const ListState& state);

// What the status column shows, in words, for screen readers: each of "Expired", "Invalid at
// Apple", "Not in your Apple Developer account", "Expires within seven days" and "Duplicate" that
// holds, joined by ", "; "No issues" when none does.
QString StatusText(const Apple::ProvisioningProfile& profile, bool duplicate, const ListState& state);

// The status column's sort key: higher for an error icon than for a warning icon than for none,
// and one higher for a duplicate.
int StatusRank(const Apple::ProvisioningProfile& profile, bool duplicate, const ListState& state);

// The profile's own issues at the state's time, and the duplicate line when another installed file has
// its UUID. Before Apple has answered for a team with credentials, a profile is not said to be missing
// there.
QString ToolTip(const Apple::ProvisioningProfile& profile, bool duplicate, const ListState& state);

// A cell's tooltip: its full text first when the cell shows it cut short, then the row's issues.
QString CellToolTip(const QString& text, bool elided, const QString& issues);

// The widths of the fitted columns (OS, Team, TTL: each as wide as its widest value, wanted), out
// of what Name and AppID leave: those two keep at least a fifth of the list's width each, and the
// fitted columns share the rest, each up to what it wants, none less than an equal share of what is
// left when all want more. Where that leaves one less than kFittedColumnLeast, it gets that much all
// the same (never more than it wants), as long as it is no more than an equal share of what it,
// Name and AppID share. visibleWidth is what the columns share, others the width of every column
// but Name, AppID and the fitted ones; nameWidth and appIdWidth are the user's widths of those
// columns, where the user set one (it counts instead of the fifth, and is never shared).
std::vector<double> FittedColumnWidths(int listWidth, int visibleWidth, const std::vector<double>& wanted, int others,
                                       std::optional<int> nameWidth, std::optional<int> appIdWidth);

}  // namespace ProfileListStyle
