#include "Plist2JSON.h"

#include "core/Exceptions.h"

#include <QRandomGenerator>

#include <expat.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <limits>
#include <memory>

namespace {

using json = nlohmann::ordered_json;

char Lower(char c) {
    return (c >= 'A' && c <= 'Z') ? char(c + ('a' - 'A')) : c;
}

// needle must be lower case.
bool MatchesAt(std::string_view data, size_t pos, std::string_view needle) {
    if (pos + needle.size() > data.size()) return false;
    for (size_t i = 0; i < needle.size(); ++i)
        if (Lower(data[pos + i]) != needle[i]) return false;
    return true;
}

bool NameIs(const char* name, std::string_view lowerName) {
    for (const char c : lowerName)
        if (Lower(*name++) != c) return false;
    return *name == '\0';
}

enum class Kind { Dict, Array, Key, True, False, Real, Integer, Plist, Other };

// Element names are compared without regard to case.
Kind KindOf(const char* name) {
    switch (Lower(name[0])) {
    case 'd': return NameIs(name, "dict") ? Kind::Dict : Kind::Other;
    case 'a': return NameIs(name, "array") ? Kind::Array : Kind::Other;
    case 'k': return NameIs(name, "key") ? Kind::Key : Kind::Other;
    case 't': return NameIs(name, "true") ? Kind::True : Kind::Other;
    case 'f': return NameIs(name, "false") ? Kind::False : Kind::Other;
    case 'r': return NameIs(name, "real") ? Kind::Real : Kind::Other;
    case 'i': return NameIs(name, "integer") ? Kind::Integer : Kind::Other;
    case 'p': return NameIs(name, "plist") ? Kind::Plist : Kind::Other;
    default: return Kind::Other;
    }
}

bool IsBlank(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v';
}

std::string_view Trimmed(std::string_view s) {
    size_t b = 0, e = s.size();
    while (b < e && IsBlank(s[b])) ++b;
    while (e > b && IsBlank(s[e - 1])) --e;
    return s.substr(b, e - b);
}

bool IsDigit(char c) {
    return c >= '0' && c <= '9';
}

// The text read as a decimal number from its start, as far as it forms one; 0 when it starts
// with none ("inf" and "nan" are words, not numbers, and JSON could not hold them).
double ReadReal(std::string_view s) {
    if (!s.empty() && s.front() == '+') s.remove_prefix(1);
    std::string_view digits = s;
    if (!digits.empty() && digits.front() == '-') digits.remove_prefix(1);
    if (!digits.empty() && digits.front() == '.') digits.remove_prefix(1);
    if (digits.empty() || !IsDigit(digits.front())) return 0;
    double value = 0;
    if (std::from_chars(s.data(), s.data() + s.size(), value).ec != std::errc()) return 0;
    return value;
}

// Integers are read as 64-bit integers; a text with a fraction or an exponent is truncated
// toward zero, and values out of range are clamped.
long long ReadInteger(std::string_view s) {
    std::string_view digits = s;
    bool negative = false;
    if (!digits.empty() && (digits.front() == '+' || digits.front() == '-')) {
        negative = digits.front() == '-';
        digits.remove_prefix(1);
    }
    unsigned long long magnitude = 0;
    const auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), magnitude);
    if (end == digits.data()) return 0;
    if (end != digits.data() + digits.size() && (*end == '.' || *end == 'e' || *end == 'E')) {
        const double d = std::trunc(ReadReal(s));
        if (d >= 9223372036854775807.0) return std::numeric_limits<long long>::max();
        if (d <= -9223372036854775808.0) return std::numeric_limits<long long>::min();
        return static_cast<long long>(d);
    }
    constexpr unsigned long long kMax = static_cast<unsigned long long>(std::numeric_limits<long long>::max());
    if (ec == std::errc::result_out_of_range || magnitude > kMax + (negative ? 1 : 0))
        return negative ? std::numeric_limits<long long>::min() : std::numeric_limits<long long>::max();
    if (negative) return magnitude == kMax + 1 ? std::numeric_limits<long long>::min() : -static_cast<long long>(magnitude);
    return static_cast<long long>(magnitude);
}


