#pragma once
// The application's one document window: the installed profiles of the current developer team (or
// of all teams) merged with the team's profiles at Apple, the keychain's signing certificates and the
// team's app identifiers and devices, the loading sheet while Apple answers, and the menus. It is the
// receiver of the message bus.

#include "mainwindow/ProfileListStyle.h"
#include "mainwindow/RelatedItemsModel.h"
#include "shell/Desktop.h"

#include <QMainWindow>
#include <QPointer>
#include <QSet>
#include <QString>
#include <QStringList>

#include <any>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

class AppStoreHoldWindow;
class PaneSplitter;
class ProfileListModel;
class QLabel;
class QMenu;
class QNetworkReply;
class QPoint;
class QTreeView;
class RelatedItemsListbox;
class SigningCommand;
class TeamMenuItem;

namespace Core {
class ToolJob;
}

namespace Apple {
class ApplicationIdentifier;
class Certificate;
class Device;
class ProvisioningProfile;
struct LocalProfiles;
namespace Keychain {
class Certificate;
}
}  // namespace Apple

namespace Messaging {
class MessageReceiver;
}

class MainWindow : public QMainWindow {
    Q_OBJECT
public:
    using ProfilePtr = std::shared_ptr<Apple::ProvisioningProfile>;

    // The first call makes the window and shows it; later calls answer the same window.
    static MainWindow* SharedInstance();

    MainWindow();
    ~MainWindow() override;

    // The ID of the current developer team; "" when the profiles of all teams are shown.
    QString CurrentTeamID() const { return mCurrentTeamID; }
    // The profiles the profile list shows: the installed ones of the last load, then those known only
    // at Apple.
    const std::vector<ProfilePtr>& Profiles() const { return mProfiles; }
    const QStringList& DuplicateUUIDs() const { return mDuplicateUUIDs; }
    // The profile of the first selected row, or null.
    const ProfilePtr& SelectedProfile() const { return mSelectedProfile; }
    bool RemoteReceived() const { return mRemoteReceived; }
    // Whether the installed profiles of the last refresh are still being listed.
    bool ListingLocalProfiles() const { return mLocalListing; }
    bool Opened() const { return mOpened; }
    // The loading sheet while one is shown.
    AppStoreHoldWindow* AppStoreHoldModal() const;

    QTreeView* ProfileList() const { return mProfileList; }
    RelatedItemsListbox* CertList() const { return mCertList; }
    RelatedItemsListbox* IdentifierList() const { return mIdentifierList; }
    RelatedItemsListbox* DeviceList() const { return mDeviceList; }
    // The team's certificates at Apple of this refresh, paired with the keychain's rows.
    const std::vector<std::shared_ptr<Apple::Certificate>>& OnlineCertificates() const { return mOnlineCertificates; }
    ProfileListModel* ProfileModel() const { return mProfileModel; }

    // The window's opening: Signing menu, IDE detection, current team, layout, bus, first refresh.
    // Runs once, soon after the window is first shown.
    void Event_Opening();

    // The full refresh: everything from this machine again, then the current team's data from Apple.
    // The lists are emptied at once and fill as their answers come.
    void RefreshAll();
    // Lists the installed profiles on a worker thread; the profile list fills when they come, with
    // Apple's profiles merged that came meanwhile.
    void RefreshLocalProfiles();
    // Asks Apple for the current team's lists, when its credentials are complete.
    void RequestTeamLists();
    void AutoDetectXojoVersion();
    // Shows, once the keyring has answered at start, why stored credentials could not be read.
    void TellUnreadCredentials();

    // A message of the bus (the window's receiver forwards every message here).
    void Message(const QString& key, const std::any& value);

    // Layout.
    void AdjustControls();
    void CheckAPIAccess();
    void UpdateShadows();

    // The profile list.
    void UpdateProfileListbox();
    void ProfileList_SelectionChanged();
    ProfileListStyle::ListState ProfileListState() const;
    // The OS, Team and TTL columns as wide as their widest values, within what Name and AppID
    // leave (ProfileListStyle::FittedColumnWidths); again at every resize, with the values of the
    // last fill.
    void SetFittedColumnWidths();

