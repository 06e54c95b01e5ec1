#include "Prefs.h"

#include "Guard.h"
#include "Helpers.h"
#include "Logging.h"
#include "SystemInfo.h"
#include "core/Exceptions.h"
#include "core/FileInput.h"
#include "core/JsonInput.h"
#include "core/Paths.h"
#include "core/ToolRunner.h"

#include <QApplication>
#include <QFile>
#include <QFileInfo>
#include <QPointer>
#include <QTimer>

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <limits>
#include <optional>
#include <set>
#include <utility>
#include <vector>
#include <unistd.h>

using nlohmann::ordered_json;

namespace Prefs {

namespace {

std::optional<ordered_json> mJSONData;
// The file on disk holds what the object does not (it could not be read, or only with replacement
// characters): the first write keeps it as prefs.conf.bad instead of losing it.
bool mKeepBadFile = false;
// Keys assigned since the last write that reached the file. A reload keeps their values: the file
// does not hold them, and the user's change stays in force for the run.
std::set<std::string> mUnsavedKeys;
// The user hears once per run that the settings cannot be kept; later failures go to the log only.
bool mToldCannotSave = false;
// How many unreadable files are kept side by side before the next one is left where it is.
constexpr int kMaxKeptCopies = 100;

// The region of the user's preferred languages once `defaults` has answered ("" for none). The
// tool reads them from the settings the application started with, so one answer serves the run.
std::optional<QString> mDetectedCountry;
// The `defaults` run that asks for them; it works beside the loop, which never waits for it.
QPointer<Core::ToolJob> mLanguagesJob;
// Whether its answer goes into "csr_country" when it comes: the loaded object left the key empty,
// and nothing has been assigned to it since.
bool mFillCountryWhenKnown = false;
// Who shows "csr_country" and wants the region when it fills the key.
std::vector<std::pair<QPointer<QObject>, std::function<void(const QString&)>>> mCountryWatchers;
// Far more than any list of languages, or even a whole preferences domain, prints: past it the
// answer is not read at all.
constexpr qsizetype kLanguagesOutputCap = 4 * 1024 * 1024;

ordered_json& Data() {
    if (!mJSONData) throw NilObjectException(QStringLiteral("The preferences have not been loaded."));
    return *mJSONData;
}

std::string Utf8(const QString& s) {
    return s.toStdString();
}

// Compact JSON; doubles get at least one digit on each side of the point and at most fifteen
// decimals (1.0, 0.5), which the generic writer does not guarantee.
void WriteCompact(const ordered_json& j, std::string& out) {
    switch (j.type()) {
    case ordered_json::value_t::object: {
        out += '{';
        bool first = true;
        for (const auto& [k, v] : j.items()) {
            if (!first) out += ',';
            first = false;
            out += ordered_json(k).dump(-1, ' ', false, ordered_json::error_handler_t::replace);
            out += ':';
            WriteCompact(v, out);
        }
        out += '}';
        break;
    }
    case ordered_json::value_t::array: {
        out += '[';
        bool first = true;
        for (const auto& v : j) {
            if (!first) out += ',';
            first = false;
            WriteCompact(v, out);
        }
        out += ']';
        break;
    }
    case ordered_json::value_t::number_float: {
        const double d = j.get<double>();
        if (!std::isfinite(d)) {
            out += "null";
            break;
        }
        QString text = QString::number(d, 'f', 15);
        while (text.endsWith(QLatin1Char('0')) && !text.endsWith(QLatin1String(".0"))) text.chop(1);
        out += text.toStdString();
        break;
    }
    default:
        out += j.dump(-1, ' ', false, ordered_json::error_handler_t::replace);
    }
}

bool IsAlpha(const QString& s) {
    for (const QChar c : s)
        if (!((c >= QLatin1Char('a') && c <= QLatin1Char('z')) || (c >= QLatin1Char('A') && c <= QLatin1Char('Z'))))
            return false;
    return !s.isEmpty();
}

// The region of one language tag ("en-US" -> US, "zh-Hans-CN" -> CN, "en" -> none): the first
// two-letter subtag after the language and any extended-language or script subtags.
QString RegionOfTag(const QString& tag) {
    const QStringList parts = QString(tag).replace(QLatin1Char('_'), QLatin1Char('-')).split(QLatin1Char('-'));
    if (parts.size() < 2 || parts[0].size() < 2 || parts[0].size() > 3 || !IsAlpha(parts[0])) return {};
    for (qsizetype i = 1; i < parts.size(); ++i) {
        const QString& p = parts[i];
        if (!IsAlpha(p)) return {};
        if (p.size() == 2) return p.toUpper();
        if (p.size() != 3 && p.size() != 4) return {};
    }
    return {};
}

// The region of the first preferred language that has one, from the output of
// "defaults read .GlobalPreferences AppleLanguages": "(", one tag per line, ")".
QString CountryFromLanguages(const QString& output) {
    for (QString line : output.split(QLatin1Char('\n'))) {
        line = line.trimmed();
        if (line.endsWith(QLatin1Char(','))) line.chop(1);
        if (line.size() >= 2 && line.startsWith(QLatin1Char('"')) && line.endsWith(QLatin1Char('"')))
            line = line.mid(1, line.size() - 2);
        const QString region = RegionOfTag(line);
        if (!region.isEmpty()) return region;
    }
    return {};
}

void FillCountry() {
    if (!mFillCountryWhenKnown || !mJSONData || !mDetectedCountry) return;
    mFillCountryWhenKnown = false;
    auto watchers = std::move(mCountryWatchers);
    mCountryWatchers.clear();
    if (mDetectedCountry->isEmpty() || !TextValue(QStringLiteral("csr_country")).isEmpty()) return;
    Data()["csr_country"] = Utf8(*mDetectedCountry);
    for (auto& [context, then] : watchers)
        if (context) then(*mDetectedCountry);
}

// Takes the answer of `defaults`. The exit status is not looked at: a failing tool prints no
// language tag. A run that was stopped gave no answer, and the next load asks again.
void TakeLanguages(const Core::ToolResult& result) {
    if (result.outputTooLarge)
        Logging::WriteLine(QStringLiteral("The preferred languages were not read: defaults wrote more than %1 bytes.")
                               .arg(kLanguagesOutputCap));
    if (result.timedOut || result.stopped) {
        mFillCountryWhenKnown = false;
        mCountryWatchers.clear();
        return;
    }
    mDetectedCountry = result.outputTooLarge ? QString() : CountryFromLanguages(result.output);
    FillCountry();
}

// Asks `defaults` for the preferred languages, beside the loop; its answer comes as an event.
void AskPreferredLanguages() {
    if (mLanguagesJob) return;
    const QStringList arguments{QStringLiteral("read"), QStringLiteral(".GlobalPreferences"), QStringLiteral("AppleLanguages")};
    Core::ToolOptions options;
    options.maxOutputBytes = kLanguagesOutputCap;
    QCoreApplication* const app = QCoreApplication::instance();
    if (!app) {
        // No loop to hand an answer back to (a tool of the command line): nothing waits on it either.
        TakeLanguages(Core::RunTool(QStringLiteral("defaults"), arguments, options));
        return;
    }
    mLanguagesJob = Core::StartTool(
        QStringLiteral("defaults"), arguments, options,
        [](const Core::ToolResult& result) {
            Guard::Unexpected([&] {
                if (mLanguagesJob) mLanguagesJob->deleteLater();
                mLanguagesJob = nullptr;
                TakeLanguages(result);
            });
        },
        app);
}

void FillDefaults() {
    ordered_json& data = Data();
    if (!data.contains("csr_name")) data["csr_name"] = Utf8(SystemInfo::FullUserName());
    mFillCountryWhenKnown = TextValue(QStringLiteral("csr_country")).isEmpty();
    if (!mFillCountryWhenKnown) return;
    if (mDetectedCountry)
        FillCountry();
    else
        AskPreferredLanguages();
}

// Tells the user, once per run, that the settings are not kept. The message waits until the command
// that failed has finished (a drag, a menu choice, a sheet's Save), so that its change goes through
// first and no modal loop runs inside it.
void TellOnce(const QString& message, const QString& explanation) {
    if (mToldCannotSave || !qobject_cast<QApplication*>(QCoreApplication::instance())) return;
    mToldCannotSave = true;
    QTimer::singleShot(0, QCoreApplication::instance(), [message, explanation] {
        Helpers::MsgBoxPlus(nullptr, message, explanation, QStringLiteral("OK"));
    });
}

QString SystemError(int error) {
    return QString::fromLocal8Bit(std::strerror(error));
}

// Gives the file at from the further name to, never replacing what is there. Answers 0 or the errno.
int KeepAs(const QByteArray& from, const QByteArray& to) {
    if (::renameat2(AT_FDCWD, from.constData(), AT_FDCWD, to.constData(), RENAME_NOREPLACE) == 0) return 0;
    if (errno != EINVAL && errno != ENOSYS) return errno;
    // A file system without the no-replace rename: a second link never replaces either, and the
    // write that follows takes the name prefs.conf away from the old file.
    return ::link(from.constData(), to.constData()) == 0 ? 0 : errno;
}

// Keeps the unreadable file at path under the first name of prefs.conf.bad, prefs.conf.bad.1, ...
// that is not taken, so an earlier kept copy is never replaced. Raises IOException when the file
// cannot be kept, so that the caller does not write over it. A file that is gone needs no keeping.
void KeepUnreadableFile(const QString& path) {
    const QByteArray from = QFile::encodeName(path);
    for (int n = 0; n < kMaxKeptCopies; ++n) {
        const QString bad = path + QStringLiteral(".bad") + (n ? QStringLiteral(".%1").arg(n) : QString());
        const int failure = KeepAs(from, QFile::encodeName(bad));
        if (failure == 0) {
            Logging::WriteLine(QStringLiteral("The unreadable prefs file was kept as %1.").arg(bad));
            return;
        }
        if (failure == ENOENT) return;
        if (failure != EEXIST)
            throw IOException(QStringLiteral("The unreadable preferences file %1 cannot be kept as %2, so it is not "
                                             "written over: %3")
                                  .arg(path, bad, SystemError(failure)),
                              failure);
    }
    throw IOException(QStringLiteral("The unreadable preferences file %1 cannot be kept, so it is not written over: "
                                     "earlier copies take all %2 names it could be kept under.")
                          .arg(path)
                          .arg(kMaxKeptCopies));
}

// Links followed before a chain counts as a loop, as the system counts them.
constexpr int kMaxLinkHops = 40;

// The file a write of path goes to: prefs.conf may be a link (settings kept in a dotfiles folder),
// and replacing the link by a file of its own would leave the linked file behind with the old
// settings. The write happens in the folder of the file the links end at, which need not exist yet.
// Links that end at a folder (or a device) end at no place for the file, and at nothing of ours to
// keep aside as unreadable.
QString WriteTarget(const QString& path) {
    QString target = path;
    for (int hop = 0; hop < kMaxLinkHops; ++hop) {
        const QFileInfo info(target);
        if (!info.isSymLink()) {
            if (hop > 0 && info.exists() && !info.isFile())
                throw IOException(QStringLiteral("The preferences file %1 cannot be written: it links to %2, which is %3.")
                                      .arg(path, target, info.isDir() ? QStringLiteral("a folder") : QStringLiteral("no file")),
                                  info.isDir() ? EISDIR : EINVAL);
            return target;
        }
        target = info.symLinkTarget();
    }
    throw IOException(QStringLiteral("The preferences file %1 cannot be written: %2").arg(path, SystemError(ELOOP)),
                      ELOOP);
}

}  // namespace

QString PrefFile() {
    QString problem;
    const QString dir = Core::AppDataDir(&problem);
    if (dir.isEmpty()) {
        Logging::WriteLine(QStringLiteral("An error occurred trying to access the prefs file: ") + problem);
        // The log is in that folder too, so the user is the only one who can hear of it.
        TellOnce(QStringLiteral("Corvinet cannot use the folder for its settings and log."),
                 problem + QStringLiteral("\n\nSettings changed now are lost when Corvinet quits."));
        return {};
    }
    return dir + QStringLiteral("/prefs.conf");
}

void Load() {
    ordered_json unsaved = ordered_json::object();
    if (mJSONData)
        for (const std::string& key : mUnsavedKeys)
            if (const auto it = mJSONData->find(key); it != mJSONData->end()) unsaved[key] = *it;
    mJSONData = ordered_json::object();
    mKeepBadFile = false;
    const QString path = PrefFile();
    const QFileInfo info(path);
    if (!path.isEmpty() && (info.exists() || info.isSymLink())) {
        try {
            QByteArray bytes;
            QString why;
            if (!Core::ReadRegularFile(path, Core::kSmallFileCap, bytes, &why)) throw IOException(why);
            // One stray byte of another encoding must not cost every other setting.
            const QByteArray text = QString::fromUtf8(bytes).toUtf8();
            if (text != bytes) mKeepBadFile = true;
            ordered_json parsed = Core::ParseJson(text.constData(), text.constData() + text.size());
            // Only an object is a preferences object; anything else would fail every later lookup.
            if (!parsed.is_object()) throw JSONException(QStringLiteral("The preferences are not a JSON object."));
            mJSONData = std::move(parsed);
        } catch (const std::exception&) {
            mJSONData = ordered_json::object();
            mKeepBadFile = true;
            Logging::WriteLine(QStringLiteral("An error occurred while trying to read the prefs file."));
        }
    }
    for (const auto& [key, value] : unsaved.items()) (*mJSONData)[key] = value;
    FillDefaults();
}

ordered_json Value(const QString& key) {
    const ordered_json& data = Data();
    const auto it = data.find(Utf8(key));
    return it == data.end() ? ordered_json("") : *it;
}

void WhenCountryFilled(QObject* context, std::function<void(const QString& region)> then) {
    if (!mFillCountryWhenKnown || !context) return;
    std::erase_if(mCountryWatchers, [](const auto& watcher) { return !watcher.first; });
    mCountryWatchers.emplace_back(context, std::move(then));
}

void SetValue(const QString& key, const ordered_json& value) {
    Data()[Utf8(key)] = value;
    // The user's value, even an empty one, is not replaced by the region that comes later.
    if (key == QLatin1String("csr_country")) mFillCountryWhenKnown = false;
    mUnsavedKeys.insert(Utf8(key));
    // A full disk or a read-only folder is the user's to fix, not a reason to stop: the value is in
    // force for this run.
    try {
        Save();
    } catch (const IOException& e) {
        Logging::WriteLine(e.Message());
        TellOnce(QStringLiteral("Corvinet cannot save its settings."),
                 e.Message() + QStringLiteral("\n\nChanges made now are used until Corvinet quits."));
    }
}

void Save() {
    if (!mJSONData) return;
    const QString file = PrefFile();
    if (file.isEmpty()) return;
    const QString path = WriteTarget(file);
    std::string text;
    WriteCompact(*mJSONData, text);
    if (mKeepBadFile) {
        KeepUnreadableFile(path);
        mKeepBadFile = false;
    }
    if (!Core::WriteFileAtomically(path, QByteArray::fromStdString(text))) {
        const int failure = errno;
        throw IOException(QStringLiteral("The preferences file %1 cannot be written: %2").arg(path, SystemError(failure)),
                          failure);
    }
    mUnsavedKeys.clear();
}

QString TextValue(const QString& key) {
    const ordered_json v = Value(key);
    switch (v.type()) {
    case ordered_json::value_t::string:
        return QString::fromStdString(v.get<std::string>());
    case ordered_json::value_t::null:
        return {};
    case ordered_json::value_t::boolean:
        return v.get<bool>() ? QStringLiteral("True") : QStringLiteral("False");
    case ordered_json::value_t::number_float:
        return QString::number(v.get<double>(), 'g', QLocale::FloatingPointShortest);
    default:
        return QString::fromStdString(v.dump());
    }
}

long long IntegerValue(const QString& key) {
    const ordered_json v = Value(key);
    switch (v.type()) {
    case ordered_json::value_t::number_integer:
        return v.get<long long>();
    case ordered_json::value_t::number_unsigned:
        return static_cast<long long>(std::min<unsigned long long>(v.get<unsigned long long>(),
                                                                   std::numeric_limits<long long>::max()));
    case ordered_json::value_t::number_float: {
        // Out of range the cast is undefined; a huge value stays huge (and non-zero).
        const double d = v.get<double>();
        if (!std::isfinite(d)) return 0;
        if (d >= 9223372036854775807.0) return std::numeric_limits<long long>::max();
        if (d <= -9223372036854775808.0) return std::numeric_limits<long long>::min();
        return static_cast<long long>(d);
    }
    case ordered_json::value_t::boolean:
        return v.get<bool>() ? 1 : 0;
    case ordered_json::value_t::string:
        return QString::fromStdString(v.get<std::string>()).trimmed().toLongLong();
    default:
        return 0;
    }
}

double DoubleValue(const QString& key) {
    const ordered_json v = Value(key);
    switch (v.type()) {
    case ordered_json::value_t::number_integer:
    case ordered_json::value_t::number_unsigned:
    case ordered_json::value_t::number_float:
        return v.get<double>();
    case ordered_json::value_t::boolean:
        return v.get<bool>() ? 1.0 : 0.0;
    case ordered_json::value_t::string:
        return QString::fromStdString(v.get<std::string>()).trimmed().toDouble();
    default:
        return 0.0;
    }
}

bool BooleanValue(const QString& key) {
    const ordered_json v = Value(key);
    switch (v.type()) {
    case ordered_json::value_t::boolean:
        return v.get<bool>();
    case ordered_json::value_t::number_integer:
    case ordered_json::value_t::number_unsigned:
    case ordered_json::value_t::number_float:
        return v.get<double>() != 0.0;
    case ordered_json::value_t::string:
        return QString::fromStdString(v.get<std::string>()).trimmed().compare(QLatin1String("true"), Qt::CaseInsensitive) == 0;
    default:
        return false;
    }
}

namespace Testing {

void ResetNotice() {
    mToldCannotSave = false;
}

void ForgetPreferredLanguages() {
    mDetectedCountry.reset();
}

bool AskingPreferredLanguages() {
    return mLanguagesJob != nullptr;
}

}  // namespace Testing

}  // namespace Prefs
