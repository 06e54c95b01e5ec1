/*
 * Stores an identity's listing values and tells whether two certificates are the same by their
 * SHA-256 alone, whatever their names.
 */
#include "KeychainCertificate.h"

#include "Certificate.h"
#include "core/Exceptions.h"

namespace Apple::Keychain {

Certificate::Certificate(QString name, QString identityHash, QString sha1, QString sha256, QString pem)
    : mName(std::move(name)),
      mIdentityHash(std::move(identityHash)),
      mSHA1(std::move(sha1)),
      mSHA256(std::move(sha256)),
      mPEM(std::move(pem)) {}

int Certificate::Operator_Compare(const std::shared_ptr<Certificate>& other) const {
    if (!other) throw NilObjectException(QStringLiteral("No certificate to compare with"));
    // The -1 means only "different" in both directions, so this cannot order a sort.
    return mSHA256.compare(other->mSHA256, Qt::CaseInsensitive) == 0 ? 0 : -1;
}

}  // namespace Apple::Keychain
