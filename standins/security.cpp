// The `security` tool for systems without a keychain tool: answers the identity and certificate
// queries the application makes, in the macOS tool's output formats, from the PEM certificates
// and private keys the user keeps in a folder of their own:
//   $CVT_IDENTITIES_DIR, else $XDG_DATA_HOME/<bundle identifier>/identities.
// A certificate with its private key somewhere in that folder is an identity.
//
//   security find-identity [-v] [-p codesigning] [-P]
//   security find-certificate [-a] [-c NAME] [-p] [-Z]
//
// -P, our own: each identity's line is followed by its certificate as find-certificate -p -Z prints
// it, so one run lists every identity with its certificate.

#include "core/Paths.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QString>
#include <QStringList>

#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

namespace {

struct X509Free {
    void operator()(X509* x) const { X509_free(x); }
};
struct PKeyFree {
    void operator()(EVP_PKEY* k) const { EVP_PKEY_free(k); }
};
using X509Ptr = std::unique_ptr<X509, X509Free>;
using PKeyPtr = std::unique_ptr<EVP_PKEY, PKeyFree>;

// One certificate read from the folder. It owns the certificate, so it can be moved but not
// copied. hasKey stays false until LoadItems has read every file, because the key may lie in a
// later file than the certificate.
struct Item {
    X509Ptr cert;
    std::string name;
    bool hasKey = false;
};

QString IdentitiesDir() {
    const QString overridden = qEnvironmentVariable("CVT_IDENTITIES_DIR");
    // A variable that is set but empty counts as not set.
    if (!overridden.isEmpty()) return overridden;
    return Core::ApplicationSupportDir() + QLatin1Char('/') + QLatin1String(Core::kBundleIdentifier) +
           QStringLiteral("/identities");
}

std::string CommonName(X509* cert) {
    X509_NAME* subject = X509_get_subject_name(cert);
    // Searching from -1 finds the first common name in the subject; a subject without one gives an
    // empty name.
    const int index = X509_NAME_get_index_by_NID(subject, NID_commonName, -1);
    if (index < 0) return {};
    unsigned char* utf8 = nullptr;
    const int length = ASN1_STRING_to_UTF8(&utf8, X509_NAME_ENTRY_get_data(X509_NAME_get_entry(subject, index)));
    if (length < 0) return {};
    // The buffer was allocated by OpenSSL and is ours to free once its bytes are copied.
    std::string name(reinterpret_cast<char*>(utf8), size_t(length));
    OPENSSL_free(utf8);
    return name;
}

// Every certificate and unencrypted private key of one file, in file order.
void ReadPemFile(const QString& path, std::vector<Item>& items, std::vector<PKeyPtr>& keys) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) return;
    const QByteArray content = file.readAll();
    // The BIO reads content in place without copying it, so content has to outlive the BIO.
    BIO* bio = BIO_new_mem_buf(content.constData(), int(content.size()));
    for (;;) {
        char* name = nullptr;
        char* header = nullptr;
        unsigned char* data = nullptr;
        long length = 0;
        // Stops at the end of the input or at the first block that cannot be read; what was
        // collected before that is kept.
        if (PEM_read_bio(bio, &name, &header, &data, &length) != 1) break;
        const std::string type = name;
        const bool encrypted = header && *header;  // never ask for a pass phrase
        // The d2i calls move p forward, so data keeps the start of the buffer for the free below.
        const unsigned char* p = data;
        if (type == "CERTIFICATE" || type == "TRUSTED CERTIFICATE") {
            // The item takes ownership of the certificate, while CommonName only looks at it. A
            // block that does not parse is skipped. In a trusted certificate, the extra trust data
            // after the certificate itself is left unread.
            if (X509* cert = d2i_X509(nullptr, &p, length)) items.push_back({X509Ptr(cert), CommonName(cert), false});
        } else if (!encrypted && (type == "PRIVATE KEY" || type == "EC PRIVATE KEY" || type == "RSA PRIVATE KEY")) {
            // A block of type "ENCRYPTED PRIVATE KEY" does not get here, as its type is not among
            // those accepted.
            if (EVP_PKEY* key = d2i_AutoPrivateKey(nullptr, &p, length)) keys.emplace_back(key);
        }
        OPENSSL_free(name);
        OPENSSL_free(header);
        OPENSSL_free(data);
    }
    // Even a normal end of input leaves a "no start line" error in OpenSSL's queue, which would
    // otherwise linger into later calls.
    ERR_clear_error();
    BIO_free(bio);
}

