#include "SigningCommand.h"

#include "AppSigning.h"
#include "SIgningProgressWindow.h"
#include "core/Exceptions.h"
#include "platform/NSSavePanelExt.h"
#include "shell/Guard.h"
#include "shell/FileTypeGroup1.h"
#include "shell/Logging.h"

#include <QCoreApplication>
#include <QEvent>
#include <QTimer>
#include <QWidget>

#include <any>
#include <utility>

namespace {

QString TagOf(const std::shared_ptr<NSSavePanelExt>& panel) {
    if (!panel) return QString();
    const QString* tag = std::any_cast<QString>(&panel->Tag);
    return tag ? *tag : QString();
}

// How long the run waits for the progress sheet to be drawn before it starts anyway (a window
// that is not on screen is never drawn).
constexpr int kSheetDrawWaitMs = 250;

// Catches the application's quit request; the run then ends first.
class QuitWatch : public QObject {
public:
    explicit QuitWatch(std::function<void()> onQuit) : mOnQuit(std::move(onQuit)) {
        QCoreApplication::instance()->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (watched != QCoreApplication::instance() || event->type() != QEvent::Quit) return false;
        event->ignore();
        Guard::Unexpected([&] { mOnQuit(); });
        return true;
    }

private:
    std::function<void()> mOnQuit;
};

// The last word of a run that a quit stopped: what the run did, as the folder and the trash show it.
QString StoppedForQuit(bool ok, bool leftChanges) {
    if (ok) return QStringLiteral("Corvinet is quitting. The run had placed the signed app and its results before it could stop.");
    if (leftChanges)
        return QStringLiteral("Signing was stopped because Corvinet is quitting. What the run could not put back, and where each "
                              "of your items lies, is in the message before this one.");
    return QStringLiteral("Signing was stopped because Corvinet is quitting. Nothing next to the app was changed.");
}

}  // namespace

SigningCommand::SigningCommand(QWidget* window, TeamIDSource currentTeamID)
    : QObject(window), mWindow(window), mCurrentTeamID(std::move(currentTeamID)), mRunner(&AppSigning::Sign) {}

SigningCommand::~SigningCommand() = default;

void SigningCommand::SetRunner(Runner runner) {
    mRunner = runner ? std::move(runner) : Runner(&AppSigning::Sign);
}

void SigningCommand::SetQuitAction(std::function<void()> quit) {
    mQuitAction = std::move(quit);
}

void SigningCommand::QuitRequested() {
    mQuitRequested = true;
    AppSigning::StopRun();
}

namespace {

NSSavePanelExt::ItemsSelectedDelegate Delegate(SigningCommand* command) {
    QPointer<SigningCommand> target(command);
    return [target](const std::shared_ptr<NSSavePanelExt>& panel, const std::vector<QFileInfo>& files) {
        Guard::Command([&] {
            if (target) target->SigningFilesSelected(panel, files);
        });
    };
}

}  // namespace

bool SigningCommand::_signingSign_Action() {
    if (mRunning) return true;
    auto panel = std::make_shared<NSOpenPanelExt>();
    panel->SetFilter(std::vector<std::shared_ptr<FileType>>{FileTypeGroup1::Application()});
    panel->Callback_ItemsSelected = Delegate(this);
    panel->SetAllowMultipleSelection(false);
    panel->Tag = QStringLiteral("app");
    panel->SetExtensionHidden(false);
    panel->SetPromptText(QStringLiteral("Select an iOS app to be signed"));
    panel->ShowWithin(mWindow);
    return true;
}

