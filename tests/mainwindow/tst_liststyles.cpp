// How the rows of the main window's lists look, as functions of the records, the clock and the
// window's state: text colours, weight, slant, backgrounds, status icons and tooltips.

#include "MainWindowTestSupport.h"
#include "TestMain.h"

#include "mainwindow/ProfileListStyle.h"
#include "model/ApiAccess.h"
#include "mainwindow/RelatedListStyle.h"

#include "mainwindow/RelatedItemsDelegate.h"

#include <QHelpEvent>
#include <QStandardItemModel>
#include <QTextDocumentFragment>
#include <QToolTip>
#include <QTreeView>

#include <cmath>
#include "model/ApplicationIdentifier.h"
#include "model/Certificate.h"
#include "model/Device.h"
#include "model/KeychainCertificate.h"

using namespace MainWindowTest;
using Profile = std::shared_ptr<Apple::ProvisioningProfile>;

namespace {

// Checks the style rules as plain functions: a data slot lists cases, the slot of the same name
// builds a profile or a set of facts from each row, and the answer is compared with the expected
// colour, icon, words or width. Profiles come from MakeProfile, whose expiry is counted from the
// fixed Now(), and the rules get their clock through the list state, so results do not depend on
// the day of the run. The later tests read facts from real records, and the last one sends a
// tooltip event through a live view.
const QString kUUID = QStringLiteral("11111111-2222-3333-4444-555555555555");

// where: "both" (installed and at Apple), "local", "remote"; state: Apple's state when it knows it.
Profile MakeProfile(const QString& where, qint64 expiresIn, const QString& state = QStringLiteral("ACTIVE")) {
    // The expiry is written as ISO text in whole seconds, so offsets down to one second survive: 0
    // gives 12:00:00 on 1 June 2025, -1 gives 11:59:59.
    ModelFixtures::ProfileFields f = Fields(kUUID, QStringLiteral("Example"), Now().addSecs(expiresIn));
    // These two UDIDs are what relatedFacts matches devices against: UDID-2 relates, UDID-3 does
    // not.
    f.devices = QStringList{QStringLiteral("UDID-1"), QStringLiteral("UDID-2")};
    if (where == QLatin1String("remote")) return RemoteProfile(f, QStringLiteral("P1"), state);
    Profile local = Apple::ProvisioningProfile::CreateFromPlist(ModelFixtures::PlistXml(f), false);
    // Installed and at Apple is the plist's profile with an API record of the same fields merged
    // into it, so both sides share UUID and expiry. The state travels in the API record alone; for
    // "local" the argument has no effect.
    if (where == QLatin1String("both")) local->Merge(*RemoteProfile(f, QStringLiteral("P1"), state));
    return local;
}

// Seconds in a day, typed qint64 so that products such as 3 * kDay have the type of the expiresIn
// column; QTest rejects a row whose value has another type than its column.
constexpr qint64 kDay = 86400;

}  // namespace

