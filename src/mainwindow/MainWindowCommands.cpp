// The commands on profiles: the profile list's context menu (reveal, open at Apple, restore one,
// remove), and Profiles > Cleanup and Profiles > Download. Each checks what it is about to touch,
// acts, tells once what failed, and refreshes when it changed the profiles folder.

#include "mainwindow/MainWindow.h"

#include "core/Network.h"
#include "core/Exceptions.h"
#include "mainwindow/ProfileFiles.h"
#include "mainwindow/ProfileListModel.h"
#include "model/ApiAccess.h"
#include "model/ProfilesDirectory.h"
#include "model/ProvisioningProfile.h"
#include "platform/NSAlert.h"
#include "shell/Guard.h"
#include "service/API.h"
#include "service/AppleJWT.h"
#include "service/PrefsCreds.h"
#include "shell/Desktop.h"
#include "shell/Helpers.h"
#include "shell/Logging.h"
#include "shell/MenuItemExtensions.h"
#include "shell/Prefs.h"

#include <QFileInfo>
#include <QItemSelectionModel>
#include <QMenu>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPointer>
#include <QSet>
#include <QTreeView>

#include <algorithm>

namespace {

const QString kShowInFinder = QStringLiteral("Show In Finder");
const QString kShowAtApple = QStringLiteral("Show At Apple\u2026");
const QString kDownload = QStringLiteral("Download");
const QString kRemove = QStringLiteral("Remove");

const QString kMovedAside =
    QStringLiteral("A file that held something else stood where a profile was downloaded, and was moved to the Trash.");

// Where the files that made room for downloaded profiles stood.
QString MovedAsideText(const QStringList& paths) {
    return QStringLiteral("Moved to the Trash:\n") + paths.join(QLatin1Char('\n'));
}

constexpr long long kAnswerNo = 1000;
constexpr long long kAnswerYes = 1001;

void AddItem(QMenu* menu, const QString& text) {
    MenuItemExtensions::AddMenu(menu, text, {}, true);
}

}  // namespace

void MainWindow::ConnectProfileCommands() {
    mProfileList->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(mProfileList, &QWidget::customContextMenuRequested, this,
            [this](const QPoint& position) { Guard::Command([&] { ShowProfileContextMenu(position); }); });
}

void MainWindow::ShowProfileContextMenu(const QPoint& position) {
    // A row outside the selection becomes the selection first, so Remove removes what was pointed at.
    const QModelIndex index = mProfileList->indexAt(position);
    QItemSelectionModel* selection = mProfileList->selectionModel();
    if (index.isValid() && !selection->isRowSelected(index.row(), QModelIndex()))
        selection->setCurrentIndex(index, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);

    auto* menu = new QMenu(this);
    menu->setObjectName(QStringLiteral("ProfileContextMenu"));
    menu->setAttribute(Qt::WA_DeleteOnClose);
    if (!ProfileList_ConstructContextualMenu(menu, position.x(), position.y())) {
        delete menu;
        return;
    }
    connect(menu, &QMenu::triggered, this,
            [this](QAction* item) { Guard::Command([&] { ProfileList_ContextualMenuItemSelected(item); }); });
    menu->popup(mProfileList->viewport()->mapToGlobal(position));
}

bool MainWindow::ProfileList_ConstructContextualMenu(QMenu* base, int x, int y) {
    const QModelIndex index = mProfileList->indexAt(QPoint(x, y));
    const ProfilePtr under = index.isValid() ? mProfileModel->ProfileAt(index.row()) : nullptr;
    if (!under) return false;

    QItemSelectionModel* selection = mProfileList->selectionModel();
    if (selection->selectedRows().size() == 1) {
        AddItem(base, kShowInFinder);
        if (Prefs::HasAppleJWTCreds(mCurrentTeamID) && under->ExistsAtApple()) {
            AddItem(base, kShowAtApple);
            AddItem(base, QStringLiteral("-"));
            AddItem(base, kDownload);
        }
    }
    AddItem(base, QStringLiteral("-"));
    AddItem(base, kRemove);

    mContextProfile = under;
    mSelectedItems.clear();
    for (int row = 0; row < mProfileModel->rowCount(); ++row)
        if (selection->isRowSelected(row, QModelIndex()))
            if (const ProfilePtr p = mProfileModel->ProfileAt(row)) mSelectedItems.push_back(p);
    return true;
}