void SigningCommand::SigningFilesSelected(const std::shared_ptr<NSSavePanelExt>& panel, const std::vector<QFileInfo>& files) {
    const QString tag = TagOf(panel);
    if (tag.compare(QLatin1String("app"), Qt::CaseInsensitive) == 0) {
        if (files.empty()) return;
        const QFileInfo app = files.front();
        if (app.filePath().isEmpty()) return;
        // A macOS application keeps its parts in Contents; an iOS one does not.
        if (QFileInfo::exists(app.absoluteFilePath() + QStringLiteral("/Contents"))) {
            AppSigning::ShowMessage(QStringLiteral("This signing tool is only for iOS projects"));
            return;
        }
        mRememberedApp = app;

        auto second = std::make_shared<NSOpenPanelExt>();
        second->SetFilter(std::vector<std::shared_ptr<FileType>>{FileTypeGroup1::PropertyList()});
        second->Callback_ItemsSelected = Delegate(this);
        second->SetAllowMultipleSelection(false);
        second->SetPromptText(QStringLiteral("Select an entitlement plist"));
        second->Tag = QStringLiteral("entitlement");
        second->ShowWithin(mWindow);
    } else if (tag.compare(QLatin1String("entitlement"), Qt::CaseInsensitive) == 0) {
        // A cancelled second panel signs without an entitlements file.
        const QFileInfo entitlements = files.empty() ? QFileInfo() : files.front();
        const QFileInfo app = mRememberedApp;
        mRememberedApp = QFileInfo();
        if (app.filePath().isEmpty() || mRunning) return;
        mRunning = true;
        mQuitRequested = false;
        if (QCoreApplication::instance()) mQuitWatch = std::make_unique<QuitWatch>([this] { QuitRequested(); });
        QTimer::singleShot(10, this, [this, app, entitlements] { Guard::Command([&] { SignApp(app, entitlements); }); });
    }
}

void SigningCommand::SignApp(const QFileInfo& app, const QFileInfo& entitlements) {
    mRunning = true;
    const QString teamID = mCurrentTeamID ? mCurrentTeamID() : QString();
    auto* sheet = new SIgningProgressWindow(mWindow);
    mSheet = sheet;
    // The run blocks the window: let the sheet be drawn first, or start after a short wait when it
    // is not drawn at all.
    auto started = std::make_shared<bool>(false);
    auto start = [this, started, app, entitlements, teamID] {
        if (*started) return;
        *started = true;
        Guard::Command([&] { RunUnderSheet(app, entitlements, teamID); });
    };
    connect(sheet, &SIgningProgressWindow::Drawn, this, start, Qt::QueuedConnection);
    QTimer::singleShot(kSheetDrawWaitMs, this, start);
    sheet->open();
}

void SigningCommand::RunUnderSheet(const QFileInfo& app, const QFileInfo& entitlements, const QString& teamID) {
    bool ok = false, ran = false;
    QString failure;
    try {
        // A quit asked for while the sheet was coming up: no run at all.
        if (!mQuitRequested) {
            ran = true;
            ok = mRunner(app, entitlements, teamID);
        }
    } catch (const RuntimeException& e) {
        Logging::WriteLine(QStringLiteral("Signing stopped by %1: %2").arg(QLatin1String(e.TypeName()), e.Message()));
        failure = e.Message();
    } catch (const std::exception& e) {
        failure = QString::fromLocal8Bit(e.what());
        Logging::WriteLine(QStringLiteral("Signing stopped: ") + failure);
    } catch (...) {
        failure = QStringLiteral("An unexpected error stopped the run.");
        Logging::WriteLine(failure);
    }
    Finish(ok, failure, ran && !ok && AppSigning::LastFailureLeftChanges());
}

void SigningCommand::Finish(bool ok, const QString& failure, bool leftChanges) {
    if (mSheet) mSheet->CloseSheet();
    mSheet = nullptr;
    mQuitWatch.reset();
    const bool quit = std::exchange(mQuitRequested, false);
    // A quit that came once all was placed did not stop the run: it says what happened.
    const QString explanation = quit ? StoppedForQuit(ok, leftChanges) : failure;
    if (quit) Logging::WriteLine(explanation);
    mRunning = false;
    AppSigning::ShowMessage(ok ? QStringLiteral("Signing Successful") : QStringLiteral("Signing Failed"), explanation);
    if (!quit) return;
    if (mQuitAction) mQuitAction();
    else QCoreApplication::quit();
}
