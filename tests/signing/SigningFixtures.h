#pragma once
// Fixtures of the signing tests: the recording stand-ins of Apple's tools, signing identities and
// installed profiles, an iOS app bundle, messages caught instead of shown, and property lists read
// back with their types.

#include "ModelFixtures.h"

#include <QMap>
#include <QString>
#include <QStringList>

#include <optional>

namespace SigningFixtures {

inline const QString kTeam = QStringLiteral("K9XZ4TQW2R");
inline const QString kBundleID = QStringLiteral("com.example.app");

// Points the tool table at the stand-ins and starts an empty call log.
void UseToolStandins();
// The calls made since the log was last emptied, each as the tool's name and its arguments. Texts
// under the current run's private folder start with "<run>" in place of that folder.
QList<QStringList> ToolCalls();
// The same from another log, as a run of another process writes it.
QList<QStringList> ToolCallsIn(const QString& logPath);
void ClearToolCalls();
// Text with the run folders under the private temporary folder written as "<run>".
QString Normalised(QString text);
// The run folders left under the private temporary folder.
QStringList LeftRunFolders();

// The keychain's identities folder.
QString IdentitiesDir();
ModelFixtures::Identity AddIdentity(const QString& stem, const QString& name, bool codeSigning = true);

// The installed profiles' folder (emptied by ClearProfiles).
QString ProfilesDir();
void ClearProfiles();
// A profile of the team for the app; devices make it a development profile. Written under fileName
// (default: its UUID with ".mobileprovision"). Answers the file's bytes.
QByteArray InstallProfile(const ModelFixtures::ProfileFields& fields, const QString& fileName = {});
ModelFixtures::ProfileFields Profile(const QString& uuid, const QString& name, bool development,
                                     const QList<QByteArray>& certificates,
                                     const QString& expiration = QStringLiteral("2030-01-01T00:00:00Z"));

struct AppOptions {
    QString name = QStringLiteral("Bob's App");
    QString bundleID = kBundleID;
    QString displayName = QStringLiteral("Bob's App");
    bool frameworks = true;        // A Kit.framework, Zeta.framework and a hidden framework
    bool oldEmbeddedProfile = true;
    bool macLayout = false;        // a Contents folder, as a macOS application has
    QStringList nestedCode;        // more code inside, unsigned: "Frameworks/x.dylib" a file, "PlugIns/y.appex" a bundle
    QByteArray infoPlist;          // the whole Info.plist, in place of the usual one
};
// Makes <parent>/<name>.app and answers its path.
QString MakeApp(const QString& parent, const AppOptions& options = {});

// The names in a folder (hidden ones too), by their bytes, sorted, shown as Core::FileTree::Shown
// shows them ("ev\xFFil").
QStringList Names(const QString& folder);
// Everything below a folder by its bytes (readdir and lstat), links not followed: one line per item
// with its relative path and what it is (a folder and its mode, a link and where it leads, a file,
// its mode and a hash of its bytes, or a special file), in the order of the names' bytes.
QStringList Tree(const QString& folder);
// The same of a folder named by its bytes (a name need not be UTF-8).
QStringList TreeNative(const QByteArray& folder);
// Removes the item with everything in it by their bytes, read-only folders too.
void RemoveAll(const QString& path);
QByteArray ReadFile(const QString& path);

// A property list as "key: type" or "key: type = value" lines, nested keys joined with ".", array
// elements as "[n]", sorted; an empty list when the file is no property list.
QStringList PlistTyped(const QString& path);

// Catches what the pipeline would show, as "message" or "message | explanation".
class Messages {
public:
    Messages();
    ~Messages();
    QStringList shown;
};

}  // namespace SigningFixtures
