#pragma once
// Checked reading of JSON trees from outside (API records, feeds): every failure is one of the system's
// exceptions, never the JSON library's.

#include <QString>
#include <QStringList>

#include <nlohmann/json.hpp>

#include <string_view>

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

// The value at a path of members of a record ("attributes.profileContent"). Its failures name the
// path: KeyNotFoundException "attributes.name: missing", IllegalCastException "attributes: expected
// object, found array".
const json& At(const json& record, std::string_view path);
// The value at the path as Text reads it, and the string at the path as it stands in the tree (a
// profile's content is megabytes); the failure names the path ("attributes.profileContent:
// expected string, found null").
QString TextAt(const json& record, std::string_view path);
const std::string& StringAt(const json& record, std::string_view path);

}  // namespace Core::JsonAccess
