#include "Plist2JSON.h"

#include "core/Exceptions.h"

#include <QRandomGenerator>

#include <expat.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <charconv>
#include <cmath>
#include <cstring>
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


// Runs of simple elements (a key, a string, a number, a date, data, true or false, with plain text)
// are most of a profile's markup. Between two tags that expat has reported, such a run is read here
// and expat is given what lies around it: the events and the tree are the same, and the run is
// well-formed by construction (its text is printable ASCII, tabs and line feeds, without "<", "&"
// or "]", which reads the same in any encoding that expat reads ASCII in). Tests switch it on the
// main thread while listings read on workers.
std::atomic<bool> gReadRuns{true};

// The end of the last tag expat reported, counted in the bytes given to it.
thread_local XML_Index gTagEnd = -1;

constexpr std::array<bool, 256> kPlainText = [] {
    std::array<bool, 256> plain{};
    for (int c = 0x20; c < 0x7f; ++c) plain[size_t(c)] = c != '<' && c != '&' && c != ']';
    plain[size_t('\t')] = plain[size_t('\n')] = true;
    return plain;
}();

constexpr const char* kSimpleNames[] = {"key", "string", "integer", "real", "date", "data"};

bool IsSpace(char c) {
    return c == ' ' || c == '\t' || c == '\n';
}

// The length of the simple element at pos, 0 when none starts there; name and text receive it.
size_t SimpleElement(std::string_view xml, size_t pos, const char*& name, std::string_view& text) {
    const std::string_view rest = xml.substr(pos);
    text = {};
    if (rest.starts_with("<true/>")) {
        name = "true";
        return 7;
    }
    if (rest.starts_with("<false/>")) {
        name = "false";
        return 8;
    }
    for (const char* candidate : kSimpleNames) {
        const std::string_view n(candidate);
        if (rest.size() < n.size() + 3 || rest[0] != '<' || rest.substr(1, n.size()) != n) continue;
        const size_t afterName = 1 + n.size();
        if (rest.substr(afterName, 2) == "/>") {
            name = candidate;
            return afterName + 2;
        }
        if (rest[afterName] != '>') continue;
        const size_t start = afterName + 1;
        const size_t lt = rest.find('<', start);
        if (lt == std::string_view::npos || rest.substr(lt, 2) != "</" || rest.substr(lt + 2, n.size()) != n ||
            rest.substr(lt + 2 + n.size(), 1) != ">")
            return 0;
        for (size_t i = start; i < lt; ++i)
            if (!kPlainText[static_cast<unsigned char>(rest[i])]) return 0;
        name = candidate;
        text = rest.substr(start, lt - start);
        return lt + 3 + n.size();
    }
    return 0;
}

// Where, after pos, a '>' is followed (past white space) by a simple element: the place behind it.
size_t NextRun(std::string_view xml, size_t pos) {
    const char* name = nullptr;
    std::string_view text;
    for (size_t gt = xml.find('>', pos); gt != std::string_view::npos; gt = xml.find('>', gt + 1)) {
        size_t p = gt + 1;
        while (p < xml.size() && IsSpace(xml[p])) ++p;
        if (p + 1 < xml.size() && xml[p] == '<' && std::strchr("ksirdtf", xml[p + 1]) && SimpleElement(xml, p, name, text))
            return gt + 1;
    }
    return std::string_view::npos;
}

// Whether the document's declared encoding reads ASCII bytes as ASCII (UTF-8 when none is declared).
bool AsciiEncoding(std::string_view xml) {
    const size_t end = xml.find("?>");
    if (end == std::string_view::npos) return false;
    const std::string_view declaration = xml.substr(0, end);
    const size_t at = declaration.find("encoding");
    if (at == std::string_view::npos) return true;
    const size_t open = declaration.find_first_of("\"'", at);
    if (open == std::string_view::npos) return false;
    const size_t close = declaration.find(declaration[open], open + 1);
    if (close == std::string_view::npos) return false;
    std::string name(declaration.substr(open + 1, close - open - 1));
    for (char& c : name) c = Lower(c);
    return name == "utf-8" || name == "us-ascii" || name == "iso-8859-1";
}