// QtTest runs each _data slot before the slot of the same name, which then runs once per row.
// Values are streamed in the order of the addColumn calls and fetched by column name, so a new
// column needs a value in every row and a QFETCH of the same name and type.
class TestListStyles : public QObject {
    Q_OBJECT

private slots:
    void profileText_data() {
        QTest::addColumn<QString>("where");
        QTest::addColumn<qint64>("expiresIn");
        QTest::addColumn<QString>("state");
        QTest::addColumn<int>("column");
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("remoteReceived");
        QTest::addColumn<bool>("duplicate");
        QTest::addColumn<bool>("selected");
        QTest::addColumn<QString>("color");
        QTest::addColumn<bool>("bold");
        QTest::addColumn<bool>("italic");

        // The cell's text is handed to the rule apart from the profile, so one fixture can stand
        // in for a wildcard, a "Dist" or a "Y" cell.
        const QString text = QStringLiteral("Example");
        const QString active = QStringLiteral("ACTIVE");
        QTest::newRow("expires in 3 days, answered") << "both" << 3 * kDay << active << 0 << text << true << false << false << "systemOrangeColor" << false << false;
        // The same profile as in the row above: until Apple's answer has arrived the name keeps
        // the plain colour, although the status icon already warns (see statusIcon_data).
        QTest::newRow("expires in 3 days, before the answer") << "both" << 3 * kDay << active << 0 << text << false << false << false << "textColor" << false << false;
        // A week is 7 x 86400 = 604800 seconds, and the limit itself is outside: 604799 is orange,
        // 604800 in the next row is plain.
        QTest::newRow("one second inside the week") << "both" << 604799LL << active << 0 << text << true << false << false << "systemOrangeColor" << false << false;
        QTest::newRow("exactly a week away") << "both" << 604800LL << active << 0 << text << true << false << false << "textColor" << false << false;
        QTest::newRow("expired yesterday, answered") << "both" << -kDay << active << 0 << text << true << false << false << "systemRedColor" << false << false;
        QTest::newRow("expired yesterday, before the answer") << "both" << -kDay << active << 0 << text << false << false << false << "textColor" << false << false;
        QTest::newRow("invalid at Apple") << "both" << 30 * kDay << "INVALID" << 0 << text << true << false << false << "systemRedColor" << false << false;
        // Being on one side alone, here or at Apple, gives red and a slant once Apple has
        // answered. Expired and invalid profiles are red too, but upright.
        QTest::newRow("installed only, answered") << "local" << 30 * kDay << active << 0 << text << true << false << false << "systemRedColor" << false << true;
        QTest::newRow("installed only, before the answer") << "local" << 30 * kDay << active << 0 << text << false << false << false << "textColor" << false << false;
        QTest::newRow("at Apple only") << "remote" << 30 * kDay << active << 0 << text << true << false << false << "systemRedColor" << false << true;
        // The star colours its own cell, not its row: column 1 turns red, while column 0 of an
        // equal profile stays plain in the next row.
        QTest::newRow("wildcard cell") << "both" << 30 * kDay << active << 1 << "*" << true << false << false << "systemRedColor" << false << false;
        QTest::newRow("other cell of a wildcard row") << "both" << 30 * kDay << active << 0 << text << true << false << false << "textColor" << false << false;
        QTest::newRow("wildcard before the answer") << "both" << 30 * kDay << active << 1 << "*" << false << false << false << "textColor" << false << false;
        // Being a duplicate is known without Apple, so this red does not wait for the answer. The
        // slant does: the profile is installed only, yet upright here.
        QTest::newRow("duplicate before the answer") << "local" << 30 * kDay << active << 0 << text << false << true << false << "systemRedColor" << false << false;
        // Selection replaces whichever colour the issues would give, so the text stays legible on
        // the selection's background; the slant is decided apart from it, as the row two below
        // shows.
        QTest::newRow("selected duplicate") << "local" << 30 * kDay << active << 0 << text << false << true << true << "selectedMenuItemTextColor" << false << false;
        QTest::newRow("selected expiring") << "both" << 3 * kDay << active << 0 << text << true << false << true << "selectedMenuItemTextColor" << false << false;
        QTest::newRow("selected installed only keeps its slant") << "local" << 30 * kDay << active << 0 << text << true << false << true << "selectedMenuItemTextColor" << false << true;
        QTest::newRow("Dist is bold") << "both" << 30 * kDay << active << 6 << "Dist" << true << false << false << "textColor" << true << false;
        QTest::newRow("Dev is not") << "both" << 30 * kDay << active << 6 << "Dev" << true << false << false << "textColor" << false << false;
        // Bold goes by column and text together: "Dist" in column 6 and "Y" in column 7. The same
        // "Y" in column 0 stays regular, and none of this waits for Apple's answer.
        QTest::newRow("Xcode Y is bold") << "both" << 30 * kDay << active << 7 << "Y" << false << false << false << "textColor" << true << false;
        QTest::newRow("Xcode N is not") << "both" << 30 * kDay << active << 7 << "N" << false << false << false << "textColor" << false << false;
        QTest::newRow("Y elsewhere is not") << "both" << 30 * kDay << active << 0 << "Y" << false << false << false << "textColor" << false << false;
    }

