// NSPropertyListSerialization over libplist: XML and binary property lists in, XML or binary out.

#include "platform/standin/Standins.h"

#include "core/PlistInput.h"

#include <plist/plist.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <vector>

namespace objc::standin {

namespace {
// The format numbers serve both ways: callers pass one in to write, and reading reports one back.
constexpr NSInteger kFormatXML = 100;
constexpr NSInteger kFormatBinary = 200;
// Tested as a bit of the options; other bits are ignored.
constexpr NSUInteger kMutableContainers = 1;

// plist_t is a plain void pointer, so the unique_ptr is over void. plist_free on a root releases
// the whole tree.
struct PlistFree {
    void operator()(plist_t p) const { plist_free(p); }
};
using PlistPtr = std::unique_ptr<void, PlistFree>;

// Deeper documents are refused before libplist builds them (Core::ParsePlist); what the tree
// holds is converted with the same limit.
bool TooDeep(int level) {
    // The deepest level accepted is one less than kMaxPlistDepth.
    return level + 1 > Core::kMaxPlistDepth;
}

// Objects made here are owned (one reference); the caller hands them over or releases them. level:
// that of node (the top value is level 1).
id FromNode(plist_t node, bool mutableContainers, int level) {
    // All or nothing: a value that is too deep or of an unknown type gives null, and each
    // enclosing container then releases what it has built and gives null as well. No partly filled
    // container reaches the caller.
    if (TooDeep(level)) return nullptr;
    switch (plist_get_node_type(node)) {
    case PLIST_BOOLEAN: {
        uint8_t v = 0;
        plist_get_bool_val(node, &v);
        return retain(Number(v != 0));
    }
    case PLIST_UINT: {
        uint64_t v = 0;
        plist_get_uint_val(node, &v);
        // libplist hands the integer over as unsigned, and the cast brings negative values back:
        // 18446744073709551615 becomes -1.
        return retain(Number(static_cast<long long>(v)));
    }
    case PLIST_REAL: {
        double v = 0;
        plist_get_real_val(node, &v);
        return retain(Number(v));
    }
    case PLIST_STRING:
    case PLIST_KEY: {
        char* v = nullptr;
        plist_get_string_val(node, &v);
        // A key node is not read by the string getter, which leaves v null, so the key getter is
        // tried next.
        if (!v && plist_get_node_type(node) == PLIST_KEY) plist_get_key_val(node, &v);
        id s = retain(String(QString::fromUtf8(v ? v : "")));
        // The getter returns an allocated copy that belongs to the caller; free accepts null.
        std::free(v);
        return s;
    }
    case PLIST_DATE: {
        int32_t sec = 0, usec = 0;
        plist_get_date_val(node, &sec, &usec);
        // Both sides count seconds from the same reference date, so no offset is needed: 5 s and
        // 250000 µs give 5.25.
        return retain(Date(double(sec) + double(usec) / 1e6));
    }
    case PLIST_DATA: {
        char* v = nullptr;
        uint64_t n = 0;
        plist_get_data_val(node, &v, &n);
        id d = retain(Data(QByteArray(v ? v : "", qsizetype(n))));
        std::free(v);
        return d;
    }
    case PLIST_ARRAY: {
        id a = class_createInstance(NSClassFromString(mutableContainers ? "NSMutableArray" : "NSArray"));
        const uint32_t n = plist_array_get_size(node);
        for (uint32_t i = 0; i < n; ++i) {
            id item = FromNode(plist_array_get_item(node, i), mutableContainers, level + 1);
            if (!item) {
                release(a);
                return nullptr;
            }
            // The array takes over the reference that FromNode made, so there is no release here,
            // unlike for the dictionary below.
            ivars<ArrayObject>(a).items.push_back(item);
        }
        return a;
    }
    case PLIST_DICT: {
        id d = class_createInstance(NSClassFromString(mutableContainers ? "NSMutableDictionary" : "NSDictionary"));
        plist_dict_iter it = nullptr;
        plist_dict_new_iter(node, &it);
        for (;;) {
            char* key = nullptr;
            plist_t value = nullptr;
            plist_dict_next_item(node, it, &key, &value);
            // A null key marks the end of the iteration.
            if (!key) break;
            id v = value ? FromNode(value, mutableContainers, level + 1) : nullptr;
            if (!v) {
                std::free(key);
                // The iterator is allocated by libplist and has to be freed on both ways out, as
                // does the key of each round.
                std::free(it);
                release(d);
                return nullptr;
            }
            ivars<DictionaryObject>(d).Set(String(QString::fromUtf8(key)), v);
            // Drops the reference made by FromNode; the dictionary relies on the one that Set
            // holds.
            release(v);
            std::free(key);
        }
        std::free(it);
        return d;
    }
    default: return nullptr;
    }
}

// Answers nil for a value that a property list cannot hold, with the reason in *why.
plist_t ToNode(id o, QString* why) {
    // The counterpart of FromNode. It returns a new tree that the caller owns, or null after
    // freeing whatever part was built.
    if (!o) {
        *why = QStringLiteral("a property list cannot hold nil");
        return nullptr;
    }
    if (auto* s = dynamic_cast<StringObject*>(o)) return plist_new_string(s->value.toUtf8().constData());
    if (auto* n = dynamic_cast<NumberObject*>(o)) {
        switch (n->kind) {
        // The kind is kept, so true is written as a boolean and not as the integer 1.
        case NumberObject::Kind::Boolean: return plist_new_bool(n->integer != 0);
        case NumberObject::Kind::Integer: return plist_new_uint(static_cast<uint64_t>(n->integer));
        case NumberObject::Kind::Real: return plist_new_real(n->real);
        }
    }
    if (auto* d = dynamic_cast<DateObject*>(o)) {
        // floor, not truncation, keeps the microseconds from going negative for dates before the
        // reference date: -1.25 becomes -2 s and 750000 µs, which FromNode adds up to -1.25 again.
        const double sec = std::floor(d->sinceReferenceDate);
        return plist_new_date(int32_t(sec), int32_t(std::lround((d->sinceReferenceDate - sec) * 1e6)));
    }
    if (auto* d = dynamic_cast<DataObject*>(o)) return plist_new_data(d->bytes.constData(), uint64_t(d->bytes.size()));
    if (auto* a = dynamic_cast<ArrayObject*>(o)) {
        plist_t node = plist_new_array();
        for (id item : a->items) {
            plist_t child = ToNode(item, why);
            if (!child) {
                plist_free(node);
                return nullptr;
            }
            // The parent now owns the child, so from here on freeing the parent is enough.
            plist_array_append_item(node, child);
        }
        return node;
    }
    if (auto* d = dynamic_cast<DictionaryObject*>(o)) {
        // Keys are written in sorted order so that equal dictionaries give equal files.
        std::vector<std::pair<QString, id>> entries;
        for (const auto& [k, v] : d->Entries()) {
            // Keys are checked before the node is made, so this way out has nothing to free.
            if (!IsString(k)) {
                *why = QStringLiteral("property list dictionaries may only have string keys");
                return nullptr;
            }
            entries.emplace_back(Text(k), v);
        }
        std::sort(entries.begin(), entries.end(), [](const auto& x, const auto& y) { return x.first < y.first; });
        plist_t node = plist_new_dict();
        for (const auto& [k, v] : entries) {
            plist_t child = ToNode(v, why);
            if (!child) {
                plist_free(node);
                return nullptr;
            }
            plist_dict_set_item(node, k.toUtf8().constData(), child);
        }
        return node;
    }
    *why = QStringLiteral("a property list cannot hold objects of class %1")
               .arg(QString::fromUtf8(class_getName(object_getClass(o))));
    return nullptr;
}

id CorruptError(const QString& description = QString()) {
    return CocoaErrorWithText(kPropertyListReadCorrupt, description);
}

}  // namespace

// Returns an autoreleased tree, or nil with the error slot filled.
id PropertyListFromData(const QByteArray& bytes, NSUInteger options, NSInteger* format, id* error) {
    Core::PlistReadError failure = Core::PlistReadError::None;
    const Core::PlistTree tree = Core::ParsePlist(bytes, &failure);
    // Excessive depth is the one read failure reported with its own text; the others share the
    // plain corrupt-data error below.
    if (failure == Core::PlistReadError::TooDeep) {
        SetErrorSlot(error, CorruptError(Core::PlistReadErrorText(failure)));
        return nullptr;
    }
    // Only the eight leading bytes tell the formats apart; whatever else parses is reported as
    // XML.
    const bool binary = bytes.startsWith("bplist00");
    id result = tree ? FromNode(tree.Root(), options & kMutableContainers, 1) : nullptr;
    if (!result) {
        SetErrorSlot(error, CorruptError());
        return nullptr;
    }
    // Written only on success, and callers may pass null.
    if (format) *format = binary ? kFormatBinary : kFormatXML;
    return autorelease(result);
}

// *out is set only when the whole conversion has succeeded; each failure leaves it alone and fills
// the error slot. The format is checked first, before any tree is built.
bool DataFromPropertyList(id plist, NSInteger format, QByteArray* out, id* error) {
    if (format != kFormatXML && format != kFormatBinary) {
        SetErrorSlot(error, CocoaErrorWithText(kPropertyListWriteInvalid, QString()));
        return false;
    }
    QString why;
    // The holder frees the tree on each return below.
    PlistPtr root(ToNode(plist, &why));
    if (!root) {
        SetErrorSlot(error, CocoaErrorWithText(kPropertyListWriteInvalid, QString()));
        return false;
    }
    char* buf = nullptr;
    uint32_t n = 0;
    if (format == kFormatXML) plist_to_xml(root.get(), &buf, &n);
    else plist_to_bin(root.get(), &buf, &n);
    // A buffer left null is how a failed write shows, so it is tested instead of a result code.
    if (!buf) {
        SetErrorSlot(error, CocoaErrorWithText(kPropertyListWriteInvalid, QString()));
        return false;
    }
    *out = QByteArray(buf, qsizetype(n));
    // The bytes have been copied into *out, so the buffer can go, through the free function that
    // belongs to its writer.
    if (format == kFormatXML) plist_to_xml_free(buf);
    else plist_to_bin_free(buf);
    return true;
}

void RegisterNSPropertyListSerialization() {
    Class cls = DefineClass<objc_object>("NSPropertyListSerialization", "NSObject");
    AddClassMethod<id(id, NSUInteger, NSInteger*, id*)>(
        cls, "propertyListWithData:options:format:error:",
        [](id, id data, NSUInteger options, NSInteger* format, id* error) -> id {
            // Nil or an object that is not data is read as empty bytes, so such a call takes the
            // same path through the parser.
            auto* d = dynamic_cast<DataObject*>(data);
            return PropertyListFromData(d ? d->bytes : QByteArray(), options, format, error);
        });
    // The options argument is ignored. DataFromPropertyList has filled the error slot whenever nil
    // is returned.
    AddClassMethod<id(id, NSInteger, NSUInteger, id*)>(
        cls, "dataWithPropertyList:format:options:error:",
        [](id, id plist, NSInteger format, NSUInteger, id* error) -> id {
            QByteArray bytes;
            if (!DataFromPropertyList(plist, format, &bytes, error)) return nullptr;
            return Data(bytes);
        });
}

}  // namespace objc::standin
