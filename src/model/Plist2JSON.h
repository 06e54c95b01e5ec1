#pragma once
// Reads the XML property list inside a provisioning profile (a signed envelope around the XML, or
// the bare XML) into a JSON tree. Knows the property-list elements and nothing of profiles.

#include "core/PositionTable.h"

#include <QByteArray>

#include <nlohmann/json.hpp>

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

class Plist2JSON {
public:
    using json = nlohmann::ordered_json;

    // Deeper element nesting makes the document unreadable: no property list comes near it, and the
    // tree stays within what the JSON code may walk recursively.
    static constexpr int kMaxDepth = 64;

    // The root object made of the top-level dict. Raises UnsupportedFormatException ("The passed
    // data did not contain a plist") when the data holds no "<?xml" followed later by "</plist>",
    // XMLException when the text between them is not well-formed XML or nests deeper than kMaxDepth.
    static json Parse(const QByteArray& data);

    // The string values of the array that one top-level member holds, gathered apart from the tree,
    // each followed by a zero byte (no property-list text holds one): in a JSON tree a long list of
    // short texts costs a heap block or two per text.
    struct TextList {
        std::string_view key;
        std::string texts;
        // When given, only these top-level members are read into the tree; the values of the others
        // are read (and checked) and dropped.
        const std::vector<std::string_view>* members = nullptr;
    };
    // The same tree, except that the string values of the array under the top-level member list.key
    // are in list.texts instead; that array keeps its values of other kinds, in order.
    static json Parse(const QByteArray& data, TextList& list);

    // The XML text cut out of the data: from the first "<?xml" to the end of the last "</plist>",
    // both found without regard to case. Empty when there is none.
    static std::string_view CutPlist(std::string_view data);

    // Test hook: false gives expat the whole text, runs of simple elements included.
    static void ReadRunsHere(bool on);

    // The innermost open container, or nullptr. An object gets its members when it closes.
    json* CurrentNode();
    json& FirstNode() { return mJSONData; }

    // The reader's events. StartElement answers false when the document nests too deep.
    void StartDocument();
    bool StartElement(const char* name);
    void Characters(const char* text, int length);
    void EndElement(const char* name);

private:
    // An open container. An object's members are gathered here and moved into its value when it
    // closes: a JSON object cannot grow without copying every member it holds.
    struct Frame {
        json* node = nullptr;  // the container's value in its parent; nullptr when it is dropped
        bool isObject = false;
        bool gathersTexts = false;  // the array of the text list
        std::vector<std::pair<std::string, json>> members;
        // An object of many members finds a repeated key through this table instead of comparing it
        // with every member before.
        Core::PositionTable keyTable;
    };

    // Opens an object (array) in the current container: under the pending key when that is an
    // object, appended when it is an array; nothing is stored for a dropped one.
    void Open(bool isObject, bool dropped);
    // Closes the innermost container; an object takes its gathered members.
    void Close();
    // The place of a new value in the frame's container (an object's member of the pending key).
    json& NewValue(Frame& frame);
    // The member of the pending key in the frame's object, made when it has none yet.
    json& MemberOfPendingKey(Frame& frame);
    void StoreValue(json&& value);
    // Whether a value stored now would be dropped.
    bool Dropped() const { return mOpen == 0 || !mNodeStack[mOpen - 1].node || (mOpen == 1 && !mPendingWanted); }

    static json Read(const QByteArray& data, TextList* list);
    // Drops the document's state, keeping the buffers of an ordinary document for the next.
    void Release();

    json mJSONData;
    TextList* mTextList = nullptr;
    std::vector<Frame> mNodeStack;  // frames are kept when closed so their storage serves again
    size_t mOpen = 0;
    std::string mLastKeyName;
    bool mPendingWanted = true;  // the pending key names a member the text list's caller reads
    std::string mCurrentNodeContent;
    bool mKeepText = true;  // the element's text is used
    int mDepth = 0;  // elements open
    // The top-level dict is the root object itself; a top-level value of another kind is read
    // and dropped.
    bool mRootSeen = false;
};
