#pragma once
// Reading JSON that comes from outside (API replies, prefs.conf, the credentials item, the update
// feed): nesting is limited while parsing, so a hostile document can neither exhaust the stack in
// the recursive copy or dump of the tree afterwards nor take the process down while it is read.

#include "core/Exceptions.h"

#include <nlohmann/json.hpp>

#include <cstddef>
#include <optional>
#include <string>

namespace Core {

// Deeper than any document the system reads or writes, far below what recursion can bear.
inline constexpr int kMaxJsonDepth = 64;

// Answers true when a long reading should give up (see Core::Quitting).
using StopCheck = bool (*)() noexcept;

namespace JsonDetail {

// The library's own tree builder behind a count of the open objects and arrays. The parse callback
// would do the same count, but with a callback the library looks through the whole enclosing array
// after each value it keeps, which makes a long array of objects take time by the square of its
// length; the tree builder alone takes time in proportion to the text.
template <class Json>
class DepthLimitedBuilder {
public:
    struct TooDeep {};
    struct Stopped {};

    DepthLimitedBuilder(Json& result, int maxDepth, StopCheck stopped)
        : mBuilder(result, true), mMaxDepth(maxDepth), mStopped(stopped) {}

    bool null() { return Tick(), mBuilder.null(); }
    bool boolean(bool value) { return Tick(), mBuilder.boolean(value); }
    bool number_integer(typename Json::number_integer_t value) { return Tick(), mBuilder.number_integer(value); }
    bool number_unsigned(typename Json::number_unsigned_t value) { return Tick(), mBuilder.number_unsigned(value); }
    bool number_float(typename Json::number_float_t value, const typename Json::string_t& text) {
        return Tick(), mBuilder.number_float(value, text);
    }
    bool string(typename Json::string_t& value) { return Tick(), mBuilder.string(value); }
    bool binary(typename Json::binary_t& value) { return Tick(), mBuilder.binary(value); }
    bool key(typename Json::string_t& value) { return Tick(), mBuilder.key(value); }
    bool start_object(std::size_t elements) {
        Open();
        return mBuilder.start_object(elements);
    }
    bool end_object() {
        --mDepth;
        return mBuilder.end_object();
    }
    bool start_array(std::size_t elements) {
        Open();
        return mBuilder.start_array(elements);
    }
    bool end_array() {
        --mDepth;
        return mBuilder.end_array();
    }
    bool parse_error(std::size_t position, const std::string& token, const nlohmann::detail::exception& e) {
        return mBuilder.parse_error(position, token, e);
    }

private:
    // A container that opens inside more than maxDepth others is one too deep (the top level counts 0).
    void Open() {
        Tick();
        if (mDepth > mMaxDepth) throw TooDeep{};
        ++mDepth;
    }

    // Asks whether to stop once every few thousand values: often enough to stop within a
    // millisecond or so, seldom enough to cost nothing.
    void Tick() {
        if (mStopped && (++mValues & 0xFFF) == 0 && mStopped()) throw Stopped{};
    }

    nlohmann::detail::json_sax_dom_parser<Json> mBuilder;
    int mMaxDepth;
    int mDepth = 0;
    StopCheck mStopped;
    unsigned mValues = 0;
};

}  // namespace JsonDetail

// The document between begin and end. Raises JSONException when it is not JSON or nests deeper
// than maxDepth, or when stopped (if given) answers true while it is read. Takes time in proportion
// to the text's length.
template <class Json = nlohmann::ordered_json>
Json ParseJson(const char* begin, const char* end, int maxDepth = kMaxJsonDepth, StopCheck stopped = nullptr) {
    using Builder = JsonDetail::DepthLimitedBuilder<Json>;
    Json result;
    Builder builder(result, maxDepth, stopped);
    try {
        Json::sax_parse(begin, end, &builder);
    } catch (const typename Builder::TooDeep&) {
        throw JSONException(QStringLiteral("The JSON text nests deeper than %1 levels.").arg(maxDepth));
    } catch (const typename Builder::Stopped&) {
        throw JSONException(QStringLiteral("The JSON text was not read to its end: the reading was stopped."));
    } catch (const nlohmann::json::exception& e) {
        throw JSONException(QString::fromUtf8(e.what()));
    }
    return result;
}

// The same, answering nothing instead of raising.
template <class Json = nlohmann::ordered_json>
std::optional<Json> TryParseJson(const char* begin, const char* end, int maxDepth = kMaxJsonDepth,
                                 StopCheck stopped = nullptr) {
    try {
        return ParseJson<Json>(begin, end, maxDepth, stopped);
    } catch (const JSONException&) {
        return std::nullopt;
    }
}

}  // namespace Core