// Works in two passes: first every file is read, then each certificate's public key is compared
// with all the keys. A key therefore matches whatever file it is in and whatever that file is
// called.
std::vector<Item> LoadItems() {
    std::vector<Item> items;
    std::vector<PKeyPtr> keys;
    const QDir dir(IdentitiesDir());
    // Sorting by name gives a repeatable order, which decides the numbering of identities and
    // which certificate counts as first.
    const QFileInfoList files = dir.entryInfoList(QDir::Files | QDir::Readable, QDir::Name);
    for (const QFileInfo& info : files) ReadPemFile(info.absoluteFilePath(), items, keys);
    for (Item& item : items) {
        // The public key is borrowed from the certificate and must not be freed; it is null when
        // it cannot be decoded. EVP_PKEY_eq answers 0 or a negative number for keys that differ or
        // cannot be compared, hence the test for exactly 1.
        EVP_PKEY* pub = X509_get0_pubkey(item.cert.get());
        for (const PKeyPtr& key : keys)
            if (pub && EVP_PKEY_eq(pub, key.get()) == 1) item.hasKey = true;
    }
    return items;
}

std::string Hex(const unsigned char* bytes, unsigned int length) {
    static const char digits[] = "0123456789ABCDEF";
    std::string out;
    for (unsigned int i = 0; i < length; ++i) {
        // The high half of the byte comes first: 0x3C gives "3", then "C".
        out += digits[bytes[i] >> 4];
        out += digits[bytes[i] & 15];
    }
    return out;
}

