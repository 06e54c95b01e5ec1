/*
 * Runs the update check against local servers and judges it by what can be seen afterwards: the
 * checking window, the update window, message boxes, the requests that arrived and the address
 * held in Updates::UpdateFileURL(). Most tests set a reply for kFeedPath, run one check through
 * RunCheck and then read those results. The server address travels through CVT_UPDATE_BASE_URL and
 * the channel through the preferences, so init() puts both back before a test and cleanup() closes
 * the windows it left. Tests that act while a check is under way call Updates::CheckForUpdates
 * themselves and wait for its CheckHandled signal.
 */
#include "TestMain.h"

#include "MessageBoxAnswerer.h"
#include "QtWarnings.h"
#include "UpdateTestSupport.h"

#include "core/Network.h"
#include "core/Exceptions.h"
#include "core/Version.h"
#include "model/ApiAccess.h"
#include "shell/Prefs.h"
#include "updates/UpdateCheckWindow.h"
#include "updates/UpdateWindow.h"
#include "updates/UpdateWindowHandler.h"

#include <QProcess>
#include <QPushButton>
#include <QScopeGuard>
#include <QSslCertificate>
#include <QSslConfiguration>
#include <QSslKey>
#include <QSslServer>
#include <QSslSocket>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QTextBrowser>

using namespace UpdateTests;
using json = nlohmann::ordered_json;

namespace {

// Serves as the offered address and as the value compared with the held one. No test in this class
// presses Download while it is held, so nothing is fetched from it.
const QString kDmg = QStringLiteral("https://updates.example.com/cvt.dmg");

// The version goes in as given, so an empty or blank string yields a feed that has a version
// member with no content. That is a different case from a feed without the member.
QByteArray Offer(const QString& version) {
    return Feed({{"version", version.toStdString()}, {"update_details", "<p>What is <b>new</b></p>"}, {"url", kDmg.toStdString()}});
}

// Counts what a user could see. A closed window can stay in topLevelWidgets() until its deferred
// deletion, so existing is not enough and isVisible() is asked as well.
template <class W>
QList<W*> Visible() {
    QList<W*> found;
    for (QWidget* w : QApplication::topLevelWidgets())
        if (auto* typed = qobject_cast<W*>(w); typed && typed->isVisible()) found << typed;
    return found;
}

void CloseAll() {
    for (QWidget* w : QApplication::topLevelWidgets())
        if (qobject_cast<UpdateWindow*>(w) || qobject_cast<UpdateCheckWindow*>(w)) w->close();
    // A window that deletes itself on close does so through a posted DeferredDelete event.
    // Delivering those events here lets the next test start without the old windows.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

// A port on this machine on which nothing listens.
int ClosedPort() {
    QTcpServer probe;
    // Port 0 lets the system choose a port that is free at this moment.
    probe.listen(QHostAddress::LocalHost, 0);
    // The number must be read before close(), because a server that no longer listens reports port
    // 0.
    const int port = probe.serverPort();
    probe.close();
    return port;
}

// An https server on this machine with a certificate of its own, which nobody trusts unless told to.
// Every request gets the same reply.
class TlsServer : public QObject {
public:
    // Null until Start() has succeeded. The test adds it to the trusted certificates to turn the
    // same server from refused to accepted.
    QSslCertificate certificate;
    // Counts arrivals of decrypted data, not connections: a client that breaks off during the
    // handshake leaves it at 0.
    int requests = 0;

    // Makes a key and a self-signed certificate in folder, which must exist, then listens on a
    // free port. Returns false when openssl is missing, fails or takes more than a minute, when a
    // file cannot be read, or when listening fails.
    bool Start(const QString& folder, const QByteArray& body) {
        const QString cert = folder + QStringLiteral("/cert.pem"), key = folder + QStringLiteral("/key.pem");
        QProcess openssl;
        openssl.start(QStringLiteral("openssl"),
                      {QStringLiteral("req"), QStringLiteral("-x509"), QStringLiteral("-newkey"), QStringLiteral("ec"),
                       QStringLiteral("-pkeyopt"), QStringLiteral("ec_paramgen_curve:P-256"), QStringLiteral("-nodes"),
                       QStringLiteral("-days"), QStringLiteral("1"), QStringLiteral("-subj"), QStringLiteral("/CN=127.0.0.1"),
                       QStringLiteral("-addext"), QStringLiteral("subjectAltName=IP:127.0.0.1"),
                       QStringLiteral("-keyout"), key, QStringLiteral("-out"), cert});
        // waitForFinished() also returns false when the program could not be started, so that case
        // needs no check of its own.
        if (!openssl.waitForFinished(60000) || openssl.exitCode() != 0) return false;
        QFile certFile(cert), keyFile(key);
        if (!certFile.open(QIODevice::ReadOnly) || !keyFile.open(QIODevice::ReadOnly)) return false;
        certificate = QSslCertificate(&certFile, QSsl::Pem);
        QSslConfiguration tls = QSslConfiguration::defaultConfiguration();
        tls.setLocalCertificate(certificate);
        tls.setPrivateKey(QSslKey(&keyFile, QSsl::Ec, QSsl::Pem));
        // Has to come before listen(): an incoming connection is encrypted with the configuration
        // the server holds at that time.
        mServer.setSslConfiguration(tls);
        // QSslServer queues a connection once its handshake is done, and this signal tells of the
        // queued connection. newConnection can come before that, when nextPendingConnection()
        // would still return null.
        QObject::connect(&mServer, &QTcpServer::pendingConnectionAvailable, this, [this, body] {
            while (QTcpSocket* socket = mServer.nextPendingConnection()) {
                QObject::connect(socket, &QTcpSocket::readyRead, socket, [this, socket, body] {
                    socket->readAll();
                    ++requests;
                    socket->write("HTTP/1.1 200 OK\r\nContent-Length: " + QByteArray::number(body.size()) +
                                  "\r\nConnection: close\r\n\r\n" + body);
                    // disconnectFromHost() sends what is still waiting to be written before it
                    // closes, so the reply is not cut short.
                    socket->disconnectFromHost();
                });
                // Sockets from nextPendingConnection() belong to the server and would otherwise
                // stay until it is destroyed.
                QObject::connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
            }
        });
        // A PEM file that holds no readable certificate gives a null one rather than an error,
        // hence the separate test.
        return !certificate.isNull() && mServer.listen(QHostAddress::LocalHost, 0);
    }
    // Valid after Start() has returned true; before that the port in it is 0.
    QString Base() const { return QStringLiteral("https://127.0.0.1:%1").arg(mServer.serverPort()); }

private:
    QSslServer mServer;
};

}  // namespace

// The tests share one process, one fake server and one main window. The answer held by the Updates
// module outlives a test too, so a test that expects an empty address must first run a check that
// clears it.
class TestUpdateCheck : public QObject {
    Q_OBJECT

