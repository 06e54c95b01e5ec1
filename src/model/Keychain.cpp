/*
 * Gets the keychain's code-signing identities by running the security tool and parsing its printed
 * listing. The blocking and the event-loop route pass the same arguments and meet in
 * ReadIdentityListing, which builds the certificates and also replaces the shared name-to-hash
 * table. CertificateForProfile then filters such a listing by a profile's hashes.
 */
#include "Keychain.h"

#include "ProvisioningProfile.h"
#include "core/ToolRunner.h"

#include <QPointer>
#include <QRegularExpression>

namespace Apple::Keychain {

namespace {

// One table for the whole process: FindIdentities and ReadIdentityListing each replace its
// contents, so it reflects whichever ran last, and a reference from IdentityCache sees the change.
QHash<QString, QString>& Cache() {
    static QHash<QString, QString> cache;
    return cache;
}

// One identity per line: "  1) <SHA-1> "<name>"", with a note such as "(CSSMERR_TP_CERT_REVOKED)"
// after the name of one that is not valid. The name runs to the last quote before the note, so
// names that hold quotes are read whole.
const QRegularExpression& IdentityLine() {
    // The multiline option lets ^ and $ match at each line, so one pass over the output finds
    // every identity.
    static const QRegularExpression rx(QStringLiteral(R"rx(^\s*[0-9]+\)\s+([0-9A-F]+)\s+"(.*)"[^"\r\n]*$)rx"),
                                       QRegularExpression::CaseInsensitiveOption |
                                           QRegularExpression::MultilineOption);
    return rx;
}

// Captures the SHA-256, the SHA-1 and the Base64 body, in that order. The body may span lines,
// since it runs up to the first dash of the footer.
const QRegularExpression& CertificateBlock() {
    static const QRegularExpression rx(QStringLiteral("SHA-256 hash: ([0-9a-f]+)\\r?\\n"
                                                      "SHA-1 hash: ([0-9a-f]+)\\r?\\n"
                                                      "-+BEGIN CERTIFICATE-+([^-]+)-+END CERTIFICATE-+"),
                                       QRegularExpression::CaseInsensitiveOption);
    return rx;
}

}  // namespace

QString DoCommand(const QStringList& arguments, int& exitCode) {
    const Core::ToolResult result = Core::RunTool(QStringLiteral("security"), arguments);
    exitCode = result.exitStatus;
    return result.output;
}

void FindIdentities() {
    int exitCode = 0;
    const QString output = DoCommand({QStringLiteral("find-identity"), QStringLiteral("-v")}, exitCode);
    // Emptied first, so that identities no longer listed drop out of the table.
    Cache() = {};
    for (auto it = IdentityLine().globalMatch(output); it.hasNext();) {
        const QRegularExpressionMatch m = it.next();
        Cache().insert(m.captured(2).trimmed(), m.captured(1).trimmed());
    }
}

const QHash<QString, QString>& IdentityCache() {
    return Cache();
}

namespace {

// Every valid code-signing identity, each line followed by the identity's own certificate.
QStringList ListingArguments() {
    return {QStringLiteral("find-identity"), QStringLiteral("-v"), QStringLiteral("-p"), QStringLiteral("codesigning"),
            QStringLiteral("-P")};
}

}  // namespace

CertificateList ReadIdentityListing(const QString& output) {
    struct Line {
        qsizetype start, end;
        QString hash, name;
    };
    // All identity lines are located before any certificate is read, because each one's stretch of
    // text ends where the next line starts.
    std::vector<Line> lines;
    for (auto it = IdentityLine().globalMatch(output); it.hasNext();) {
        const QRegularExpressionMatch m = it.next();
        lines.push_back({m.capturedStart(), m.capturedEnd(), m.captured(1).trimmed(), m.captured(2).trimmed()});
    }
    Cache() = {};
    CertificateList certificates;
    for (size_t i = 0; i < lines.size(); ++i) {
        const Line& line = lines[i];
        Cache().insert(line.name, line.hash);
        // The identity's certificate stands between its line and the next identity's.
        const qsizetype end = i + 1 < lines.size() ? lines[i + 1].start : output.size();
        // Searching only this stretch keeps an identity without a printed certificate from taking
        // the next one's; it is skipped, though its name is already in the table.
        const QRegularExpressionMatch m =
            CertificateBlock().match(QStringView(output).mid(line.end, end - line.end));
        if (!m.hasMatch()) continue;
        // Decoding and encoding again removes the line breaks of the printed block, leaving the
        // Base64 on one line.
        const QByteArray der = QByteArray::fromBase64(m.captured(3).toLatin1());
        certificates.push_back(std::make_shared<Certificate>(line.name, line.hash, m.captured(2).trimmed(),
                                                             m.captured(1).trimmed(), QString::fromLatin1(der.toBase64())));
    }
    return certificates;
}

void FindCertificates(const QString& teamID, CertificateList& certificates, const SecurityRunner& run) {
    Q_UNUSED(teamID)
    int exitCode = 0;
    const QString output = run ? run(ListingArguments()).output : DoCommand(ListingArguments(), exitCode);
    const CertificateList found = ReadIdentityListing(output);
    certificates.insert(certificates.end(), found.begin(), found.end());
}

Core::ToolJob* StartFindCertificates(std::function<void(CertificateList)> handler, QObject* parent) {
    // The callback has to be built before StartTool returns the job, so both share a box that is
    // filled afterwards. QPointer turns null if the job is deleted elsewhere.
    auto job = std::make_shared<QPointer<Core::ToolJob>>();
    *job = Core::StartTool(
        QStringLiteral("security"), ListingArguments(), {},
        [job, handler = std::move(handler)](const Core::ToolResult& result) {
            // Deletion waits for the event loop, because the job may still be running the code
            // that called this.
            if (*job) (*job)->deleteLater();
            handler(ReadIdentityListing(result.output));
        },
        parent);
    return *job;
}

CertificateList CertificateForProfile(const ProvisioningProfile& profile, const SecurityRunner& run) {
    // Every call lists every identity whatever the team, so one listing serves all the profile's
    // team identifiers; without any there is nothing to match.
    if (profile.TeamIDs().isEmpty()) return {};
    CertificateList found;
    FindCertificates(profile.TeamIDs().first(), found, run);

    // Keeps the first of several entries with the same SHA-256, so later copies do not affect the
    // order.
    CertificateList unique;
    for (const auto& cert : found) {
        const bool repeat = std::any_of(unique.begin(), unique.end(),
                                        [&](const auto& kept) { return kept->Operator_Compare(cert) == 0; });
        if (!repeat) unique.push_back(cert);
    }

    CertificateList result;
    // Walks backwards: a listing of A, B, A is reduced to A, B and, if both match, answered as B,
    // A.
    for (auto it = unique.rbegin(); it != unique.rend(); ++it)
        for (const QString& hash : profile.CertificateHashes())
            if (hash.compare((*it)->IdentityHash(), Qt::CaseInsensitive) == 0) result.push_back(*it);
    return result;
}

}  // namespace Apple::Keychain

namespace Arrays {

// Target is checked as it grows, so repeats within source are dropped too: with unique, adding {B,
// b} to {a} gives {a, B}.
void Add(QStringList& target, const QStringList& source, bool unique) {
    for (const QString& text : source)
        if (!unique || !target.contains(text, Qt::CaseInsensitive)) target.append(text);
}

}  // namespace Arrays
