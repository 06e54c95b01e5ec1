// The main window: its state, opening, full refresh, bus messages and the profile list.

#include "mainwindow/MainWindow.h"

#include "mainwindow/AppStoreHoldWindow.h"
#include "mainwindow/MacFunctions.h"
#include "mainwindow/ProfileListModel.h"
#include "mainwindow/RelatedItemsModel.h"
#include "model/ApplicationIdentifier.h"
#include "model/Certificate.h"
#include "model/Device.h"
#include "model/ProfilesDirectory.h"
#include "model/ProvisioningProfile.h"
#include "platform/ListboxExtensions.h"
#include "platform/RelatedItemsListbox.h"
#include "shell/Helpers.h"
#include "shell/Guard.h"
#include "service/API.h"
#include "service/APILogin.h"
#include "service/AppleJWT.h"
#include "service/PrefsCreds.h"
#include "shell/Desktop.h"
#include "shell/MainMenuBar.h"
#include "shell/Messaging.h"
#include "shell/Logging.h"
#include "shell/Prefs.h"
#include "shell/Strings.h"

#include <QHash>
#include <QSet>
#include <QItemSelectionModel>
#include <QLabel>
#include <QMenu>
#include <QMessageBox>
#include <QPointer>
#include <QTimer>
#include <QTreeView>

#include <nlohmann/json.hpp>

#include <cmath>

namespace {

// The window's place on the bus. The bus holds receivers weakly; the window owns this one.
class Receiver final : public Messaging::MessageReceiver {
public:
    explicit Receiver(MainWindow* window) : mWindow(window) {}
    void Message(const QString& key, const std::any& value) override {
        // A closed window stays in memory while another window keeps the application running; it
        // shows nothing more, no dialog either.
        if (mWindow && !mWindow->isHidden()) mWindow->Message(key, value);
    }

private:
    QPointer<MainWindow> mWindow;
};

QPointer<MainWindow> sharedInstance;

bool Is(const QString& key, const char* name) {
    return key.compare(QLatin1String(name), Qt::CaseInsensitive) == 0;
}

// A member of a "show_dialog" value as text: "" when missing or null.
template <typename Json>
QString MemberText(const Json& object, const char* name) {
    const auto it = object.find(name);
    if (it == object.end() || it->is_null()) return {};
    if (it->is_string()) return QString::fromStdString(it->template get<std::string>());
    return QString::fromStdString(it->dump());
}

// One record per id at Apple: pages that shift while a list is read (a record added or removed
// meanwhile) give a record twice. The later one stands, in the place of the first. Records without
// an id are kept as they are.
template <typename Record>
std::vector<std::shared_ptr<Record>> OnePerId(const std::vector<std::shared_ptr<Record>>& records) {
    std::vector<std::shared_ptr<Record>> kept;
    kept.reserve(records.size());
    QHash<QString, size_t> at;
    at.reserve(qsizetype(records.size()));
    for (const std::shared_ptr<Record>& record : records) {
        if (!record) continue;
        const QString id = record->AppleID().toUpper();
        if (id.isEmpty() || id == QLatin1String("-")) {
            kept.push_back(record);
            continue;
        }
        const auto it = at.constFind(id);
        if (it != at.cend()) {
            kept[*it] = record;
        } else {
            at.insert(id, kept.size());
            kept.push_back(record);
        }
    }
    return kept;
}

// A current team whose credentials are not stored (they could not be read, or the team was removed)
// reads as all teams: a filter on it could not be undone from the Team menu. While the keyring has
// not answered yet, the team stays: its answer is taken on "creds_update".
QString StoredTeamOrAll(const QString& teamID) {
    if (Apple::APILogin::Loading()) return teamID;
    return Apple::APILogin::GetAPIByTeamID(teamID) ? teamID : QString();
}

template <typename Json>
bool ReadDialog(const std::any& value, QString& message, QString& detail) {
    const Json* object = std::any_cast<Json>(&value);
    if (!object || !object->is_object()) return false;
    message = MemberText(*object, "message");
    detail = MemberText(*object, "detail");
    return true;
}

}  // namespace

MainWindow* MainWindow::SharedInstance() {
    if (!sharedInstance) {
        sharedInstance = new MainWindow();
        sharedInstance->show();
    }
    return sharedInstance;
}

