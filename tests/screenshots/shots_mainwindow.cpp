// The main window with a developer team's data from a local stand-in of Apple's server: expired,
// expiring, invalid, duplicate, installed-only and Apple-only profiles, a selected profile with its
// related rows marked; the same with the long names of a real company (a team name of 45
// characters, profile names of 60) and the long values of real profiles (a time to live of 6570
// days, three platforms) at the smallest window and a larger one; and the window under its loading
// sheet.

#include "Screenshots.h"
#include "TestEnv.h"

#include "FakeAscServer.h"
#include "ModelFixtures.h"

#include "core/Paths.h"
#include "core/ToolRunner.h"
#include "mainwindow/AppStoreHoldWindow.h"
#include "mainwindow/MainWindow.h"
#include "mainwindow/ProfileListModel.h"
#include "model/ProfilesDirectory.h"
#include "model/ProvisioningProfile.h"
#include "service/APILogin.h"
#include "service/AppleJWT.h"
#include "shell/Prefs.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QLabel>
#include <QMenu>
#include <QPainter>
#include <QTreeView>

#include <memory>

namespace {

using json = nlohmann::ordered_json;

// Counted from now, so a fixture keeps its state on whatever day the shots are drawn. Negative
// values lie in the past: Days(-10) is ten days ago.
QDateTime Days(int days) {
    return QDateTime::currentDateTimeUtc().addDays(days);
}

// One profile as it is on disk, at the server, or both. The lists below fill the fields by
// position, so a new field belongs at the end, with a default.
struct Fixture {
    QString uuid, name, appId;
    // Days left until it expires, negative once it has expired.
    int days;
    QString state;  // "" when Apple does not know it
    bool installed;
    // How many files with the same UUID are installed; 2 makes a duplicate.
    int copies = 1;
    // Only profiles with this set list devices.
    bool dev = true;
    int ttl = 365;
    QStringList platforms = {QStringLiteral("iOS")};
};

// A team's profiles; the first one is the profile selected in the shots, with related records at Apple.
struct FixtureSet {
    QString teamName;
    // The last character of each UUID has to be unique within a set, since SetUpData makes the
    // record's id from it. The first UUID must end in 1, because only record P1 gets replies about
    // related records.
    std::vector<Fixture> fixtures;
    // The team's app identifiers at Apple, B1 to B4: name and bundle identifier.
    std::vector<std::pair<QString, QString>> identifiers;
};

// The cases lie in the numbers and states: 3 days left is about to expire, -10 has expired, an
// empty state exists only on disk, and a false at the end exists only at the server. The entry
// with 2 copies is installed twice.
const FixtureSet& StudioNord() {
    static const FixtureSet set{
        QStringLiteral("Studio Nord"),
        {
            {"5E1A0001-0000-4000-8000-000000000001", "Studio App Development", "com.studio.app", 200, "ACTIVE", true},
            {"5E1A0001-0000-4000-8000-000000000002", "Studio App Store", "com.studio.app", 3, "ACTIVE", true, 1, false},
            {"5E1A0001-0000-4000-8000-000000000003", "Old Beta", "com.studio.beta", -10, "EXPIRED", true},
            {"5E1A0001-0000-4000-8000-000000000004", "Widget Ad Hoc", "com.studio.widget", 120, "INVALID", true},
            {"5E1A0001-0000-4000-8000-000000000005", "Legacy Tools", "com.studio.tools", 150, "", true, 2},
            {"5E1A0001-0000-4000-8000-000000000006", "Local Experiment", "com.studio.lab", 90, "", true},
            {"5E1A0001-0000-4000-8000-000000000007", "Watch Extension", "com.studio.app.watch", 300, "ACTIVE", false},
            {"5E1A0001-0000-4000-8000-000000000008", "Wildcard Development", "*", 250, "ACTIVE", true},
        },
        {{"Studio App", "com.studio.app"},
         {"Studio Beta", "com.studio.beta"},
         {"Studio Widget", "com.studio.widget"},
         {"Watch App", "com.studio.app.watch"}}};
    return set;
}

// The first eight rows repeat the days, states and copies of StudioNord, so both sets show the
// same cases and differ in the length of their texts. The last two add long lifetimes, one of them
// with three platforms. The tenth UUID ends in A, which keeps the last characters different.
const FixtureSet& Harborview() {
    static const FixtureSet set{
        QStringLiteral("Harborview Financial Technology Solutions LLC"),
        {
            {"5E1A0002-0000-4000-8000-000000000001", "Harborview Mobile Banking iPhone App Development All Devices",
             "com.harborviewfinancial.mobilebanking", 200, "ACTIVE", true},
            {"5E1A0002-0000-4000-8000-000000000002", "Harborview Mobile Banking iPhone App Store Distribution 2025",
             "com.harborviewfinancial.mobilebanking", 3, "ACTIVE", true, 1, false},
            {"5E1A0002-0000-4000-8000-000000000003", "Harborview Mobile Banking Public Beta External TestFlight 25",
             "com.harborviewfinancial.mobilebanking.beta", -10, "EXPIRED", true},
            {"5E1A0002-0000-4000-8000-000000000004", "Harborview Wealth Advisor Widget Extension Ad Hoc Release 03",
             "com.harborviewfinancial.wealthadvisor.widget", 120, "INVALID", true},
            {"5E1A0002-0000-4000-8000-000000000005", "Harborview Internal Tools Enterprise Development Profile, v2",
             "com.harborviewfinancial.internaltools", 150, "", true, 2},
            {"5E1A0002-0000-4000-8000-000000000006", "Harborview Research Lab Prototype Development, Local Build 7",
             "com.harborviewfinancial.researchlab.prototype", 90, "", true},
            {"5E1A0002-0000-4000-8000-000000000007", "Harborview Mobile Banking Apple Watch Extension Distribution",
             "com.harborviewfinancial.mobilebanking.watchkitapp", 300, "ACTIVE", false},
            {"5E1A0002-0000-4000-8000-000000000008", "Harborview Wildcard Development Profile for Internal QA Apps", "*",
             250, "ACTIVE", true},
            {"5E1A0002-0000-4000-8000-000000000009", "Harborview Branch Kiosk Vision Pro Enterprise In-House Distribution",
             "com.harborviewfinancial.branchkiosk", 6400, "ACTIVE", true, 1, false, 6570,
             {"iOS", "xrOS", "visionOS"}},
            {"5E1A0002-0000-4000-8000-00000000000A", "Harborview Teller Assist iPad Enterprise In-House Distribution",
             "com.harborviewfinancial.tellerassist", 3500, "ACTIVE", true, 1, false, 3650},
        },
        {{"Harborview Mobile Banking", "com.harborviewfinancial.mobilebanking"},
         {"Harborview Mobile Banking Beta", "com.harborviewfinancial.mobilebanking.beta"},
         {"Harborview Wealth Advisor Widget", "com.harborviewfinancial.wealthadvisor.widget"},
         {"Harborview Mobile Banking Watch App", "com.harborviewfinancial.mobilebanking.watchkitapp"}}};
    return set;
}

ModelFixtures::ProfileFields FieldsOf(const Fixture& f, const QString& teamName, const QStringList& devices) {
    ModelFixtures::ProfileFields fields;
    fields.uuid = f.uuid;
    fields.name = f.name;
    fields.appIdName = f.name;
    // Prefix and bundle identifier joined by a dot: "TEAM1.com.studio.app", or "TEAM1.*" for the
    // wildcard profile.
    fields.appIdentifier = QStringLiteral("TEAM1.") + f.appId;
    fields.prefixes = {QStringLiteral("TEAM1")};
    fields.teamIds = {QStringLiteral("TEAM1")};
    fields.teamName = teamName;
    fields.platforms = f.platforms;
    if (f.dev) fields.devices = devices;
    fields.expirationDate = Days(f.days).toString(Qt::ISODate);
    // Worked back from the expiry, so the lifetime always fits the dates. With 200 days left of
    // 365 the profile was created 165 days ago; with -10 it was 375 days ago.
    fields.creationDate = Days(f.days - f.ttl).toString(Qt::ISODate);
    fields.timeToLive = f.ttl;
    // Decided by the name alone: "Studio App Development" is managed, "Old Beta" is not. Renaming
    // a fixture can therefore change this flag.
    fields.xcodeManaged = f.name.contains(QLatin1String("Development"));
    return fields;
}

// The nested braces turn into a JSON object because each inner list is a pair that starts with a
// string. An inner list of another length would make the whole an array.
json Identifier(const std::string& id, const QString& name, const QString& identifier) {
    return {{"type", "bundleIds"}, {"id", id},
            {"attributes", {{"name", name.toStdString()}, {"identifier", identifier.toStdString()}, {"platform", "IOS"},
                            {"seedId", "TEAM1"}}}};
}

// The UDID is derived from the id, so D1 gets "UDID-D1". SetUpData writes the same texts into the
// profiles' device lists, and the two must stay equal.
json Device(const char* id, const char* name, const char* status) {
    return {{"type", "devices"}, {"id", id},
            {"attributes", {{"name", name}, {"addedDate", "2025-01-01T00:00:00.000+0000"}, {"deviceClass", "IPHONE"},
                            {"model", "iPhone"}, {"udid", std::string("UDID-") + id}, {"platform", "IOS"}, {"status", status}}}};
}

// The content is the certificate that MakeIdentity returned, so the server and the identities
// folder describe the same one. The expiry given here goes only into the record's attribute and
// does not alter the certificate.
json Certificate(const char* id, const QByteArray& der, const QDateTime& expires) {
    return {{"type", "certificates"}, {"id", id},
            {"attributes", {{"serialNumber", "01"}, {"certificateContent", der.toBase64().toStdString()}, {"csrContent", nullptr},
                            {"displayName", "Studio"}, {"expirationDate", expires.toString(Qt::ISODateWithMs).toStdString()},
                            {"name", "Apple Development"}, {"platform", "IOS"}, {"certificateType", "DEVELOPMENT"}}}};
}

// A team with a real key, so the bundle's tokenquill signs the requests.
bool SetUpTeam(const QString& dir, FakeAsc::Server& server) {
    // Makes a new key in the shot's own folder, installs it as the only login and points the
    // requests at the local server. Answers false when the key cannot be made or read, and the
    // makers then answer nullptr.
    const QString keyPath = dir + QStringLiteral("/AuthKey.p8");
    const Core::ToolResult made = Core::RunTool(QStringLiteral("openssl"),
                                                {"genpkey", "-algorithm", "EC", "-pkeyopt", "ec_paramgen_curve:P-256", "-out", keyPath});
    QFile key(keyPath);
    if (made.exitStatus != 0 || !key.open(QIODevice::ReadOnly)) return false;
    Prefs::Load();
    // The key differs from shot to shot, so the token is reset before the new login is put in
    // place.
    Apple::AppleJWT::ResetToken();
    Apple::APILogin::UpdateFromPrefs({std::make_shared<Apple::APILogin>(QStringLiteral("ISSUER1"), QStringLiteral("KEY1"),
                                                                        QStringLiteral("Studio Nord"), QStringLiteral("TEAM1"),
                                                                        key.readAll())});
    Prefs::SetValue(QStringLiteral("current_team_id"), "TEAM1");
    Prefs::SetValue(QStringLiteral("xojo_version"), 0);
    server.SetRequireValidToken(false);
    // Has to be set before the window opens, since the requests start from there.
    qputenv("CVT_ASC_BASE_URL", server.BaseUrl().toString().toUtf8());
    return true;
}

// Installs the profiles and the identities, and serves the team's records.
void SetUpData(FakeAsc::Server& server, const FixtureSet& set) {
    const QString identities = Core::ApplicationSupportDir() + QLatin1Char('/') + QLatin1String(Core::kBundleIdentifier) +
                               QStringLiteral("/identities");
    // The shots share one home folder, so what an earlier one installed is removed first. The
    // profiles folder below is cleared for the same reason.
    QDir(identities).removeRecursively();
    const QByteArray jane = ModelFixtures::MakeIdentity(identities, "a", "Apple Development: Jane Doe (TEAM1)").der;
    const QByteArray studio = ModelFixtures::MakeIdentity(identities, "b", "Apple Distribution: Studio Nord (TEAM1)").der;
    // The result is not kept: this identity exists only locally, with no certificate record at the
    // server.
    ModelFixtures::MakeIdentity(identities, "c", "Apple Development: Sam Lee (TEAM1)");

    const QStringList devices{QStringLiteral("UDID-D1"), QStringLiteral("UDID-D2")};
    const QString folder = Apple::ProfilesDirectory();
    QDir(folder).removeRecursively();
    std::vector<json> records;
    const QString base = server.BaseUrl().toString();
    for (const Fixture& f : set.fixtures) {
        const ModelFixtures::ProfileFields fields = FieldsOf(f, set.teamName, devices);
        if (f.installed) {
            // Signed once and written for each copy, so duplicates have the same bytes. The first
            // file is named after the UUID, the second has "copy-" in front. Further copies would
            // get the second name again, so 2 is the most that makes a difference.
            const QByteArray signed_ = ModelFixtures::SignedProfile(fields);
            for (int copy = 0; copy < f.copies; ++copy)
                ModelFixtures::WriteFile(folder + QLatin1Char('/') + (copy ? QStringLiteral("copy-") : QString()) + f.uuid +
                                             QStringLiteral(".mobileprovision"),
                                         signed_);
        }
        // Comes after the installation, so a profile unknown to the server still gets its file.
        if (f.state.isEmpty()) continue;
        // The UUID ending in 1 becomes P1, the one ending in A becomes PA.
        const std::string id = "P" + f.uuid.right(1).toStdString();
        json relationships = json::object();
        for (const char* name : {"bundleId", "certificates", "devices"})
            relationships[name] = {{"links", {{"self", base.toStdString() + "/v1/profiles/" + id + "/" + name}}}};
        // The record carries the bare property list while the file on disk is signed. Both are
        // made from the same fields, so UUID, names and dates agree.
        records.push_back({{"type", "profiles"}, {"id", id},
                           {"attributes", {{"profileContent", ModelFixtures::PlistXml(fields).toBase64().toStdString()},
                                           {"profileState", f.state.toStdString()}}},
                           {"relationships", relationships}});
    }
    // One server answers for every shot, and LoadingSheetShot leaves a reply behind that never
    // comes. The reset therefore stands before the new lists are set.
    server.Reset();
    server.SetList(QStringLiteral("/v1/profiles"), records);
    std::vector<json> identifiers;
    // Numbered from B1 in the order of the set. The reply for P1 below points to B1, so the
    // selected profile's identifier has to be the first one.
    for (size_t i = 0; i < set.identifiers.size(); ++i)
        identifiers.push_back(Identifier("B" + std::to_string(i + 1), set.identifiers[i].first, set.identifiers[i].second));
    server.SetList(QStringLiteral("/v1/bundleIds"), identifiers);
    server.SetList(QStringLiteral("/v1/devices"), {Device("D1", "Jane's iPhone 15", "ENABLED"),
                                                   Device("D2", "Test iPad Air", "ENABLED"),
                                                   Device("D3", "Old iPhone 8", "DISABLED"),
                                                   Device("D4", "Sam's iPhone 13", "ENABLED")});
    server.SetList(QStringLiteral("/v1/certificates"), {Certificate("C1", jane, Days(300)),
                                                        Certificate("C2", studio, Days(-20))});
    // The selected profile is related to one identifier, one certificate and two devices.
    // FilledWindow waits for exactly these numbers of certificates and devices, so a change here
    // needs the same change there, or it waits until its time is up.
    server.SetReply(QStringLiteral("/v1/profiles/P1/bundleId"), 200, R"({"data":{"type":"bundleIds","id":"B1"}})");
    server.SetReply(QStringLiteral("/v1/profiles/P1/certificates"), 200, R"({"data":[{"type":"certificates","id":"C1"}]})");
    server.SetReply(QStringLiteral("/v1/profiles/P1/devices"), 200,
                    R"({"data":[{"type":"devices","id":"D1"},{"type":"devices","id":"D2"}]})");
}

// Both statics are initialised on the first call only, in this order, so the server is started
// once and keeps its address for the whole run.
FakeAsc::Server& TheServer() {
    static FakeAsc::Server server;
    static const bool started = server.Start();
    (void)started;
    return server;
}

// Waits at most five seconds for the window to open and to finish listing the local profiles, then
// answers the window in whatever state it is. The caller owns it.
MainWindow* OpenWindow() {
    auto* w = new MainWindow();
    w->show();
    QElapsedTimer t;
    t.start();
    while ((!w->Opened() || w->ListingLocalProfiles()) && t.elapsed() < 5000) Screenshots::Settle(10);
    return w;
}

// The window at that size, with Apple's answer in and the set's first profile selected.
MainWindow* FilledWindow(Screenshots::Context& ctx, const FixtureSet& set, const QSize& size) {
    FakeAsc::Server& server = TheServer();
    if (!SetUpTeam(ctx.scratchDir, server)) return nullptr;
    SetUpData(server, set);
    MainWindow* w = OpenWindow();
    w->resize(size);
    // Apple's answer, then the selected profile's related records.
    QElapsedTimer t;
    // When the ten seconds run out the window is drawn as it is, possibly without a selection;
    // that is not reported as a failure.
    t.start();
    std::shared_ptr<Apple::ProvisioningProfile> selected;
    while (t.elapsed() < 10000) {
        Screenshots::Settle(20);
        // The answer has to be in and the loading sheet gone before the profiles are looked at.
        if (!w->RemoteReceived() || w->AppStoreHoldModal()) continue;
        // Searched again in each round, so selected follows the list if its objects are replaced
        // while answers arrive.
        for (const auto& p : w->Profiles())
            if (p->UUID() == set.fixtures.front().uuid) selected = p;
        if (selected && selected->RelatedDevices().size() == 2 && selected->RelatedCerts().size() == 1) break;
    }
    const ProfileListModel* model = w->ProfileModel();
    // The row is -1 when the profile was not found in time, and nothing gets selected then.
    const int row = selected ? model->RowOf(selected.get()) : -1;
    if (row >= 0)
        w->ProfileList()->selectionModel()->select(model->index(row, 0),
                                                   QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    return w;
}

QWidget* MainWindowShot(Screenshots::Context& ctx) {
    return FilledWindow(ctx, StudioNord(), QSize(1100, 720));
}

// The window's smallest size: Name and AppID keep a fifth of the list each, the team's name is cut.
QWidget* LongNamesShot(Screenshots::Context& ctx) {
    return FilledWindow(ctx, Harborview(), QSize(800, 600));
}

QWidget* LongNamesWideShot(Screenshots::Context& ctx) {
    return FilledWindow(ctx, Harborview(), QSize(1000, 700));
}

// A common laptop screen: Name and AppID take the room the fitted columns leave.
QWidget* LongNamesLaptopShot(Screenshots::Context& ctx) {
    return FilledWindow(ctx, Harborview(), QSize(1280, 800));
}

// The sheet is a window of its own; it is drawn over its window where the desktop attaches it.
QWidget* LoadingSheetShot(Screenshots::Context& ctx) {
    FakeAsc::Server& server = TheServer();
    if (!SetUpTeam(ctx.scratchDir, server)) return nullptr;
    SetUpData(server, StudioNord());
    FakeAsc::Reply silent;
    silent.behaviour = FakeAsc::Behaviour::NoAnswer;
    // Set after SetUpData, which would otherwise put the normal list back. With the profiles
    // request left open, the sheet stays up long enough to be grabbed.
    server.SetReply(QStringLiteral("/v1/profiles"), silent);
    // The window is only needed for its picture and is deleted on return; the runner gets the
    // label instead.
    std::unique_ptr<MainWindow> w(OpenWindow());
    QElapsedTimer t;
    t.start();
    // Three is the number of lists that still get an answer: identifiers, devices and
    // certificates. Waiting for them gives the sheet the same content each time.
    while (t.elapsed() < 5000 && (!w->AppStoreHoldModal() || w->AppStoreHoldModal()->CompletedItems().size() < 3))
        Screenshots::Settle(20);
    AppStoreHoldWindow* sheet = w->AppStoreHoldModal();
    if (!sheet) return nullptr;
    Screenshots::Settle(50);
    QPixmap picture = w->grab();
    {
        // The inner block ends the painter before the picture is handed to the label.
        QPainter g(&picture);
        g.fillRect(picture.rect(), QColor(0, 0, 0, ctx.dark ? 90 : 40));
        const QPixmap over = sheet->grab();
        const int top = w->centralWidget()->y();
        // Slightly larger than the sheet, so a rim of one pixel shows at the left, the right and
        // the bottom. For a sheet 400 wide on a window 1000 wide, the sheet starts at 300 and the
        // rim at 299.
        g.fillRect(QRect((picture.width() - over.width()) / 2 - 1, top, over.width() + 2, over.height() + 1), QColor(0, 0, 0, 60));
        g.drawPixmap((picture.width() - over.width()) / 2, top, over);
    }
    auto* label = new QLabel();
    label->setPixmap(picture);
    label->resize(picture.size());
    label->show();
    return label;
}

// The profile list's context menu for the selected profile, which is installed and at Apple. The menu
// is a window of its own; it is drawn over the list where it opens.
QWidget* ContextMenuShot(Screenshots::Context& ctx) {
    // Holds the window until the picture is made. If there is none, the cast gives null as well,
    // so one check covers both cases.
    std::unique_ptr<QWidget> shown(MainWindowShot(ctx));
    auto* w = qobject_cast<MainWindow*>(shown.get());
    if (!w) return nullptr;
    QTreeView* list = w->ProfileList();
    const QModelIndexList rows = list->selectionModel()->selectedRows();
    if (rows.isEmpty()) return nullptr;
    // The centre of the cell moved left by a quarter of the column: about 50 pixels from the left
    // edge for a column 200 wide. The point is in the viewport's coordinates.
    const QPoint at = list->visualRect(rows.first()).center() - QPoint(list->columnWidth(0) / 4, 0);
    // The menu is a child of the window but lives on the stack. Declared after shown, it is
    // destroyed first and takes itself off the window, which would otherwise try to delete it.
    QMenu menu(w);
    if (!w->ProfileList_ConstructContextualMenu(&menu, at.x(), at.y())) return nullptr;
    // popup returns at once, unlike exec, so the code goes on and can grab the open menu after a
    // short wait.
    menu.popup(list->viewport()->mapToGlobal(at));
    Screenshots::Settle(50);
    QPixmap picture = w->grab();
    {
        QPainter g(&picture);
        const QPixmap over = menu.grab();
        // The same point as for the popup, but relative to the window, because the picture starts
        // at the window's corner.
        const QPoint where = list->viewport()->mapTo(w, at);
        // A shadow 2 pixels to the right and 3 down. It is painted before the menu, so only its
        // edge stays visible.
        g.fillRect(QRect(where + QPoint(2, 3), over.size()), QColor(0, 0, 0, ctx.dark ? 110 : 50));
        g.drawPixmap(where, over);
    }
    menu.close();
    auto* label = new QLabel();
    label->setPixmap(picture);
    label->resize(picture.size());
    label->show();
    return label;
}

}  // namespace

// The macro builds a variable name from the line number, so each registration needs a line of its
// own. The names become file names, and the runner's filter looks for a part of them: "mainwindow"
// draws all six, "longnames" three.
CVT_SCREENSHOT("mainwindow", MainWindowShot);
CVT_SCREENSHOT("mainwindow-contextmenu", ContextMenuShot);
CVT_SCREENSHOT("mainwindow-longnames", LongNamesShot);
CVT_SCREENSHOT("mainwindow-longnames-1000", LongNamesWideShot);
CVT_SCREENSHOT("mainwindow-longnames-1280", LongNamesLaptopShot);
CVT_SCREENSHOT("mainwindow-loading", LoadingSheetShot);
