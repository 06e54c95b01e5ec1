#include "JsonAccess.h"

#include "core/Exceptions.h"

namespace Core::JsonAccess {

namespace {
[[noreturn]] void WrongKind(const json& value, const char* wanted) {
    throw IllegalCastException(QStringLiteral("Expected %1, found %2")
                                   .arg(QLatin1String(wanted), QLatin1String(value.type_name())));
}
}  // namespace

const json& Member(const json& object, const char* key) {
    if (!object.is_object()) WrongKind(object, "object");
    const auto it = object.find(key);
    if (it == object.end()) throw KeyNotFoundException(QStringLiteral("Key not found: %1").arg(QLatin1String(key)));
    return *it;
}

QString Text(const json& value) {
    if (value.is_string()) return QString::fromStdString(value.get_ref<const std::string&>());
    if (value.is_null()) return {};
    if (value.is_number() || value.is_boolean()) return QString::fromStdString(value.dump());
    WrongKind(value, "text");
}

QString String(const json& value) {
    if (!value.is_string()) WrongKind(value, "string");
    return QString::fromStdString(value.get_ref<const std::string&>());
}

long long Integer(const json& value) {
    if (value.is_number_integer()) return value.get<long long>();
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
