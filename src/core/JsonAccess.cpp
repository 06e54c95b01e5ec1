/*
 * Reads values out of a parsed JSON tree, checking kind or presence before the library's accessors
 * are used, so a mismatch raises an exception from here. WrongKind words the kind errors, with the
 * path in front when it is known. At follows a dotted path, and TextAt and StringAt build on it.
 * Returned references point into the caller's tree and last no longer than it does.
 */
#include "JsonAccess.h"

#include "core/Exceptions.h"

#include <algorithm>
#include <string>

namespace Core::JsonAccess {

namespace {
QLatin1String Latin1(std::string_view text) {
    return QLatin1String(text.data(), qsizetype(text.size()));
}

[[noreturn]] void WrongKind(const json& value, const char* wanted, std::string_view path = {}) {
    if (path.empty())
        throw IllegalCastException(QStringLiteral("Expected %1, found %2")
                                       .arg(QLatin1String(wanted), QLatin1String(value.type_name())));
    throw IllegalCastException(QStringLiteral("%1: expected %2, found %3")
                                   .arg(Latin1(path), QLatin1String(wanted), QLatin1String(value.type_name())));
}

bool IsText(const json& value) {
    return value.is_string() || value.is_null() || value.is_number() || value.is_boolean();
}
}  // namespace

const json& Member(const json& object, const char* key) {
    if (!object.is_object()) WrongKind(object, "object");
    const auto it = object.find(key);
    if (it == object.end()) throw KeyNotFoundException(QStringLiteral("Key not found: %1").arg(QLatin1String(key)));
    return *it;
}

QString Text(const json& value) {
    if (!IsText(value)) WrongKind(value, "text");
    // Strings are taken before dump is reached, which would put quotes around them; 12 and true
    // come out of dump as "12" and "true".
    if (value.is_string()) return QString::fromStdString(value.get_ref<const std::string&>());
    if (value.is_null()) return {};
    return QString::fromStdString(value.dump());
}

const json& At(const json& record, std::string_view path) {
    const json* value = &record;
    // For "a.b" the rounds look up "a" (start 0, dot 1) and "b" (start 2, dot 3); start 4 then
    // passes the size 3 and ends the loop. An empty path still runs once and looks for a member
    // named "".
    for (size_t start = 0; start <= path.size();) {
        const size_t dot = std::min(path.find('.', start), path.size());
        // Names the part already walked, whose value is the wrong one: "a" when start is 2. At the
        // record itself there is no path to name.
        if (!value->is_object()) WrongKind(*value, "object", path.substr(0, start ? start - 1 : 0));
        const auto it = value->find(std::string(path.substr(start, dot - start)));
        if (it == value->end())
            throw KeyNotFoundException(QStringLiteral("%1: missing").arg(Latin1(path.substr(0, dot))));
        value = &*it;
        start = dot + 1;
    }
    return *value;
}

QString TextAt(const json& record, std::string_view path) {
    const json& value = At(record, path);
    // Checked here although Text checks again, because only here can the message carry the path.
    if (!IsText(value)) WrongKind(value, "text", path);
    return Text(value);
}

const std::string& StringAt(const json& record, std::string_view path) {
    const json& value = At(record, path);
    if (!value.is_string()) WrongKind(value, "string", path);
    return value.get_ref<const std::string&>();
}

QString String(const json& value) {
    if (!value.is_string()) WrongKind(value, "string");
    return QString::fromStdString(value.get_ref<const std::string&>());
}

long long Integer(const json& value) {
    if (value.is_number_integer()) return value.get<long long>();
    // WrongKind does not return, so no value is needed here. A number such as 3.0 counts as a
    // float and is refused.
    WrongKind(value, "integer");
}

bool Boolean(const json& value) {
    if (!value.is_boolean()) WrongKind(value, "boolean");
    return value.get<bool>();
}

const json& Object(const json& value) {
    if (!value.is_object()) WrongKind(value, "object");
    return value;
}

const json& Array(const json& value) {
    if (!value.is_array()) WrongKind(value, "array");
    return value;
}

QStringList StringArray(const json& value) {
    QStringList result;
    for (const json& element : Array(value)) result.append(String(element));
    return result;
}

}  // namespace Core::JsonAccess
