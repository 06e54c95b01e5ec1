#pragma once
// Checked reading of JSON trees from outside (API records, feeds): every failure is one of the system's
// exceptions, never the JSON library's.

#include <QString>
#include <QStringList>

#include <nlohmann/json.hpp>

namespace Core::JsonAccess {

using json = nlohmann::ordered_json;

// The member of an object; KeyNotFoundException when it is missing, IllegalCastException when
// the value is no object.
const json& Member(const json& object, const char* key);

// The value as text: a string as it is, null as "", a number or boolean in its JSON form;
// IllegalCastException for an object or array.
QString Text(const json& value);

// Strict kinds for property-list values: IllegalCastException for any other kind.
QString String(const json& value);
long long Integer(const json& value);
bool Boolean(const json& value);
const json& Object(const json& value);
const json& Array(const json& value);
QStringList StringArray(const json& value);

}  // namespace Core::JsonAccess