    FakeAsc::Server mServer;
    // Made in initTestCase() and deleted in cleanupTestCase(). Tests hide it to stand for the time
    // before the application's window is on screen, and init() shows it again.
    MainWindow* mMain = nullptr;
    // The address of mServer as the environment held it after the start. Tests overwrite the
    // variable freely, and init() restores it from here.
    QByteArray mBase;

private slots:
    void initTestCase() {
        Prefs::Load();
        QVERIFY(StartServer(mServer));
        // Read after StartServer, when the variable names the running server; an earlier read
        // could give init() an address that reaches nothing.
        mBase = qgetenv("CVT_UPDATE_BASE_URL");
        mMain = new MainWindow;
        mMain->show();
    }
    // Deleting a null pointer does nothing, so this also holds when initTestCase() gave up before
    // making the window.
    void cleanupTestCase() { delete mMain; }
    // Runs before each data row as well as each plain test. An empty channel stands for none
    // saved, which leads to release.json.
    void init() {
        mServer.Reset();
        qputenv("CVT_UPDATE_BASE_URL", mBase);
        Prefs::SetValue(QStringLiteral("updatechannel"), "");
        mMain->show();
    }
    void cleanup() { CloseAll(); }

    void answers_data() {
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<bool>("offered");
        // The version this build reports, so the "same" row stays right when the version constants
        // change.
        const QString same = QStringLiteral("%1.%2.%3").arg(Core::Version::kMajor).arg(Core::Version::kMinor).arg(Core::Version::kBug);
        // A bare major number is a full version here: if kMajor were 3, the feed would say "4" and
        // still count as later than any 3.x.y.
        QTest::newRow("later major") << 200 << Offer(QString::number(Core::Version::kMajor + 1)) << true;
        QTest::newRow("later patch") << 200 << Offer(Later()) << true;
        QTest::newRow("same") << 200 << Offer(same) << false;
        QTest::newRow("older") << 200 << Offer(QStringLiteral("0.0.0")) << false;
        QTest::newRow("no version") << 200 << Feed({{"url", kDmg.toStdString()}}) << false;
        QTest::newRow("empty object") << 200 << QByteArray("{}") << false;
        QTest::newRow("empty version") << 200 << Offer(QString()) << false;
        QTest::newRow("blank version") << 200 << Offer(QStringLiteral(" ")) << false;
        // A JSON number is read like its text. Objects and arrays are not; they have a test of
        // their own below.
        QTest::newRow("version as a number") << 200 << Feed({{"version", Core::Version::kMajor + 1}, {"url", kDmg.toStdString()}}) << true;
        QTest::newRow("unreadable version") << 200 << Offer(QStringLiteral("abc")) << false;
        // This row and the 500 carry a body that would be offered with status 200, so the status
        // alone makes the difference.
        QTest::newRow("404") << 404 << Offer(Later()) << false;
        QTest::newRow("500") << 500 << Offer(Later()) << false;
        QTest::newRow("not JSON") << 200 << QByteArray("<html>down for maintenance</html>") << false;
        // The array wraps an offer that is good in itself, which shows that the kind of the root
        // decides.
        QTest::newRow("array at the root") << 200 << ("[" + Offer(Later()) + "]") << false;
    }
    // The update window opens on the main window only for a later version (a feed that names none
    // offers nothing); nothing else says a word, and the checking window closes in every case.
    void answers() {
        QFETCH(int, status);
        QFETCH(QByteArray, body);
        QFETCH(bool, offered);
        mServer.SetReply(kFeedPath, status, body);
        // Set up before the check so that a box shown while the check runs is recorded.
        TestSupport::MessageBoxAnswerer answerer;
        QVERIFY(RunCheck(true));
        // Exactly one request also for 404 and 500: an error status is not tried again.
        QCOMPARE(mServer.RequestsFor(kFeedPath).size(), 1);
        QCOMPARE(answerer.Texts(), QStringList());
        QVERIFY(Visible<UpdateCheckWindow>().isEmpty());
        const auto windows = Visible<UpdateWindow>();
        QCOMPARE(windows.size(), offered ? 1 : 0);
        // Without an offer the address must be empty even where the body named one, as in the 404
        // and 500 rows.
        QCOMPARE(Updates::UpdateFileURL(), offered ? kDmg : QString());
        if (offered) {
            QCOMPARE(windows[0]->parentWidget(), mMain);
            // Window modality blocks the parent window and leaves unrelated windows usable.
            QCOMPARE(windows[0]->windowModality(), Qt::WindowModal);
        }
    }

