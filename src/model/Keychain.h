#pragma once
// The code-signing identities of the user's keychain, read through the `security` tool.

#include "KeychainCertificate.h"
#include "core/ToolRunner.h"

#include <QHash>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <vector>

class QObject;

namespace Apple {
class ProvisioningProfile;
}

namespace Apple::Keychain {

using CertificateList = std::vector<std::shared_ptr<Certificate>>;

// Runs `security` with an argument list. Without one the tool is run and waited for at once; a
// caller whose event loop must go on meanwhile passes its own.
using SecurityRunner = std::function<Core::ToolResult(const QStringList& arguments)>;

// Appends one certificate per code-signing identity that `security` lists and whose certificate
// it prints, in the order of the listing; never clears the list. teamID does not narrow the search.
// One run of the tool lists every identity with its own certificate.
void FindCertificates(const QString& teamID, CertificateList& certificates, const SecurityRunner& run = {});

// The same listing without waiting for it: the tool runs while the event loop does, and the handler
// gets the certificates as an event of the loop. Deleting the job (or its parent) before then stops
// the tool, and the handler is never called; the job deletes itself once it has answered.
Core::ToolJob* StartFindCertificates(std::function<void(CertificateList)> handler, QObject* parent = nullptr);

// The certificates of a listing of code-signing identities, each followed by its certificate.
// Also rebuilds the identity table from it.
CertificateList ReadIdentityListing(const QString& output);

// The keychain certificates whose IdentityHash is one of the profile's certificate hashes, each
// certificate once, the identity listed last first. Empty when none matches.
CertificateList CertificateForProfile(const ProvisioningProfile& profile, const SecurityRunner& run = {});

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