    void profileText() {
        QFETCH(QString, where);
        QFETCH(qint64, expiresIn);
        QFETCH(QString, state);
        QFETCH(int, column);
        QFETCH(QString, text);
        QFETCH(bool, remoteReceived);
        QFETCH(bool, duplicate);
        QFETCH(bool, selected);
        QFETCH(QString, color);
        QFETCH(bool, bold);
        QFETCH(bool, italic);
        const Profile p = MakeProfile(where, expiresIn, state);
        QVERIFY(p);
        // The state holds the clock, whether Apple has answered and whether the team has
        // credentials. The last is fixed to true here; statusIcon and toolTip vary it.
        const ProfileListStyle::ListState list{Now(), remoteReceived, true};
        const ProfileListStyle::TextStyle style = ProfileListStyle::CellText(*p, column, text, list, duplicate, selected);
        QCOMPARE(style.color, color);
        QCOMPARE(style.bold, bold);
        QCOMPARE(style.italic, italic);
    }

    // The icon, the words a screen reader hears for it, and the rank the column sorts by.
    void statusIcon_data() {
        QTest::addColumn<QString>("where");
        QTest::addColumn<qint64>("expiresIn");
        QTest::addColumn<QString>("state");
        QTest::addColumn<bool>("credentials");
        QTest::addColumn<bool>("remoteReceived");
        QTest::addColumn<bool>("duplicate");
        QTest::addColumn<QString>("icon");
        QTest::addColumn<QString>("words");
        QTest::addColumn<int>("rank");
        const QString active = QStringLiteral("ACTIVE");
        const QString none = QStringLiteral("No issues");
        const QString soon = QStringLiteral("Expires within seven days");
        const QString missing = QStringLiteral("Not in your Apple Developer account");
        // No answer has arrived in this row: the icon judges expiry by the clock alone, unlike the
        // text colour.
        QTest::newRow("expires in 3 days") << "both" << 3 * kDay << active << true << false << false << "Warning" << soon << 2;
        QTest::newRow("exactly a week away") << "both" << 604800LL << active << true << true << false << "" << none << 0;
        QTest::newRow("a month away") << "both" << 30 * kDay << active << true << true << false << "" << none << 0;
        QTest::newRow("expired, before the answer") << "local" << -kDay << active << false << false << false << "Error" << "Expired" << 4;
        // Expiry is strict: one second past is an error, while a profile expiring at this very
        // second, in the next row, still counts as expiring soon.
        QTest::newRow("expired this second") << "both" << -1LL << active << true << true << false << "Error" << "Expired" << 4;
        QTest::newRow("expires now") << "both" << 0LL << active << true << true << false << "Warning" << soon << 2;
        QTest::newRow("invalid") << "both" << 30 * kDay << "INVALID" << true << true << false << "Error" << "Invalid at Apple" << 4;
        // Missing at Apple is reported when two things hold: an answer has arrived and the team
        // has credentials. The next two rows take away one of them each, and the issue disappears.
        QTest::newRow("missing at Apple after its answer") << "local" << 30 * kDay << active << true << true << false << "Error" << missing << 4;
        QTest::newRow("missing at Apple, no answer yet") << "local" << 30 * kDay << active << true << false << false << "" << none << 0;
        QTest::newRow("missing at Apple, team without credentials") << "local" << 30 * kDay << active << false << true << false << "" << none << 0;
        // With two issues the graver one sets icon and rank (Error and 4, not Warning and 2),
        // while the words name both, the missing profile first.
        QTest::newRow("missing at Apple and expiring") << "local" << 3 * kDay << active << true << true << false << "Error"
                                                       << missing + QStringLiteral(", ") + soon << 4;
        // A profile that is at Apple but not installed is no issue for the icon, although its text
        // is red and its tooltip mentions it.
        QTest::newRow("at Apple only") << "remote" << 30 * kDay << active << true << true << false << "" << none << 0;
        QTest::newRow("duplicate") << "local" << 30 * kDay << active << false << false << true << "" << "Duplicate" << 1;
        // A duplicate adds one to the rank and its word at the end, but has no icon of its own: 0
        // becomes 1 in the row above, and 4 for an expired profile becomes 5. Sorting thus sets
        // duplicates just above their equals without passing a graver issue.
        QTest::newRow("duplicate, expired") << "local" << -kDay << active << false << false << true << "Error" << "Expired, Duplicate" << 5;
    }