    // These rows test how the address is put together, without any request. The base may end in a
    // slash or not, and either way one slash stands before "apps".
    void feedAddress_data() {
        QTest::addColumn<QString>("base");
        QTest::addColumn<QString>("channel");
        QTest::addColumn<QString>("address");
        QTest::newRow("no channel") << "https://updates.example.com" << "" << "https://updates.example.com/apps/tallywick/release.json";
        // The base already ends in a slash, so "apps/tallywick/" follows directly, and "Beta"
        // becomes "beta.json".
        QTest::newRow("capitals lowered") << "https://updates.example.com/corvinet/" << "Beta" << "https://updates.example.com/corvinet/apps/tallywick/beta.json";
        // Slashes in the channel are written as %2F, so "../../private/key" remains one file name
        // under apps/tallywick and cannot climb to another folder.
        QTest::newRow("a path in the channel stays one name")
            << "https://updates.example.com" << "../../private/key" << "https://updates.example.com/apps/tallywick/..%2F..%2Fprivate%2Fkey.json";
        // With no base the result is empty whatever the channel says, and the check can take an
        // empty address as no server being configured.
        QTest::newRow("no server") << "" << "beta" << "";
    }
    void feedAddress() {
        QFETCH(QString, base);
        QFETCH(QString, channel);
        QFETCH(QString, address);
        qputenv("CVT_UPDATE_BASE_URL", base.toUtf8());
        Prefs::SetValue(QStringLiteral("updatechannel"), channel.toStdString());
        QCOMPARE(Updates::UpdateURL(), address);
    }