bool MainWindow::ProfileList_ContextualMenuItemSelected(QAction* selectedItem) {
    const QString text = selectedItem ? selectedItem->text() : QString();
    if (text == kShowAtApple) {
        if (!mContextProfile || !mContextProfile->ExistsAtApple()) return false;
        const QUrl page = ProfileFiles::ProfilePageUrl(mContextProfile->AppleID());
        Desktop::Current().OpenUrl(
            page, TellOpenFailure(QStringLiteral("The profile's page at Apple could not be opened."), page.toString()));
        return true;
    }
    if (text == kRemove) {
        auto alert = std::make_shared<Apple::NSAlert>();
        alert->SetMessageText(
            QStringLiteral("Do you also want to remove these items from your Apple Developer account (if they exist)?"));
        Apple::NSButton no = alert->AddButtonWithTitle(QStringLiteral("No"));
        alert->AddButtonWithTitle(QStringLiteral("Yes")).SetHasDestructiveAction(true);
        Apple::NSButton cancel = alert->AddButtonWithTitle(QStringLiteral("Cancel"));
        // Both answers that remove something take a deliberate click: Return cancels, as Escape does.
        no.SetKeyEquivalent(QString());
        cancel.SetKeyEquivalent(QStringLiteral("\r"));
        const QPointer<MainWindow> self(this);
        alert->ShowModal(this, [self](long long answer) {
            if (self) self->RemoveProfileCallback(answer);
        });
        return true;
    }
    if (text == kDownload) {
        if (!mContextProfile) return false;
        RestoreProfile(mContextProfile);
        return true;
    }
    if (text == kShowInFinder) {
        if (!mContextProfile) return false;
        ShowProfileFile(mContextProfile);
        return true;
    }
    return false;
}

void MainWindow::ShowProfileFile(const ProfilePtr& profile) {
    const QByteArray path = ProfileFiles::PathOf(*profile, nullptr);
    const QString text = ProfileFiles::TextPath(path);
    if (!text.isEmpty() && ProfileFiles::Present(path)) {
        Desktop::Current().RevealFile(text, TellOpenFailure(QStringLiteral("The profile's file could not be shown."), text));
        return;
    }
    // Not installed (known only at Apple), or under a name no text can give the file manager: the
    // folder it is or would be installed in.
    const QString folder = Apple::ProfilesDirectory();
    if (!folder.isEmpty() && QFileInfo(folder).isDir())
        Desktop::Current().OpenFile(folder, TellOpenFailure(QStringLiteral("The profiles folder could not be opened."), folder));
}

Desktop::Finished MainWindow::TellOpenFailure(const QString& message, const QString& target) {
    const QPointer<MainWindow> self(this);
    return Desktop::TellFailure(message, target, [self](const QString& text, const QString& explanation) {
        if (self) self->ShowErrorDialog(text, explanation);
    });
}

void MainWindow::RemoveProfileCallback(long long answer) {
    // Only the two buttons that say so remove anything; a sheet closed otherwise removes nothing.
    if (answer != kAnswerNo && answer != kAnswerYes) return;
    const bool alsoAtApple = answer == kAnswerYes;
    const std::vector<ProfilePtr> items = mSelectedItems;
    const auto atApple = [](const ProfilePtr& p) { return p->ExistsAtApple(); };
    if (alsoAtApple && std::any_of(items.cbegin(), items.cend(), atApple)) {
        // A token that must be signed first is signed while the loop runs; the removal goes on when
        // it is at hand.
        try {
            Apple::AppleJWT::WhenTokenReady(mCurrentTeamID, this, [this, items, alsoAtApple, team = mCurrentTeamID] {
                Guard::Command([&] {
                    // The profiles are the team's that was shown when the user chose: another
                    // team's token must not delete them, nor its view decide which files go.
                    if (mCurrentTeamID.compare(team, Qt::CaseInsensitive) != 0) {
                        ReportFailures(QStringLiteral("Nothing was removed."),
                                       {QStringLiteral("The team changed while the removal waited for its token. Choose "
                                                       "the profiles' team and remove them again.")});
                        return;
                    }
                    RemoveProfiles(items, alsoAtApple);
                });
            });
            return;
        } catch (const RuntimeException&) {
            // Said with the other problems below.
        }
    }
    RemoveProfiles(items, alsoAtApple);
}