    void statusIcon() {
        QFETCH(QString, where);
        QFETCH(qint64, expiresIn);
        QFETCH(QString, state);
        QFETCH(bool, credentials);
        QFETCH(bool, remoteReceived);
        QFETCH(bool, duplicate);
        QFETCH(QString, icon);
        QFETCH(QString, words);
        QFETCH(int, rank);
        const Profile p = MakeProfile(where, expiresIn, state);
        const ProfileListStyle::ListState listState{Now(), remoteReceived, credentials};
        // Icon, words and rank are worked out by separate functions from one state, so a changed
        // rule has to be carried into each of them. The icon is not told about duplicates.
        QCOMPARE(ProfileListStyle::StatusIcon(*p, listState), icon);
        QCOMPARE(ProfileListStyle::StatusText(*p, duplicate, listState), words);
        QCOMPARE(ProfileListStyle::StatusRank(*p, duplicate, listState), rank);
    }

    void background_data() {
        QTest::addColumn<bool>("duplicate");
        QTest::addColumn<bool>("selected");
        QTest::addColumn<QString>("color");
        QTest::newRow("plain") << false << false << "";
        QTest::newRow("duplicate") << true << false << "quaternaryLabelColor";
        QTest::newRow("selected") << false << true << "selectedContentBackgroundColor";
        // Selection wins over the duplicate's grey, in step with the selected text colour of
        // profileText.
        QTest::newRow("selected duplicate") << true << true << "selectedContentBackgroundColor";
    }

    void background() {
        QFETCH(bool, duplicate);
        QFETCH(bool, selected);
        QFETCH(QString, color);
        QCOMPARE(ProfileListStyle::CellBackground(duplicate, selected), color);
    }

    void toolTip_data() {
        QTest::addColumn<QString>("where");
        QTest::addColumn<bool>("duplicate");
        QTest::addColumn<bool>("remoteReceived");
        QTest::addColumn<bool>("credentials");
        QTest::addColumn<qint64>("expiresIn");
        QTest::addColumn<QString>("tip");
        const QString onlyAtApple =
            QStringLiteral("This profile:\n• Exists in your Apple Developer account but not on the local machine.");
        const QString missingAtApple = QStringLiteral("This profile:\n• Does not exist in your Apple Developer account");
        // Ten years, counted from the list's clock in toolTip: far enough that no expiry line
        // appears in these rows.
        const qint64 later = 3650 * kDay;
        QTest::newRow("no issue") << "both" << false << true << true << later << "";
        // The comparison is exact, down to the capital in "This Profile:", which heads the tip
        // when the duplicate is the sole entry. After another issue the duplicate is appended as
        // one more bullet under that issue's heading.
        QTest::newRow("duplicate without other issue") << "both" << true << true << true << later << "This Profile:\n• Duplicate Certificate";
        QTest::newRow("at Apple only") << "remote" << false << true << true << later << onlyAtApple;
        QTest::newRow("duplicate with another issue") << "remote" << true << true << true << later << onlyAtApple + "\n• Duplicate Certificate";
        QTest::newRow("installed only, Apple answered") << "local" << false << true << true << later << missingAtApple;
        // Until Apple answers (or when nothing is asked of it) nobody knows it is missing there.
        QTest::newRow("installed only, no answer yet") << "local" << false << false << true << later << "";
        QTest::newRow("installed only, team without credentials") << "local" << false << true << false << later << "";
        // The profile expires a day before the list's clock, which is still years after Now(), so
        // a tooltip that read the real date instead would show nothing here.
        QTest::newRow("expired by the list's clock") << "both" << false << true << true << -kDay << "This profile:\n• Has expired";
    }

    // The tooltip reads the list's state alone, as the colours and icons do: neither the system clock
    // nor the stored credentials.
    void toolTip() {
        QFETCH(QString, where);
        QFETCH(bool, duplicate);
        QFETCH(bool, remoteReceived);
        QFETCH(bool, credentials);
        QFETCH(qint64, expiresIn);
        QFETCH(QString, tip);
        // The stored check is made to answer the opposite of the row's credentials. A tooltip that
        // asked it instead of the list state would come out wrong in the rows for installed-only
        // profiles.
        Apple::ApiAccess::SetCredentialsCheck([credentials](const QString&) { return !credentials; });
        // The list's clock stands ten years ahead of the system's: expiry is counted from it.
        const QDateTime listNow = Now().addSecs(3650 * kDay);
        // MakeProfile counts from Now(), so the ten years are added again to make expiresIn
        // relative to listNow.
        const Profile p = MakeProfile(where, 3650 * kDay + expiresIn);
        QCOMPARE(ProfileListStyle::ToolTip(*p, duplicate, {listNow, remoteReceived, credentials}), tip);
        // An empty function takes the row's inverted answer out again, as the check is shared by
        // the whole process.
        Apple::ApiAccess::SetCredentialsCheck({});
    }