// The handlers get the parser, so that a document nesting too deep can be stopped.
void XMLCALL OnStart(void* parser, const XML_Char* name, const XML_Char**) {
    auto* p = static_cast<XML_Parser>(parser);
    gTagEnd = XML_GetCurrentByteIndex(p) + XML_GetCurrentByteCount(p);
    if (!static_cast<Plist2JSON*>(XML_GetUserData(p))->StartElement(name)) XML_StopParser(p, XML_FALSE);
}
void XMLCALL OnEnd(void* parser, const XML_Char* name) {
    auto* p = static_cast<XML_Parser>(parser);
    gTagEnd = XML_GetCurrentByteIndex(p) + XML_GetCurrentByteCount(p);
    static_cast<Plist2JSON*>(XML_GetUserData(p))->EndElement(name);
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

#if XML_MAJOR_VERSION > 2 || (XML_MAJOR_VERSION == 2 && XML_MINOR_VERSION >= 6)
    // Each piece is taken as it comes, so that the tags before a run have been reported.
    XML_SetReparseDeferralEnabled(parser.get(), XML_FALSE);
#endif

    reader.StartDocument();
    gTagEnd = -1;
    const auto tooDeep = [] {
        return XMLException(QStringLiteral("The property list nests deeper than %1 levels").arg(kMaxDepth));
    };
    // One pass is also the well-formedness check: on an error the partly built tree is dropped.
    const bool readRuns = gReadRuns.load(std::memory_order_relaxed) && AsciiEncoding(xml);
    size_t given = 0, skipped = 0;
    bool ended = false;
    XML_Status status = XML_STATUS_OK;
    while (given < xml.size()) {
        const size_t run = readRuns ? NextRun(xml, given) : std::string_view::npos;
        if (run == std::string_view::npos) {
            status = XML_Parse(parser.get(), xml.data() + given, int(xml.size() - given), XML_TRUE);
            given = xml.size();
            ended = true;
            break;
        }
        status = XML_Parse(parser.get(), xml.data() + given, int(run - given), XML_FALSE);
        given = run;
        if (status != XML_STATUS_OK) break;
        // A run is content only inside the root element, right behind a tag expat has reported.
        if (reader.mDepth < 1 || gTagEnd != XML_Index(run - skipped)) continue;
        size_t end = run;
        for (;;) {
            size_t at = end;
            while (at < xml.size() && IsSpace(xml[at])) ++at;
            const char* name = nullptr;
            std::string_view text;
            const size_t length = at < xml.size() ? SimpleElement(xml, at, name, text) : 0;
            if (length == 0) break;
            if (!reader.StartElement(name)) throw tooDeep();
            if (!text.empty()) reader.Characters(text.data(), int(text.size()));
            reader.EndElement(name);
            end = at + length;
        }
        skipped += end - run;
        given = end;
    }
    // Expat is told the text ended, also when its last piece was a run.
    if (status == XML_STATUS_OK && !ended) status = XML_Parse(parser.get(), "", 0, XML_TRUE);
    if (status != XML_STATUS_OK) {
        const XML_Error code = XML_GetErrorCode(parser.get());
        if (code == XML_ERROR_ABORTED) throw tooDeep();
        long long line = XML_GetCurrentLineNumber(parser.get());
        long long column = XML_GetCurrentColumnNumber(parser.get());
        if (skipped > 0) {
            // Where the error is in the whole text, runs read here included.
            const size_t at = std::min(xml.size(), size_t(std::max<XML_Index>(0, XML_GetCurrentByteIndex(parser.get()))) + skipped);
            const std::string_view before = xml.substr(0, at);
            line = 1 + std::count(before.begin(), before.end(), '\n');
            const size_t lineStart = before.rfind('\n');
            column = (long long)(lineStart == std::string_view::npos ? at : at - lineStart - 1);
        }
        throw XMLException(QStringLiteral("%1 at line %2, column %3")
                               .arg(QString::fromUtf8(XML_ErrorString(code)))
                               .arg(line)
                               .arg(column),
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
        frame.keyTable.Clear(kKeptMembers * 4);
        if (frame.members.capacity() > kKeptMembers) std::vector<std::pair<std::string, json>>().swap(frame.members);
    }
    mJSONData = json();
    mCurrentNodeContent.clear();
    if (mCurrentNodeContent.capacity() > kKeptText) std::string().swap(mCurrentNodeContent);
}

void Plist2JSON::ReadRunsHere(bool on) {
    gReadRuns.store(on, std::memory_order_relaxed);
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
    mNodeStack[0].keyTable.Clear();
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
    frame.keyTable.Clear();
}

void Plist2JSON::Close() {
    Frame& frame = mNodeStack[--mOpen];
    if (frame.node && frame.isObject) {
        auto& object = frame.node->get_ref<json::object_t&>();
        object.reserve(frame.members.size());
        for (auto& [key, value] : frame.members) object.emplace_back(std::move(key), std::move(value));
    }
    frame.members.clear();
    frame.keyTable.Clear();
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
    if (members.size() < kCompared) {
        for (auto& member : members)
            if (member.first == mLastKeyName) return member.second;
        return members.emplace_back(mLastKeyName, json()).second;
    }
    const auto hash = [](std::string_view key) { return std::hash<std::string_view>{}(key); };
    // The members compared one by one join the table when it is first needed.
    for (size_t i = frame.keyTable.Size(); i < members.size(); ++i) frame.keyTable.Add(i, hash(members[i].first));
    const size_t key = hash(mLastKeyName);
    const size_t at = frame.keyTable.Find(key, [&](size_t i) { return members[i].first == mLastKeyName; });
    if (at != Core::PositionTable::kNone) return members[at].second;
    frame.keyTable.Add(members.size(), key);
    return members.emplace_back(mLastKeyName, json()).second;
}

void Plist2JSON::StoreValue(json&& value) {
    if (!Dropped()) NewValue(mNodeStack[mOpen - 1]) = std::move(value);
}