    // The same naming rule as in feedAddress, but seen from the server: the raw request target
    // shows that the encoding survives the HTTP client.
    void channels_data() {
        QTest::addColumn<QString>("channel");
        QTest::addColumn<QByteArray>("target");
        QTest::newRow("none saved") << "" << QByteArray("/apps/tallywick/release.json");
        QTest::newRow("release") << "release" << QByteArray("/apps/tallywick/release.json");
        QTest::newRow("beta") << "beta" << QByteArray("/apps/tallywick/beta.json");
        QTest::newRow("Beta") << "Beta" << QByteArray("/apps/tallywick/beta.json");
        // Compared undecoded, since a decoded path would read "../beta.json" and hide whether the
        // slash was sent as %2F.
        QTest::newRow("a path") << "../beta" << QByteArray("/apps/tallywick/..%2Fbeta.json");
    }
    void channels() {
        QFETCH(QString, channel);
        QFETCH(QByteArray, target);
        Prefs::SetValue(QStringLiteral("updatechannel"), channel.toStdString());
        QVERIFY(RunCheck(false));
        // Counts all requests and not those for one path, so a stray request to another address
        // would fail here too.
        QCOMPARE(mServer.Requests().size(), 1);
        QCOMPARE(mServer.Requests()[0].method, QByteArray("GET"));
        QCOMPARE(mServer.Requests()[0].target, target);
    }

    void connectionFailures_data() {
        QTest::addColumn<QString>("failure");
        QTest::addColumn<bool>("interactive");
        for (const bool interactive : {true, false}) {
            // Becomes the end of the row name, for example "refused, interactive".
            const char* kind = interactive ? ", interactive" : ", at launch";
            QTest::addRow("refused%s", kind) << "refused" << interactive;
            QTest::addRow("closed without answer%s", kind) << "closed" << interactive;
        }
    }
    // A failed connection is told, also at launch: the update check, its server and the client's reason.
    void connectionFailures() {
        QFETCH(QString, failure);
        QFETCH(bool, interactive);
        // Points the check at a port without a listener, so mServer is not reached and the reply
        // set below plays no part in this case.
        if (failure == QLatin1String("refused"))
            qputenv("CVT_UPDATE_BASE_URL", QStringLiteral("http://127.0.0.1:%1").arg(ClosedPort()).toUtf8());
        FakeAsc::Reply closed;
        closed.behaviour = FakeAsc::Behaviour::Close;
        mServer.SetReply(kFeedPath, closed);
        TestSupport::MessageBoxAnswerer answerer;
        QVERIFY(RunCheck(interactive));
        QCOMPARE(answerer.Boxes().size(), 1);
        const QString said = answerer.Boxes()[0].text;
        const QString reason = failure == QLatin1String("refused") ? QStringLiteral("Connection refused") : QStringLiteral("closed");
        // The server named in the message is compared with the variable as it is now, which suits
        // both cases: the closed port or mServer itself.
        QVERIFY2(said.startsWith(QStringLiteral("The update check with the update server %1 failed: ")
                                     .arg(QString::fromUtf8(qgetenv("CVT_UPDATE_BASE_URL")))) &&
                     said.contains(reason),
                 qPrintable(said));
        QVERIFY(Visible<UpdateCheckWindow>().isEmpty());
        QVERIFY(Visible<UpdateWindow>().isEmpty());
    }

    void unusableServerAddress_data() {
        QTest::addColumn<QString>("base");
        QTest::addColumn<bool>("interactive");
        QTest::addColumn<QString>("message");
        const QString none = QStringLiteral("No update server is configured.");
        QTest::newRow("none, interactive") << "" << true << none;
        // An empty message means that no box may appear: at launch a missing server is passed
        // over, while a user who asked is told.
        QTest::newRow("none, at launch") << "" << false << "";
        // The address itself begins with "http:", so finding "https" proves that the message says
        // what is required.
        QTest::newRow("plain http, interactive") << "http://updates.example.com" << true << "https";
        QTest::newRow("plain http, at launch") << "http://updates.example.com" << false << "https";
    }
    // Without a server nothing is asked; an address that is not https is refused before any request.
    void unusableServerAddress() {
        QFETCH(QString, base);
        QFETCH(bool, interactive);
        QFETCH(QString, message);
        qputenv("CVT_UPDATE_BASE_URL", base.toUtf8());
        TestSupport::MessageBoxAnswerer answerer;
        // Called directly instead of through RunCheck, as no reply is awaited here: one pass of
        // the event loop is enough for a box to appear.
        Updates::CheckForUpdates(interactive);
        QCoreApplication::processEvents();
        QCOMPARE(answerer.Boxes().size(), message.isEmpty() ? 0 : 1);
        if (!message.isEmpty()) QVERIFY2(answerer.Boxes()[0].text.contains(message), qPrintable(answerer.Boxes()[0].text));
        QVERIFY(Visible<UpdateCheckWindow>().isEmpty());
        // Nothing may reach mServer either, which would happen if the check fell back to another
        // address.
        QVERIFY(mServer.Requests().isEmpty());
    }