    void cellToolTip_data() {
        QTest::addColumn<bool>("elided");
        QTest::addColumn<QString>("issues");
        QTest::addColumn<QString>("tip");
        const QString team = QStringLiteral("Nordlicht Mobile Software Entwicklungs GmbH");
        QTest::newRow("shown in full, no issue") << false << "" << "";
        QTest::newRow("shown in full, an issue") << false << "This profile:\n• Has expired" << "This profile:\n• Has expired";
        QTest::newRow("cut short, no issue") << true << "" << team;
        // A cut-off cell shows its full text first, then a blank line and the issues. Without
        // issues no blank line follows, and a cell shown in full repeats nothing.
        QTest::newRow("cut short, an issue") << true << "This profile:\n• Has expired"
                                              << team + "\n\nThis profile:\n• Has expired";
    }

    void cellToolTip() {
        QFETCH(bool, elided);
        QFETCH(QString, issues);
        QFETCH(QString, tip);
        QCOMPARE(ProfileListStyle::CellToolTip(QStringLiteral("Nordlicht Mobile Software Entwicklungs GmbH"), elided, issues),
                 tip);
    }

    // At 800 x 600 the list is 760 wide and its columns share 758 (743 beside a scroll bar); the
    // fixed columns ("Exp Date", "Type", "Xcode" and the status) take 275, and with OS and TTL at
    // their creation widths 385. One wanted width: the Team column alone, the others counted as fixed.
    void fittedColumnWidths_data() {
        QTest::addColumn<int>("listWidth");
        QTest::addColumn<int>("visible");
        QTest::addColumn<QList<double>>("wanted");
        QTest::addColumn<int>("others");
        QTest::addColumn<int>("nameWidth");   // -1: the rule sizes it
        QTest::addColumn<int>("appIdWidth");  // -1: the rule sizes it
        QTest::addColumn<QList<double>>("widths");
        using L = QList<double>;
        // Name and App ID take a fifth of the list's width each, 760 / 5 = 152, and the wanted
        // column gets the rest: 743 - 385 - 2 x 152 = 54. At 960 the fifth is 192, which leaves
        // 943 - 385 - 384 = 174.
        QTest::newRow("45 characters at 800") << 760 << 743 << L{350} << 385 << -1 << -1 << L{54};
        QTest::newRow("45 characters at 1000") << 960 << 943 << L{350} << 385 << -1 << -1 << L{174};
        QTest::newRow("a short name fits at 1600") << 1560 << 1543 << L{96} << 385 << -1 << -1 << L{96};
        QTest::newRow("exactly the room") << 960 << 943 << L{174} << 385 << -1 << -1 << L{174};
        // 761 / 5 = 152.2 is taken as 153, so 761 - 385 - 306 = 70 is left; without rounding up it
        // would be 70.6.
        QTest::newRow("a fifth rounds up") << 761 << 761 << L{400} << 385 << -1 << -1 << L{70};
        // There is room for 758 - 385 - 304 = 69, but a column gets no more than it wants.
        QTest::newRow("no profiles") << 760 << 758 << L{12} << 385 << -1 << -1 << L{12};
        // A width set by the user replaces that column's fifth: 743 - 385 - 100 - 152 = 106.
        QTest::newRow("Name narrowed by the user") << 760 << 743 << L{350} << 385 << 100 << -1 << L{106};
        // The user's widths are kept even when they use up the room: 943 - 385 - 600 is -42, and
        // the result is 0, not a negative width.
        QTest::newRow("both widened by the user") << 960 << 943 << L{350} << 385 << 300 << 300 << L{0};
        // The fifths would leave 743 - 500 - 304 = -61, so the lower bound of 50 applies, which
        // keeps the start of the values readable.
        QTest::newRow("fixed columns widened by the user") << 760 << 743 << L{350} << 500 << -1 << -1 << L{50};
        // The lower bound gives way when room is scarce: 743 - 623 = 120 is shared, and a third of
        // it, 40, is less than 50.
        QTest::newRow("never more than a third of what is shared") << 760 << 743 << L{350} << 623 << -1 << -1 << L{40};
        // What the user gave to Name is not shared: 743 - 385 - 253 = 105, and a third of that is
        // 35.
        QTest::newRow("Name widened by the user at 800") << 760 << 743 << L{350} << 385 << 253 << -1 << L{35};
        // OS, Team and TTL as real profiles fill them ("iOS, xrOS, visionOS", a team of 45
        // characters, "6570 Days"): the fifths stand, and the three share what is left.
        QTest::newRow("three wide columns at 800") << 760 << 758 << L{160, 350, 82} << 275 << -1 << -1 << L{59.5, 59.5, 59.5};
        // The column wanting 40 is served in full, and the other two split the rest: (179 - 40) /
        // 2 = 69.5.
        QTest::newRow("the narrowest is served first at 800") << 760 << 758 << L{160, 350, 40} << 275 << -1 << -1
                                                              << L{69.5, 69.5, 40};
        // The fifth is 248, which leaves 1238 - 275 - 496 = 467. The columns wanting 82 and 160
        // are served in full, and the widest takes the remaining 225.
        QTest::newRow("three wide columns at 1280") << 1240 << 1238 << L{160, 350, 82} << 275 << -1 << -1 << L{160, 225, 82};
        QTest::newRow("all fit at 1600") << 1560 << 1558 << L{160, 350, 82} << 275 << -1 << -1 << L{160, 350, 82};
        // Just 743 - 375 - 304 = 64 is left, about 21 each, so the lower bound of 50 holds for
        // each column, beyond the room there is.
        QTest::newRow("each keeps the start of its values") << 760 << 743 << L{160, 350, 82} << 375 << -1 << -1
                                                            << L{50, 50, 50};
        // The lower bound never exceeds what a column wants: 40 and 30 stay as they are, and the
        // one wanting 70 is held at 50.
        QTest::newRow("short values are not widened") << 760 << 743 << L{40, 30, 70} << 375 << -1 << -1 << L{40, 30, 50};
    }

