// Stand-ins of Apple's codesign, xcodebuild, dsymutil and xattr for the signing tests. The program
// acts as the tool named by the link it is started through. Each call appends its argument list as
// one JSON array (the tool's name first) to the file $CVT_TOOL_LOG. Each tool answers in the real
// tool's output format, with its exit statuses, and writes the files the signing pipeline reads:
//
//   codesign --remove-signature PATH
//   codesign [--entitlements FILE] --force --sign IDENTITY PATH   (identity: SHA-1 or name that
//            `security find-identity -p codesigning -v` lists; an app's nested code must be signed
//            first, as the real tool demands: Frameworks/*.framework and *.dylib, PlugIns/*.appex,
//            Extensions/*.appex, Watch/*.app, AppClips/*.app. A bundle's signature is its
//            _CodeSignature folder; a single file's is a trailer appended to it)
//   codesign -dvv PATH                                            (the signature's description on stderr)
//   dsymutil -o OUT.dSYM EXECUTABLE
//   xattr -cr PATH
//   xcodebuild -exportArchive -archivePath A -exportOptionsPlist P -exportPath E   (the profile that
//            provisioningProfiles names for the app, by UUID or by name, must be installed and
//            not expired; of several of that name the first file's is taken)
//   security ...                                                  (recorded and slowed like the others,
//            then handed to the keychain stand-in named by $CVT_SECURITY_STANDIN)
//   defaults ...                                                  (the same, then handed to the
//            defaults stand-in named by $CVT_DEFAULTS_STANDIN)
//
// CVT_FAIL_<TOOL> (CVT_FAIL_CODESIGN, ...) makes a call fail, the way the real tool fails, when one
// of its arguments holds that text; CVT_SKIP_<TOOL> makes such a call end with exit status 0 and its
// usual words but make nothing (no dSYM, no signature, no description, no export);
// CVT_EXPORT_SHAPE=subfolder makes xcodebuild write the export into the sub-folder Export of the
// export folder, CVT_EXPORT_SHAPE=empty an empty .ipa, CVT_EXPORT_SHAPE=named:NAME names the .ipa NAME.ipa (as
// an export named after the product, not the bundle, does); CVT_CRASH_<TOOL> makes it end abnormally without a word;
// CVT_DELAY_<TOOL> (milliseconds) makes it work that long first, as a slow tool does, and while it
// does the file $CVT_TOOL_BUSY (when set) exists. CVT_HOLD_<TOOL>=FILE makes it work, the same way,
// for as long as FILE exists, so a test ends the work when what it waits for has happened.
// CVT_HANG_<TOOL>=FILE makes it start a child that goes on working (as xcodebuild's helpers do) and
// then hang, after it wrote its own process number and the child's to FILE, a line each.
// CVT_FLOOD_<TOOL>=MEGABYTES makes it print that much, then a last line, and fail.
// CVT_WRITE_<TOOL>=FILE makes it append the line "written by <tool> while it worked" to FILE (made
// with its folders when missing) before it works, as a build system still writing into an app does.

#include "core/ToolRunner.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QRegularExpression>

#include <QThread>

#include <cstdio>
#include <csignal>

#include <unistd.h>

