/*
 * Measures how deeply property-list data nests before libplist is allowed to build a tree, then
 * wraps that tree in an owner that frees it. ParsePlist turns away empty data, runs the depth
 * check and only then calls the parser. The check has two forms, a scan of tags for XML and a walk
 * over object references for binary data, and both answer false on malformed input so that the
 * parser gives the verdict. The tree's accessors copy what libplist hands out into Qt types and
 * release the library's buffers.
 */
#include "core/PlistInput.h"

#include <QByteArrayView>

#include <cstdlib>
#include <cstring>
#include <utility>
#include <vector>

namespace Core {

namespace {

// With the limit at 64, level 63 makes 64 open elements and passes, while level 64 makes 65 and is
// refused.
bool TooDeep(int level) {
    return level + 1 > kMaxPlistDepth;
}

// Whether the XML text opens more than kMaxPlistDepth elements at once. Comments, CDATA sections,
// processing instructions and the document type hold no elements; what is not well-formed is left
// to libplist to refuse.
bool XmlNestsTooDeep(const QByteArray& xml) {
    const char* p = xml.constData();
    const char* const end = p + xml.size();
    // Without a closing marker this answers the end of the data, which ends the scan.
    const auto skipPast = [&](const char* from, const char* marker) {
        const qsizetype at = xml.indexOf(marker, from - xml.constData());
        return at < 0 ? end : xml.constData() + at + qsizetype(std::strlen(marker));
    };
    int depth = 0;
    while (p < end) {
        p = static_cast<const char*>(std::memchr(p, '<', size_t(end - p)));
        if (!p) break;
        const QByteArrayView rest(p, end - p);
        if (rest.startsWith("<!--")) {
            // The search starts after the four opening characters, so that the dashes of "<!-->"
            // are not taken for the end of the comment as well.
            p = skipPast(p + 4, "-->");
        } else if (rest.startsWith("<![CDATA[")) {
            p = skipPast(p + 9, "]]>");
        } else if (rest.startsWith("<?")) {
            p = skipPast(p + 2, "?>");
        } else if (rest.startsWith("<!")) {
            // A document type, perhaps with an internal subset in brackets.
            const char* close = p + 2;
            while (close < end && *close != '>' && *close != '[') ++close;
            // Declarations inside the brackets have a ">" of their own, so the closing bracket is
            // found before the ">" that ends the document type.
            if (close < end && *close == '[') close = skipPast(close, "]");
            p = skipPast(close, ">");
        } else if (rest.startsWith("</")) {
            --depth;
            p = skipPast(p + 2, ">");
        } else {
            // A start tag; ">" may stand inside a quoted attribute value.
            const char* q = p + 1;
            char quote = 0;
            for (; q < end; ++q) {
                if (quote) {
                    if (*q == quote) quote = 0;
                } else if (*q == '"' || *q == '\'') {
                    quote = *q;
                } else if (*q == '>') {
                    break;
                }
            }
            if (q >= end) break;
            // A self-closing tag such as <true/> leaves nothing open and is not counted. The 64th
            // open element passes and the 65th answers true.
            if (q[-1] != '/' && ++depth > kMaxPlistDepth) return true;
            p = q + 1;
        }
    }
    return false;
}

// Bytes 01 02 give 1 * 256 + 2 = 258. The size must be at most 8, or the first bytes would be
// shifted out.
quint64 BigEndian(const uchar* p, int size) {
    quint64 v = 0;
    for (int i = 0; i < size; ++i) v = (v << 8) | p[i];
    return v;
}

// Whether a binary property list holds a value deeper than the limit. Objects may be shared, so a
// level is kept per object and an object is walked again only when it is met at a deeper level;
// a loop of references therefore counts as too deep. What is malformed is left to libplist.
bool BinaryNestsTooDeep(const QByteArray& bytes) {
    constexpr qsizetype kHeader = 8, kTrailer = 32;
    if (bytes.size() < kHeader + kTrailer) return false;
    const auto* data = reinterpret_cast<const uchar*>(bytes.constData());
    const uchar* trailer = data + bytes.size() - kTrailer;
    const int offsetSize = trailer[6], refSize = trailer[7];
    const quint64 count = BigEndian(trailer + 8, 8), root = BigEndian(trailer + 16, 8), table = BigEndian(trailer + 24, 8);
    const quint64 objectsEnd = quint64(bytes.size() - kTrailer);
    // Everything after this indexes the data without asking again, so the sizes, the root and the
    // whole offset table must fit here. The last test divides because count times offsetSize could
    // overflow, and the bound on count also limits the memory taken for the levels.
    if (offsetSize < 1 || offsetSize > 8 || refSize < 1 || refSize > 8 || count == 0 || count > objectsEnd ||
        root >= count || table < quint64(kHeader) || table > objectsEnd || (objectsEnd - table) / quint64(offsetSize) < count)
        return false;

    // The references an object holds: those of arrays, sets and dictionaries (keys too).
    const auto references = [&](quint64 object, quint64* first, quint64* n) {
        *n = 0;
        const quint64 at = BigEndian(data + table + object * quint64(offsetSize), offsetSize);
        // An object must start after the header and before the offset table; otherwise it is
        // treated as holding no references.
        if (at < quint64(kHeader) || at >= table) return;
        const int type = data[at] >> 4;
        if (type != 0xA && type != 0xC && type != 0xD) return;
        quint64 items = data[at] & 0xF, p = at + 1;
        // Counts below 15 fit in the marker's low half; 15 means that an integer object with the
        // count follows. For bytes AF 10 14 the size is 1 << 0 = 1, items becomes 20 and the
        // references start at the third byte after the marker.
        if (items == 0xF) {
            if (p >= table || (data[p] >> 4) != 0x1) return;
            const int size = 1 << (data[p] & 0xF);
            if (size > 8 || p + 1 + quint64(size) > table) return;
            items = BigEndian(data + p + 1, size);
            p += 1 + quint64(size);
        }
        if (type == 0xD) {
            // Bounded before the doubling, which could otherwise overflow. A dictionary of 3
            // entries holds 6 references, 3 keys and 3 values.
            if (items > objectsEnd) return;
            items *= 2;
        }
        if (items > (table - p) / quint64(refSize)) return;
        *first = p;
        *n = items;
    };

    // Zero means not yet met. A byte is enough, since a level is stored only after TooDeep let it
    // through, so it is 63 at most.
    std::vector<uchar> deepest(size_t(count), 0);
    // A list of pending objects replaces recursion, so deep data cannot use up the call stack
    // during the check itself.
    std::vector<std::pair<quint64, int>> pending{{root, 1}};
    while (!pending.empty()) {
        const auto [object, level] = pending.back();
        pending.pop_back();
        if (TooDeep(level)) return true;
        // Looked at again here because an object can be queued several times before its first turn
        // comes.
        if (deepest[size_t(object)] >= level) continue;
        deepest[size_t(object)] = uchar(level);
        quint64 first = 0, n = 0;
        references(object, &first, &n);
        for (quint64 i = 0; i < n; ++i) {
            const quint64 child = BigEndian(data + first + i * quint64(refSize), refSize);
            // A reference past the last object is skipped, which also keeps the index into the
            // levels in range.
            if (child < count && deepest[size_t(child)] < level + 1) pending.emplace_back(child, level + 1);
        }
    }
    return false;
}
}  // namespace

PlistTree::~PlistTree() {
    if (mRoot) plist_free(mRoot);
}

// The source is left empty, so its destructor does not free the tree a second time.
PlistTree::PlistTree(PlistTree&& other) noexcept : mRoot(std::exchange(other.mRoot, nullptr)) {}

PlistTree& PlistTree::operator=(PlistTree&& other) noexcept {
    // Without this test, assigning a tree to itself would free it and then keep the dangling
    // pointer.
    if (this != &other) {
        if (mRoot) plist_free(mRoot);
        mRoot = std::exchange(other.mRoot, nullptr);
    }
    return *this;
}

bool PlistTree::IsDictionary() const {
    return mRoot && plist_get_node_type(mRoot) == PLIST_DICT;
}

std::optional<QString> PlistTree::Text(const char* key) const {
    if (!IsDictionary()) return std::nullopt;
    // The item still belongs to the tree and must not be freed here, unlike the text below, which
    // libplist allocates for the caller.
    const plist_t value = plist_dict_get_item(mRoot, key);
    if (!value || plist_get_node_type(value) != PLIST_STRING) return std::nullopt;
    char* text = nullptr;
    plist_get_string_val(value, &text);
    const QString result = QString::fromUtf8(text ? text : "");
    std::free(text);
    return result;
}

PlistTree PlistTree::Copy() const {
    return PlistTree(mRoot ? plist_copy(mRoot) : nullptr);
}

QByteArray PlistTree::Xml() const {
    if (!mRoot) return {};
    char* xml = nullptr;
    uint32_t size = 0;
    plist_to_xml(mRoot, &xml, &size);
    if (!xml) return {};
    // Copies the bytes, so libplist's buffer can be released before returning.
    const QByteArray result(xml, qsizetype(size));
    plist_to_xml_free(xml);
    return result;
}

bool PlistNestsTooDeep(const QByteArray& bytes) {
    return bytes.startsWith("bplist00") ? BinaryNestsTooDeep(bytes) : XmlNestsTooDeep(bytes);
}

PlistTree ParsePlist(const QByteArray& bytes, PlistReadError* error) {
    PlistReadError failure = PlistReadError::None;
    PlistTree tree;
    if (bytes.isEmpty()) {
        failure = PlistReadError::NotAPropertyList;
    } else if (PlistNestsTooDeep(bytes)) {
        failure = PlistReadError::TooDeep;
    } else {
        plist_t root = nullptr;
        // The same prefix test as in PlistNestsTooDeep, and the two must agree: data measured as
        // one format and parsed as the other would escape the limit.
        if (bytes.startsWith("bplist00")) plist_from_bin(bytes.constData(), uint32_t(bytes.size()), &root);
        else plist_from_xml(bytes.constData(), uint32_t(bytes.size()), &root);
        tree = PlistTree(root);
        if (!tree) failure = PlistReadError::NotAPropertyList;
    }
    // Written on success too, as None, so a caller may reuse the variable between reads.
    if (error) *error = failure;
    return tree;
}

QString PlistReadErrorText(PlistReadError error) {
    switch (error) {
    case PlistReadError::None: return {};
    case PlistReadError::TooDeep:
        return QStringLiteral("The data couldn\u2019t be read because it nests deeper than %1 levels.").arg(kMaxPlistDepth);
    case PlistReadError::NotAPropertyList: break;
    }
    return QStringLiteral("The data couldn\u2019t be read because it isn\u2019t in the correct format.");
}

}  // namespace Core