void MainWindow::RemoveProfiles(const std::vector<ProfilePtr>& items, bool alsoAtApple) {
    // Everything is checked before the first file moves or the first request leaves: a file the
    // trash would refuse, after its profile was deleted at Apple, would leave it installed there.
    QStringList problems;
    // Why Apple is asked nothing although the user said so ("" when it is asked): the files go as
    // with No, and the user reads why nothing was deleted there.
    QString notAsked;
    if (alsoAtApple) {
        if (mCurrentTeamID.isEmpty())
            notAsked = QStringLiteral("All teams are shown: choose the profiles' team in the Team menu to delete them at "
                                      "Apple.");
        else if (!Prefs::HasAppleJWTCreds(mCurrentTeamID))
            notAsked = QStringLiteral("No App Store Connect API credentials are stored for the team %1.").arg(mCurrentTeamID);
        else if (!mRemoteReceived)
            // Which of them Apple holds is not known: a profile listed as installed only may be there.
            problems << QStringLiteral("The profiles of the team %1 at Apple were not read in this refresh, so it is not "
                                       "known which of these are there. Refresh and try again, or answer No to remove "
                                       "only their files.")
                            .arg(mCurrentTeamID);
    }
    const bool askApple = alsoAtApple && notAsked.isEmpty();
    bool anyAtApple = false;
    for (const ProfilePtr& p : items) {
        QByteArray path;
        QString why;
        const ProfileFiles::FileState state = ProfileFiles::StateOfFile(*p, &path, &why);
        const QString gone = ProfileFiles::ListedFileGone(*p, state);
        if (path.isEmpty())
            problems << ProfileFiles::FailureLine(*p, why);
        else if (state == ProfileFiles::FileState::Different)
            problems << ProfileFiles::FailureLine(
                *p, QStringLiteral("Its file now holds something other than what the list shows."));
        else if (!gone.isEmpty())
            problems << ProfileFiles::FailureLine(*p, gone);
        else if (state == ProfileFiles::FileState::Holds && !ProfileFiles::TrashWouldTake(path, &why))
            problems << ProfileFiles::FailureLine(*p, why);
        if (askApple && p->ExistsAtApple()) {
            anyAtApple = true;
            if (!ProfileFiles::IsAppleID(p->AppleID()))
                problems << ProfileFiles::FailureLine(*p, QStringLiteral("Its id at Apple is not valid."));
        }
    }
    if (anyAtApple && problems.isEmpty()) {
        // The token must be there before anything is done.
        std::shared_ptr<Apple::AppleJWT> source;
        try {
            source = Apple::AppleJWT::Create(mCurrentTeamID);
        } catch (const RuntimeException& e) {
            problems << e.Message();
        }
        if (source && source->Token().isEmpty())
            problems << QStringLiteral("No token for the App Store Connect API could be made for the team %1: %2")
                            .arg(mCurrentTeamID, source->WhyNoToken());
    }
    if (!problems.isEmpty()) {
        ReportFailures(QStringLiteral("Nothing was removed."), problems);
        return;
    }

    std::vector<std::pair<ProfilePtr, QNetworkReply*>> deletions;
    if (askApple) {
        // One deletion per profile at Apple, however many of its installed copies are selected.
        QSet<QString> asked;
        for (const ProfilePtr& p : items) {
            if (!p->ExistsAtApple() || asked.contains(p->AppleID())) continue;
            asked.insert(p->AppleID());
            if (QNetworkReply* deletion = RemoveProfileFromSite(p->AppleID())) deletions.emplace_back(p, deletion);
        }
    }

    QStringList failures;
    bool anyMoved = false;
    for (const ProfilePtr& p : items) {
        bool moved = false;
        QString why;
        if (!ProfileFiles::MoveToTrash(*p, &moved, &why)) failures << ProfileFiles::FailureLine(*p, why);
        anyMoved = anyMoved || moved;
    }
    mSelectedItems.clear();
    if (!notAsked.isEmpty()) {
        if (!failures.isEmpty())
            failures << QString() << QStringLiteral("Nothing was deleted at Apple. ") + notAsked;
        else if (anyMoved)
            ShowErrorDialog(QStringLiteral("Nothing was deleted at Apple."),
                            notAsked + QStringLiteral(" The profiles' files were moved to the Trash."));
        else
            ShowErrorDialog(QStringLiteral("Nothing was removed."), notAsked);
    }
    ReportFailures(QStringLiteral("Some profiles could not be moved to the Trash."), failures);
    // Apple lists a profile until it has answered its deletion: a refresh before would bring it back
    // as one known only at Apple.
    RefreshWhenAnswered(deletions);
}