    void launchMessagesWaitForTheMainWindow_data() {
        QTest::addColumn<QString>("base");
        QTest::newRow("plain http address") << "http://updates.example.com";
        QTest::newRow("connection refused") << "refused";
    }
    // The launch check runs before the main window exists: its message comes once the window is on
    // screen, so the start-up never waits on it.
    void launchMessagesWaitForTheMainWindow() {
        QFETCH(QString, base);
        qputenv("CVT_UPDATE_BASE_URL", base == QLatin1String("refused")
                                           ? QStringLiteral("http://127.0.0.1:%1").arg(ClosedPort()).toUtf8()
                                           : base.toUtf8());
        // Stands for the launch, where the check starts before the main window is shown.
        mMain->hide();
        TestSupport::MessageBoxAnswerer answerer;
        // The spy must exist before the check starts, or a CheckHandled sent early would be missed
        // and the wait would run into its time limit.
        QSignalSpy handled(&Updates::Events(), &Updates::CheckEvents::CheckHandled);
        Updates::CheckForUpdates(false);
        // Refusing a connection takes a turn through the network, so the failure is awaited. The
        // plain http address is turned down without a request and has nothing to wait for.
        if (base == QLatin1String("refused")) QVERIFY(handled.wait(20000));
        QCoreApplication::processEvents();
        // By now the failure is known, so a count of 0 means that the message is being kept back,
        // not that it is still to arise.
        QCOMPARE(answerer.Boxes().size(), 0);
        mMain->show();
        // Showing the window releases the message, possibly in a later turn of the event loop, so
        // the count is polled.
        QTRY_COMPARE_WITH_TIMEOUT(answerer.Boxes().size(), 1, 20000);
        QVERIFY2(answerer.Boxes()[0].text.startsWith(QStringLiteral("The update check with the update server")),
                 qPrintable(answerer.Boxes()[0].text));
        // Once only.
        mMain->hide();
        mMain->show();
        QCoreApplication::processEvents();
        QCOMPARE(answerer.Boxes().size(), 1);
    }

    void redirects_data() {
        QTest::addColumn<QString>("host");
        QTest::addColumn<bool>("followed");
        QTest::newRow("same origin") << "127.0.0.1" << true;
        // "localhost" leads to the same machine and port but is another host name, hence another
        // origin. The refusal therefore rests on the name and not on the target being out of
        // reach.
        QTest::newRow("another origin") << "localhost" << false;
    }
    void redirects() {
        QFETCH(QString, host);
        QFETCH(bool, followed);
        const QString moved = QStringLiteral("/apps/tallywick/moved.json");
        FakeAsc::Reply redirect;
        redirect.status = 302;
        redirect.headers = {{"Location", QStringLiteral("http://%1:%2%3").arg(host).arg(mServer.BaseUrl().port()).arg(moved).toUtf8()}};
        mServer.SetReply(kFeedPath, redirect);
        // The new address has a good offer ready in both rows, so a followed redirect would show
        // in the request count and as an update window.
        mServer.SetReply(moved, 200, Offer(Later()));
        TestSupport::MessageBoxAnswerer answerer;
        QVERIFY(RunCheck(true));
        QCOMPARE(mServer.RequestsFor(moved).size(), followed ? 1 : 0);
        QCOMPARE(Visible<UpdateWindow>().size(), followed ? 1 : 0);
        QCOMPARE(answerer.Boxes().size(), followed ? 0 : 1);
        // A refused redirect is told to the user, unlike a 404 or 500, which passes in silence.
        if (!followed) QVERIFY(answerer.Boxes()[0].text.contains(QStringLiteral("another address")));
    }