MainWindow::MainWindow() : mReceiver(std::make_shared<Receiver>(this)) {
    setObjectName(QStringLiteral("MainWindow"));
    setWindowTitle(QStringLiteral("Corvinet"));
    setMenuBar(MainMenuBar::Instance());
    CreateControls();
    ConnectProfileCommands();
    ConnectSplitters();
    AddMenuHandlers();
    mMenuBarSelected = connect(MainMenuBar::Instance(), &MainMenuBar::menuBarSelected, this,
                               [this] { Guard::Unexpected([this] { Event_MenuBarSelected(); }); });
}

// The bar updates its menus when a window that bound handlers goes, which happens inside the base
// class's destructor: by then this window's own members are gone, so it must no longer answer.
MainWindow::~MainWindow() {
    disconnect(mMenuBarSelected);
}

AppStoreHoldWindow* MainWindow::AppStoreHoldModal() const {
    return mAppStoreHoldModal;
}

void MainWindow::showEvent(QShowEvent* event) {
    QMainWindow::showEvent(event);
    // The opening runs once, after the window is on screen, so its sheet has a window to attach to.
    if (mOpeningScheduled) return;
    mOpeningScheduled = true;
    QTimer::singleShot(0, this, [this] { Guard::Unexpected([this] { Event_Opening(); }); });
}

void MainWindow::Event_Opening() {
    if (mOpened) return;
    mOpened = true;
    // The bars open before the window, as its controls do.
    VerticalSplitter_Opening();
    HorizontalSplitterLeft_Opening();
    HorizontalSplitterRight_Opening();

    const bool signing = qEnvironmentVariable("CVT_SIGN").compare(QLatin1String("TRUE"), Qt::CaseInsensitive) == 0 ||
                         Desktop::Current().ShiftKeyDown();
    if (QMenu* menu = MainMenuBar::Instance()->Menu(QStringLiteral("SigningMenu")))
        menu->menuAction()->setVisible(signing);

    AutoDetectXojoVersion();
    mCurrentTeamID = StoredTeamOrAll(Prefs::TextValue(QStringLiteral("current_team_id")));
    AdjustControls();
    Messaging::AddReceiver(mReceiver);
    CheckAPIAccess();
    TellUnreadCredentials();
    RefreshAll();
}

void MainWindow::TellUnreadCredentials() {
    // Once, when the keyring has answered at start: an empty list that stands for unreadable
    // credentials must not pass for none.
    if (mToldUnreadCredentials || Apple::APILogin::Loading()) return;
    mToldUnreadCredentials = true;
    if (const QString unread = Apple::APILogin::UnreadReason(); !unread.isEmpty())
        ShowErrorDialog(QStringLiteral("Your stored Apple Store Connect API credentials could not be read."),
                        unread + QLatin1Char(' ') + Apple::APILogin::UnreadRemedy());
}

void MainWindow::AutoDetectXojoVersion() {
    if (!Prefs::BooleanValue(QStringLiteral("auto_detect_xojo"))) return;
    if (const std::optional<int> version = MacFunctions::XojoVersionFor(MacFunctions::GetRunningXojos()))
        Prefs::SetValue(QStringLiteral("xojo_version"), *version);
}

void MainWindow::SetWindowTitleForRefresh() {
    QString title = QStringLiteral("Corvinet");
    if (!mCurrentTeamID.isEmpty()) title += QStringLiteral(" (") + mCurrentTeamID + QStringLiteral(")");
    title += Prefs::IntegerValue(QStringLiteral("xojo_version")) != 0 ? QStringLiteral(" >= Xcode 16")
                                                                        : QStringLiteral(" <= Xcode 15");
    setWindowTitle(title);
}