// The handlers get the parser, so that a document nesting too deep can be stopped.
void XMLCALL OnStart(void* parser, const XML_Char* name, const XML_Char**) {
    auto* p = static_cast<XML_Parser>(parser);
    if (!static_cast<Plist2JSON*>(XML_GetUserData(p))->StartElement(name)) XML_StopParser(p, XML_FALSE);
}
void XMLCALL OnEnd(void* parser, const XML_Char* name) {
    static_cast<Plist2JSON*>(XML_GetUserData(static_cast<XML_Parser>(parser)))->EndElement(name);
}
void XMLCALL OnCharacters(void* parser, const XML_Char* text, int length) {
    static_cast<Plist2JSON*>(XML_GetUserData(static_cast<XML_Parser>(parser)))->Characters(text, length);
}
// The DTD and every external entity are answered as handled without being loaded.
int XMLCALL OnExternalEntityRef(XML_Parser, const XML_Char*, const XML_Char*, const XML_Char*, const XML_Char*) {
    return XML_STATUS_OK;
}
// A document that names an external DTD is read all the same.
int XMLCALL OnNotStandalone(void*) {
    return XML_STATUS_OK;
}

struct ParserDeleter {
    void operator()(XML_ParserStruct* p) const { XML_ParserFree(p); }
};

}  // namespace

std::string_view Plist2JSON::CutPlist(std::string_view data) {
    static constexpr std::string_view kOpen = "<?xml";
    static constexpr std::string_view kClose = "</plist>";
    size_t start = std::string_view::npos;
    for (size_t pos = data.find('<'); pos != std::string_view::npos; pos = data.find('<', pos + 1)) {
        if (MatchesAt(data, pos, kOpen)) {
            start = pos;
            break;
        }
    }
    if (start == std::string_view::npos || data.size() < kClose.size()) return {};
    for (size_t pos = data.rfind('<'); pos != std::string_view::npos && pos >= start + kOpen.size();
         pos = pos == 0 ? std::string_view::npos : data.rfind('<', pos - 1)) {
        if (MatchesAt(data, pos, kClose)) return data.substr(start, pos + kClose.size() - start);
    }
    return {};
}

json Plist2JSON::Parse(const QByteArray& data) {
    return Read(data, nullptr);
}

json Plist2JSON::Parse(const QByteArray& data, TextList& list) {
    list.texts.clear();
    return Read(data, &list);
}

json Plist2JSON::Read(const QByteArray& data, TextList* list) {
    const std::string_view xml = CutPlist(std::string_view(data.constData(), size_t(data.size())));
    if (xml.empty()) throw UnsupportedFormatException(QStringLiteral("The passed data did not contain a plist"));
    if (xml.size() > size_t(std::numeric_limits<int>::max()))
        throw XMLException(QStringLiteral("The property list is too large"));

    // One parser and one reader per thread, reset for each document: their buffers serve every
    // document after the first.
    thread_local std::unique_ptr<XML_ParserStruct, ParserDeleter> parser;
    if (!parser || XML_ParserReset(parser.get(), nullptr) != XML_TRUE) parser.reset(XML_ParserCreate(nullptr));
    if (!parser) throw XMLException(QStringLiteral("The XML reader could not be made"));
    // The salt of the parser's name tables, drawn once per thread rather than from the system for
    // every document.
    thread_local const unsigned long salt = static_cast<unsigned long>(QRandomGenerator::system()->generate64() | 1);
    XML_SetHashSalt(parser.get(), salt);
    thread_local Plist2JSON reader;
    // Whatever way the parse ends, the reader lets go of what it built, and of buffers far larger
    // than a profile needs.
    struct Release {
        Plist2JSON& reader;
        ~Release() { reader.Release(); }
    } release{reader};
    reader.mTextList = list;
    XML_SetUserData(parser.get(), &reader);
    XML_UseParserAsHandlerArg(parser.get());
    XML_SetElementHandler(parser.get(), OnStart, OnEnd);
    XML_SetCharacterDataHandler(parser.get(), OnCharacters);
    XML_SetExternalEntityRefHandler(parser.get(), OnExternalEntityRef);
    XML_SetNotStandaloneHandler(parser.get(), OnNotStandalone);
    XML_SetParamEntityParsing(parser.get(), XML_PARAM_ENTITY_PARSING_NEVER);

    reader.StartDocument();
    // One pass is also the well-formedness check: on an error the partly built tree is dropped.
    if (XML_Parse(parser.get(), xml.data(), int(xml.size()), XML_TRUE) != XML_STATUS_OK) {
        const XML_Error code = XML_GetErrorCode(parser.get());
        if (code == XML_ERROR_ABORTED)
            throw XMLException(QStringLiteral("The property list nests deeper than %1 levels").arg(kMaxDepth));
        throw XMLException(QStringLiteral("%1 at line %2, column %3")
                               .arg(QString::fromUtf8(XML_ErrorString(code)))
                               .arg(XML_GetCurrentLineNumber(parser.get()))
                               .arg(XML_GetCurrentColumnNumber(parser.get())),
                           code);
    }
    // A document whose top-level value is no dict leaves the root open.
    while (reader.mOpen > 0) reader.Close();
    return std::move(reader.mJSONData);
}