    // A server whose certificate nobody vouches for gets no request; the same server, once its
    // certificate is trusted, is asked and answers.
    void theServersCertificateIsChecked() {
        QTemporaryDir folder;
        TlsServer server;
        QVERIFY(server.Start(folder.path(), Offer(Later())));
        qputenv("CVT_UPDATE_BASE_URL", server.Base().toUtf8());
        {
            // The inner scope ends this answerer before the second one is made, so each half
            // counts its own boxes.
            TestSupport::MessageBoxAnswerer answerer;
            QVERIFY(RunCheck(true));
            // The server counts decrypted requests, so 0 means that the client broke off at the
            // certificate and sent nothing.
            QCOMPARE(server.requests, 0);
            QCOMPARE(answerer.Boxes().size(), 1);
            QVERIFY(Visible<UpdateWindow>().isEmpty());
        }
        // The default configuration is shared by the whole process, so it is kept and put back
        // once the trusting check has run.
        const QSslConfiguration original = QSslConfiguration::defaultConfiguration();
        QSslConfiguration trusting = original;
        trusting.addCaCertificate(server.certificate);
        QSslConfiguration::setDefaultConfiguration(trusting);
        // The failed connection would otherwise be taken up again with the settings it was made with.
        Core::Network().clearConnectionCache();
        TestSupport::MessageBoxAnswerer answerer;
        const bool ran = RunCheck(true);
        // Restored before the result is tested: a failing QVERIFY returns at once and would leave
        // the certificate trusted for the tests that follow.
        QSslConfiguration::setDefaultConfiguration(original);
        QVERIFY(ran);
        QCOMPARE(answerer.Texts(), QStringList());
        QCOMPARE(server.requests, 1);
        QCOMPARE(Visible<UpdateWindow>().size(), 1);
    }

    void cancelClosesOnlyTheCheckingWindow_data() {
        QTest::addColumn<bool>("escape");
        QTest::newRow("Cancel") << false;
        QTest::newRow("Escape") << true;
    }
    void cancelClosesOnlyTheCheckingWindow() {
        QFETCH(bool, escape);
        mServer.SetReply(kFeedPath, 200, Offer(Later()));
        // Made before the check, so that the reply's signal is caught even if it comes soon after
        // the window is cancelled.
        QSignalSpy handled(&Updates::Events(), &Updates::CheckEvents::CheckHandled);
        Updates::CheckForUpdates(true);
        // The checking window is up as soon as CheckForUpdates returns, before a reply has been
        // handled.
        const auto checking = Visible<UpdateCheckWindow>();
        QCOMPARE(checking.size(), 1);
        if (escape)
            QTest::keyClick(checking[0], Qt::Key_Escape);
        else
            checking[0]->findChild<QPushButton*>(QStringLiteral("Button1"))->click();
        QVERIFY(Visible<UpdateCheckWindow>().isEmpty());
        // Cancel dismisses the window but does not stop the check: the reply is still handled, and
        // its offer opens the update window.
        QVERIFY(handled.wait(20000));
        QCOMPARE(Visible<UpdateWindow>().size(), 1);
    }

    void aSecondInteractiveCheckReplacesTheCheckingWindow() {
        mServer.SetReply(kFeedPath, 404, QByteArray());
        // Counts the end of both checks. The replaced one is not dropped and signals too, so the
        // loop below waits for two signals before looking for windows.
        QSignalSpy handled(&Updates::Events(), &Updates::CheckEvents::CheckHandled);
        Updates::CheckForUpdates(true);
        const auto first = Visible<UpdateCheckWindow>();
        Updates::CheckForUpdates(true);
        const auto second = Visible<UpdateCheckWindow>();
        QCOMPARE(first.size(), 1);
        // One visible window after the second call means that the first was closed right away, not
        // when its reply came.
        QCOMPARE(second.size(), 1);
        QVERIFY(first[0] != second[0]);
        while (handled.count() < 2) QVERIFY(handled.wait(20000));
        QVERIFY(Visible<UpdateCheckWindow>().isEmpty());
    }

    // The open update window then finds no address: Download closes it without a word or a request.
    void aSecondCheckClearsTheHeldAnswer() {
        mServer.SetReply(kFeedPath, 200, Offer(Later()));
        QVERIFY(RunCheck(false));
        const auto windows = Visible<UpdateWindow>();
        QCOMPARE(windows.size(), 1);
        QCOMPARE(Updates::UpdateFileURL(), kDmg);

        mServer.SetReply(kFeedPath, 404, QByteArray());
        QSignalSpy handled(&Updates::Events(), &Updates::CheckEvents::CheckHandled);
        Updates::CheckForUpdates(false);
        // Read before the event loop has run again: the held address is cleared when a check
        // starts, not when its reply arrives.
        QCOMPARE(Updates::UpdateFileURL(), QString());
        TestSupport::MessageBoxAnswerer answerer;
        windows[0]->findChild<QPushButton*>(QStringLiteral("Downloadbutton"))->click();
        QVERIFY(!windows[0]->isVisible());
        // An empty name shows that the window closed before it made a file for the download.
        QVERIFY(windows[0]->DownloadedFile().isEmpty());
        // Lets the second check end inside this test; its late reply would otherwise fall into the
        // next one.
        QVERIFY(handled.wait(20000));
        QCOMPARE(answerer.Boxes().size(), 0);
    }

