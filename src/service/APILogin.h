#pragma once
// One developer team's App Store Connect API credentials, and the process-wide list of all teams,
// kept as one JSON array in the credentials item of the keychain.

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

class QObject;

namespace Apple {

class APILogin {
public:
    APILogin(QString issuerID, QString keyID, QString nickname, QString teamID, QByteArray p8data);
    virtual ~APILogin() = default;

    // Reads the whole key file, byte for byte, into p8data (ReadKeyFile). An empty path does
    // nothing; a failure leaves p8data as it was.
    virtual void LoadP8Data(const QString& path);
    // The bytes of the key file at path. Only a regular file of at most 64 KiB is read (IOException
    // otherwise, or when it cannot be read), and only one that holds a PEM private key is taken
    // (UnsupportedFormatException otherwise, whose message tells the user what the file holds and
    // what to do, as for a key in the older "EC PRIVATE KEY" form).
    static QByteArray ReadKeyFile(const QString& path);

    // Whether the bytes hold a PEM block labelled "PRIVATE KEY" (PKCS#8, what the token signer takes)
    // whose body is Base64; text around the block does not matter.
    static bool IsPemPrivateKey(const QByteArray& bytes);

    const QString& IssuerID() const { return mIssuerID; }
    const QString& KeyID() const { return mKeyID; }
    const QString& Nickname() const { return mNickname; }
    const QString& TeamID() const { return mTeamID; }
    const QByteArray& p8data() const { return mp8data; }

    // Fills the list from the keychain (converting the older layout), replacing what it held. A
    // stored element that is no readable team is skipped and remembered; so is an item that may
    // exist but could not be read at all. Load, Save and UpdateFromPrefs wait for the keyring (up to
    // its limit, KeychainExtensions::KeychainTimeoutMs, when it does not answer): the application
    // uses the Start... forms below, which ask it beside the event loop.
    static void Load();
    // Load beside the event loop. The list is empty (and Loading() true) until the keyring has
    // answered; then it is filled as Load fills it, whatever waits (WhenLoaded) is called, and
    // "creds_update" is sent on the bus, so the windows take the teams, or the reason there are none.
    static void StartLoad();
    static bool Loading();
    // Calls done once no load beside the loop is under way: at once when none is, else when it ends
    // (on the main thread; not once context has gone).
    static void WhenLoaded(QObject* context, std::function<void()> done);
    // Writes the whole list into the keychain, followed by the elements Load could not read, as
    // they were. False for an empty list unless allowEmpty, when the keychain stays locked or
    // refuses the item, when there is no keychain, and (saying why) when Load could not read an
    // item that may exist, which a save would otherwise replace. A keyring that does not answer in
    // time is told as such.
    static bool Save(bool allowEmpty);
    // Makes the list match the edited list by key ID and saves it (see the source for the rules).
    // Answers what the save answered. When a keychain refuses the save, the list in memory stays as
    // it was; with no keychain at all it matches the edit (kept for this session only). An edited
    // list in which two entries share a key ID is refused (false) before anything changes.
    static bool UpdateFromPrefs(const std::vector<std::shared_ptr<APILogin>>& edited);
    // UpdateFromPrefs beside the event loop: the list in memory and the user's messages follow the
    // keyring's answer when it comes, then done gets what UpdateFromPrefs answers (not once context
    // has gone). A refused edit (a key ID listed twice) is answered before this returns.
    static void StartUpdateFromPrefs(const std::vector<std::shared_ptr<APILogin>>& edited, QObject* context,
                                     std::function<void(bool)> done);
    // The key ID that two of the teams share (without regard to case), as the first of them has it;
    // none when each key ID is listed once.
    static std::optional<QString> SharedKeyID(const std::vector<std::shared_ptr<APILogin>>& teams);

    // Why no keyring can hold the credentials now ("" when one answers), for the user; silent (when
    // given) tells whether a keyring is there but did not answer in time.
    static QString KeyringProblem(bool* silent = nullptr);
    // KeyringProblem beside the event loop; done gets its answer on context's thread (not once
    // context has gone).
    static void StartKeyringCheck(QObject* context, std::function<void(QString problem, bool silent)> done);
    // What the last Load could not read, for the user: why ("" when it read everything stored, or
    // nothing is stored), and what the user can do about it.
    static QString UnreadReason();
    static QString UnreadRemedy();

    static qsizetype Count();
    // Raises OutOfBoundsException outside 0..Count()-1.
    static std::shared_ptr<APILogin> LoginAtIndex(qsizetype index);
    static std::vector<std::shared_ptr<APILogin>> GetAllTeams();
    static QStringList GetAllTeamIDs();
    // The first team whose team ID equals teamID, ignoring case; null when none.
    static std::shared_ptr<APILogin> GetAPIByTeamID(const QString& teamID);

private:
    QString mIssuerID;
    QString mKeyID;
    QString mNickname;
    QString mTeamID;
    QByteArray mp8data;
};

}  // namespace Apple
