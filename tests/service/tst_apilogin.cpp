// The team credentials store against a real keyring (a private gnome-keyring on a private session
// bus, see scripts/with-keyring.sh). Run with the locked-keychain case alone
// (CVT_PRIVATE_KEYRING=1 ... lockedKeychain), it locks that private keyring and sees Save refused;
// with the frozen-keyring case alone (... frozenKeyring), it stops that keyring's daemon.

// glib's headers use names that Qt defines as keywords, so they come first. The unstable part gives
// the session's encoding of a secret, to unlock the private keyring as its owner would.
#define SECRET_API_SUBJECT_TO_CHANGE
#include <libsecret/secret.h>

#include "KeyringLock.h"
#include "ServiceTestSupport.h"
#include "TestMain.h"

#include "core/Exceptions.h"
#include "core/Paths.h"
#include "service/APILogin.h"
#include "service/KeychainExtensions.h"
#include "service/PrefsCreds.h"
#include "shell/Messaging.h"

#include <QElapsedTimer>
#include <QMessageBox>

#include <sys/stat.h>
#include <QTimer>

#include <memory>
#include <optional>

using Apple::APILogin;
using ServiceTest::Team;

namespace {

const SecretSchema* AnySchema() {
    static const SecretSchema schema = {
        "org.example.AnyGenericPassword",
        SECRET_SCHEMA_DONT_MATCH_NAME,
        {{"service", SECRET_SCHEMA_ATTRIBUTE_STRING}, {"account", SECRET_SCHEMA_ATTRIBUTE_STRING}, {nullptr, SECRET_SCHEMA_ATTRIBUTE_STRING}},
        0, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
    };
    return &schema;
}

GHashTable* Attributes() {
    GHashTable* a = g_hash_table_new(g_str_hash, g_str_equal);
    g_hash_table_insert(a, (gpointer) "service", (gpointer) Core::kBundleIdentifier);
    g_hash_table_insert(a, (gpointer) "account", (gpointer) Core::kBundleIdentifier);
    return a;
}

struct StoredItem {
    QString path;
    QString label;
    QString service;
    QString account;
    QByteArray secret;
};

// Every stored credentials item, looked up as any other program of the session would.
QList<StoredItem> StoredItems() {
    QList<StoredItem> out;
    SecretService* service = secret_service_get_sync(SECRET_SERVICE_OPEN_SESSION, nullptr, nullptr);
    if (!service) return out;
    GHashTable* attributes = Attributes();
    GList* items = secret_service_search_sync(service, nullptr, attributes,
                                              SecretSearchFlags(SECRET_SEARCH_ALL | SECRET_SEARCH_LOAD_SECRETS),
                                              nullptr, nullptr);
    g_hash_table_unref(attributes);
    for (GList* l = items; l; l = l->next) {
        auto* item = static_cast<SecretItem*>(l->data);
        StoredItem s;
        s.path = QString::fromUtf8(g_dbus_proxy_get_object_path(G_DBUS_PROXY(item)));
        gchar* label = secret_item_get_label(item);
        s.label = QString::fromUtf8(label);
        g_free(label);
        GHashTable* attrs = secret_item_get_attributes(item);
        s.service = QString::fromUtf8(static_cast<const char*>(g_hash_table_lookup(attrs, "service")));
        s.account = QString::fromUtf8(static_cast<const char*>(g_hash_table_lookup(attrs, "account")));
        g_hash_table_unref(attrs);
        if (SecretValue* value = secret_item_get_secret(item)) {
            gsize n = 0;
            const gchar* bytes = secret_value_get(value, &n);
            s.secret = QByteArray(bytes, qsizetype(n));
            secret_value_unref(value);
        }
        out.append(s);
    }
    g_list_free_full(items, g_object_unref);
    g_object_unref(service);
    return out;
}

void ClearStored() {
    GHashTable* attributes = Attributes();
    secret_password_clearv_sync(AnySchema(), attributes, nullptr, nullptr);
    g_hash_table_unref(attributes);
}

bool StoreRaw(const QByteArray& text, const char* label = "Corvinet") {
    ClearStored();
    GHashTable* attributes = Attributes();
    const bool ok = secret_password_storev_sync(AnySchema(), attributes, SECRET_COLLECTION_DEFAULT, label,
                                                text.constData(), nullptr, nullptr);
    g_hash_table_unref(attributes);
    return ok;
}

QStringList Nicknames() {
    QStringList names;
    for (const auto& login : APILogin::GetAllTeams()) names.append(login->Nickname());
    return names;
}

// A legacy record: four length-prefixed UTF-8 items.
QByteArray LegacyRecord(const QStringList& items) {
    QByteArray out;
    for (const QString& item : items) {
        const QByteArray bytes = item.toUtf8();
        const qint32 n = qint32(bytes.size());
        for (int i = 0; i < 4; ++i) out.append(char((n >> (8 * i)) & 0xff));
        out.append(bytes);
    }
    return out;
}

// Unlocks the default collection with its password, as the user does at the system's prompt
// (gnome-keyring's own interface: nobody can answer a prompt here).
bool UnlockDefaultKeyring(const char* password) {
    SecretService* service = secret_service_get_sync(SECRET_SERVICE_OPEN_SESSION, nullptr, nullptr);
    if (!service) return false;
    SecretCollection* collection =
        secret_collection_for_alias_sync(service, SECRET_COLLECTION_DEFAULT, SECRET_COLLECTION_NONE, nullptr, nullptr);
    GVariant* reply = nullptr;
    if (collection) {
        SecretValue* value = secret_value_new(password, -1, "text/plain");
        GVariant* encoded = secret_service_encode_dbus_secret(service, value);
        secret_value_unref(value);
        GError* error = nullptr;
        reply = g_dbus_connection_call_sync(
            g_dbus_proxy_get_connection(G_DBUS_PROXY(service)), "org.freedesktop.secrets", "/org/freedesktop/secrets",
            "org.gnome.keyring.InternalUnsupportedGuiltRiddenInterface", "UnlockWithMasterPassword",
            g_variant_new("(o@(oayays))", g_dbus_proxy_get_object_path(G_DBUS_PROXY(collection)), encoded), nullptr,
            G_DBUS_CALL_FLAGS_NONE, -1, nullptr, &error);
        if (error) {
            qWarning("unlock: %s", error->message);
            g_error_free(error);
        }
        g_object_unref(collection);
    }
    g_object_unref(service);
    if (reply) g_variant_unref(reply);
    return reply != nullptr;
}

// Answers the message box that opens next, recording its text (and its explanation).
void AnswerNextMessageBox(QString* text, QString* explanation = nullptr) {
    auto* timer = new QTimer;
    timer->setInterval(10);
    QObject::connect(timer, &QTimer::timeout, [timer, text, explanation] {
        if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
            *text = box->text();
            if (explanation) *explanation = box->informativeText();
            box->done(QMessageBox::Ok);
            timer->deleteLater();
        }
    });
    timer->start();
}