std::string Digest(X509* cert, const EVP_MD* md) {
    // Large enough for any digest OpenSSL offers; length tells how much was filled, so SHA-1 gives
    // 40 hex digits and SHA-256 gives 64.
    unsigned char bytes[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    X509_digest(cert, md, bytes, &length);
    return Hex(bytes, length);
}

bool IsCurrentlyValid(X509* cert) {
    // X509_cmp_current_time is negative for a time up to now, positive for a later one and 0 on
    // error, so a date that cannot be read makes the certificate not valid.
    return X509_cmp_current_time(X509_get0_notBefore(cert)) < 0 && X509_cmp_current_time(X509_get0_notAfter(cert)) > 0;
}

bool AllowsCodeSigning(X509* cert) {
    // Without an extended key usage extension a certificate is not restricted to particular
    // purposes, so it passes.
    if (!(X509_get_extension_flags(cert) & EXFLAG_XKUSAGE)) return true;
    return (X509_get_extended_key_usage(cert) & XKU_CODE_SIGN) != 0;
}

// The returned 2 becomes the exit status, as callers hand it straight back to main.
int Usage(const char* message) {
    std::fprintf(stderr, "security: %s\n", message);
    return 2;
}

void PrintCertificate(X509* cert, bool hashes, bool pem) {
    if (hashes) {
        std::printf("SHA-256 hash: %s\n", Digest(cert, EVP_sha256()).c_str());
        std::printf("SHA-1 hash: %s\n", Digest(cert, EVP_sha1()).c_str());
    }
    if (pem) {
        std::fflush(stdout);
        // BIO_NOCLOSE leaves stdout open when the BIO is freed, since more output follows.
        BIO* out = BIO_new_fp(stdout, BIO_NOCLOSE);
        PEM_write_bio_X509(out, cert);
        BIO_free(out);
    }
}

void PrintIdentities(const std::vector<const Item*>& list, bool validOnly, bool withCertificates) {
    int n = 0;
    for (const Item* item : list) {
        // Raising n before printing numbers the lines from 1 and leaves n as the total for the
        // last line; an empty list reports 0.
        std::printf("  %d) %s \"%s\"", ++n, Digest(item->cert.get(), EVP_sha1()).c_str(), item->name.c_str());
        if (!validOnly && !IsCurrentlyValid(item->cert.get())) std::printf(" (CSSMERR_TP_CERT_EXPIRED)");
        std::printf("\n");
        if (withCertificates) PrintCertificate(item->cert.get(), true, true);
    }
    std::printf("     %d %sidentities found\n", n, validOnly ? "valid " : "");
}

// Options are all checked before any file is read. Finding no identity is still a success with
// status 0; only the printed count shows it.
int FindIdentity(const QStringList& args) {
    bool validOnly = false;
    bool codeSigning = false;
    bool withCertificates = false;
    for (int i = 0; i < args.size(); ++i) {
        if (args[i] == QLatin1String("-v")) {
            validOnly = true;
        } else if (args[i] == QLatin1String("-P")) {
            withCertificates = true;
        } else if (args[i] == QLatin1String("-p") && i + 1 < args.size()) {
            // Takes the next argument as the value. A closing -p without one fails the bounds
            // check above and is reported as an illegal option.
            const QString policy = args[++i];
            if (policy != QLatin1String("codesigning") && policy != QLatin1String("basic"))
                return Usage("find-identity: unsupported policy");
            codeSigning = policy == QLatin1String("codesigning");
        } else {
            return Usage("find-identity: illegal option");
        }
    }
    const std::vector<Item> items = LoadItems();
    // Both lists point into items, which must stay unchanged until printing is done.
    std::vector<const Item*> matching;
    std::vector<const Item*> valid;
    for (const Item& item : items) {
        if (!item.hasKey || (codeSigning && !AllowsCodeSigning(item.cert.get()))) continue;
        matching.push_back(&item);
        if (IsCurrentlyValid(item.cert.get())) valid.push_back(&item);
    }
    if (validOnly) {
        PrintIdentities(valid, true, withCertificates);
    } else {
        // Without -v a valid identity appears twice, once in each list, and each list has its own
        // numbering.
        std::printf("\nPolicy: %s\n  Matching identities\n", codeSigning ? "Code Signing" : "X.509 Basic");
        PrintIdentities(matching, false, withCertificates);
        std::printf("\n  Valid identities only\n");
        PrintIdentities(valid, true, withCertificates);
    }
    return 0;
}

// Looks at every certificate, with or without a private key, unlike FindIdentity.
int FindCertificate(const QStringList& args) {
    bool all = false, pem = false, hashes = false;
    QString name;
    bool haveName = false;
    for (int i = 0; i < args.size(); ++i) {
        if (args[i] == QLatin1String("-a")) all = true;
        else if (args[i] == QLatin1String("-p")) pem = true;
        else if (args[i] == QLatin1String("-Z")) hashes = true;
        else if (args[i] == QLatin1String("-c") && i + 1 < args.size()) {
            name = args[++i];
            haveName = true;
        } else {
            return Usage("find-certificate: illegal option");
        }
    }
    const std::string wanted = name.toStdString();
    const std::vector<Item> items = LoadItems();
    int found = 0;
    for (const Item& item : items) {
        // The name matches anywhere and by exact case: "Dev" finds "Apple Development", "dev" does
        // not.
        if (haveName && item.name.find(wanted) == std::string::npos) continue;
        ++found;
        PrintCertificate(item.cert.get(), hashes, pem);
        if (!pem) {
            std::printf("keychain: \"%s\"\n    \"labl\"<blob>=\"%s\"\n", QFile::encodeName(IdentitiesDir()).constData(),
                        item.name.c_str());
        }
        // Without -a only the first match is printed, in order of file name.
        if (!all) break;
    }
    if (found == 0) {
        std::fprintf(stderr,
                     "security: SecKeychainSearchCopyNext: The specified item could not be found in the keychain.\n");
        // A status of its own lets the caller tell "nothing found" from wrong usage, which gives
        // 2.
        return 44;
    }
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    QStringList args;
    for (int i = 1; i < argc; ++i) args.append(QString::fromLocal8Bit(argv[i]));
    if (args.isEmpty()) return Usage("usage: security find-identity [-v] [-p policy] [-P] | find-certificate [-a] [-c name] [-p] [-Z]");
    // Removes the command, so the functions below see only its options.
    const QString command = args.takeFirst();
    if (command == QLatin1String("find-identity")) return FindIdentity(args);
    if (command == QLatin1String("find-certificate")) return FindCertificate(args);
    std::fprintf(stderr, "security: unknown command \"%s\"\n", argv[1]);
    return 1;
}
