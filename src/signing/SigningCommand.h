#pragma once
// Signing > Sign on the main window: two open panels as sheets (the iOS app, then its entitlements),
// then, a moment after the second panel closes, the signing run under the progress sheet, and a
// message with its outcome. One run at a time. While the run's tools work the event loop goes on;
// the sheet keeps the window's menus and commands blocked, and a request to quit stops the run;
// the outcome then says what the run did (a run that had placed all before the quit came has
// succeeded), and the application quits once it has been shown.

#include <QFileInfo>
#include <QObject>
#include <QPointer>
#include <QString>

#include <functional>
#include <memory>
#include <vector>

class NSSavePanelExt;
class QWidget;
class SIgningProgressWindow;

class SigningCommand : public QObject {
    Q_OBJECT

public:
    // The developer team the run is for, asked when the run starts.
    using TeamIDSource = std::function<QString()>;
    // The run itself: app, entitlements (empty for none), team ID -> whether the export succeeded.
    using Runner = std::function<bool(const QFileInfo& app, const QFileInfo& entitlements, const QString& teamID)>;

    // window: the main window the sheets attach to (also the command's parent).
    SigningCommand(QWidget* window, TeamIDSource currentTeamID);
    ~SigningCommand() override;

    // The menu handler: shows the first panel and returns at once; true (handled). While a run is
    // scheduled or under way it shows nothing.
    bool _signingSign_Action();

    // The answer of either panel, told apart by the panel's tag ("app" or "entitlement").
    void SigningFilesSelected(const std::shared_ptr<NSSavePanelExt>& panel, const std::vector<QFileInfo>& files);

    // The deferred call: shows the progress sheet, runs, closes the sheet, reports the outcome.
    void SignApp(const QFileInfo& app, const QFileInfo& entitlements);

    // Whether a run is scheduled or under way.
    bool Running() const { return mRunning; }
    // The bundle chosen in the first panel, until the second answers.
    const QFileInfo& RememberedApp() const { return mRememberedApp; }

    // Replaces the run (tests); the default is AppSigning::Sign.
    void SetRunner(Runner runner);
    // Replaces how a quit that waited for the run is carried out (tests); the default asks the
    // application to quit.
    void SetQuitAction(std::function<void()> quit);

private:
    void RunUnderSheet(const QFileInfo& app, const QFileInfo& entitlements, const QString& teamID);
    // leftChanges: the run failed and left changes it could not put back, which its message told.
    void Finish(bool ok, const QString& failure, bool leftChanges);
    void QuitRequested();

    QPointer<QWidget> mWindow;
    TeamIDSource mCurrentTeamID;
    Runner mRunner;
    QFileInfo mRememberedApp;
    QPointer<SIgningProgressWindow> mSheet;
    std::unique_ptr<QObject> mQuitWatch;  // holds back a quit while the run is scheduled or under way
    std::function<void()> mQuitAction;
    bool mRunning = false;
    bool mQuitRequested = false;
};
