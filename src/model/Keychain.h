#pragma once
// The code-signing identities of the user's keychain, read through the `security` tool.

#include "KeychainCertificate.h"

#include <QHash>
#include <QString>
#include <QStringList>

#include <memory>
#include <vector>

namespace Apple {
class ProvisioningProfile;
}

namespace Apple::Keychain {

using CertificateList = std::vector<std::shared_ptr<Certificate>>;

// Appends one certificate per code-signing identity that `security` lists and whose certificate
// it prints, in the order of the listing; never clears the list. teamID does not narrow the search.
void FindCertificates(const QString& teamID, CertificateList& certificates);

// The keychain certificates whose IdentityHash is one of the profile's certificate hashes, each
// certificate once, the identity listed last first. Empty when none matches.
CertificateList CertificateForProfile(const ProvisioningProfile& profile);

// Rebuilds the table from identity name to identity SHA-1 (`security find-identity -v`); a name
// listed twice keeps the later SHA-1.
void FindIdentities();
const QHash<QString, QString>& IdentityCache();

// Runs `security` with the argument list and answers its output; its exit status goes to exitCode.
QString DoCommand(const QStringList& arguments, int& exitCode);

}  // namespace Apple::Keychain

namespace Arrays {
// Appends source to target in order; with unique, a text target already holds (case ignored) is
// not appended.
void Add(QStringList& target, const QStringList& source, bool unique);
}  // namespace Arrays
