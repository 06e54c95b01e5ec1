#pragma once
// Reading JSON that comes from outside (API replies, prefs.conf, the credentials item, the update
// feed): nesting is limited while parsing, so a hostile document can neither exhaust the stack in
// the recursive copy or dump of the tree afterwards nor take the process down while it is read.

#include "core/Exceptions.h"

#include <nlohmann/json.hpp>

#include <optional>

namespace Core {

// Deeper than any document the system reads or writes, far below what recursion can bear.
inline constexpr int kMaxJsonDepth = 64;

// The document between begin and end. Raises JSONException when it is not JSON or nests deeper
// than maxDepth.
template <class Json = nlohmann::ordered_json>
Json ParseJson(const char* begin, const char* end, int maxDepth = kMaxJsonDepth) {
    struct TooDeep {};
    const auto limit = [maxDepth](int depth, nlohmann::json::parse_event_t event, Json&) {
        if (depth > maxDepth &&
            (event == nlohmann::json::parse_event_t::object_start || event == nlohmann::json::parse_event_t::array_start))
            throw TooDeep{};
        return true;
    };
    try {
        return Json::parse(begin, end, limit);
    } catch (const TooDeep&) {
        throw JSONException(QStringLiteral("The JSON text nests deeper than %1 levels.").arg(maxDepth));
    } catch (const nlohmann::json::exception& e) {
        throw JSONException(QString::fromUtf8(e.what()));
    }
}

// The same, answering nothing instead of raising.
template <class Json = nlohmann::ordered_json>
std::optional<Json> TryParseJson(const char* begin, const char* end, int maxDepth = kMaxJsonDepth) {
    try {
        return ParseJson<Json>(begin, end, maxDepth);
    } catch (const JSONException&) {
        return std::nullopt;
    }
}

}  // namespace Core