void MainWindow::RefreshAll() {
    // Whatever happens below, the menus follow the team and credentials now in force.
    struct MenusUpdater {
        ~MenusUpdater() { MainMenuBar::Instance()->UpdateMenus(); }
    } menus;

    // Answers still due to the refresh before (perhaps of another team), lists and related records
    // alike, are dropped, and with them the loading sheet that waited for them.
    Apple::API::CancelRequests();
    if (mAppStoreHoldModal) mAppStoreHoldModal->CloseSheet();
    mAppStoreHoldModal = nullptr;

    AdjustControls();
    SetWindowTitleForRefresh();
    mRemoteReceived = false;
    // A failure that comes back on this refresh is shown again.
    mLastErrorMessage.clear();
    mCertModel->Clear();
    mDeviceModel->Clear();
    mIdentifierModel->Clear();
    mProfileModel->Clear();
    ProfileList_SelectionChanged();

    // Apple's lists are asked for, the keychain and the profiles folder listed, all while the loop
    // runs; the lists fill as their answers come. Apple's go first: their token takes the longest.
    try {
        RequestTeamLists();
    } catch (...) {
        RefreshLocalCertificates();
        RefreshLocalProfiles();
        throw;
    }
    RefreshLocalCertificates();
    RefreshLocalProfiles();
}

void MainWindow::RequestTeamLists() {
    if (mCurrentTeamID.isEmpty()) return;
    const std::shared_ptr<Apple::APILogin> login = Apple::APILogin::GetAPIByTeamID(mCurrentTeamID);
    if (!login) return;
    if (login->IssuerID().isEmpty() || login->KeyID().isEmpty() || login->p8data().isEmpty() ||
        login->TeamID().isEmpty())
        return;
    Apple::API::GetAppIdentifiers(mCurrentTeamID);
    Apple::API::GetDevices(mCurrentTeamID);
    Apple::API::GetCertificates(mCurrentTeamID);
    Apple::API::GetProfiles(mCurrentTeamID);
}

void MainWindow::RefreshLocalProfiles() {
    // A listing still running belongs to the refresh this one replaces: its answer never comes, and
    // neither do Apple's profiles that waited for it.
    delete mLocalListing;
    mPendingRemote.reset();
    mProfiles.clear();
    mDuplicateUUIDs.clear();
    // What escapes a listing takes the command rule: a failure from outside (the disk it reads) is
    // told and the application goes on.
    mLocalListing = Apple::StartLocalProfiles(
        mCurrentTeamID,
        [this](Apple::LocalProfiles listed) { Guard::Command([&] { FillLocalProfiles(std::move(listed)); }); },
        this);
}

void MainWindow::FillLocalProfiles(Apple::LocalProfiles listed) {
    mLocalListing = nullptr;
    // A closed window shows nothing more, as it takes no message either.
    if (mOpened && isHidden()) {
        mPendingRemote.reset();
        return;
    }
    Apple::LogSkippedProfiles(listed.skipped);
    if (!listed.unreadFolder.isEmpty()) TellUnreadFolder(listed.unreadFolder, listed.unreadFolderError);
    mProfiles = std::move(listed.profiles);
    mDuplicateUUIDs = std::move(listed.duplicates);
    // Apple's profiles that came first are merged now, also when the listing failed: they are shown
    // as known only at Apple.
    if (mPendingRemote) {
        const std::vector<ProfilePtr> remote = std::move(*mPendingRemote);
        mPendingRemote.reset();
        MergeRemoteProfiles(remote);
        mRemoteReceived = true;
    }
    UpdateProfileListbox();
    if (listed.error) std::rethrow_exception(listed.error);
}

void MainWindow::TellUnreadFolder(const QString& folder, const QString& error) {
    // Every refresh lists the folder again; the user hears of it once a run.
    const QString key = folder + QLatin1Char('\n') + error;
    if (mToldUnreadFolders.contains(key)) return;
    mToldUnreadFolders.insert(key);
    const QString why = QStringLiteral("The profiles folder \"%1\" cannot be opened: %2").arg(folder, error);
    Logging::WriteLine(why);
    ShowErrorDialog(QStringLiteral("The installed profiles could not be listed."),
                    Strings::Sentence(why) +
                        QStringLiteral(" Until it can be opened, no installed profile is shown, every profile at Apple "
                                       "shows as not installed, and Cleanup finds nothing to remove."));
}

// ---- Messages -------------------------------------------------------------------------------------