void Plist2JSON::Release() {
    static constexpr size_t kKeptMembers = 4096;
    static constexpr size_t kKeptText = 64 * 1024;
    mTextList = nullptr;
    mOpen = 0;
    for (Frame& frame : mNodeStack) {
        frame.node = nullptr;
        frame.members.clear();
        frame.keyTable.clear();
        if (frame.members.capacity() > kKeptMembers) std::vector<std::pair<std::string, json>>().swap(frame.members);
        if (frame.keyTable.capacity() > kKeptMembers * 4) std::vector<uint32_t>().swap(frame.keyTable);
    }
    mJSONData = json();
    mCurrentNodeContent.clear();
    if (mCurrentNodeContent.capacity() > kKeptText) std::string().swap(mCurrentNodeContent);
}

json* Plist2JSON::CurrentNode() {
    return mOpen == 0 ? nullptr : mNodeStack[mOpen - 1].node;
}

void Plist2JSON::StartDocument() {
    mJSONData = json::object();
    mDepth = 0;
    mRootSeen = false;
    mLastKeyName.clear();
    mPendingWanted = true;
    mCurrentNodeContent.clear();
    mKeepText = true;
    if (mNodeStack.size() < 8) mNodeStack.resize(8);
    mNodeStack[0].members.clear();
    mNodeStack[0].keyTable.clear();
    mNodeStack[0].members.reserve(32);
    mNodeStack[0].node = &mJSONData;
    mNodeStack[0].isObject = true;
    mOpen = 1;
}

void Plist2JSON::Open(bool isObject, bool dropped) {
    json* node = nullptr;
    bool gathersTexts = false;
    if (!dropped) {
        node = &NewValue(mNodeStack[mOpen - 1]);
        *node = isObject ? json::object() : json::array();
        gathersTexts = !isObject && mOpen == 1 && mTextList && mLastKeyName == mTextList->key;
    }
    if (mOpen == mNodeStack.size()) mNodeStack.emplace_back();
    Frame& frame = mNodeStack[mOpen++];
    frame.node = node;
    frame.isObject = isObject;
    frame.gathersTexts = gathersTexts;
    frame.members.clear();
    frame.keyTable.clear();
}

void Plist2JSON::Close() {
    Frame& frame = mNodeStack[--mOpen];
    if (frame.node && frame.isObject) {
        auto& object = frame.node->get_ref<json::object_t&>();
        object.reserve(frame.members.size());
        for (auto& [key, value] : frame.members) object.emplace_back(std::move(key), std::move(value));
    }
    frame.members.clear();
    frame.keyTable.clear();
}

