#pragma once
// Reading property lists that come from outside (an app's Info.plist, an entitlements file) into
// libplist's own tree: nesting is limited before the library, whose reader, writer and free recurse
// once per level, ever builds the tree. The tree holds nothing of the platform's runtime, so a
// worker thread may read, change, write and free it.

#include <QByteArray>
#include <QString>

#include <plist/plist.h>

#include <optional>

namespace Core {

// Elements open at once, the <plist> element included, as the profile reader counts them. A value
// at level n (the top value is level 1) sits n + 1 elements deep.
inline constexpr int kMaxPlistDepth = 64;

enum class PlistReadError { None, NotAPropertyList, TooDeep };

// One property-list tree of libplist's, owned; one thread at a time may use it.
class PlistTree {
public:
    PlistTree() = default;
    explicit PlistTree(plist_t root) : mRoot(root) {}
    ~PlistTree();
    PlistTree(PlistTree&& other) noexcept;
    PlistTree& operator=(PlistTree&& other) noexcept;
    PlistTree(const PlistTree&) = delete;
    PlistTree& operator=(const PlistTree&) = delete;

    plist_t Root() const { return mRoot; }
    explicit operator bool() const { return mRoot != nullptr; }
    bool IsDictionary() const;
    // The value of a top-level key of a dictionary when it is text; nothing when the key is missing,
    // holds something else, or the tree is no dictionary.
    std::optional<QString> Text(const char* key) const;
    // A deep copy.
    PlistTree Copy() const;
    // The tree as an XML property list; empty when libplist cannot write it.
    QByteArray Xml() const;

private:
    plist_t mRoot = nullptr;
};

// Whether XML or binary property-list data nests deeper than kMaxPlistDepth. What is malformed is
// left to the parser to refuse.
bool PlistNestsTooDeep(const QByteArray& bytes);

// The tree of XML or binary property-list data; an empty tree, with the reason in error (when
// given), when the data nests too deep or holds no property list.
PlistTree ParsePlist(const QByteArray& bytes, PlistReadError* error = nullptr);

// The platform's words for a failed read.
QString PlistReadErrorText(PlistReadError error);

}  // namespace Core