// A save after a load that could not read the item refuses to replace it, says why, and leaves
// the item as it was.
void SaveIsRefused(const QByteArray& stored, const QString& why) {
    QString shown;
    QString explanation;
    AnswerNextMessageBox(&shown, &explanation);
    QVERIFY(!APILogin::Save(true));
    QVERIFY2(shown.contains(QStringLiteral("could not be read")), qPrintable(shown));
    QVERIFY2(explanation.contains(why), qPrintable(explanation));
    // What the start told the user is what the refusal tells again.
    QCOMPARE(explanation, APILogin::UnreadReason() + QLatin1Char(' ') + APILogin::UnreadRemedy());
    QCOMPARE(StoredItems().value(0).secret, stored);
}

const QString kNeitherLayout = QStringLiteral("neither a list of teams");

const QByteArray kKey("-----BEGIN PRIVATE KEY-----\nMIGHAgEAMBMGByqGSM49AgEGCCqGSM49AwEHBG0wawIBAQQg\n-----END PRIVATE KEY-----");

}  // namespace

class TestAPILogin : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() {
        QVERIFY2(KeychainExtensions::HasKeychain(),
                 "needs a Secret Service: run inside dbus-run-session -- bash scripts/with-keyring.sh");
    }

    void init() {
        ClearStored();
        APILogin::Load();
    }

    void firstStartIsEmpty() {
        QCOMPARE(APILogin::Count(), 0);
        // Nothing stored is nothing unread.
        QCOMPARE(APILogin::UnreadReason(), QString());
        QCOMPARE(APILogin::KeyringProblem(), QString());
        QVERIFY(APILogin::GetAllTeams().empty());
        QVERIFY(APILogin::GetAllTeamIDs().isEmpty());
        QVERIFY(!APILogin::GetAPIByTeamID(QStringLiteral("TEAM1")));
        QVERIFY(!Prefs::HasAppleJWTCreds(QString()));
        QVERIFY_THROWS_EXCEPTION(OutOfBoundsException, APILogin::LoginAtIndex(0));
    }

    void emptyListIsStoredOnlyWhenAllowed() {
        QVERIFY(!APILogin::Save(false));
        QVERIFY(StoredItems().isEmpty());
        QVERIFY(APILogin::Save(true));
        QCOMPARE(StoredItems().size(), 1);
        QCOMPARE(StoredItems().first().secret, QByteArray("[]"));
    }

    void firstSaveCreatesItemAndRestartLoadsIt() {
        const QByteArray binaryKey = kKey + QByteArray("\x00\xff\n", 3) + "no final line break";
        APILogin::UpdateFromPrefs({Team(QStringLiteral("TEAM1"), QStringLiteral("KEY1"), QStringLiteral("ISS1"), kKey,
                                        QStringLiteral("First")),
                                   Team(QStringLiteral("TEAM2"), QStringLiteral("KEY2"), QStringLiteral("ISS2"), binaryKey,
                                        QString::fromUtf8("Zweite \"Mannschaft\" ✓"))});
        const auto items = StoredItems();
        QCOMPARE(items.size(), 1);
        QCOMPARE(items[0].label, QStringLiteral("Corvinet"));
        QCOMPARE(items[0].service, QStringLiteral("com.corvinet.Corvinet"));
        QCOMPARE(items[0].account, QStringLiteral("com.corvinet.Corvinet"));
        const QByteArray expected =
            "[{\"name\":\"First\",\"issuer_id\":\"ISS1\",\"key_id\":\"KEY1\",\"team_id\":\"TEAM1\",\"p8_data\":\"" + kKey.toBase64() +
            "\"},{\"name\":\"Zweite \\\"Mannschaft\\\" \u2713\",\"issuer_id\":\"ISS2\",\"key_id\":\"KEY2\",\"team_id\":\"TEAM2\",\"p8_data\":\"" +
            binaryKey.toBase64() + "\"}]";
        QCOMPARE(items[0].secret, expected);

        APILogin::Load();
        QCOMPARE(Nicknames(), QStringList({QStringLiteral("First"), QString::fromUtf8("Zweite \"Mannschaft\" ✓")}));
        QCOMPARE(APILogin::GetAllTeamIDs(), QStringList({QStringLiteral("TEAM1"), QStringLiteral("TEAM2")}));
        const auto second = APILogin::LoginAtIndex(1);
        QCOMPARE(second->IssuerID(), QStringLiteral("ISS2"));
        QCOMPARE(second->KeyID(), QStringLiteral("KEY2"));
        QCOMPARE(second->p8data(), binaryKey);
    }

    void saveReplacesTheSecretInPlace() {
        APILogin::UpdateFromPrefs({Team(QStringLiteral("TEAM1"))});
        const StoredItem before = StoredItems().value(0);
        APILogin::UpdateFromPrefs({Team(QStringLiteral("TEAM1")), Team(QStringLiteral("TEAM2"), QStringLiteral("KEY2"))});
        const auto after = StoredItems();
        QCOMPARE(after.size(), 1);
        QCOMPARE(after[0].path, before.path);
        QVERIFY(after[0].secret.contains("TEAM2"));
    }

    void saveOverAnItemOfAnotherName() {
        QVERIFY(StoreRaw("[]", "Keys of an older version"));
        const StoredItem before = StoredItems().value(0);
        APILogin::UpdateFromPrefs({Team(QStringLiteral("TEAM1"))});
        const auto after = StoredItems();
        QCOMPARE(after.size(), 1);
        QCOMPARE(after[0].path, before.path);
        QCOMPARE(after[0].label, QStringLiteral("Corvinet"));
        QVERIFY(after[0].secret.contains("TEAM1"));
    }

    void load_data() {
        QTest::addColumn<QByteArray>("stored");
        QTest::addColumn<QStringList>("nicknames");
        QTest::addColumn<QString>("refusedBecause");  // why a later save must not replace the item; "" when it may
        const QByteArray a = R"({"name":"A","issuer_id":"I","key_id":"K","team_id":"T","p8_data":"a2V5"})";
        QTest::newRow("two teams") << "[" + a + R"(,{"name":"B","issuer_id":"I2","key_id":"K2","team_id":"T2","p8_data":""}])"
                                   << QStringList{"A", "B"} << QString();
        QTest::newRow("second lacks name, third good")
            << "[" + a + R"(,{"issuer_id":"I2","key_id":"K2","team_id":"T2","p8_data":""},)" + a + "]" << QStringList{"A", "A"} << QString();
        QTest::newRow("second is no object") << "[" + a + ",42," + a + "]" << QStringList{"A", "A"} << QString();
        QTest::newRow("value that is no text") << "[" + a + R"(,{"name":{},"issuer_id":"I2","key_id":"K2","team_id":"T2","p8_data":""}])"
                                               << QStringList{"A"} << QString();
        QTest::newRow("other members ignored")
            << QByteArray(R"([{"extra":1,"p8_data":"a2V5","team_id":"T","key_id":"K","issuer_id":"I","name":"A"}])") << QStringList{"A"} << QString();
        QTest::newRow("empty array") << QByteArray("[]") << QStringList{} << QString();
        QTest::newRow("empty item") << QByteArray() << QStringList{} << QString();
        QTest::newRow("blank item") << QByteArray(" \n") << QStringList{} << QString();
        const QString noList = QStringLiteral("JSON that is no list of teams");
        QTest::newRow("object, not array") << QByteArray(R"({"name":"A"})") << QStringList{} << noList;
        QTest::newRow("text, not array") << QByteArray(R"("[]")") << QStringList{} << noList;
        QTest::newRow("neither layout") << QByteArray("hello, keychain") << QStringList{} << kNeitherLayout;
        QTest::newRow("nested too deep") << "[" + QByteArray(100000, '[') + QByteArray(100000, ']') + "]" << QStringList{}
                                         << kNeitherLayout;
    }

    void load() {
        QFETCH(QByteArray, stored);
        QFETCH(QStringList, nicknames);
        QFETCH(QString, refusedBecause);
        QVERIFY(StoreRaw(stored));
        APILogin::Load();
        QCOMPARE(Nicknames(), nicknames);
        if (!nicknames.isEmpty()) QCOMPARE(APILogin::LoginAtIndex(0)->p8data(), QByteArray("key"));
        // Reading never rewrites the item.
        QCOMPARE(StoredItems().value(0).secret, stored);
        // An item that cannot be read as a whole may hold teams: no save replaces it.
        if (!refusedBecause.isEmpty())
            SaveIsRefused(stored, refusedBecause);
        else
            QVERIFY(APILogin::Save(true));
    }

    // Teams that cannot be read are not lost at the next save: they go back as they were.
    void unreadableElementsAreWrittenBackAsTheyWere() {
        const QByteArray a = R"({"name":"A","issuer_id":"I","key_id":"K","team_id":"T","p8_data":"a2V5"})";
        const QByteArray noName = R"({"issuer_id":"I2","key_id":"K2","team_id":"T2","p8_data":"","future":[1,{"x":null}]})";
        QVERIFY(StoreRaw("[" + noName + ",42," + a + "]"));
        APILogin::Load();
        QCOMPARE(Nicknames(), QStringList{"A"});
        QCOMPARE(APILogin::UnreadReason(), QStringLiteral("2 of the stored developer teams could not be read."));
        APILogin::UpdateFromPrefs({APILogin::LoginAtIndex(0), Team(QStringLiteral("TB"), QStringLiteral("KB"), QStringLiteral("IB"), "b",
                                                                   QStringLiteral("B"))});
        QCOMPARE(StoredItems().value(0).secret,
                 "[" + a + R"(,{"name":"B","issuer_id":"IB","key_id":"KB","team_id":"TB","p8_data":"Yg=="},)" + noName + ",42]");
        APILogin::Load();
        QCOMPARE(Nicknames(), QStringList({"A", "B"}));
    }

    void olderLayoutConverts() {
        const QString keyPath = TestSupport::TestRoot() + QStringLiteral("/AuthKey.p8");
        QFile key(keyPath);
        QVERIFY(key.open(QIODevice::WriteOnly));
        key.write(kKey);
        key.close();
        QVERIFY(StoreRaw(LegacyRecord({QStringLiteral("ISS"), QStringLiteral("KEY"), keyPath,
                                       QStringLiteral("T1|T2")}).toBase64()));
        APILogin::Load();
        QCOMPARE(APILogin::Count(), 1);
        const auto team = APILogin::LoginAtIndex(0);
        QCOMPARE(team->Nickname(), QStringLiteral("Default"));
        QCOMPARE(team->TeamID(), QStringLiteral("T1"));
        QCOMPARE(team->IssuerID(), QStringLiteral("ISS"));
        QCOMPARE(team->KeyID(), QStringLiteral("KEY"));
        QCOMPARE(team->p8data(), kKey);
        QCOMPARE(StoredItems().value(0).secret,
                 "[{\"name\":\"Default\",\"issuer_id\":\"ISS\",\"key_id\":\"KEY\",\"team_id\":\"T1\",\"p8_data\":\"" + kKey.toBase64() + "\"}]");
    }

    void olderLayoutWithoutKeyFileStays() {
        const QByteArray stored = LegacyRecord({QStringLiteral("ISS"), QStringLiteral("KEY"),
                                                TestSupport::TestRoot() + QStringLiteral("/gone.p8"), QStringLiteral("T1")})
                                      .toBase64();
        QVERIFY(StoreRaw(stored));
        APILogin::Load();
        QCOMPARE(APILogin::Count(), 0);
        QCOMPARE(StoredItems().value(0).secret, stored);
        // The key file may come back: until then the record is not replaced.
        SaveIsRefused(stored, QStringLiteral("The key file could not be read"));
        QString shown;
        AnswerNextMessageBox(&shown);
        QVERIFY(!APILogin::UpdateFromPrefs({Team(QStringLiteral("TEAM2"), QStringLiteral("KEY2"))}));
        QVERIFY(!shown.isEmpty());
        QCOMPARE(StoredItems().value(0).secret, stored);
    }

    void updateFromPrefs_data() {
        QTest::addColumn<QStringList>("edit");      // nickname:keyID of each edited entry; "=" reuses the stored object
        QTest::addColumn<QStringList>("expected");  // nicknames afterwards
        QTest::addColumn<QStringList>("sameObjects");  // nicknames whose stored objects stay
        QTest::addColumn<bool>("answer");  // what the update answers
        QTest::newRow("one added") << QStringList{"=A", "=B", "C:KC"} << QStringList{"A", "B", "C"} << QStringList{"A", "B"} << true;
        QTest::newRow("one removed") << QStringList{"=B"} << QStringList{"B"} << QStringList{"B"} << true;
        QTest::newRow("new order keeps stored order") << QStringList{"=B", "=A"} << QStringList{"A", "B"}
                                                      << QStringList{"A", "B"} << true;
        // A corrected entry under a stored key ID replaces that team at its place.
        QTest::newRow("re-added with other case") << QStringList{"=A", "A2:kb"} << QStringList{"A", "A2"}
                                                  << QStringList{"A"} << true;
        QTest::newRow("removed and re-added") << QStringList{"B2:KB", "=A"} << QStringList{"A", "B2"}
                                              << QStringList{"A"} << true;
        QTest::newRow("all removed") << QStringList{} << QStringList{} << QStringList{} << true;
        // Two entries with one key ID are refused whole: one of them would be dropped.
        QTest::newRow("added with a stored key ID") << QStringList{"=A", "=B", "A2:ka"} << QStringList{"A", "B"}
                                                    << QStringList{"A", "B"} << false;
        QTest::newRow("two added with one key ID") << QStringList{"=A", "C:KC", "D:kc"} << QStringList{"A", "B"}
                                                   << QStringList{"A", "B"} << false;
    }

    void updateFromPrefs() {
        QFETCH(QStringList, edit);
        QFETCH(QStringList, expected);
        QFETCH(QStringList, sameObjects);
        QFETCH(bool, answer);
        APILogin::UpdateFromPrefs({Team(QStringLiteral("TA"), QStringLiteral("KA"), QStringLiteral("I"), kKey, QStringLiteral("A")),
                                   Team(QStringLiteral("TB"), QStringLiteral("KB"), QStringLiteral("I"), kKey, QStringLiteral("B"))});
        const auto stored = APILogin::GetAllTeams();
        std::vector<std::shared_ptr<APILogin>> edited;
        for (const QString& e : edit) {
            if (e.startsWith(QLatin1Char('='))) {
                for (const auto& s : stored)
                    if (s->Nickname() == e.mid(1)) edited.push_back(s);
            } else {
                const QStringList parts = e.split(QLatin1Char(':'));
                edited.push_back(Team(QStringLiteral("T") + parts[0], parts[1], QStringLiteral("I"), kKey, parts[0]));
            }
        }
        QCOMPARE(APILogin::UpdateFromPrefs(edited), answer);
        QCOMPARE(Nicknames(), expected);
        for (const auto& s : stored) {
            bool kept = false;
            for (const auto& now : APILogin::GetAllTeams()) kept = kept || now == s;
            QCOMPARE(kept, sameObjects.contains(s->Nickname()));
        }
        APILogin::Load();
        QCOMPARE(Nicknames(), expected);
    }

    void lookups() {
        APILogin::UpdateFromPrefs({Team(QStringLiteral("abc123"), QStringLiteral("K1"), QStringLiteral("I"), kKey, QStringLiteral("first")),
                                   Team(QStringLiteral("ABC123"), QStringLiteral("K2"), QStringLiteral("I"), kKey, QStringLiteral("second")),
                                   Team(QString(), QStringLiteral("K3"), QStringLiteral("I"), kKey, QStringLiteral("no team"))});
        QCOMPARE(APILogin::GetAPIByTeamID(QStringLiteral("Abc123"))->Nickname(), QStringLiteral("first"));
        QVERIFY(Prefs::HasAppleJWTCreds(QString()));
        QVERIFY(!Prefs::HasAppleJWTCreds(QStringLiteral("xyz")));
        QCOMPARE(APILogin::GetAllTeamIDs(), QStringList({"abc123", "ABC123", ""}));
        auto copy = APILogin::GetAllTeams();
        copy.clear();
        QCOMPARE(APILogin::Count(), 3);
        QVERIFY_THROWS_EXCEPTION(OutOfBoundsException, APILogin::LoginAtIndex(3));
        QVERIFY_THROWS_EXCEPTION(OutOfBoundsException, APILogin::LoginAtIndex(-1));
    }

    void loadP8Data() {
        APILogin login(QStringLiteral("I"), QStringLiteral("K"), QStringLiteral("N"), QStringLiteral("T"), "old");
        login.LoadP8Data(QString());
        QCOMPARE(login.p8data(), QByteArray("old"));
        QVERIFY_THROWS_EXCEPTION(IOException, login.LoadP8Data(TestSupport::TestRoot() + QStringLiteral("/missing.p8")));
        QCOMPARE(login.p8data(), QByteArray("old"));
        // Only a small regular file is a key: a device or a FIFO neither fills the memory nor hangs.
        const QString fifo = TestSupport::TestRoot() + QStringLiteral("/key-fifo");
        QCOMPARE(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
        for (const QString& path : {QStringLiteral("/dev/zero"), fifo}) {
            QVERIFY_THROWS_EXCEPTION(IOException, login.LoadP8Data(path));
            QCOMPARE(login.p8data(), QByteArray("old"));
        }
    }

    void olderLayoutWithAKeyPathOfADevice() {
        const QByteArray stored = LegacyRecord({QStringLiteral("ISS"), QStringLiteral("KEY"), QStringLiteral("/dev/zero"),
                                                QStringLiteral("T1")}).toBase64();
        QVERIFY(StoreRaw(stored));
        APILogin::Load();
        QCOMPARE(APILogin::Count(), 0);
        QCOMPARE(StoredItems().value(0).secret, stored);
        SaveIsRefused(stored, QStringLiteral("The key file could not be read"));
    }

    void lockedKeychain() {
        if (qEnvironmentVariableIsEmpty("CVT_PRIVATE_KEYRING"))
            QSKIP("locks the keyring: runs alone in a keyring of its own (test apilogin_locked)");
        APILogin::UpdateFromPrefs({Team(QStringLiteral("TEAM1"))});
        const QByteArray before = StoredItems().value(0).secret;
        QVERIFY(before.contains("TEAM1"));

        QVERIFY(ServiceTest::LockDefaultKeyring());

        // Nobody can answer the unlock prompt here, so the keychain stays locked.
        QString shown;
        AnswerNextMessageBox(&shown);
        QVERIFY(!APILogin::Save(true));
        QCOMPARE(shown, QStringLiteral("Saving your Apple Store Connect API credentials requires access to your keychain."));
        QCOMPARE(APILogin::Count(), 1);
        // A refused edit leaves the teams in memory as the keychain holds them.
        shown.clear();
        AnswerNextMessageBox(&shown);
        QVERIFY(!APILogin::UpdateFromPrefs({Team(QStringLiteral("TEAM3"), QStringLiteral("KEY3"))}));
        QVERIFY(shown.contains(QStringLiteral("keychain")));
        QCOMPARE(APILogin::GetAllTeamIDs(), QStringList{QStringLiteral("TEAM1")});

        // A start while the keychain stays locked reads nothing, and says why; once the user unlocks
        // it, a save of that empty start must not replace the teams it could not read.
        APILogin::Load();
        QCOMPARE(APILogin::Count(), 0);
        QCOMPARE(APILogin::UnreadReason(), QStringLiteral("The keychain stayed locked."));
        QVERIFY(APILogin::UnreadRemedy().contains(QStringLiteral("Unlock")));
        QVERIFY(UnlockDefaultKeyring("cvt-test\n"));
        shown.clear();
        AnswerNextMessageBox(&shown);
        APILogin::UpdateFromPrefs({Team(QStringLiteral("TEAM2"), QStringLiteral("KEY2"))});
        QVERIFY2(shown.contains(QStringLiteral("could not be read")), qPrintable(shown));
        QCOMPARE(APILogin::Count(), 0);
        QCOMPARE(StoredItems().value(0).secret, before);
        APILogin::Load();
        QCOMPARE(APILogin::GetAllTeamIDs(), QStringList{QStringLiteral("TEAM1")});
    }

    // A keyring whose daemon hangs (stopped) answers no call: a save says that it did not answer (not
    // that access was refused) and keeps the teams as stored, and a start reads nothing and says so;
    // neither waits for the bus's own limit of 25 seconds a call.
    void frozenKeyring() {
        if (qEnvironmentVariableIsEmpty("CVT_PRIVATE_KEYRING"))
            QSKIP("stops the keyring: runs alone in a keyring of its own (test apilogin_frozen)");
        qputenv("CVT_KEYRING_TIMEOUT_MS", "2000");
        QVERIFY(APILogin::UpdateFromPrefs({Team(QStringLiteral("TEAM1"))}));
        APILogin::Load();
        QCOMPARE(APILogin::GetAllTeamIDs(), QStringList{QStringLiteral("TEAM1")});
        {
            ServiceTest::FrozenKeyring frozen;
            QVERIFY(frozen.Works());
            QElapsedTimer took;
            took.start();
            QString shown, explanation;
            AnswerNextMessageBox(&shown, &explanation);
            QVERIFY(!APILogin::UpdateFromPrefs({Team(QStringLiteral("TEAM1")), Team(QStringLiteral("TEAM2"), QStringLiteral("KEY2"))}));
            QCOMPARE(shown, QStringLiteral("Your keyring did not answer, so your Apple Store Connect API credentials were not saved."));
            QVERIFY2(explanation.startsWith(QStringLiteral("Your keyring did not answer within 2 seconds.")), qPrintable(explanation));
            QCOMPARE(APILogin::GetAllTeamIDs(), QStringList{QStringLiteral("TEAM1")});

            APILogin::Load();
            QCOMPARE(APILogin::Count(), 0);
            QCOMPARE(APILogin::UnreadReason(), QStringLiteral("Your keyring did not answer within 2 seconds."));
            QVERIFY2(took.elapsed() < 15000, qPrintable(QStringLiteral("held %1 ms").arg(took.elapsed())));
        }
        qunsetenv("CVT_KEYRING_TIMEOUT_MS");
        // Once it answers again, the teams are there as stored.
        APILogin::Load();
        QCOMPARE(APILogin::GetAllTeamIDs(), QStringList{QStringLiteral("TEAM1")});
    }

    // The application asks the keyring beside the event loop: while a stopped keyring says nothing,
    // the loop goes on (a timer keeps ticking), and its silence is told when its limit has passed.
    // The read at start leaves no team and sends "creds_update" then; a save shows its message then,
    // and the list stays as stored. Once the keyring answers again, a read finds the teams.
    void frozenKeyringBesideTheLoop() {
        if (qEnvironmentVariableIsEmpty("CVT_PRIVATE_KEYRING"))
            QSKIP("stops the keyring: runs alone in a keyring of its own (test apilogin_frozen)");
        qputenv("CVT_KEYRING_TIMEOUT_MS", "2000");
        QVERIFY(APILogin::UpdateFromPrefs({Team(QStringLiteral("TEAM1"))}));
        const auto bus = std::make_shared<ServiceTest::Recorder>();
        Messaging::AddReceiver(bus);
        bool waiting = false;
        int ticksWhileWaiting = 0;
        QTimer ticker;
        ticker.setInterval(10);
        connect(&ticker, &QTimer::timeout, [&] {
            if (waiting) ++ticksWhileWaiting;
        });
        ticker.start();
        {
            ServiceTest::FrozenKeyring frozen;
            QVERIFY(frozen.Works());

            APILogin::StartLoad();
            waiting = APILogin::Loading();
            QVERIFY(waiting);
            QCOMPARE(APILogin::Count(), 0);
            QVERIFY(bus->messages.isEmpty());
            QTRY_VERIFY_WITH_TIMEOUT(!APILogin::Loading(), 60000);
            waiting = false;
            QVERIFY2(ticksWhileWaiting >= 2, qPrintable(QString::number(ticksWhileWaiting)));
            QCOMPARE(bus->Keys(), QStringList{QStringLiteral("creds_update")});
            QCOMPARE(APILogin::Count(), 0);
            QCOMPARE(APILogin::UnreadReason(), QStringLiteral("Your keyring did not answer within 2 seconds."));
        }
        APILogin::Load();
        QCOMPARE(APILogin::GetAllTeamIDs(), QStringList{QStringLiteral("TEAM1")});
        {
            ServiceTest::FrozenKeyring frozen;
            QVERIFY(frozen.Works());
            ticksWhileWaiting = 0;
            QString shown, explanation;
            AnswerNextMessageBox(&shown, &explanation);
            std::optional<bool> saved;
            QObject caller;
            APILogin::StartUpdateFromPrefs({Team(QStringLiteral("TEAM1")), Team(QStringLiteral("TEAM2"), QStringLiteral("KEY2"))},
                                           &caller, [&saved](bool ok) { saved = ok; });
            waiting = !saved;
            QVERIFY(waiting);
            QVERIFY(shown.isEmpty());
            QTRY_VERIFY_WITH_TIMEOUT(saved.has_value(), 60000);
            waiting = false;
            QVERIFY2(ticksWhileWaiting >= 2, qPrintable(QString::number(ticksWhileWaiting)));
            QVERIFY(!*saved);
            QCOMPARE(shown, QStringLiteral("Your keyring did not answer, so your Apple Store Connect API credentials were not saved."));
            QVERIFY2(explanation.startsWith(QStringLiteral("Your keyring did not answer within 2 seconds.")), qPrintable(explanation));
            QCOMPARE(APILogin::GetAllTeamIDs(), QStringList{QStringLiteral("TEAM1")});
        }
        qunsetenv("CVT_KEYRING_TIMEOUT_MS");
        bus->messages.clear();
        APILogin::StartLoad();
        QTRY_VERIFY_WITH_TIMEOUT(!APILogin::Loading(), 60000);
        QCOMPARE(bus->Keys(), QStringList{QStringLiteral("creds_update")});
        QCOMPARE(APILogin::GetAllTeamIDs(), QStringList{QStringLiteral("TEAM1")});
        QCOMPARE(APILogin::UnreadReason(), QString());
    }
};

CVT_TEST_MAIN(TestAPILogin)
#include "tst_apilogin.moc"