void MainWindow::RefreshWhenAnswered(const std::vector<std::pair<ProfilePtr, QNetworkReply*>>& deletions) {
    if (deletions.empty()) {
        RefreshAll();
        return;
    }
    // Each request ends within its deadline, answered, failed or aborted; a deletion Apple did not
    // make is told with the others, once all have answered. The profile's file stays in the Trash.
    struct Answers {
        size_t remaining = 0;
        QStringList notDeleted;
    };
    auto answers = std::make_shared<Answers>();
    answers->remaining = deletions.size();
    for (const auto& [profile, request] : deletions)
        connect(request, &QNetworkReply::finished, this, [this, answers, profile = profile, request = request] {
            Apple::API::WhyFailed(request, this, [this, answers, profile](const QString& why) {
                if (!why.isEmpty()) {
                    Logging::WriteLine(
                        QStringLiteral("Deleting the profile %1 at Apple failed: %2").arg(profile->AppleID(), why));
                    answers->notDeleted << ProfileFiles::FailureLine(*profile, why);
                }
                if (--answers->remaining > 0) return;
                Guard::Command([this, answers] {
                    RefreshAll();
                    ReportFailures(QStringLiteral("Some profiles were not deleted at Apple."), answers->notDeleted);
                });
            });
        });
}

QNetworkReply* MainWindow::RemoveProfileFromSite(const QString& appleID) {
    if (!ProfileFiles::IsAppleID(appleID)) {
        Logging::WriteLine(QStringLiteral("A profile id at Apple that is not letters and digits was not sent."));
        return nullptr;
    }
    std::shared_ptr<Apple::AppleJWT> source;
    try {
        source = Apple::AppleJWT::Create(mCurrentTeamID);
    } catch (const RuntimeException& e) {
        Logging::WriteLine(QStringLiteral("The profile %1 was not deleted at Apple: %2").arg(appleID, e.Message()));
        return nullptr;
    }
    if (!source) return nullptr;
    const QUrl url = ProfileFiles::ProfileDeleteUrl(appleID);
    if (!Apple::ApiAccess::IsApiUrl(url)) {
        Logging::WriteLine(QStringLiteral("The profile %1 was not deleted at Apple: the API address must be an https "
                                          "address.")
                               .arg(appleID));
        return nullptr;
    }
    const QString token = source->Token();
    if (token.isEmpty()) {
        Logging::WriteLine(QStringLiteral("The profile %1 was not deleted at Apple: no token could be made.").arg(appleID));
        return nullptr;
    }
    QNetworkRequest request(url);
    request.setRawHeader("Authorization", "Bearer " + token.toUtf8());
    Core::WithoutQtAuthentication(request);
    // The manager keeps the reply, and with it the connection, until the reply has finished.
    QNetworkReply* reply = Core::Network().deleteResource(request);
    Core::StartDeadline(reply);
    Core::CapBody(reply, Core::kSmallReplyCap, Core::kSmallReplyCap);
    connect(reply, &QNetworkReply::finished, reply, &QObject::deleteLater);
    return reply;
}