    void aSecondOfferUsesTheOpenSheet() {
        mServer.SetReply(kFeedPath, 200, Offer(Later()));
        QVERIFY(RunCheck(false));
        // An interactive check that finds an update window already open gives it the new offer
        // instead of opening another.
        QVERIFY(RunCheck(true));
        QCOMPARE(Visible<UpdateWindow>().size(), 1);
    }

    // The offer is kept although no window opens. Hold() in the update window tests uses this to
    // get an address held without a window in its way.
    void withoutAMainWindowTheAnswerIsHeld() {
        mMain->hide();
        mServer.SetReply(kFeedPath, 200, Offer(Later()));
        QVERIFY(RunCheck(false));
        QVERIFY(Visible<UpdateWindow>().isEmpty());
        QCOMPARE(Updates::UpdateFileURL(), kDmg);
    }

    void aMemberOfTheWrongKindMakesTheFeedUnreadable_data() {
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<bool>("interactive");
        const json object = {{"major", 9}};
        const json array = json::array({9, 1});
        for (const bool interactive : {true, false}) {
            const char* kind = interactive ? ", interactive" : ", at launch";
            QTest::addRow("version an object%s", kind) << Feed({{"version", object}, {"url", kDmg.toStdString()}}) << interactive;
            QTest::addRow("version an array%s", kind) << Feed({{"version", array}, {"url", kDmg.toStdString()}}) << interactive;
            // The version in this feed is readable and later, so it would be offered if the notes
            // alone were ignored. One unreadable member spoils the whole feed.
            QTest::addRow("notes an object%s", kind)
                << Feed({{"version", Later().toStdString()}, {"update_details", object}, {"url", kDmg.toStdString()}}) << interactive;
            QTest::addRow("notes an array%s", kind)
                << Feed({{"version", Later().toStdString()}, {"update_details", array}, {"url", kDmg.toStdString()}}) << interactive;
        }
    }
    // A member of no readable kind is the server's fault: the feed is taken as one that is not JSON
    // (nothing offered, nothing said, nothing held), and the application goes on.
    void aMemberOfTheWrongKindMakesTheFeedUnreadable() {
        QFETCH(QByteArray, body);
        QFETCH(bool, interactive);
        mServer.SetReply(kFeedPath, 200, body);
        // Collects exceptions that reach the application's handler. An empty list at the end means
        // that the wrong kind was dealt with inside the check.
        ReportedExceptions reported;
        TestSupport::MessageBoxAnswerer answerer;
        QVERIFY(RunCheck(interactive));
        QCOMPARE(reported.names, QStringList());
        QCOMPARE(answerer.Texts(), QStringList());
        QVERIFY(Visible<UpdateCheckWindow>().isEmpty());
        QVERIFY(Visible<UpdateWindow>().isEmpty());
        QCOMPARE(Updates::UpdateFileURL(), QString());
    }

    // A feed is a few hundred bytes: one past 1 MB, announced or only found so while it arrives, is
    // cut off there and taken as one that cannot be read, however much more the server would send.
    // A 401, which Qt's HTTP layer reads whole before the reply sees its status, is not failed a
    // second time on the way (Qt warns when it is).
    void aFeedPastOneMegabyteIsCutOff_data() {
        QTest::addColumn<int>("status");
        QTest::addColumn<bool>("announced");
        QTest::addColumn<int>("size");
        QTest::addColumn<bool>("offered");
        // 2097152 bytes, about twice the limit, with the size known from the header before the
        // body arrives.
        QTest::newRow("announced, 2 MB") << 200 << true << 2 * 1024 * 1024 << false;
        QTest::newRow("not announced, 2 MB") << 200 << false << 2 * 1024 * 1024 << false;
        // 921600 bytes plus a small feed: below the limit whether a megabyte is taken as 1000000
        // or 1048576 bytes, so the offer stands.
        QTest::newRow("not announced, within 1 MB") << 200 << false << 900 * 1024 << true;
        QTest::newRow("a 401, announced, 2 MB") << 401 << true << 2 * 1024 * 1024 << false;
    }
    void aFeedPastOneMegabyteIsCutOff() {
        QFETCH(int, status);
        QFETCH(bool, announced);
        QFETCH(int, size);
        QFETCH(bool, offered);
        // This and the next object must exist before the request is made, since they can record
        // just what happens during their lifetime.
        const TestSupport::QtWarnings warnings;
        const TestSupport::FinishedReplies answered;
        FakeAsc::Reply reply;
        reply.status = status;
        // A member the check does not read makes up the size.
        reply.body = Feed({{"version", Later().toStdString()}, {"url", kDmg.toStdString()},
                           {"padding", std::string(size_t(size), 'p')}});
        // Without an announced length the client learns the size as the data comes in, so the
        // limit has to be applied while reading.
        reply.announceLength = announced;
        mServer.SetReply(kFeedPath, reply);
        TestSupport::MessageBoxAnswerer answerer;
        QVERIFY(RunCheck(true));
        QCOMPARE(answerer.Texts(), QStringList());
        QVERIFY(Visible<UpdateCheckWindow>().isEmpty());
        QCOMPARE(Visible<UpdateWindow>().size(), offered ? 1 : 0);
        QCOMPARE(Updates::UpdateFileURL(), offered ? kDmg : QString());
        // The reply must have finished once and been destroyed before the warnings are read, as a
        // second failure could be reported up to then.
        QTRY_VERIFY_WITH_TIMEOUT(answered.Count() == 1 && answered.AllGone(), 20000);
        QCOMPARE(warnings.Containing(TestSupport::kFailedTwice), QStringList());
    }

