#pragma once
// Shared by the main window's tests: a desktop with a fixed clock and a settable Shift key that
// records what it would open, installed fixture profiles, API records of profiles, and opening a
// window and waiting for its opening steps.

#include "Immutable.h"
#include "ModelFixtures.h"
#include "RecordingDesktop.h"
#include "WaitForListing.h"

#include "mainwindow/MainWindow.h"
#include "mainwindow/ProfileListModel.h"
#include "model/ProfilesDirectory.h"
#include "model/ProvisioningProfile.h"
#include "shell/Desktop.h"

#include <QApplication>
#include <QDir>
#include <QMessageBox>
#include <QPushButton>
#include <QTimer>
#include <QtTest>

#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <nlohmann/json.hpp>

#include <memory>

namespace MainWindowTest {

using json = nlohmann::ordered_json;

// The moment every test runs at.
inline QDateTime Now() {
    return QDateTime(QDate(2025, 6, 1), QTime(12, 0), Qt::UTC);
}

class FakeDesktop : public Desktop::Services {
public:
    QDateTime now = MainWindowTest::Now();
    bool shift = false;
    QStringList opened;
    QStringList revealed;
    // What every open and reveal answers, as an event of the loop: "" done, else why not.
    QString failure;

    QDateTime Now() override { return now; }
    bool ShiftKeyDown() override { return shift; }
    void OpenFile(const QString& path, Desktop::Finished done) override {
        opened.append(path);
        Answer(std::move(done));
    }
    void OpenUrl(const QUrl& url, Desktop::Finished done) override {
        opened.append(url.toString());
        Answer(std::move(done));
    }
    void RevealFile(const QString& path, Desktop::Finished done) override {
        revealed.append(path);
        Answer(std::move(done));
    }

private:
    void Answer(Desktop::Finished done) { TestSupport::AnswerLater(std::move(done), failure); }
};

// Installs a fresh fake desktop and answers it (the desktop owns it).
inline FakeDesktop* InstallDesktop() {
    auto desktop = std::make_unique<FakeDesktop>();
    FakeDesktop* raw = desktop.get();
    Desktop::SetServices(std::move(desktop));
    return raw;
}

inline QString Iso(const QDateTime& t) {
    return t.toUTC().toString(Qt::ISODate);
}

// Fields of a profile of team TEAM1 expiring at the given moment.
inline ModelFixtures::ProfileFields Fields(const QString& uuid, const QString& name, const QDateTime& expires,
                                           const QString& team = QStringLiteral("TEAM1")) {
    ModelFixtures::ProfileFields f;
    f.uuid = uuid;
    f.name = name;
    f.prefixes = {team};
    f.teamIds = {team};
    f.appIdentifier = team + QStringLiteral(".com.example.") + name.toLower().remove(QLatin1Char(' '));
    f.teamName = QStringLiteral("Team ") + team;
    f.expirationDate = Iso(expires);
    f.creationDate = Iso(expires.addDays(-365));
    return f;
}

inline QString ProfilesFolder() {
    return Apple::ProfilesDirectory();
}

// Writes the profile, signed, into the profiles folder under its UUID (or the given file name).
inline void InstallProfile(const ModelFixtures::ProfileFields& f, const QString& fileName = {}) {
    const QString name = fileName.isEmpty() ? f.uuid + QStringLiteral(".mobileprovision") : fileName;
    QVERIFY(ModelFixtures::WriteFile(ProfilesFolder() + QLatin1Char('/') + name, ModelFixtures::SignedProfile(f)));
}

inline void RemoveInstalledProfiles() {
    QDir(ProfilesFolder()).removeRecursively();
}

// An API record of the profile; relationships links are left out unless a base address is given.
inline json ProfileRecord(const ModelFixtures::ProfileFields& f, const QString& id,
                          const QString& state = QStringLiteral("ACTIVE"), const QString& linkBase = {}) {
    json relationships = json::object();
    if (!linkBase.isEmpty()) {
        for (const char* name : {"bundleId", "certificates", "devices"}) {
            const std::string link = (linkBase + QStringLiteral("/v1/profiles/") + id + QStringLiteral("/") +
                                      QLatin1String(name))
                                         .toStdString();
            relationships[name] = {{"links", {{"self", link}}}};
        }
    }
    return {{"type", "profiles"},
            {"id", id.toStdString()},
            {"attributes",
             {{"profileContent", ModelFixtures::PlistXml(f).toBase64().toStdString()},
              {"profileState", state.toStdString()}}},
            {"relationships", relationships}};
}

inline std::shared_ptr<Apple::ProvisioningProfile> RemoteProfile(const ModelFixtures::ProfileFields& f,
                                                                  const QString& id,
                                                                  const QString& state = QStringLiteral("ACTIVE")) {
    return Apple::ProvisioningProfile::CreateFromJSONData(ProfileRecord(f, id, state));
}

// Makes a window, shows it and lets its opening run, until its installed profiles are listed.
inline std::unique_ptr<MainWindow> OpenWindow() {
    auto window = std::make_unique<MainWindow>();
    window->show();
    if (!QTest::qWaitFor([&] { return window->Opened(); }, 60000)) return nullptr;
    if (!TestSupport::WaitForLocalProfiles(window.get())) return nullptr;
    return window;
}

inline QList<QMessageBox*> ErrorDialogs(const MainWindow* window) {
    return window->findChildren<QMessageBox*>(QStringLiteral("ErrorDialog"));
}

// The UUIDs of the profile list's rows, top to bottom.
inline QStringList RowUUIDs(const MainWindow* window) {
    QStringList out;
    const ProfileListModel* model = window->ProfileModel();
    for (int r = 0; r < model->rowCount(); ++r) out.append(model->ProfileAt(r)->UUID());
    return out;
}

// Answers the next modal message box (one that runs its own loop, as a confirmation does) by
// clicking the button with that text; the box's text goes to *message. Nothing blocks: the box is
// found from inside the loop it runs.
inline void AnswerNextBox(const QString& button, QString* message = nullptr) {
    auto* timer = new QTimer();
    timer->setInterval(0);
    QObject::connect(timer, &QTimer::timeout, timer, [timer, button, message] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        if (!box) return;
        timer->stop();
        timer->deleteLater();
        if (message) *message = box->text();
        for (QAbstractButton* b : box->buttons())
            if (b->text() == button) {
                b->click();
                return;
            }
        box->reject();
    });
    timer->start();
}