void MainWindow::RestoreProfile(const ProfilePtr& profile) {
    if (!profile || !profile->HasFileData()) return;
    QString why;
    QString movedAside;
    const bool installed = ProfileFiles::Install(*profile, &why, &movedAside);
    if (!installed)
        ShowErrorDialog(QStringLiteral("Unable to restore this profile. Please refresh and try again."),
                        movedAside.isEmpty() ? why : why + QStringLiteral("\n\n") + MovedAsideText({movedAside}));
    else if (!movedAside.isEmpty())
        ShowErrorDialog(kMovedAside, MovedAsideText({movedAside}));
    // The list shows what the folder now holds.
    if (installed || !movedAside.isEmpty()) RefreshAll();
}

bool MainWindow::_ProfilesCleanup_Action() {
    if (Helpers::MsgBoxPlus(this, QStringLiteral("Are you sure you want to remove all expired profiles?"), QString(),
                            QStringLiteral("OK"), QStringLiteral("Cancel")) != QLatin1String("OK"))
        return true;
    // Whole seconds: a profile that expires in this very second stays.
    const qint64 now = Desktop::Now().toSecsSinceEpoch();
    const std::vector<ProfilePtr> profiles = mProfiles;
    QStringList failures;
    for (const ProfilePtr& p : profiles) {
        // Only an installed file is cleaned up, and on the date it holds itself: one known only at
        // Apple has none, and Apple's record of an installed UUID does not make its file expire.
        if (!p || !p->ExistsLocally() || !p->ExpirationDate().isValid() ||
            now <= p->ExpirationDate().toSecsSinceEpoch())
            continue;
        // A file the trash refuses, for whatever reason, stays and is told: it is never deleted in
        // its place, where the user could not get it back. The others go all the same.
        bool moved = false;
        QString why;
        if (!ProfileFiles::MoveToTrash(*p, &moved, &why)) failures << ProfileFiles::FailureLine(*p, why);
    }
    ReportFailures(QStringLiteral("Some expired profiles could not be moved to the Trash."), failures);
    RefreshAll();
    return true;
}

bool MainWindow::_profilesDownload_Action() {
    if (Apple::ProfilesDirectory().isEmpty()) return false;
    if (Helpers::MsgBoxPlus(this,
                            QStringLiteral("Downloading profiles will re-download and replace the ones that are "
                                           "already installed on your computer. Are you sure?"),
                            QString(), QStringLiteral("Yes"), QStringLiteral("No")) != QLatin1String("Yes"))
        return true;
    const std::vector<ProfilePtr> profiles = mProfiles;
    QStringList failures;
    QStringList movedAside;
    for (const ProfilePtr& p : profiles) {
        if (!p || !p->HasFileData()) continue;
        QString why;
        QString moved;
        if (!ProfileFiles::Install(*p, &why, &moved)) failures << ProfileFiles::FailureLine(*p, why);
        if (!moved.isEmpty()) movedAside << moved;
    }
    if (!failures.isEmpty()) {
        QStringList lines = failures;
        if (!movedAside.isEmpty()) lines << QString() << MovedAsideText(movedAside);
        ReportFailures(QStringLiteral("Some profiles could not be downloaded."), lines);
    } else if (!movedAside.isEmpty()) {
        ShowErrorDialog(kMovedAside, MovedAsideText(movedAside));
    }
    RefreshAll();
    return true;
}

void MainWindow::ReportFailures(const QString& message, const QStringList& lines) {
    if (!lines.isEmpty()) ShowErrorDialog(message, lines.join(QLatin1Char('\n')));
}