    void fittedColumnWidths() {
        QFETCH(int, listWidth);
        QFETCH(int, visible);
        QFETCH(QList<double>, wanted);
        QFETCH(int, others);
        QFETCH(int, nameWidth);
        QFETCH(int, appIdWidth);
        QFETCH(QList<double>, widths);
        // Turns the table's -1 into an empty optional, which leaves the column to the rule; 0 or
        // more is a width set by the user.
        const auto user = [](int w) { return w < 0 ? std::nullopt : std::optional<int>(w); };
        const std::vector<double> got = ProfileListStyle::FittedColumnWidths(
            listWidth, visible, std::vector<double>(wanted.cbegin(), wanted.cend()), others, user(nameWidth), user(appIdWidth));
        QList<double> rounded;
        // Rounds down to half a pixel, so that thirds such as 59.67 can be compared with exact
        // table values. The widths come back in the order of the wanted ones.
        for (const double w : got) rounded.append(std::floor(w * 2) / 2);
        QCOMPARE(rounded, widths);
    }

    void relatedValues_data() {
        QTest::addColumn<QString>("bundle");
        QTest::addColumn<QStringList>("ids");
        QTest::addColumn<QString>("appleID");
        QTest::addColumn<bool>("bundleRelated");
        QTest::addColumn<bool>("listRelated");
        QTest::newRow("same id") << "B1" << QStringList{"D1", "D2"} << "D2" << false << true;
        QTest::newRow("letter case ignored") << "b1" << QStringList{"d1"} << "D1" << false << true;
        QTest::newRow("bundle matches") << "B1" << QStringList{} << "B1" << true << false;
        QTest::newRow("nothing fetched") << "" << QStringList{} << "B1" << false << false;
        // Ids are compared whole: "B12" and "D12" begin like the shorter ids but are others.
        // Letter case is the one difference that is ignored, as the second row shows.
        QTest::newRow("prefix is not a match") << "B12" << QStringList{"D12"} << "D1" << false << false;
    }

    void relatedValues() {
        QFETCH(QString, bundle);
        QFETCH(QStringList, ids);
        QFETCH(QString, appleID);
        QFETCH(bool, bundleRelated);
        QFETCH(bool, listRelated);
        QCOMPARE(RelatedListStyle::IdentifierRelated(bundle, appleID), bundleRelated);
        QCOMPARE(RelatedListStyle::ListRelated(ids, appleID), listRelated);
    }