// A folder in which nothing can be added, removed or renamed while this lives, for root as well
// (root passes over file modes, not over the immutable attribute). Works() tells whether it took.
class ReadOnlyFolder {
public:
    explicit ReadOnlyFolder(const QString& path) : mPath(path), mMode(QFile::permissions(path)) {
        QFile::setPermissions(path, QFileDevice::ReadOwner | QFileDevice::ExeOwner | QFileDevice::ReadUser |
                                        QFileDevice::ExeUser);
        if (::geteuid() == 0) mImmutable = SetImmutable(true);
        QFile probe(path + QStringLiteral("/.probe"));
        mWorks = !probe.open(QIODevice::WriteOnly);
        if (!mWorks) probe.remove();
    }
    ~ReadOnlyFolder() {
        if (mImmutable) SetImmutable(false);
        QFile::setPermissions(mPath, mMode);
    }
    bool Works() const { return mWorks; }

private:
    bool SetImmutable(bool on) { return TestSupport::SetImmutable(mPath, on); }

    QString mPath;
    QFileDevice::Permissions mMode;
    bool mImmutable = false;
    bool mWorks = false;
};

// The folder made read-only when wanted (else none). A test skips where it does not take:
// if (locked && !locked->Works()) QSKIP(kNoReadOnlyFolder);
inline std::unique_ptr<ReadOnlyFolder> ReadOnlyIf(bool wanted, const QString& path) {
    return wanted ? std::make_unique<ReadOnlyFolder>(path) : nullptr;
}
inline constexpr char kNoReadOnlyFolder[] = "this file system cannot make a folder read-only for this user";

// A file's bytes, or "<missing>".
inline QByteArray FileContent(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
}

// The file's inode (0 when there is none): a new one means a new file took the old one's place.
inline ino_t Inode(const QString& path) {
    struct stat st {};
    return ::stat(QFile::encodeName(path).constData(), &st) == 0 ? st.st_ino : 0;
}

// The desktop's trash of the test's home, and where it keeps a file of that name.
inline QString TrashFolder() {
    return QString::fromLocal8Bit(qgetenv("XDG_DATA_HOME")) + QStringLiteral("/Trash");
}
inline QString TrashedFile(const QString& name) {
    return TrashFolder() + QStringLiteral("/files/") + name;
}

}  // namespace MainWindowTest