namespace {

QString gTool;

void Out(const QString& text) {
    std::fputs(text.toLocal8Bit().constData(), stdout);
    std::fflush(stdout);
}

void Err(const QString& text) {
    std::fputs(text.toLocal8Bit().constData(), stderr);
    std::fflush(stderr);
}

void Record(const QStringList& args) {
    const QString logPath = qEnvironmentVariable("CVT_TOOL_LOG");
    if (logPath.isEmpty()) return;
    QJsonArray line{gTool};
    for (const QString& a : args) line.append(a);
    QFile log(logPath);
    if (log.open(QIODevice::WriteOnly | QIODevice::Append))
        log.write(QJsonDocument(line).toJson(QJsonDocument::Compact) + '\n');
}

bool Asked(const char* prefix, const QStringList& args) {
    const QString needle = qEnvironmentVariable((prefix + gTool.toUpper()).toLatin1().constData());
    if (needle.isEmpty()) return false;
    for (const QString& a : args)
        if (a.contains(needle)) return true;
    return false;
}

bool FailureAsked(const QStringList& args) {
    return Asked("CVT_FAIL_", args);
}

bool SkipAsked(const QStringList& args) {
    return Asked("CVT_SKIP_", args);
}

QByteArray ReadAll(const QString& path, bool* ok = nullptr) {
    QFile f(path);
    const bool opened = f.open(QIODevice::ReadOnly);
    if (ok) *ok = opened;
    return opened ? f.readAll() : QByteArray();
}

bool WriteAll(const QString& path, const QByteArray& data) {
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    return f.open(QIODevice::WriteOnly | QIODevice::Truncate) && f.write(data) == data.size();
}

QString Unescaped(QString value) {
    return value.replace(QLatin1String("&apos;"), QLatin1String("'")).replace(QLatin1String("&quot;"), QLatin1String("\""))
        .replace(QLatin1String("&lt;"), QLatin1String("<")).replace(QLatin1String("&gt;"), QLatin1String(">"))
        .replace(QLatin1String("&amp;"), QLatin1String("&"));
}

// The first value of that key and type (string, date, ...) in an XML property list, wherever it lies.
QString PlistValue(const QByteArray& xml, const QString& key, const QString& type) {
    const QRegularExpression rx(QStringLiteral("<key>%1</key>\\s*<%2>([^<]*)</%2>").arg(QRegularExpression::escape(key), type));
    const QRegularExpressionMatch m = rx.match(QString::fromUtf8(xml));
    return m.hasMatch() ? Unescaped(m.captured(1)) : QString();
}

// A string value of an XML property list's top-level key.
QString PlistString(const QByteArray& xml, const QString& key) {
    return PlistValue(xml, key, QStringLiteral("string"));
}

bool IsPlist(const QByteArray& data) {
    return data.startsWith("bplist00") || (data.contains("<plist") && data.contains("</plist>"));
}

// ---- codesign ----

QString SignatureFile(const QString& path) {
    return path + QStringLiteral("/_CodeSignature/CodeResources");
}

const QByteArray kFileSignature = "\n--cvt-codesign-signature--\n";

bool IsSigned(const QString& path) {
    if (QFileInfo(path).isDir()) return QFileInfo(SignatureFile(path)).isFile();
    const QByteArray code = ReadAll(path);
    return code.lastIndexOf(kFileSignature) >= 0;
}

// The signature's lines ("Identity=...", "Authority=...").
QString Signature(const QString& path) {
    if (QFileInfo(path).isDir()) return QString::fromUtf8(ReadAll(SignatureFile(path)));
    const QByteArray code = ReadAll(path);
    const qsizetype at = code.lastIndexOf(kFileSignature);
    return at < 0 ? QString() : QString::fromUtf8(code.mid(at + kFileSignature.size()));
}

void WriteSignature(const QString& path, const QByteArray& lines) {
    if (QFileInfo(path).isDir()) {
        WriteAll(SignatureFile(path), lines);
        return;
    }
    QByteArray code = ReadAll(path);
    const qsizetype at = code.lastIndexOf(kFileSignature);
    if (at >= 0) code.truncate(at);
    WriteAll(path, code + kFileSignature + lines);
}

void RemoveSignature(const QString& path) {
    if (QFileInfo(path).isDir()) {
        QDir(path + QStringLiteral("/_CodeSignature")).removeRecursively();
        return;
    }
    const QByteArray code = ReadAll(path);
    WriteAll(path, code.left(code.lastIndexOf(kFileSignature)));
}

// Where an app keeps nested code, which must carry its own signature before the app is sealed.
struct NestedCode {
    const char* folder;
    const char* pattern;
};
constexpr NestedCode kNestedCode[] = {{"Frameworks", "*.framework"}, {"Frameworks", "*.dylib"}, {"PlugIns", "*.appex"},
                                      {"Extensions", "*.appex"},     {"Watch", "*.app"},       {"AppClips", "*.app"}};

QString UnsignedSubcomponent(const QString& bundle) {
    for (const NestedCode& place : kNestedCode) {
        const QFileInfoList items = QDir(bundle + QLatin1Char('/') + QLatin1String(place.folder))
                                        .entryInfoList({QLatin1String(place.pattern)}, QDir::AllEntries | QDir::NoDotAndDotDot);
        for (const QFileInfo& item : items)
            if (!IsSigned(item.absoluteFilePath())) return item.absoluteFilePath();
    }
    return QString();
}

// The signing identities the keychain lists: SHA-1 -> name.
QList<QPair<QString, QString>> Identities() {
    // The keychain stand-in itself when it is named: the slowed security stands for the run's calls only.
    const QString standin = qEnvironmentVariable("CVT_SECURITY_STANDIN");
    const Core::ToolResult r = Core::RunTool(standin.isEmpty() ? QStringLiteral("security") : standin,
                                             {QStringLiteral("find-identity"), QStringLiteral("-p"), QStringLiteral("codesigning"),
                                              QStringLiteral("-v")});
    QList<QPair<QString, QString>> out;
    static const QRegularExpression line(QStringLiteral(R"rx(^\s*\d+\)\s+([0-9A-Fa-f]{40})\s+"(.*)"\s*$)rx"),
                                         QRegularExpression::MultilineOption);
    for (auto it = line.globalMatch(r.output); it.hasNext();) {
        const auto m = it.next();
        out.append({m.captured(1), m.captured(2)});
    }
    return out;
}

int Codesign(const QStringList& args) {
    bool force = false, remove = false, display = false;
    QString identity, entitlements, path;
    bool haveIdentity = false;
    for (int i = 0; i < args.size(); ++i) {
        const QString& a = args[i];
        if (a == QLatin1String("--force") || a == QLatin1String("-f")) force = true;
        else if (a == QLatin1String("--remove-signature")) remove = true;
        else if (a == QLatin1String("-dvv") || a == QLatin1String("-d") || a == QLatin1String("-dv")) display = true;
        else if ((a == QLatin1String("--sign") || a == QLatin1String("-s")) && i + 1 < args.size()) {
            identity = args[++i];
            haveIdentity = true;
        } else if (a == QLatin1String("--entitlements") && i + 1 < args.size()) entitlements = args[++i];
        else if (a.startsWith(QLatin1Char('-'))) {
            Err(QStringLiteral("codesign: unrecognized option `%1'\n").arg(a));
            return 2;
        } else if (path.isEmpty()) path = a;
        else {
            Err(QStringLiteral("codesign: only one path may be given here\n"));
            return 2;
        }
    }
    if (path.isEmpty()) {
        Err(QStringLiteral("Usage: codesign -s identity [-fv*] [-o flags] [-r reqs] [-i ident] path ...\n"));
        return 2;
    }
    if (!QFileInfo::exists(path)) {
        Err(path + QStringLiteral(": No such file or directory\n"));
        return 1;
    }

    if (display) {
        if (SkipAsked(args)) return 0;
        if (!IsSigned(path) || FailureAsked(args)) {
            Err(path + QStringLiteral(": code object is not signed at all\n"));
            return 1;
        }
        const QString signature = Signature(path);
        const QByteArray info = ReadAll(path + QStringLiteral("/Info.plist"));
        QString authority;
        for (const QString& l : signature.split(QLatin1Char('\n')))
            if (l.startsWith(QLatin1String("Authority="))) authority = l.mid(10);
        static const QRegularExpression team(QStringLiteral("\\(([A-Z0-9]{10})\\)$"));
        const QRegularExpressionMatch t = team.match(authority);
        Err(QStringLiteral("Executable=%1/%2\n").arg(path, PlistString(info, QStringLiteral("CFBundleExecutable"))) +
            QStringLiteral("Identifier=%1\n").arg(PlistString(info, QStringLiteral("CFBundleIdentifier"))) +
            QStringLiteral("Format=app bundle with Mach-O thin (arm64)\n"
                           "CodeDirectory v=20500 size=1462 flags=0x0(none) hashes=35+7 location=embedded\n"
                           "Signature size=4790\n") +
            QStringLiteral("Authority=%1\n").arg(authority) +
            QStringLiteral("Authority=Apple Worldwide Developer Relations Certification Authority\n"
                           "Authority=Apple Root CA\n") +
            QStringLiteral("Signed Time=%1\n").arg(QDateTime::currentDateTimeUtc().toString(QStringLiteral("d MMM yyyy 'at' HH:mm:ss"))) +
            QStringLiteral("Info.plist entries=22\nTeamIdentifier=%1\n").arg(t.hasMatch() ? t.captured(1) : QStringLiteral("not set")) +
            QStringLiteral("Sealed Resources version=2 rules=10 files=4\nInternal requirements count=1 size=212\n"));
        return 0;
    }

    if (remove) {
        if (!IsSigned(path)) {
            Err(path + QStringLiteral(": code object is not signed at all\n"));
            return 1;
        }
        RemoveSignature(path);
        return 0;
    }

    if (!haveIdentity) {
        Err(QStringLiteral("codesign: no signing operation was asked for\n"));
        return 2;
    }
    if (FailureAsked(args)) {
        Err(path + QStringLiteral(": errSecInternalComponent\n"));
        return 1;
    }
    QString name;
    for (const auto& [hash, listed] : Identities())
        if (hash.compare(identity, Qt::CaseInsensitive) == 0 || listed == identity) name = listed;
    if (identity.isEmpty() || name.isEmpty()) {
        Err(identity + QStringLiteral(": no identity found\n"));
        return 1;
    }
    if (!entitlements.isEmpty()) {
        bool ok = false;
        if (!IsPlist(ReadAll(entitlements, &ok)) || !ok) {
            Err(QStringLiteral("%1: cannot read entitlement data\n").arg(entitlements));
            return 1;
        }
    }
    if (QFileInfo(path).isDir()) {
        if (!QFileInfo(path + QStringLiteral("/Info.plist")).isFile()) {
            Err(path + QStringLiteral(": bundle format unrecognized, invalid, or unsuitable\n"));
            return 1;
        }
        const QString nested = UnsignedSubcomponent(path);
        if (!nested.isEmpty()) {
            Err(path + QStringLiteral(": code object is not signed at all\nIn subcomponent: ") + nested + QLatin1Char('\n'));
            return 1;
        }
    }
    if (IsSigned(path)) {
        if (!force) {
            Err(path + QStringLiteral(": is already signed\n"));
            return 1;
        }
        Err(path + QStringLiteral(": replacing existing signature\n"));
    }
    if (SkipAsked(args)) return 0;
    WriteSignature(path, QStringLiteral("Identity=%1\nAuthority=%2\nEntitlements=%3\n").arg(identity, name, entitlements).toUtf8());
    return 0;
}

// ---- dsymutil ----

int Dsymutil(const QStringList& args) {
    QString out, executable;
    for (int i = 0; i < args.size(); ++i) {
        if (args[i] == QLatin1String("-o") && i + 1 < args.size()) out = args[++i];
        else if (args[i].startsWith(QLatin1Char('-'))) {
            Err(QStringLiteral("error: unknown argument '%1'\n").arg(args[i]));
            return 1;
        } else executable = args[i];
    }
    if (executable.isEmpty()) {
        Err(QStringLiteral("error: no input files specified\n"));
        return 1;
    }
    if (!QFileInfo(executable).isFile() || FailureAsked(args)) {
        Err(QStringLiteral("error: cannot parse the debug map for '%1': No such file or directory\n").arg(executable));
        return 1;
    }
    if (out.isEmpty()) out = executable + QStringLiteral(".dSYM");
    if (SkipAsked(args)) return 0;
    const QString name = QFileInfo(executable).fileName();
    const QByteArray info = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\">\n<dict>\n"
                            "\t<key>CFBundleIdentifier</key>\n\t<string>com.apple.xcode.dsym." +
                            name.toHtmlEscaped().toUtf8() + "</string>\n\t<key>CFBundlePackageType</key>\n\t<string>dSYM</string>\n"
                            "</dict>\n</plist>\n";
    if (!WriteAll(out + QStringLiteral("/Contents/Info.plist"), info) ||
        !WriteAll(out + QStringLiteral("/Contents/Resources/DWARF/") + name, ReadAll(executable))) {
        Err(QStringLiteral("error: unable to write '%1'\n").arg(out));
        return 1;
    }
    return 0;
}

// ---- xattr ----

int Xattr(const QStringList& args) {
    QStringList paths;
    bool clear = false;
    for (const QString& a : args) {
        if (a.startsWith(QLatin1Char('-'))) clear = clear || a.contains(QLatin1Char('c'));
        else paths << a;
    }
    if (!clear || paths.isEmpty()) {
        Err(QStringLiteral("usage: xattr [-l] [-r] [-s] [-v] [-x] file [file ...]\n"));
        return 2;
    }
    for (const QString& p : paths) {
        if (!QFileInfo::exists(p)) {
            Err(QStringLiteral("xattr: No such file: %1\n").arg(p));
            return 1;
        }
        if (FailureAsked(args)) {
            Err(QStringLiteral("xattr: [Errno 1] Operation not permitted: '%1'\n").arg(p));
            return 1;
        }
    }
    return 0;
}

// ---- xcodebuild ----

struct InstalledProfile {
    QString file, uuid, name, expiration;
};

// The installed profile a value of provisioningProfiles names: its UUID, or its name (of several
// profiles of that name, the first file's).
InstalledProfile FindProfile(const QString& wanted) {
    const QString home = qEnvironmentVariable("HOME");
    InstalledProfile byName;
    for (const QString& folder : {home + QStringLiteral("/Library/MobileDevice/Provisioning Profiles"),
                                  home + QStringLiteral("/Library/Developer/Xcode/UserData/Provisioning Profiles")}) {
        for (const QFileInfo& file : QDir(folder).entryInfoList({QStringLiteral("*.mobileprovision")}, QDir::Files, QDir::Name)) {
            const QByteArray data = ReadAll(file.absoluteFilePath());
            // The property list lies unencrypted inside the profile's signed envelope.
            const InstalledProfile profile{file.absoluteFilePath(), PlistString(data, QStringLiteral("UUID")),
                                           PlistString(data, QStringLiteral("Name")),
                                           PlistValue(data, QStringLiteral("ExpirationDate"), QStringLiteral("date"))};
            if (profile.uuid.compare(wanted, Qt::CaseInsensitive) == 0) return profile;
            if (byName.file.isEmpty() && profile.name == wanted) byName = profile;
        }
    }
    return byName;
}

int ExportFailed(const QString& why) {
    Err(QStringLiteral("error: exportArchive: %1\n").arg(why));
    Out(QStringLiteral("\n** EXPORT FAILED **\n\n"));
    return 70;
}

int Xcodebuild(const QStringList& args) {
    QString archive, options, exportPath;
    bool exportArchive = false;
    for (int i = 0; i < args.size(); ++i) {
        const QString& a = args[i];
        if (a == QLatin1String("-exportArchive")) exportArchive = true;
        else if (a == QLatin1String("-archivePath") && i + 1 < args.size()) archive = args[++i];
        else if (a == QLatin1String("-exportOptionsPlist") && i + 1 < args.size()) options = args[++i];
        else if (a == QLatin1String("-exportPath") && i + 1 < args.size()) exportPath = args[++i];
        else {
            Err(QStringLiteral("xcodebuild: error: invalid option '%1'\n").arg(a));
            return 64;
        }
    }
    if (!exportArchive || archive.isEmpty() || options.isEmpty() || exportPath.isEmpty()) {
        Err(QStringLiteral("xcodebuild: error: -exportArchive requires -archivePath, -exportOptionsPlist and -exportPath\n"));
        return 64;
    }
    Out(QStringLiteral("Command line invocation:\n    /Applications/Xcode.app/Contents/Developer/usr/bin/xcodebuild %1\n\n")
            .arg(args.join(QLatin1Char(' '))));
    bool ok = false;
    const QByteArray optionsData = ReadAll(options, &ok);
    if (!ok || !IsPlist(optionsData)) {
        Err(QStringLiteral("error: Couldn't load -exportOptionsPlist: The file \u201c%1\u201d couldn't be opened because there is no such file.\n")
                .arg(QFileInfo(options).fileName()));
        return 70;
    }
    const QByteArray info = ReadAll(archive + QStringLiteral("/Info.plist"), &ok);
    if (!ok) {
        Err(QStringLiteral("error: archive not found at path '%1'\n").arg(archive));
        return 70;
    }
    if (FailureAsked(args)) return ExportFailed(QStringLiteral("No signing certificate \"iOS Distribution\" found"));
    if (PlistString(optionsData, QStringLiteral("method")).isEmpty())
        return ExportFailed(QStringLiteral("exportOptionsPlist error for key 'method': expected one of {app-store-connect, enterprise}"));
    const QString appPath = PlistString(info, QStringLiteral("ApplicationPath"));
    const QString app = archive + QStringLiteral("/Products/") + appPath;
    if (appPath.isEmpty() || !QFileInfo(app).isDir()) return ExportFailed(QStringLiteral("The archive holds no application."));
    if (!IsSigned(app)) return ExportFailed(QStringLiteral("\"%1\" requires a provisioning profile.").arg(QFileInfo(app).fileName()));

    const QString bundleID = PlistString(info, QStringLiteral("CFBundleIdentifier"));
    const QString wanted = PlistString(optionsData, bundleID);
    const InstalledProfile profile = FindProfile(wanted);
    if (wanted.isEmpty() || profile.file.isEmpty()) return ExportFailed(QStringLiteral("No profiles for '%1' were found").arg(bundleID));
    if (QDateTime::fromString(profile.expiration, Qt::ISODate) < QDateTime::currentDateTimeUtc())
        return ExportFailed(QStringLiteral("Provisioning profile \"%1\" expired on %2.").arg(profile.name, profile.expiration));

    const QString name = QFileInfo(app).completeBaseName();
    const QString shape = qEnvironmentVariable("CVT_EXPORT_SHAPE");
    const QString into = shape == QLatin1String("subfolder") ? exportPath + QStringLiteral("/Export") : exportPath;
    Out(QStringLiteral("Exported %1 to: %2\n** EXPORT SUCCEEDED **\n\n").arg(name, into));
    if (SkipAsked(args)) return 0;
    QDir().mkpath(into);
    // An empty zip archive stands for the package.
    const QByteArray emptyZip = QByteArray("PK\x05\x06", 4) + QByteArray(18, '\0');
    const QString package = shape.startsWith(QLatin1String("named:")) ? shape.mid(6) : name;
    WriteAll(into + QLatin1Char('/') + package + QStringLiteral(".ipa"), shape == QLatin1String("empty") ? QByteArray() : emptyZip);
    WriteAll(into + QStringLiteral("/ExportOptions.plist"), optionsData);
    WriteAll(into + QStringLiteral("/DistributionSummary.plist"),
             "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\">\n<dict/>\n</plist>\n");
    WriteAll(into + QStringLiteral("/Packaging.log"), "Packaging " + name.toUtf8() + ".ipa\n");
    return 0;
}

// ---- hanging and flooding, for every tool ----

[[noreturn]] void Hang(const QString& pidFile) {
    const pid_t child = ::fork();
    if (child == 0) {
        ::execl("/bin/sleep", "sleep", "120", static_cast<char*>(nullptr));
        ::_exit(127);
    }
    // Both numbers appear at once: the file is put in place whole.
    WriteAll(pidFile + QStringLiteral(".part"), QByteArray::number(::getpid()) + '\n' + QByteArray::number(child) + '\n');
    QFile::rename(pidFile + QStringLiteral(".part"), pidFile);
    for (;;) ::pause();
}

int Flood(int megabytes) {
    const QByteArray line = gTool.toUtf8() + ": note: building the world, step after step, with nothing to report yet\n";
    const qint64 total = qint64(megabytes) * 1024 * 1024;
    const QByteArray block = line.repeated(int(64 * 1024 / line.size()));
    for (qint64 written = 0; written < total; written += block.size()) std::fwrite(block.constData(), 1, size_t(block.size()), stdout);
    Out(QStringLiteral("error: %1 gave up after all that output\n").arg(gTool));
    return 65;
}

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    gTool = QFileInfo(QString::fromLocal8Bit(argv[0])).fileName();
    QStringList args;
    for (int i = 1; i < argc; ++i) args << QString::fromLocal8Bit(argv[i]);
    Record(args);
    if (const QString written = qEnvironmentVariable(("CVT_WRITE_" + gTool.toUpper()).toLatin1().constData()); !written.isEmpty()) {
        QDir().mkpath(QFileInfo(written).absolutePath());
        QFile file(written);
        if (file.open(QIODevice::WriteOnly | QIODevice::Append)) file.write("written by " + gTool.toUtf8() + " while it worked\n");
    }
    const int delay = qEnvironmentVariableIntValue(("CVT_DELAY_" + gTool.toUpper()).toLatin1().constData());
    const QString hold = qEnvironmentVariable(("CVT_HOLD_" + gTool.toUpper()).toLatin1().constData());
    if (delay > 0 || !hold.isEmpty()) {
        const QString busy = qEnvironmentVariable("CVT_TOOL_BUSY");
        if (!busy.isEmpty()) WriteAll(busy, gTool.toUtf8());
        if (delay > 0) QThread::msleep(ulong(delay));
        while (!hold.isEmpty() && QFileInfo::exists(hold)) QThread::msleep(10);
        if (!busy.isEmpty()) QFile::remove(busy);
    }
    // Killed, not aborted: no core file is left behind.
    if (Asked("CVT_CRASH_", args)) std::raise(SIGKILL);
    if (const QString pidFile = qEnvironmentVariable(("CVT_HANG_" + gTool.toUpper()).toLatin1().constData()); !pidFile.isEmpty())
        Hang(pidFile);
    if (const int megabytes = qEnvironmentVariableIntValue(("CVT_FLOOD_" + gTool.toUpper()).toLatin1().constData()); megabytes > 0)
        return Flood(megabytes);
    if (gTool == QLatin1String("codesign")) return Codesign(args);
    if (gTool == QLatin1String("dsymutil")) return Dsymutil(args);
    if (gTool == QLatin1String("xattr")) return Xattr(args);
    if (gTool == QLatin1String("xcodebuild")) return Xcodebuild(args);
    if (gTool == QLatin1String("security") || gTool == QLatin1String("defaults")) {
        const QByteArray standin = qgetenv(("CVT_" + gTool.toUpper() + "_STANDIN").toLatin1().constData());
        ::execv(standin.constData(), argv);
        Err(QStringLiteral("%1: the stand-in cannot be started\n").arg(gTool));
        return 127;
    }
    Err(QStringLiteral("%1: not one of the tools this program stands in for\n").arg(gTool));
    return 127;
}