    void relatedText_data() {
        using RelatedListStyle::Kind;
        // The kind travels through the table as an int and is cast back in relatedText.
        QTest::addColumn<int>("kind");
        QTest::addColumn<bool>("related");
        QTest::addColumn<bool>("selected");
        QTest::addColumn<bool>("greyed");
        QTest::addColumn<QString>("color");
        QTest::addColumn<bool>("bold");
        QTest::addColumn<bool>("tinted");
        QTest::newRow("identifier") << int(Kind::Identifiers) << false << false << false << "textColor" << false << false;
        QTest::newRow("related identifier") << int(Kind::Identifiers) << true << false << false << "controlAccentColor" << true << true;
        // Selection takes away the accent colour and the weight, but the tint of a related row
        // remains.
        QTest::newRow("selected related identifier") << int(Kind::Identifiers) << true << true << false << "selectedMenuItemTextColor" << false << true;
        QTest::newRow("expired certificate") << int(Kind::Certificates) << false << false << true << "secondaryLabelColor" << false << false;
        // Being related wins over being greyed: accent and bold instead of the secondary colour.
        // An unrelated greyed row has a colour by kind, secondary for certificates and tertiary
        // for devices.
        QTest::newRow("expired related certificate") << int(Kind::Certificates) << true << false << true << "controlAccentColor" << true << true;
        QTest::newRow("disabled device") << int(Kind::Devices) << false << false << true << "tertiaryLabelColor" << false << false;
        QTest::newRow("selected disabled device") << int(Kind::Devices) << false << true << true << "selectedMenuItemTextColor" << false << false;
        QTest::newRow("related device") << int(Kind::Devices) << true << false << false << "controlAccentColor" << true << true;
    }

    void relatedText() {
        QFETCH(int, kind);
        QFETCH(bool, related);
        QFETCH(bool, selected);
        QFETCH(bool, greyed);
        QFETCH(QString, color);
        QFETCH(bool, bold);
        QFETCH(bool, tinted);
        // Filled by position as related, selected, greyed; three bools in another order would
        // compile just as well.
        const RelatedListStyle::RowFacts facts{related, selected, greyed};
        const RelatedListStyle::TextStyle style = RelatedListStyle::CellText(RelatedListStyle::Kind(kind), facts);
        QCOMPARE(style.color, color);
        QCOMPARE(style.bold, bold);
        // The tint follows the related flag in each row above, whether the row is selected, greyed
        // or neither.
        QCOMPARE(RelatedListStyle::Tinted(facts), tinted);
    }

