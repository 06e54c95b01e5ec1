/*
 * Checks a message bus that passes a key and an optional value to its receivers in the order they
 * registered. Each test registers named recorders that write to one shared log, sends messages,
 * and compares the log and the number of entries on the bus. The tests own the receivers:
 * releasing a shared pointer kills one, and its dead entry stays counted until a send or a
 * registration walks past it. The bus outlives a single test, so init() has to reset it each time.
 */
#include "TestMain.h"

#include "core/Exceptions.h"
#include "shell/Messaging.h"

#include <functional>
#include <nlohmann/json.hpp>

namespace {

// Records every delivery as "<name>:<key>" and runs an optional action inside Message.
class Recorder : public Messaging::MessageReceiver {
public:
    // The log is borrowed, not owned, and must outlive the recorder.
    Recorder(QString name, QStringList* log) : mName(std::move(name)), mLog(log) {}
    void Message(const QString& key, const std::any& value) override {
        // Logged before the action runs, so a nested send appears after the message that caused
        // it, and a delivery that throws still leaves its entry.
        mLog->append(mName + QLatin1Char(':') + key);
        mLastValue = value;
        if (action) action(key);
    }
    std::function<void(const QString&)> action;
    std::any mLastValue;

private:
    QString mName;
    QStringList* mLog;
};

}  // namespace

class TestMessaging : public QObject {
    Q_OBJECT

    QStringList log;
    std::shared_ptr<Recorder> Make(const QString& name) { return std::make_shared<Recorder>(name, &log); }

private slots:
    void init() {
        Messaging::Testing::Reset();
        log.clear();
    }

    void emptyBusDoesNothing() {
        Messaging::Send(QStringLiteral("creds_update"));
        QCOMPARE(Messaging::Testing::EntryCount(), std::size_t(0));
    }

    void deliversInRegistrationOrderOncePerReceiver() {
        auto a = Make("A"), b = Make("B"), c = Make("C");
        Messaging::AddReceiver(a);
        Messaging::AddReceiver(b);
        // Registering A again neither adds an entry nor moves it: the count stays 2 and A is still
        // served first.
        Messaging::AddReceiver(a);
        QCOMPARE(Messaging::Testing::EntryCount(), std::size_t(2));
        Messaging::AddReceiver(c);
        Messaging::Send(QStringLiteral("start_app_store_request"));
        QCOMPARE(log, QStringList({"A:start_app_store_request", "B:start_app_store_request", "C:start_app_store_request"}));
        // A send without a value arrives as an empty std::any.
        QVERIFY(!a->mLastValue.has_value());
        QVERIFY_THROWS_EXCEPTION(NilObjectException, Messaging::AddReceiver(nullptr));
    }

    void valuesPassUnchangedAndAreTypeChecked() {
        auto a = Make("A");
        Messaging::AddReceiver(a);
        const nlohmann::ordered_json dialog = {{"message", "m"}, {"detail", "d"}};
        Messaging::Send(QStringLiteral("show_dialog"), dialog);
        QCOMPARE(Messaging::ValueAs<nlohmann::ordered_json>(a->mLastValue)["detail"], "d");
        QVERIFY_THROWS_EXCEPTION(IllegalCastException, Messaging::ValueAs<std::vector<int>>(a->mLastValue));
        // An empty value is a wrong type as well, not a default of 0.
        QVERIFY_THROWS_EXCEPTION(IllegalCastException, Messaging::ValueAs<int>(std::any()));
    }

    void destroyedReceiversGetNothingAndArePruned() {
        auto a = Make("A"), b = Make("B"), c = Make("C");
        Messaging::AddReceiver(a);
        Messaging::AddReceiver(b);
        Messaging::AddReceiver(c);
        b.reset();
        // The bus holds no ownership, so B is already dead, but nobody has walked the list yet.
        // The send below skips B and drops its entry, leaving 2.
        QCOMPARE(Messaging::Testing::EntryCount(), std::size_t(3));
        Messaging::Send(QStringLiteral("k"));
        QCOMPARE(log, QStringList({"A:k", "C:k"}));
        QCOMPARE(Messaging::Testing::EntryCount(), std::size_t(2));
    }

    void addReceiverPrunesUpToTheMatch() {
        auto a = Make("A"), b = Make("B"), c = Make("C");
        Messaging::AddReceiver(a);
        Messaging::AddReceiver(b);
        Messaging::AddReceiver(c);
        a.reset();
        c.reset();
        // The walk stops at B: the dead A before it goes, the dead C after it stays.
        Messaging::AddReceiver(b);
        QCOMPARE(Messaging::Testing::EntryCount(), std::size_t(2));
        auto d = Make("D");
        // D matches nothing, so the walk reaches the end and removes the dead C: B and C become B
        // and D, again 2 entries.
        Messaging::AddReceiver(d);
        QCOMPARE(Messaging::Testing::EntryCount(), std::size_t(2));
        Messaging::Send(QStringLiteral("k"));
        QCOMPARE(log, QStringList({"B:k", "D:k"}));
    }

    void receiverExceptionStopsDeliveryAndReachesSender() {
        auto a = Make("A"), b = Make("B");
        a->action = [](const QString&) { throw IllegalCastException(QStringLiteral("wrong array")); };
        Messaging::AddReceiver(a);
        Messaging::AddReceiver(b);
        QVERIFY_THROWS_EXCEPTION(IllegalCastException, Messaging::Send(QStringLiteral("devices")));
        QCOMPARE(log, QStringList({"A:devices"}));
        // The bus is usable afterwards.
        a->action = nullptr;
        Messaging::Send(QStringLiteral("k"));
        QCOMPARE(log, QStringList({"A:devices", "A:k", "B:k"}));
    }

    // A receiver that sends while a send is under way (a modal dialog inside it runs a nested loop),
    // and a receiver that dies meanwhile: nobody is skipped or served twice.
    void reentrantSendSkipsNobody() {
        auto d = Make("D"), a = Make("A"), b = Make("B");
        Messaging::AddReceiver(d);
        Messaging::AddReceiver(a);
        Messaging::AddReceiver(b);
        a->action = [&](const QString& key) {
            // Without this check the inner message would send another one, without end.
            if (key != QLatin1String("outer")) return;
            // D has been served and stands before A in the list. The inner send removes its entry
            // while the outer one is still walking, and the outer one must nevertheless go on with
            // B, not past it.
            d.reset();
            Messaging::Send(QStringLiteral("inner"));
        };
        Messaging::Send(QStringLiteral("outer"));
        QCOMPARE(log, QStringList({"D:outer", "A:outer", "A:inner", "B:inner", "B:outer"}));
        QCOMPARE(Messaging::Testing::EntryCount(), std::size_t(2));
    }

    void receiverAddedDuringDeliveryGetsTheSameMessage() {
        auto a = Make("A"), late = Make("L");
        a->action = [&](const QString& key) {
            // L is appended behind A while the list is being walked, so the same walk still
            // reaches it.
            if (key == QLatin1String("k")) Messaging::AddReceiver(late);
        };
        Messaging::AddReceiver(a);
        Messaging::Send(QStringLiteral("k"));
        QCOMPARE(log, QStringList({"A:k", "L:k"}));
    }
};

CVT_TEST_MAIN(TestMessaging)
#include "tst_messaging.moc"