bool Plist2JSON::StartElement(const char* name) {
    if (++mDepth > kMaxDepth) return false;
    mCurrentNodeContent.clear();
    const Kind kind = KindOf(name);
    // A key is read even where values are dropped: it stays pending after its dict.
    mKeepText = kind == Kind::Key || !Dropped();
    const bool isDict = kind == Kind::Dict;
    if (!isDict && kind != Kind::Array) return true;
    if (!mRootSeen) {
        // The first container of the document is its top-level value.
        mRootSeen = true;
        if (!isDict) Open(false, true);  // read and dropped; a dict's members go straight into the root
        return true;
    }
    if (mOpen == 0) return true;  // after the top-level value: nothing is kept
    Open(isDict, Dropped());
    return true;
}

void Plist2JSON::Characters(const char* text, int length) {
    if (mKeepText) mCurrentNodeContent.append(text, size_t(length));
}

void Plist2JSON::EndElement(const char* name) {
    --mDepth;
    if (mOpen == 0) return;
    switch (KindOf(name)) {
    case Kind::Dict:
    case Kind::Array:
        Close();
        return;
    case Kind::Plist:
        return;
    case Kind::True:
        StoreValue(true);
        return;
    case Kind::False:
        StoreValue(false);
        return;
    case Kind::Real:
        StoreValue(ReadReal(Trimmed(mCurrentNodeContent)));
        return;
    case Kind::Integer:
        StoreValue(ReadInteger(Trimmed(mCurrentNodeContent)));
        return;
    case Kind::Key:
        if (mNodeStack[mOpen - 1].isObject) {
            mLastKeyName.assign(Trimmed(mCurrentNodeContent));
            const auto* members = mTextList ? mTextList->members : nullptr;
            mPendingWanted = !members || std::find(members->begin(), members->end(), mLastKeyName) != members->end();
            return;
        }
        break;
    case Kind::Other:
        break;
    }
    // Text, trimmed once now that the element's text is whole; the gathering buffer serves again.
    if (Dropped()) return;
    const std::string_view text = Trimmed(mCurrentNodeContent);
    if (mNodeStack[mOpen - 1].gathersTexts)
        mTextList->texts.append(text).push_back('\0');
    else
        StoreValue(json(std::string(text)));
}

json& Plist2JSON::NewValue(Frame& frame) {
    if (!frame.isObject) return frame.node->emplace_back();
    // A new value of the text list's member replaces its array, and the texts of that array.
    if (mTextList && &frame == mNodeStack.data() && mLastKeyName == mTextList->key) mTextList->texts.clear();
    return MemberOfPendingKey(frame);
}

json& Plist2JSON::MemberOfPendingKey(Frame& frame) {
    // Storing under a name the object already holds replaces the earlier value in its place. A few
    // members are compared one by one; past that a table keeps the cost of a key the same however
    // many the object holds.
    static constexpr size_t kCompared = 16;
    auto& members = frame.members;
    auto& keyTable = frame.keyTable;
    if (members.size() < kCompared) {
        for (auto& member : members)
            if (member.first == mLastKeyName) return member.second;
        return members.emplace_back(mLastKeyName, json()).second;
    }
    const auto place = [&keyTable](std::string_view key) {
        return std::hash<std::string_view>{}(key) & (keyTable.size() - 1);
    };
    // At most half the keyTable taken, so a free one is always near.
    if (keyTable.size() < members.size() * 2 + 2) {
        size_t size = 64;
        while (size < members.size() * 4) size *= 2;
        keyTable.assign(size, 0);
        for (size_t i = 0; i < members.size(); ++i) {
            size_t at = place(members[i].first);
            // A key held twice is impossible here: the second would have found the first.
            while (keyTable[at] != 0) at = (at + 1) & (keyTable.size() - 1);
            keyTable[at] = uint32_t(i + 1);
        }
    }
    size_t at = place(mLastKeyName);
    for (; keyTable[at] != 0; at = (at + 1) & (keyTable.size() - 1)) {
        auto& member = members[keyTable[at] - 1];
        if (member.first == mLastKeyName) return member.second;
    }
    keyTable[at] = uint32_t(members.size() + 1);
    return members.emplace_back(mLastKeyName, json()).second;
}

void Plist2JSON::StoreValue(json&& value) {
    if (!Dropped()) NewValue(mNodeStack[mOpen - 1]) = std::move(value);
}