    // The related-item lists. The keychain's certificates are listed while the event loop runs, and
    // fill their list when they come.
    void RefreshLocalCertificates();
    void RefreshCertificates(const std::vector<std::shared_ptr<Apple::Certificate>>& certificates);
    void RefreshApplicationIDs(std::vector<std::shared_ptr<Apple::ApplicationIdentifier>> identifiers);
    void RefreshDevices(std::vector<std::shared_ptr<Apple::Device>> devices);
    // Asks Apple for the related records of the selected profile when it is an installed profile
    // merged with Apple's and they are not known yet; "related_received" repaints the lists as they
    // arrive. Only the selected profile's are asked for: the related records only mark its rows, and
    // a request per profile would spend the team's hourly allowance on one refresh.
    void RequestRelatedRecords();

    // Menus.
    void AddMenuHandlers();
    void Event_MenuBarSelected();
    void TeamMenuItem_SelectionDelegate(TeamMenuItem& item);
    bool _helpquickStart_Action();
    bool _ProfilesRefresh_Action();
    bool _profilesXcodeVersion_Action();

    // Commands that come with their own features; each item stays disabled until its handler is
    // bound in AddMenuHandlers.
    bool _EditPreferences_Action();     // the Preferences sheet
    bool _ProfilesCleanup_Action();     // moves the expired profiles to the trash
    bool _profilesDownload_Action();    // installs every listed profile's content
    bool _signingSign_Action();         // signs an application bundle

    // The profile list's context menu. x and y are the pointer's position in the list's viewport;
    // the items that act on one profile act on the row there, the one that decided them.
    bool ProfileList_ConstructContextualMenu(QMenu* base, int x, int y);
    bool ProfileList_ContextualMenuItemSelected(QAction* selectedItem);
    // The answer to Remove's question: 1000 removes the files, 1001 also the profiles at Apple,
    // anything else nothing. Every profile is checked before anything is moved or sent.
    void RemoveProfileCallback(long long answer);
    // Asks Apple to delete the current team's profile with that id and answers the request (it ends
    // within the request deadline, and deletes itself then); nothing is sent, and null answered, for
    // an id that is not letters and digits, or without the team's credentials.
    QNetworkReply* RemoveProfileFromSite(const QString& appleID);
    // Installs the profile's content into the profiles folder; the lists stay as they are.
    void RestoreProfile(const ProfilePtr& profile);
    // The profiles of the rows that were selected when the context menu was built.
    const std::vector<ProfilePtr>& SelectedItems() const { return mSelectedItems; }

