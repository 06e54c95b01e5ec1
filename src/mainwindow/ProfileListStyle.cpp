#include "mainwindow/ProfileListStyle.h"

#include "model/ProvisioningProfile.h"

#include <algorithm>

namespace ProfileListStyle {

namespace {

const QString kText = QStringLiteral("textColor");
const QString kOrange = QStringLiteral("systemOrangeColor");
const QString kRed = QStringLiteral("systemRedColor");
const QString kSelectedText = QStringLiteral("selectedMenuItemTextColor");

bool Expired(const Apple::ProvisioningProfile& p, const QDateTime& now) {
    return now.toSecsSinceEpoch() > p.ExpirationDate().toSecsSinceEpoch();
}

bool ExpiresSoon(const Apple::ProvisioningProfile& p, const QDateTime& now) {
    return now.toSecsSinceEpoch() + kWarningSeconds > p.ExpirationDate().toSecsSinceEpoch();
}

}  // namespace

TextStyle CellText(const Apple::ProvisioningProfile& p, int column, const QString& text, const ListState& state,
                   bool duplicate, bool selected) {
    TextStyle style{kText};
    // Dates and states mean something only once Apple's answer is in.
    if (state.remoteReceived) {
        if (!p.ExpirationDate().isValid()) {
            style.color = kRed;
        } else {
            if (ExpiresSoon(p, state.now)) style.color = kOrange;
            if (text.contains(QLatin1Char('*')) || Expired(p, state.now)) style.color = kRed;
        }
        if (p.Invalid()) style.color = kRed;
        if (!p.ExistsAtApple() || !p.ExistsLocally()) {
            style.color = kRed;
            style.italic = true;
        }
    }
    if (duplicate) style.color = kRed;
    if (column == Xcode) style.bold = text == QLatin1String("Y");
    if (column == Type) style.bold = text == QLatin1String("Dist");
    if (selected) style.color = kSelectedText;
    return style;
}

QString CellBackground(bool duplicate, bool selected) {
    if (selected) return QStringLiteral("selectedContentBackgroundColor");
    if (duplicate) return QStringLiteral("quaternaryLabelColor");
    return {};
}

QString StatusIcon(const Apple::ProvisioningProfile& p, const ListState& state) {
    const bool hasDate = p.ExpirationDate().isValid();
    // A profile missing at Apple counts only once Apple has answered for a team it could answer for.
    const bool error = (hasDate && Expired(p, state.now)) || p.Invalid() ||
                       (state.teamHasCredentials && state.remoteReceived && !p.ExistsAtApple());
    if (error) return QStringLiteral("Error");
    if (hasDate && ExpiresSoon(p, state.now)) return QStringLiteral("Warning");
    return {};
}

QString ToolTip(const Apple::ProvisioningProfile& p, bool duplicate, const ListState& state) {
    QString tip = p.HelpTag(state.now, state.remoteReceived && state.teamHasCredentials);
    if (duplicate) {
        if (tip.isEmpty()) tip = QStringLiteral("This Profile:");
        tip += QStringLiteral("\n• Duplicate Certificate");
    }
    return tip;
}

QString CellToolTip(const QString& text, bool elided, const QString& issues) {
    if (!elided) return issues;
    return issues.isEmpty() ? text : text + QStringLiteral("\n\n") + issues;
}

double TeamColumnWidth(int listWidth, int visibleWidth, double wanted, int others, std::optional<int> nameWidth,
                       std::optional<int> appIdWidth) {
    const int fifth = (std::max(0, listWidth) + 4) / 5;
    const int room = visibleWidth - others - nameWidth.value_or(fifth) - appIdWidth.value_or(fifth);
    return std::max(0.0, std::min(wanted, double(room)));
}

}  // namespace ProfileListStyle
