#pragma once
// Reads the XML property list inside a provisioning profile (a signed envelope around the XML, or
// the bare XML) into a JSON tree. Knows the property-list elements and nothing of profiles.

#include <QByteArray>

#include <nlohmann/json.hpp>

#include <string>
#include <string_view>
#include <vector>

class Plist2JSON {
public:
    // The root object made of the top-level dict. Raises UnsupportedFormatException ("The passed
    // data did not contain a plist") when the data holds no "<?xml" followed later by "</plist>",
    // XMLException when the text between them is not well-formed XML.
    static nlohmann::ordered_json Parse(const QByteArray& data);

    // The XML text cut out of the data: from the first "<?xml" to the end of the last "</plist>",
    // both found without regard to case. Empty when there is none.
    static std::string_view CutPlist(std::string_view data);

    // The innermost open container, or nullptr.
    nlohmann::ordered_json* CurrentNode();
    nlohmann::ordered_json& FirstNode() { return mJSONData; }

    // A new empty object (array) stored in parent: under name when parent is an object, appended
    // when it is an array. Answers the new value.
    static nlohmann::ordered_json* Create(nlohmann::ordered_json& parent, const std::string& name);
    static nlohmann::ordered_json* CreateArray(nlohmann::ordered_json& parent, const std::string& name);

    // The reader's events.
    void StartDocument();
    void StartElement(const char* name);
    void Characters(const char* text, int length);
    void EndElement(const char* name);

private:
    void StoreValue(nlohmann::ordered_json&& value);

    nlohmann::ordered_json mJSONData;
    std::vector<nlohmann::ordered_json*> mNodeStack;
    std::string mLastKeyName;
    std::string mCurrentNodeContent;
    // The top-level dict is the root object itself; a top-level value of another kind is read
    // into this scratch value and dropped.
    bool mRootSeen = false;
    nlohmann::ordered_json mScratch;
};
