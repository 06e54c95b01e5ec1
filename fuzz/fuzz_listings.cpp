// The identity listings of the keychain tool: the input holds, parted by a NUL byte, the listing of
// all identities and the listing of the code-signing identities, each followed by its certificate.

#include "FuzzSupport.h"

#include "model/Keychain.h"

int Fuzz::TestOneInput(const uint8_t* data, size_t size) {
    const QList<QByteArray> parts = Fuzz::Parts(Fuzz::Bytes(data, size), 2);
    const QString all = QString::fromUtf8(parts[0]);
    const QString codeSigning = QString::fromUtf8(parts[1]);
    Fuzz::SetToolAnswer([&](const QString&, const QStringList& arguments) {
        return arguments.contains(QLatin1String("codesigning")) ? codeSigning : all;
    });
    Apple::Keychain::CertificateList certificates;
    Apple::Keychain::FindCertificates(QString(), certificates);
    for (const auto& cert : certificates) {
        Fuzz::Require(cert != nullptr, "every listed certificate is there");
        (void)cert->Operator_Compare(cert);
    }
    (void)Apple::Keychain::IdentityCache().size();
    Apple::Keychain::FindIdentities();
    (void)Apple::Keychain::IdentityCache().size();

    // The table of identities lives as long as the process: emptied by an empty listing, so that the
    // input leaves no block behind and the leak check after it holds.
    Fuzz::SetToolAnswer({});
    Apple::Keychain::FindIdentities();
    Fuzz::Require(Apple::Keychain::IdentityCache().isEmpty(), "an empty listing empties the table");
    return 0;
}
