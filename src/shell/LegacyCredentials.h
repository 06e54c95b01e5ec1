#pragma once
// The older layout of the credentials keychain item: one API key's issuer ID, key ID, key file path
// and team IDs as four length-prefixed UTF-8 texts. Only ever read, to convert it to the current
// layout.

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <memory>

namespace Prefs {

class AppleAPICreds {
public:
    // The record read from bytes; nullptr when the bytes are empty or are JSON (the current layout).
    // A short or damaged record is no error: the items that cannot be read come back as "".
    static std::shared_ptr<AppleAPICreds> CreateFromData(const QByteArray& data);

    // Reads one item (signed 32-bit little-endian byte length, then that many UTF-8 bytes) at
    // position and moves position past it. Answers "" when the length or the text cannot be read;
    // position then stays where the failed step left it.
    static QString ReadItem(const QByteArray& buffer, qsizetype& position);

    virtual ~AppleAPICreds() = default;

    const QString& IssuerID() const { return mIssuerID; }
    const QString& KeyID() const { return mKeyID; }
    const QString& KeyFilePath() const { return mKeyFilePath; }
    // The object's own list of team IDs, not a copy.
    virtual QStringList& Teams() { return mTeams; }

private:
    AppleAPICreds() = default;

    QString mIssuerID;
    QString mKeyID;
    QString mKeyFilePath;
    QStringList mTeams;
};

}  // namespace Prefs