void MainWindow::Message(const QString& key, const std::any& value) {
    if (Is(key, "end_app_store_request")) {
        if (mAppStoreHoldModal) mAppStoreHoldModal->CloseSheet();
        mAppStoreHoldModal = nullptr;
    } else if (Is(key, "start_app_store_request")) {
        if (!Prefs::HasAppleJWTCreds(mCurrentTeamID)) return;
        if (mAppStoreHoldModal) mAppStoreHoldModal->CloseSheet();
        mAppStoreHoldModal = new AppStoreHoldWindow(this);
        mAppStoreHoldModal->open();
    } else if (Is(key, "certificates")) {
        RefreshCertificates(OnePerId(Messaging::ValueAs<std::vector<std::shared_ptr<Apple::Certificate>>>(value)));
        if (mAppStoreHoldModal) mAppStoreHoldModal->AddCompletedItem(QStringLiteral("Certificates"));
    } else if (Is(key, "devices")) {
        RefreshDevices(OnePerId(Messaging::ValueAs<std::vector<std::shared_ptr<Apple::Device>>>(value)));
        if (mAppStoreHoldModal) mAppStoreHoldModal->AddCompletedItem(QStringLiteral("Devices"));
    } else if (Is(key, "identifiers")) {
        RefreshApplicationIDs(
            OnePerId(Messaging::ValueAs<std::vector<std::shared_ptr<Apple::ApplicationIdentifier>>>(value)));
        if (mAppStoreHoldModal) mAppStoreHoldModal->AddCompletedItem(QStringLiteral("Identifiers"));
    } else if (Is(key, "profiles")) {
        const auto* given = std::any_cast<std::vector<ProfilePtr>>(&value);
        const std::optional<std::vector<ProfilePtr>> remote =
            given ? std::optional(OnePerId(*given)) : std::nullopt;
        if (mLocalListing) {
            // Merged once the installed profiles are listed.
            mPendingRemote = remote ? *remote : std::vector<ProfilePtr>();
        } else if (remote) {
            MergeRemoteProfiles(*remote);
        }
        if (mAppStoreHoldModal) mAppStoreHoldModal->AddCompletedItem(QStringLiteral("Profiles"));
        if (mLocalListing) return;
        mRemoteReceived = true;
        UpdateProfileListbox();
    } else if (Is(key, "show_dialog")) {
        if (mAppStoreHoldModal) mAppStoreHoldModal->CloseSheet();
        mAppStoreHoldModal = nullptr;
        QString message, detail;
        if (!ReadDialog<nlohmann::ordered_json>(value, message, detail))
            ReadDialog<nlohmann::json>(value, message, detail);
        if (message.isEmpty() && detail.isEmpty()) return;
        const QString pair = message + QLatin1Char('|') + detail;
        if (pair == mLastErrorMessage) return;
        mLastErrorMessage = pair;
        ShowErrorDialog(message, detail);
    } else if (Is(key, "creds_update")) {
        Apple::AppleJWT::ResetToken();
        Prefs::Load();
        mCurrentTeamID = StoredTeamOrAll(mCurrentTeamID);
        TellUnreadCredentials();
        RefreshAll();
    } else if (Is(key, "related_received")) {
        // A profile's related records arrived; its rows in the related lists are marked now.
        const auto* profile = std::any_cast<ProfilePtr>(&value);
        if (profile && *profile && *profile == mSelectedProfile) RepaintRelatedLists();
    }
}

void MainWindow::MergeRemoteProfiles(const std::vector<ProfilePtr>& remote) {
    // Every installed copy of a UUID (the same profile under two file names) is that profile at
    // Apple: each takes Apple's record, so each can be shown, downloaded and removed there.
    QHash<QString, std::vector<ProfilePtr>> byUUID;
    for (const ProfilePtr& p : mProfiles)
        if (p) byUUID[p->UUID().toUpper()].push_back(p);
    for (const ProfilePtr& r : remote) {
        if (!r) continue;
        const QString key = r->UUID().toUpper();
        const auto found = byUUID.constFind(key);
        if (found == byUUID.cend()) {
            mProfiles.push_back(r);
            byUUID.insert(key, {r});
            continue;
        }
        bool first = true;
        for (const ProfilePtr& local : *found) {
            // The first copy shares the record's pending related links; the others get their own,
            // so that each asks for (or takes the known) related records when it is selected.
            local->Merge(first ? *r : *r->Copy());
            first = false;
        }
    }
}

