/*
 * Builds the surroundings of a signing run out of real files and environment variables, and turns
 * what a run leaves behind into text that a test can compare. Tools are redirected through
 * variables, and their calls come back from one log file that holds a JSON array per line.
 * Identities, profiles and bundles are written through ModelFixtures into the folders named here.
 * Texts of calls and messages pass through Normalised, because a run's folder has a different name
 * each time. The tools have to be redirected before a run starts, and the log emptied before calls
 * are counted.
 */
#include "SigningFixtures.h"

#include "TestEnv.h"
#include "core/FileTree.h"
#include "core/Paths.h"
#include "signing/AppSigning.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QRegularExpression>

#include <plist/plist.h>

#include <sys/stat.h>
#include <unistd.h>

namespace SigningFixtures {

namespace {

QString LogPath() {
    return TestSupport::TestRoot() + QStringLiteral("/tool-calls.log");
}

// Adds the node's own line, then goes into its children with a longer key. A dictionary a that
// holds an array b with the string x gives "a: dict", "a.b: array" and "a.b[0]: string = x".
void Dump(plist_t node, const QString& key, QStringList& out) {
    switch (plist_get_node_type(node)) {
    case PLIST_DICT: {
        out << key + QStringLiteral(": dict");
        plist_dict_iter it = nullptr;
        plist_dict_new_iter(node, &it);
        for (;;) {
            char* k = nullptr;
            plist_t child = nullptr;
            // A null key marks the end of the dictionary. The key is a copy to be freed here,
            // while the child still belongs to its parent and must not be freed.
            plist_dict_next_item(node, it, &k, &child);
            if (!k) break;
            Dump(child, key.isEmpty() ? QString::fromUtf8(k) : key + QLatin1Char('.') + QString::fromUtf8(k), out);
            std::free(k);
        }
        std::free(it);
        break;
    }
    case PLIST_ARRAY:
        out << key + QStringLiteral(": array");
        for (uint32_t i = 0; i < plist_array_get_size(node); ++i)
            Dump(plist_array_get_item(node, i), key + QStringLiteral("[%1]").arg(i), out);
        break;
    case PLIST_STRING: {
        char* s = nullptr;
        plist_get_string_val(node, &s);
        out << key + QStringLiteral(": string = ") + QString::fromUtf8(s);
        std::free(s);
        break;
    }
    case PLIST_BOOLEAN: {
        uint8_t b = 0;
        plist_get_bool_val(node, &b);
        out << key + (b ? QStringLiteral(": boolean = true") : QStringLiteral(": boolean = false"));
        break;
    }
    case PLIST_UINT: {
        uint64_t v = 0;
        plist_get_uint_val(node, &v);
        out << key + QStringLiteral(": integer = %1").arg(v);
        break;
    }
    // Just the type is written for these, so two lists that differ in a date or in data bytes give
    // equal lines.
    case PLIST_REAL: out << key + QStringLiteral(": real"); break;
    case PLIST_DATE: out << key + QStringLiteral(": date"); break;
    case PLIST_DATA: out << key + QStringLiteral(": data"); break;
    default: out << key + QStringLiteral(": other"); break;
    }
}

}  // namespace

// Sets one variable per tool, such as CVT_TOOL_CODESIGN, in this process; processes started later
// inherit them. They stay set after the calling test has ended.
void UseToolStandins() {
    for (const char* tool : {"codesign", "xcodebuild", "dsymutil", "xattr"})
        qputenv(QByteArray("CVT_TOOL_") + QByteArray(tool).toUpper(),
                QFile::encodeName(QStringLiteral(CVT_APPLE_TOOLS_DIR "/") + QLatin1String(tool)));
    qputenv("CVT_TOOL_LOG", QFile::encodeName(LogPath()));
    ClearToolCalls();
}

void ClearToolCalls() {
    QFile::remove(LogPath());
}

QString Normalised(QString text) {
    // Built at the first call and kept, so the private temporary folder must not change later in
    // the process. The escape keeps a dot or plus in that path from acting as a pattern.
    static const QRegularExpression run(QRegularExpression::escape(Core::PrivateTempDir()) + QStringLiteral("/signing-[A-Za-z0-9]{6}"));
    return text.replace(run, QStringLiteral("<run>"));
}

QList<QStringList> ToolCalls() {
    return ToolCallsIn(LogPath());
}

QList<QStringList> ToolCallsIn(const QString& logPath) {
    QList<QStringList> calls;
    QFile log(logPath);
    // A log that does not exist counts as no calls, which is the state ClearToolCalls leaves.
    if (!log.open(QIODevice::ReadOnly)) return calls;
    while (!log.atEnd()) {
        const QByteArray line = log.readLine().trimmed();
        if (line.isEmpty()) continue;
        QStringList call;
        for (const QJsonValue& v : QJsonDocument::fromJson(line).array()) call << Normalised(v.toString());
        calls << call;
    }
    return calls;
}

QStringList LeftRunFolders() {
    return QDir(Core::PrivateTempDir()).entryList({QStringLiteral("signing-*")}, QDir::AllEntries | QDir::Hidden);
}

QString IdentitiesDir() {
    return Core::ApplicationSupportDir() + QLatin1Char('/') + QLatin1String(Core::kBundleIdentifier) + QStringLiteral("/identities");
}

ModelFixtures::Identity AddIdentity(const QString& stem, const QString& name, bool codeSigning) {
    return ModelFixtures::MakeIdentity(IdentitiesDir(), stem, name, codeSigning);
}

QString ProfilesDir() {
    return Core::HomeDir() + QStringLiteral("/Library/MobileDevice/Provisioning Profiles");
}

void ClearProfiles() {
    QDir(ProfilesDir()).removeRecursively();
    // The folder is made again so that it exists, empty, even if there was none before.
    QDir().mkpath(ProfilesDir());
}

ModelFixtures::ProfileFields Profile(const QString& uuid, const QString& name, bool development,
                                     const QList<QByteArray>& certificates, const QString& expiration) {
    ModelFixtures::ProfileFields fields;
    fields.uuid = uuid;
    fields.name = name;
    fields.certificates = certificates;
    fields.expirationDate = expiration;
    // Devices are the one thing the flag decides. The other fields keep their defaults, and a test
    // may change them, for instance appIdentifier, before InstallProfile.
    if (development) fields.devices = ModelFixtures::Devices(2);
    return fields;
}

QByteArray InstallProfile(const ModelFixtures::ProfileFields& fields, const QString& fileName) {
    const QByteArray data = ModelFixtures::SignedProfile(fields);
    const QString name = fileName.isEmpty() ? fields.uuid + QStringLiteral(".mobileprovision") : fileName;
    if (!ModelFixtures::WriteFile(ProfilesDir() + QLatin1Char('/') + name, data)) qFatal("cannot install a profile");
    return data;
}

QString MakeApp(const QString& parent, const AppOptions& o) {
    const QString app = parent + QLatin1Char('/') + o.name + QStringLiteral(".app");
    // A bundle left by an earlier call with the same parent and name goes first, so that no old
    // file mixes with the new ones.
    RemoveAll(app);
    const QString top = o.macLayout ? app + QStringLiteral("/Contents") : app;
    QByteArray info = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\">\n<dict>\n";
    const auto add = [&info](const char* key, const QString& value) {
        // An empty value leaves its key out altogether, and the escaping keeps an ampersand in a
        // name from breaking the XML.
        if (!value.isEmpty())
            info += "\t<key>" + QByteArray(key) + "</key>\n\t<string>" + value.toHtmlEscaped().toUtf8() + "</string>\n";
    };
    add("CFBundleExecutable", o.name);
    add("CFBundleIdentifier", o.bundleID);
    add("CFBundleName", o.name);
    add("CFBundleDisplayName", o.displayName);
    add("CFBundleShortVersionString", QStringLiteral("1.2"));
    add("CFBundleVersion", QStringLiteral("42"));
    info += "</dict>\n</plist>\n";
    ModelFixtures::WriteFile(top + QStringLiteral("/Info.plist"), o.infoPlist.isEmpty() ? info : o.infoPlist);
    // The four bytes have a literal of their own: directly after them, the f of "fixture" would be
    // read as another hex digit.
    ModelFixtures::WriteFile(top + QLatin1Char('/') + o.name, QByteArray("\xcf\xfa\xed\xfe", 4) + "fixture executable");
    ModelFixtures::WriteFile(top + QStringLiteral("/Assets.car"), "assets");
    if (o.oldEmbeddedProfile) ModelFixtures::WriteFile(top + QStringLiteral("/embedded.mobileprovision"), "an older profile");
    if (o.frameworks) {
        for (const QString& fw : {QStringLiteral("A Kit.framework"), QStringLiteral("Zeta.framework"), QStringLiteral(".Hidden.framework")}) {
            const QString dir = top + QStringLiteral("/Frameworks/") + fw;
            // Cuts at the last dot, so ".Hidden.framework" gives ".Hidden"; cutting at the first
            // would leave an empty name.
            const QString exe = QFileInfo(fw).completeBaseName();
            ModelFixtures::WriteFile(dir + QStringLiteral("/Info.plist"),
                                     "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\">\n<dict>\n"
                                     "\t<key>CFBundleExecutable</key>\n\t<string>" + exe.toUtf8() + "</string>\n</dict>\n</plist>\n");
            ModelFixtures::WriteFile(dir + QLatin1Char('/') + exe, "framework code");
        }
    }
    for (const QString& nested : o.nestedCode) {
        const QString path = top + QLatin1Char('/') + nested;
        // The ending decides the form: "PlugIns/y.appex" becomes a folder with an Info.plist and
        // an executable y, "Frameworks/x.dylib" a single file.
        if (!nested.endsWith(QLatin1String("app")) && !nested.endsWith(QLatin1String("appex"))) {
            ModelFixtures::WriteFile(path, "nested code");
            continue;
        }
        const QString exe = QFileInfo(nested).completeBaseName();
        ModelFixtures::WriteFile(path + QStringLiteral("/Info.plist"),
                                 "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\">\n<dict>\n"
                                 "\t<key>CFBundleExecutable</key>\n\t<string>" + exe.toUtf8() + "</string>\n</dict>\n</plist>\n");
        ModelFixtures::WriteFile(path + QLatin1Char('/') + exe, "nested code");
    }
    return app;
}

using Core::FileTree::Shown;

void RemoveAll(const QString& path) {
    Core::FileTree::Remove(QFile::encodeName(path), true);
}

QStringList Names(const QString& folder) {
    QList<QByteArray> names;
    Core::FileTree::Names(QFile::encodeName(folder), names);
    QStringList shown;
    for (const QByteArray& name : names) shown << Shown(name);
    return shown;
}

QStringList Tree(const QString& folder) {
    return TreeNative(QFile::encodeName(folder));
}

// Equal results mean that nothing was added, removed, given another mode or filled with other
// bytes. Owners and times are not recorded, so a file rewritten with the same bytes does not show.
QStringList TreeNative(const QByteArray& folder) {
    QStringList lines;
    Core::FileTree::Walk(folder, [&lines](const QByteArray& path, const QByteArray& relative, const struct stat& st) {
        const QString shown = Shown(relative), mode = QString::number(st.st_mode & 07777, 8);
        if (S_ISLNK(st.st_mode)) {
            QByteArray target;
            Core::FileTree::LinkTarget(path, target);
            lines << shown + QStringLiteral(" -> ") + Shown(target);
        } else if (S_ISDIR(st.st_mode)) {
            lines << shown + QStringLiteral("/ ") + mode;
        } else if (S_ISREG(st.st_mode)) {
            QFile file(QFile::decodeName(path));
            // A file that cannot be read gets the hash of a fixed text, so it still has its line
            // and the rest of the tree is compared.
            const QByteArray bytes = ::access(path.constData(), R_OK) == 0 && file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<unreadable>");
            lines << shown + QLatin1Char(' ') + mode + QLatin1Char(' ') +
                         QString::fromLatin1(QCryptographicHash::hash(bytes, QCryptographicHash::Sha1).toHex());
        } else {
            lines << shown + QStringLiteral(" special ") + mode;
        }
        return true;
    });
    return lines;
}

// A missing, an unreadable and an empty file all give an empty array.
QByteArray ReadFile(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

QStringList PlistTyped(const QString& path) {
    const QByteArray data = ReadFile(path);
    QStringList out;
    if (data.isEmpty()) return out;
    plist_t root = nullptr;
    if (data.startsWith("bplist00")) plist_from_bin(data.constData(), uint32_t(data.size()), &root);
    else plist_from_xml(data.constData(), uint32_t(data.size()), &root);
    if (!root) return out;
    Dump(root, QString(), out);
    plist_free(root);
    // The root has no key, so its line says nothing. A root array keeps its line ": array", with
    // elements "[0]", "[1]" and so on.
    out.removeAll(QStringLiteral(": dict"));
    // Sorted as text, so that the order of keys in the file does not matter; "a[10]" therefore
    // comes before "a[2]".
    out.sort();
    return out;
}

// The handler keeps a pointer to this object, so the object must stay where it is until its
// destructor takes the handler away. The destructor clears the handler and does not bring back an
// earlier one.
Messages::Messages() {
    AppSigning::SetMessageHandler([this](const QString& message, const QString& explanation) {
        shown << Normalised(explanation.isEmpty() ? message : message + QStringLiteral(" | ") + explanation);
    });
}

Messages::~Messages() {
    AppSigning::SetMessageHandler(nullptr);
}

}  // namespace SigningFixtures