    // The facts read from the rows' records: grey marks need no selection, relations need one.
    void relatedFacts() {
        using RelatedListStyle::Facts;
        using RelatedListStyle::Kind;
        const Profile local = MakeProfile(QStringLiteral("local"), 30 * kDay);
        // An installed profile relates by its own texts: the app identifier and the device UDIDs.
        const auto identifier = Apple::ApplicationIdentifier::FromData(
            {{"id", local->RelatedBundleID().toStdString()},
             {"attributes", {{"name", "Example"}, {"identifier", "com.example"}, {"platform", "IOS"}, {"seedId", "TEAM1"}}}});
        // The id doubles as the UDID, so one argument decides whether the device is among the
        // profile's UDID-1 and UDID-2.
        const auto device = [](const char* id, const char* status) {
            return Apple::Device::FromData({{"id", id},
                                            {"attributes",
                                             {{"name", "Phone"}, {"addedDate", "2025-01-01T00:00:00.000+0000"},
                                              {"deviceClass", "IPHONE"}, {"model", "iPhone"}, {"udid", id},
                                              {"platform", "IOS"}, {"status", status}}}});
        };
        // The content is the same text that the keychain certificate below is built with, so the
        // two describe one certificate; the expiry is what varies.
        const auto certificate = [](const char* id, const char* expires) {
            return Apple::Certificate::FromData(
                {{"id", id},
                 {"attributes", {{"serialNumber", "01"}, {"certificateContent", "TUlJ"}, {"csrContent", nullptr},
                                 {"displayName", "Dev"}, {"expirationDate", expires}, {"name", "Apple Development"},
                                 {"platform", "IOS"}, {"certificateType", "DEVELOPMENT"}}}});
        };
        auto keychainCert = std::make_shared<Apple::Keychain::Certificate>(QStringLiteral("Apple Development: X"),
                                                                           QString(), QString(), QString(), QStringLiteral("TUlJ"));

        QVERIFY(Facts(Kind::Identifiers, identifier, local.get(), Now(), false).related);
        // A null profile means that nothing is selected: the same identifier that relates above
        // relates to nothing now.
        QVERIFY(!Facts(Kind::Identifiers, identifier, nullptr, Now(), false).related);
        QVERIFY(Facts(Kind::Devices, device("UDID-2", "ENABLED"), local.get(), Now(), false).related);
        QVERIFY(!Facts(Kind::Devices, device("UDID-3", "ENABLED"), local.get(), Now(), false).related);
        QVERIFY(!Facts(Kind::Devices, device("UDID-3", "ENABLED"), local.get(), Now(), false).greyed);
        QVERIFY(Facts(Kind::Devices, device("UDID-3", "DISABLED"), nullptr, Now(), false).greyed);
        // A tag of another kind is nothing.
        QCOMPARE(Facts(Kind::Devices, identifier, local.get(), Now(), true).related, false);

        // Without Apple's certificate a keychain row is never grey; an expiry exactly now is not yet.
        QVERIFY(!Facts(Kind::Certificates, keychainCert, local.get(), Now(), false).greyed);
        // This expiry equals Now() to the second and is not grey yet. The next record, one second
        // earlier, replaces it and turns the row grey, with no profile selected.
        keychainCert->SetOnlineCert(certificate("C1", "2025-06-01T12:00:00.000+0000"));
        QVERIFY(!Facts(Kind::Certificates, keychainCert, local.get(), Now(), false).greyed);
        keychainCert->SetOnlineCert(certificate("C1", "2025-06-01T11:59:59.000+0000"));
        QVERIFY(Facts(Kind::Certificates, keychainCert, nullptr, Now(), false).greyed);
        // An installed profile carries no certificate ids at Apple.
        QVERIFY(!Facts(Kind::Certificates, keychainCert, local.get(), Now(), false).related);
    }

    // A related row's tooltip holds names from Apple's records (a device's, a certificate's): it
    // reads as those words, and markup in them is never read.
    void relatedToolTipShowsTextAsItIs() {
        // Holds a tag that would load an image, bold markup and an apostrophe, so that reading it
        // as markup would lose characters.
        const QString tip = QStringLiteral("<img src=\"missing-image\"><b>Ann's</b> iPhone");
        QStandardItemModel model(1, 1);
        model.setData(model.index(0, 0), QStringLiteral("iPhone"));
        model.setData(model.index(0, 0), tip, Qt::ToolTipRole);
        QTreeView view;
        view.setModel(&model);
        // A view does not take ownership of its delegate, so the view is given as parent to have
        // it deleted. The model is declared before the view and therefore outlives it.
        view.setItemDelegate(new RelatedItemsDelegate([] { return nullptr; }, &view));
        view.show();
        // The row's rectangle is asked for after the window is exposed, when the view has been
        // laid out.
        QVERIFY(QTest::qWaitForWindowExposed(&view));
        const QRect cell = view.visualRect(model.index(0, 0));
        // Item views handle help events on their viewport, so the position is in viewport
        // coordinates and the event is sent there. The global position is where the tip appears.
        QHelpEvent help(QEvent::ToolTip, cell.center(), view.viewport()->mapToGlobal(cell.center()));
        QApplication::sendEvent(view.viewport(), &help);
        QTRY_VERIFY(QToolTip::isVisible());
        // Read before hiding, since hideText ends the tip whose text is wanted.
        const QString shown = QToolTip::text();
        QToolTip::hideText();
        // A tip that Qt would take for rich text is turned into plain text first, as the reader
        // sees it: escaped markup comes back as the original words and matches. The raw string
        // would lose its tags here and fail.
        QCOMPARE(Qt::mightBeRichText(shown) ? QTextDocumentFragment::fromHtml(shown).toPlainText() : shown, tip);
    }
};

CVT_TEST_MAIN(TestListStyles)
#include "tst_liststyles.moc"
