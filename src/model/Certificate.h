#pragma once
// A certificate of the developer team at Apple, made from one App Store Connect resource.

#include <QDateTime>
#include <QString>

#include <nlohmann/json.hpp>

#include <memory>

namespace Apple {

class Certificate {
public:
    Certificate() = default;
    virtual ~Certificate() = default;

    // Raises KeyNotFoundException at the first missing member, InvalidArgumentException for an
    // unreadable expiration date.
    static std::shared_ptr<Certificate> FromData(const nlohmann::ordered_json& resource);

    // "This certificate:" and "• Has expired" on two lines once it has expired; "" otherwise.
    virtual QString HelpTag() const;

    const QString& AppleID() const { return mAppleID; }
    const QString& Content() const { return mContent; }
    const QString& CSRContent() const { return mCSRContent; }
    const QString& DisplayName() const { return mDisplayName; }
    // Null when Apple sent none.
    const QDateTime& ExpirationDate() const { return mExpirationDate; }
    const QString& Name() const { return mName; }
    const QString& Platform() const { return mPlatform; }
    const QString& SerialNumber() const { return mSerialNumber; }
    const QString& Type() const { return mType; }

private:
    QString mAppleID;
    QString mContent;
    QString mCSRContent;
    QString mDisplayName;
    QDateTime mExpirationDate;
    QString mName;
    QString mPlatform;
    QString mSerialNumber;
    QString mType;
};

}  // namespace Apple
