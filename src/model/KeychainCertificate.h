#pragma once
// A code-signing identity of the user's keychain with the certificate found under its name.

#include <QString>
#include <QStringList>

#include <memory>

namespace Apple {
class Certificate;
}

namespace Apple::Keychain {

class Certificate {
public:
    Certificate(QString name, QString identityHash, QString sha1, QString sha256, QString pem);
    virtual ~Certificate() = default;

    const QString& Name() const { return mName; }
    // The identity's SHA-1 as the identity listing prints it: what selects it for signing and
    // what a profile's certificate hashes are compared with. "" when the listing has no entry.
    const QString& IdentityHash() const { return mIdentityHash; }
    const QString& SHA1() const { return mSHA1; }
    const QString& SHA256() const { return mSHA256; }
    // The certificate's DER bytes as one line of Base64, the form of Apple.Certificate.Content.
    const QString& PEM() const { return mPEM; }

    // The team's certificate record at Apple with the same content; set by the main window.
    const std::shared_ptr<Apple::Certificate>& OnlineCert() const { return mOnlineCert; }
    void SetOnlineCert(std::shared_ptr<Apple::Certificate> cert) { mOnlineCert = std::move(cert); }

    // The list's header texts and the cells of this certificate's row.
    virtual QStringList ListboxColumnHeaders() const { return {QStringLiteral("Certificates")}; }
    virtual QStringList ListboxColumns() const { return {mName}; }

    // 0 when both are the same certificate (same SHA-256, case ignored), -1 otherwise; raises
    // NilObjectException for a null other.
    virtual int Operator_Compare(const std::shared_ptr<Certificate>& other) const;

private:
    QString mName;
    QString mIdentityHash;
    QString mSHA1;
    QString mSHA256;
    QString mPEM;
    std::shared_ptr<Apple::Certificate> mOnlineCert;
};

}  // namespace Apple::Keychain