    // The splitter bars: the opening registers the lists each bar resizes and reads its saved
    // position; a move keeps the new position for the layout pass; the end of a drag saves it.
    void VerticalSplitter_Opening();
    void HorizontalSplitterLeft_Opening();
    void HorizontalSplitterRight_Opening();
    void VerticalSplitter_SplitterMoved();
    void HorizontalSplitterLeft_SplitterMoved();
    void HorizontalSplitterRight_SplitterMoved();

protected:
    void showEvent(QShowEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void CreateControls();
    RelatedItemsListbox* CreateRelatedList(const QString& name, RelatedItemsModel* model, const QRect& geometry);
    void SetWindowTitleForRefresh();
    // The hint above the profile list: where to enter credentials, or why the stored ones are unread.
    void UpdateMoreInfoLabel();
    void ShowErrorDialog(const QString& message, const QString& detail);
    // For opening a file or address: a failure is logged and told in an error dialog (message says
    // what could not be opened; the target and the reason follow).
    Desktop::Finished TellOpenFailure(const QString& message, const QString& target);
    void MergeRemoteProfiles(const std::vector<ProfilePtr>& remote);
    void FillLocalProfiles(Apple::LocalProfiles listed);
    // Says, once a run for each folder and reason, that the profiles folder could not be opened.
    void TellUnreadFolder(const QString& folder, const QString& error);
    // The width the related list's columns need; the last column also fills what the view leaves.
    void SetRelatedColumnWidths(RelatedItemsListbox* list, const std::vector<int>& widths);
    void ApplyRelatedColumnWidths(RelatedItemsListbox* list);
    void FillLocalCertificates(std::vector<std::shared_ptr<Apple::Keychain::Certificate>> certificates);
    void RepaintRelatedLists();
    // Replaces the rows of an app identifier or device list, keeping its sort and selected position;
    // its column is as wide as the widest of the measured texts.
    void FillRelatedList(RelatedItemsListbox* list, RelatedItemsModel* model, std::vector<RelatedItemsModel::Row> rows,
                         const QStringList& measured);

    // Profile commands.
    void ConnectProfileCommands();
    void ShowProfileContextMenu(const QPoint& position);
    void ShowProfileFile(const ProfilePtr& profile);
    // Remove's work once the team's token is at hand (or none is needed): checks every profile, then
    // sends the deletions at Apple, moves the files to the trash and refreshes.
    void RemoveProfiles(const std::vector<ProfilePtr>& items, bool alsoAtApple);
    // One message listing what failed (nothing when nothing did).
    void ReportFailures(const QString& message, const QStringList& lines);
    // The full refresh, once every deletion at Apple has been answered (at once when there are
    // none), and one message naming each profile Apple did not delete, with its reason.
    void RefreshWhenAnswered(const std::vector<std::pair<ProfilePtr, QNetworkReply*>>& deletions);

    // Splitter bars.
    void ConnectSplitters();
    // Places the bars whose position was saved or dragged, within the lists' minimum sizes; the
    // other bars keep the layout pass's places.
    void ApplySplitterPositions();
    void KeepSplitterPosition(PaneSplitter* bar, std::optional<double>& fraction);
    void SplitterDragEnded(PaneSplitter* bar);

    // The shared state of the window's parts.
    QString mCurrentTeamID;
    std::vector<ProfilePtr> mProfiles;
    QStringList mDuplicateUUIDs;
    bool mRemoteReceived = false;
    // The listing of the installed profiles while it runs, and Apple's profiles that came meanwhile.
    QPointer<QObject> mLocalListing;
    std::optional<std::vector<ProfilePtr>> mPendingRemote;
    std::vector<std::shared_ptr<Apple::Keychain::Certificate>> mCertificates;
    // The keychain's listing while it runs; the team's certificates at Apple of this refresh.
    QPointer<Core::ToolJob> mKeychainListing;
    std::vector<std::shared_ptr<Apple::Certificate>> mOnlineCertificates;
    ProfilePtr mSelectedProfile;
    // The profiles selected when the profile list's context menu opened.
    std::vector<ProfilePtr> mSelectedItems;
    // The profile of the row under the pointer when the context menu was built.
    ProfilePtr mContextProfile;
    QPointer<AppStoreHoldWindow> mAppStoreHoldModal;
    // The widths the widest values of the OS, Team and TTL columns ask for.
    double mOSColumnWanted = ProfileListStyle::kOSColumnWidth;
    double mTeamColumnWanted = 12;
    double mTTLColumnWanted = ProfileListStyle::kTTLColumnWidth;
    // Message and detail of the last error dialog, joined by "|".
    QString mLastErrorMessage;
    // The profiles folders (with the reason) that could not be opened and were told of.
    QSet<QString> mToldUnreadFolders;

    // The bars' positions as fractions of the content's height (the lying bar) or width; none
    // where the layout pass's place stands.
    std::optional<double> mVerticalSplitterFraction;
    std::optional<double> mLeftSplitterFraction;
    std::optional<double> mRightSplitterFraction;

    bool mOpened = false;
    bool mToldUnreadCredentials = false;
    bool mOpeningScheduled = false;
    std::shared_ptr<Messaging::MessageReceiver> mReceiver;
    QMetaObject::Connection mMenuBarSelected;
    // Signing > Sign: its panels, the deferred run and its progress sheet.
    SigningCommand* mSigningCommand = nullptr;

    QWidget* mContent = nullptr;
    QTreeView* mProfileList = nullptr;
    ProfileListModel* mProfileModel = nullptr;
    RelatedItemsListbox* mIdentifierList = nullptr;
    RelatedItemsListbox* mCertList = nullptr;
    RelatedItemsListbox* mDeviceList = nullptr;
    RelatedItemsModel* mIdentifierModel = nullptr;
    RelatedItemsModel* mCertModel = nullptr;
    RelatedItemsModel* mDeviceModel = nullptr;
    QLabel* mMoreInfoLabel = nullptr;
    PaneSplitter* mVerticalSplitter = nullptr;
    PaneSplitter* mHorizontalSplitterLeft = nullptr;
    PaneSplitter* mHorizontalSplitterRight = nullptr;
};