void MainWindow::ShowErrorDialog(const QString& message, const QString& detail) {
    auto* box = new QMessageBox(this);
    box->setObjectName(QStringLiteral("ErrorDialog"));
    box->setWindowTitle(QStringLiteral("Corvinet"));
    box->setIcon(QMessageBox::Warning);
    Helpers::SetPlainTexts(*box, message, detail);
    box->setStandardButtons(QMessageBox::Ok);
    box->setWindowModality(Qt::WindowModal);
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->open();
}

// ---- Profile list ---------------------------------------------------------------------------------

ProfileListStyle::ListState MainWindow::ProfileListState() const {
    return {Desktop::Now(), mRemoteReceived, Prefs::HasAppleJWTCreds(mCurrentTeamID)};
}

void MainWindow::UpdateProfileListbox() {
    // The selection follows its profiles, not its row numbers: another profile selected in their
    // place would be the target of the next command without the user noticing.
    std::vector<std::pair<const Apple::ProvisioningProfile*, QString>> selected;
    QItemSelectionModel* selection = mProfileList->selectionModel();
    for (const QModelIndex& index : selection->selectedRows())
        if (const ProfilePtr p = mProfileModel->ProfileAt(index.row())) selected.emplace_back(p.get(), p->UUID());

    mProfileModel->SetProfiles(mProfiles, mDuplicateUUIDs);

    // The widest text of a column; each text is measured once (a team's profiles share its name).
    const auto widest = [this](int column) {
        QSet<QString> texts;
        for (int row = 0; row < mProfileModel->rowCount(); ++row)
            texts.insert(mProfileModel->index(row, column).data().toString());
        double width = 0;
        for (const QString& text : std::as_const(texts))
            width = std::max(width, ListboxExtensions::MeasureText(mProfileList, text));
        return width;
    };
    // OS, Team and TTL fit their widest value ("iOS, xrOS, visionOS", "6570 Days") where Name and
    // AppID leave room.
    using namespace ProfileListStyle;
    mOSColumnWanted = std::max<double>(kOSColumnWidth, std::ceil(12 + widest(OS)));
    mTeamColumnWanted = std::ceil(12 + widest(Team));
    mTTLColumnWanted = std::max<double>(kTTLColumnWidth, std::ceil(12 + widest(TTL)));
    SetFittedColumnWidths();

    QItemSelection restored;
    QList<int> taken;
    for (const auto& [object, uuid] : selected) {
        int row = mProfileModel->RowOf(object);
        if (row < 0) {
            for (int r = 0; r < mProfileModel->rowCount(); ++r) {
                if (!taken.contains(r) && mProfileModel->ProfileAt(r)->UUID().compare(uuid, Qt::CaseInsensitive) == 0) {
                    row = r;
                    break;
                }
            }
        }
        if (row < 0 || taken.contains(row)) continue;
        taken.append(row);
        restored.select(mProfileModel->index(row, 0), mProfileModel->index(row, mProfileModel->columnCount() - 1));
    }
    {
        const QSignalBlocker blocker(selection);
        selection->select(restored, QItemSelectionModel::ClearAndSelect);
        if (!taken.isEmpty()) {
            std::sort(taken.begin(), taken.end());
            selection->setCurrentIndex(mProfileModel->index(taken.first(), 0), QItemSelectionModel::NoUpdate);
        }
    }
    mProfileList->viewport()->update();
    ProfileList_SelectionChanged();
}

void MainWindow::ProfileList_SelectionChanged() {
    ProfilePtr first;
    int firstRow = -1;
    for (const QModelIndex& index : mProfileList->selectionModel()->selectedRows()) {
        if (firstRow < 0 || index.row() < firstRow) {
            firstRow = index.row();
            first = mProfileModel->ProfileAt(index.row());
        }
    }
    const bool changed = first != mSelectedProfile;
    mSelectedProfile = first;
    if (changed) RepaintRelatedLists();
    // Also when the selection stayed: the selected profile may just have been merged.
    RequestRelatedRecords();
}

void MainWindow::RepaintRelatedLists() {
    mCertList->viewport()->update();
    mIdentifierList->viewport()->update();
    mDeviceList->viewport()->update();
}
