/*
 * Builds and shows a single fixed-size window of centred texts under an icon. ShowShared creates
 * it on first use and afterwards raises the one held in sShared, which empties itself when closing
 * deletes the window. The constructor lays out the labels from two pure text helpers, one for the
 * version line and one for the year range. Colours are kept apart from layout: they are set at the
 * end of construction and again whenever the window is shown, activated or given another palette.
 */
#include "windows/AboutWindow.h"

#include "core/Version.h"
#include "platform/IconCanvas.h"
#include "platform/NamedColors.h"
#include "shell/Guard.h"
#include "shell/Desktop.h"
#include "shell/Icons.h"

#include <QEvent>
#include <QGuiApplication>
#include <QLabel>
#include <QScreen>

namespace {

const char* const kCopyrightNotice = "Copyright \u00a9 2024\nThe Corvinet Developers.\nAll rights reserved.";
const char* const kSpecialCredits = "With thanks to Ada Brennan for her ongoing help and support.";

QLabel* MakeLabel(QWidget* parent, const char* name, const QString& text, QRect geometry, int pixelSize, bool bold) {
    auto* label = new QLabel(text, parent);
    label->setObjectName(QLatin1String(name));
    label->setGeometry(geometry);
    label->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
    // Window geometry is in points; the fonts are sized in the same unit so the texts fit their boxes.
    QFont font = label->font();
    font.setPixelSize(pixelSize);
    font.setBold(bold);
    label->setFont(font);
    return label;
}

// Changes one role in a copy of the label's palette, so the other roles stay and the window's own
// palette is untouched.
void SetTextColor(QLabel* label, const QColor& color) {
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, color);
    label->setPalette(palette);
}

}  // namespace

QPointer<AboutWindow> AboutWindow::sShared;

AboutWindow::AboutWindow() : QWidget(nullptr, Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                                                  Qt::WindowCloseButtonHint) {
    setObjectName(QStringLiteral("AboutWindow"));
    // Closing deletes the window, so the next ShowShared builds a new one with the year of that
    // moment.
    setAttribute(Qt::WA_DeleteOnClose);
    setWindowTitle(QString());
    setFixedSize(284, 220);

    mAppIcon = Icons::ApplicationIcon();
    auto* canvas = new IconCanvas(mAppIcon, this);
    canvas->setObjectName(QStringLiteral("Canvas1"));
    canvas->setGeometry(117, 13, 50, 50);

    mAppName = MakeLabel(this, "AppName", QStringLiteral("Corvinet"), {69, 75, 146, 20}, 14, true);

    mVersionNumber = MakeLabel(this, "VersionNumber",
                               VersionLine(Core::Version::kMajor, Core::Version::kMinor, Core::Version::kBug,
                                           Core::Version::kStageCode, Core::Version::kNonRelease),
                               {69, 95, 146, 20}, 10, false);
    // Selectable so the user can copy the version into a report.
    mVersionNumber->setTextInteractionFlags(Qt::TextSelectableByMouse);

    const int year = Desktop::Now().toLocalTime().date().year();
    mCopyrightNotice = MakeLabel(this, "CopyrightNotice",
                                 ApplyYearRule(QString::fromUtf8(kCopyrightNotice), kFirstYear, year),
                                 {42, 119, 200, 42}, 10, false);

    mSpecialCredits = MakeLabel(this, "SpecialCredits", QString::fromUtf8(kSpecialCredits), {62, 169, 170, 31}, 10,
                                false);
    mSpecialCredits->setWordWrap(true);

    // Centres on the area left free by panels and docks. With 1920 x 1080 free at the origin,
    // (959, 539) less (141, 109) puts the corner at (818, 430).
    if (const QScreen* screen = QGuiApplication::primaryScreen())
        move(screen->availableGeometry().center() - rect().center());
    // Comes last because UpdateColors dereferences all four labels.
    UpdateColors();
}

void AboutWindow::ShowShared() {
    if (!sShared) sShared = new AboutWindow();
    sShared->show();
    sShared->raise();
    sShared->activateWindow();
}

AboutWindow* AboutWindow::Shared() {
    return sShared;
}

// Builds the short form and the long form separately. For 2, 0, 0, 3, 0 both zeros are dropped and
// stage 3 has no letter, giving "Version 2 (2.0.0.3.0)"; 1.0.5 keeps its inner zero, as only
// trailing parts go.
QString AboutWindow::VersionLine(int major, int minor, int bug, int stageCode, int nonRelease) {
    QStringList shortForm{QString::number(major), QString::number(minor), QString::number(bug)};
    // Version 0.0.0 keeps its first part rather than showing "Version " with nothing after it.
    while (shortForm.size() > 1 && shortForm.last() == QLatin1String("0")) shortForm.removeLast();

    QString stage;
    switch (stageCode) {
        case 0: stage = QStringLiteral("d"); break;
        case 1: stage = QStringLiteral("a"); break;
        case 2: stage = QStringLiteral("b"); break;
        default: break;
    }
    // Without a stage letter the build number is left out here too and appears in the long form
    // only.
    if (!stage.isEmpty()) stage += QString::number(nonRelease);

    const QString longForm = QStringList{QString::number(major), QString::number(minor), QString::number(bug),
                                         QString::number(stageCode), QString::number(nonRelease)}
                                 .join(QLatin1Char('.'));
    return QStringLiteral("Version %1%2 (%3)").arg(shortForm.join(QLatin1Char('.')), stage, longForm);
}

// With 2024 and 2026, "2024" becomes "2024-2026". In the first year, under a clock set earlier, or
// when the year is not in the text, the notice comes back unchanged.
QString AboutWindow::ApplyYearRule(const QString& notice, int firstYear, int year) {
    if (year <= firstYear) return notice;
    const QString first = QString::number(firstYear);
    QString text = notice;
    const qsizetype at = text.indexOf(first);
    if (at >= 0) text.replace(at, first.size(), first + QLatin1Char('-') + QString::number(year));
    return text;
}

void AboutWindow::UpdateColors() {
    const QPalette& p = palette();
    SetTextColor(mAppName, NamedColors::Color(QStringLiteral("textColor"), p));
    SetTextColor(mCopyrightNotice, NamedColors::Color(QStringLiteral("labelColor"), p));
    SetTextColor(mSpecialCredits, NamedColors::Color(QStringLiteral("secondaryLabelColor"), p));
    SetTextColor(mVersionNumber, NamedColors::Color(QStringLiteral("secondaryLabelColor"), p));
}

// UpdateColors sets palettes on the labels only, so it does not bring a palette change back to
// this window.
void AboutWindow::changeEvent(QEvent* event) {
    QWidget::changeEvent(event);
    // The appearance may change while the window is open; the labels follow it.
    switch (event->type()) {
        case QEvent::PaletteChange:
        case QEvent::ApplicationPaletteChange:
        case QEvent::ActivationChange:
            Guard::Unexpected([this] { UpdateColors(); });
            break;
        default:
            break;
    }
}

void AboutWindow::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    Guard::Unexpected([this] { UpdateColors(); });
}