    // The feed must be there whole within the request deadline, however it trickles in.
    void aTricklingFeedMeetsTheDeadline() {
        Core::SetRequestDeadlineMs(300);
        // The guard also runs when a check below returns early, so the short deadline does not
        // reach later tests.
        const auto restore = qScopeGuard([] { Core::SetRequestDeadlineMs(0); });
        FakeAsc::Reply reply;
        reply.body = Offer(Later());
        reply.behaviour = FakeAsc::Behaviour::Trickle;
        // Data comes every 20 ms, so a timeout that starts anew with each arrival would not reach
        // 300 ms. The deadline has to count from the start of the request, which leaves room for
        // about 15 pieces.
        reply.trickleMs = 20;
        mServer.SetReply(kFeedPath, reply);
        TestSupport::MessageBoxAnswerer answerer;
        QVERIFY(RunCheck(true));
        QCOMPARE(answerer.Texts(),
                 QStringList{QStringLiteral("The update check with the update server %1 failed: it did not answer in time.")
                                 .arg(mServer.BaseUrl().toString())});
        QVERIFY(Visible<UpdateCheckWindow>().isEmpty());
        QVERIFY(Visible<UpdateWindow>().isEmpty());
    }

    void theHandlerOwnsItsWindow() {
        // A null window is refused by an exception in the constructor, so a handler that exists
        // has had a window from the start.
        try {
            Updates::UpdateWindowHandler missing(nullptr);
            QFAIL("a missing window was taken");
        } catch (const UnsupportedOperationException& e) {
            QCOMPARE(e.Message(), QStringLiteral("w cannot be nil"));
        }

        QWidget window;
        window.show();
        // Declared before the handler because Teardown writes to it by reference when the last
        // owner lets go.
        QStringList seen;
        auto handler = std::make_shared<Updates::UpdateWindowHandler>(&window);
        handler->Teardown = [&](Updates::UpdateWindowHandler& h) {
            // Notes the state at the moment of the call: Teardown must still find the window open
            // and reachable through the handler.
            seen << (h.Window() == &window && window.isVisible() ? QStringLiteral("open") : QStringLiteral("closed"));
        };
        // A second owner. Giving up the first must change nothing; the window closes when the last
        // shared pointer goes.
        auto holder = handler;
        handler.reset();
        QVERIFY(window.isVisible());
        holder.reset();
        QCOMPARE(seen, QStringList{QStringLiteral("open")});
        QVERIFY(!window.isVisible());
    }

    // The checking window does not close itself. The button and Escape merely emit CancelPressed,
    // and closing is up to whoever listens, here nobody.
    void aCheckingWindowNobodyOwnsStaysOpenOnCancel() {
        UpdateCheckWindow window;
        window.show();
        window.findChild<QPushButton*>(QStringLiteral("Button1"))->click();
        QTest::keyClick(&window, Qt::Key_Escape);
        QVERIFY(window.isVisible());

        // Connected after the first two presses, so the count of 1 belongs to the click that
        // follows.
        QSignalSpy pressed(&window, &UpdateCheckWindow::CancelPressed);
        window.findChild<QPushButton*>(QStringLiteral("Button1"))->click();
        QCOMPARE(pressed.count(), 1);
        QVERIFY(window.isVisible());
    }
};

CVT_TEST_MAIN(TestUpdateCheck)
#include "tst_updatecheck.moc"
