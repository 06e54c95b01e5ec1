/*
 * Feeds small property lists to Plist2JSON::Parse and compares the resulting JSON text, list of
 * texts or exception with what a data row expects. Doc wraps a fragment in a complete document, so
 * most rows hold just the members of the root dict. Outcome turns one parse into a string, with
 * the run reader switched on or off, and several tests require both strings to be equal.
 * SplitTexts works out from a plain parse what a parse with a text list must return. The run
 * switch is shared state: Outcome sets it back to true, so direct calls to Parse that follow run
 * with it on.
 */
#include "TestMain.h"

#include "core/Exceptions.h"
#include "model/Plist2JSON.h"

using json = nlohmann::ordered_json;

namespace {
// The whole tree with the string values of the array under the top-level key moved out, each
// followed by a zero byte: what Parse with a text list must give.
std::pair<json, std::string> SplitTexts(json tree, const std::string& key) {
    // For the tree {"L":["a",1,"b"]} and the key L, the result is {"L":[1]} with the texts a and
    // b, each closed by its zero byte. Strings deeper inside the array's elements stay where they
    // are.
    std::string texts;
    // A missing key, or a value under it that is not an array, skips the block and returns the
    // tree unchanged with empty texts.
    const auto member = tree.find(key);
    if (member != tree.end() && member->is_array()) {
        // Made as an array explicitly, because a default json value is null and an array of
        // nothing but strings must come out as [].
        json others = json::array();
        for (json& value : *member) {
            if (value.is_string())
                texts += value.get_ref<const std::string&>() + '\0';
            else
                others.push_back(std::move(value));
        }
        *member = std::move(others);
    }
    // The tree came in by value, so moving it out costs no copy and leaves the caller's tree
    // alone.
    return {std::move(tree), std::move(texts)};
}

// What reading the document gives: the tree and the texts of "L", or the failure. runs false gives
// expat the whole text.
QString Outcome(const QByteArray& doc, bool runs) {
    // The switch is static and outlives the call, which is why it is set back after the try block.
    Plist2JSON::ReadRunsHere(runs);
    QString out;
    try {
        // The key L is fixed here, so a row that wants the text list exercised has to name an
        // array L at the top level.
        Plist2JSON::TextList list{"L", {}};
        out = QString::fromStdString(Plist2JSON::Parse(doc, list).dump()) + QLatin1Char('|') +
              QString::fromStdString(list.texts).replace(QLatin1Char('\0'), QLatin1Char(','));
    } catch (const RuntimeException& e) {
        // The type name goes in beside the message, so two failures count as equal when both the
        // exception type and its wording agree.
        out = QString::fromLatin1(e.TypeName()) + QStringLiteral(": ") + e.Message();
    }
    // Reached after a result as well as after a caught failure, so a document that fails to parse
    // does not leave the reader switched off for later tests.
    Plist2JSON::ReadRunsHere(true);
    return out;
}

// The body must be the inside of a dict, keys followed by values. 171 bytes stand before it, which
// matters to the rows that cut a document at a byte count, and plist and dict use up two nesting
// levels.
QByteArray Doc(const QByteArray& body) {
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
           "<!DOCTYPE plist PUBLIC \"-//Apple//DTD PLIST 1.0//EN\" \"http://www.apple.com/DTDs/PropertyList-1.0.dtd\">\n"
           "<plist version=\"1.0\">\n<dict>\n" +
           body + "\n</dict>\n</plist>\n";
}
}  // namespace

// QtTest runs the private slots in order of declaration. A slot ending in _data fills the table
// for the slot of the same name without that ending, which then runs once per row and reads its
// columns with QFETCH.
class TestPlist2JSON : public QObject {
    Q_OBJECT

private slots:
    // The expected text depends on member order: ordered_json keeps members as inserted, so the
    // JSON must list them in document order.
    void values_data() {
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QString>("expected");  // the root object as compact JSON
        // White space is cut from both ends of the key as well as of the value; the space between
        // the two words stays.
        QTest::newRow("string trimmed") << QByteArray("<key> k </key><string>\n    text here\n  </string>")
                                        << R"({"k":"text here"})";
        // The self-closing form and the open and close pair must both give an empty string, not
        // null and not a missing member.
        QTest::newRow("empty strings") << QByteArray("<key>a</key><string/><key>b</key><string></string>")
                                       << R"({"a":"","b":""})";
        // Trimming touches just the ends. The line break and tab between the two Base64 lines
        // stay, so whoever decodes the value has to pass over them.
        QTest::newRow("data stays Base64") << QByteArray("<key>d</key><data>\n\tAAEC\n\tAwQF\n\t</data>")
                                           << "{\"d\":\"AAEC\\n\\tAwQF\"}";
        QTest::newRow("date unchanged") << QByteArray("<key>d</key><date>2025-03-01T10:00:00Z</date>")
                                        << R"({"d":"2025-03-01T10:00:00Z"})";
        QTest::newRow("numbers and booleans")
            << QByteArray("<key>i</key><integer>365</integer><key>n</key><integer>-2</integer>"
                          "<key>r</key><real>1.5</real><key>s</key><real>-2.5</real>"
                          "<key>t</key><true/><key>f</key><false/>")
            << R"({"i":365,"n":-2,"r":1.5,"s":-2.5,"t":true,"f":false})";
        // 9007199254740993 is 2^53 + 1, which a double cannot hold, so the integer must not pass
        // through floating point. The third value exceeds 64 bits and is held at the largest
        // signed value instead of wrapping.
        QTest::newRow("64-bit integers exact")
            << QByteArray("<key>a</key><integer>9007199254740993</integer>"
                          "<key>b</key><integer>-9223372036854775808</integer>"
                          "<key>c</key><integer>99999999999999999999</integer>")
            << R"({"a":9007199254740993,"b":-9223372036854775808,"c":9223372036854775807})";
        // Reading takes the longest numeric start: +12abc gives 12, and -7.9 is cut towards zero
        // to -7, not rounded down to -8. Without a numeric start the result is zero, and a real
        // stays a floating value, written 0.0.
        QTest::newRow("integer truncated, not a number is 0")
            << QByteArray("<key>a</key><integer>-7.9</integer><key>b</key><integer>x1</integer>"
                          "<key>c</key><real>abc</real><key>d</key><integer>+12abc</integer>")
            << R"({"a":-7,"b":0,"c":0.0,"d":12})";
        // C library number parsing accepts these words, and nlohmann::json writes an infinite or
        // NaN value as null, so they have to become 0.0 before they reach the tree. Numbers
        // without a leading digit do count: -.25e1 is -2.5.
        QTest::newRow("infinity and nan are not numbers")
            << QByteArray("<key>a</key><real>inf</real><key>b</key><real>-NaN</real><key>c</key><real>infinity</real>"
                          "<key>d</key><real>.5</real><key>e</key><real>-.25e1</real><key>f</key><integer>-inf</integer>")
            << R"({"a":0.0,"b":0.0,"c":0.0,"d":0.5,"e":-2.5,"f":0})";
        QTest::newRow("nested containers")
            << QByteArray("<key>o</key><dict><key>x</key><string>1</string></dict>"
                          "<key>a</key><array><string>p</string><string>q</string></array>"
                          "<key>e</key><array/><key>f</key><dict/>"
                          "<key>m</key><array><dict><key>y</key><true/></dict><array><integer>3</integer></array></array>")
            << R"({"o":{"x":"1"},"a":["p","q"],"e":[],"f":{},"m":[{"y":true},[3]]})";
        // The tree holds one member per key, so the second value replaces the first instead of
        // standing beside it.
        QTest::newRow("repeated key keeps the later value")
            << QByteArray("<key>k</key><string>first</string><key>k</key><string>second</string>")
            << R"({"k":"second"})";
        // Just the element names are folded. The key text k and the string v keep their own case.
        QTest::newRow("element names ignore case")
            << QByteArray("<KEY>k</KEY><Array><STRING>v</STRING><TRUE/></Array>") << R"({"k":["v",true]})";
        // An empty key still counts as a key. Were it taken for none, the dict would have no name
        // to go under; the member after it shows that the reader is back in the root.
        QTest::newRow("empty key still opens its container")
            << QByteArray("<key></key><dict><key>x</key><string>1</string></dict><key>after</key><true/>")
            << R"({"":{"x":"1"},"after":true})";
        // Text split around references and sections is gathered whole and trimmed once.
        QTest::newRow("text split by references")
            << QByteArray("<key>k</key><string>  a &amp; b &#x41;\n c <![CDATA[ <d> ]]> e  </string>")
            << "{\"k\":\"a & b A\\n c  <d>  e\"}";
        // An element's text is what came since the last element started, markup left out.
        QTest::newRow("empty element inside text") << QByteArray("<key>k</key><string>a<x/>b</string>") << R"({"k":"b"})";
        // Starting x drops the a gathered so far. The y is then gathered and stays when x ends,
        // and b is added to it, which gives yb.
        QTest::newRow("text after a nested element") << QByteArray("<key>k</key><string>a<x>y</x>b</string>") << R"({"k":"yb"})";
        // Unlike an element, a comment or processing instruction does not restart the gathered
        // text, so all three letters survive.
        QTest::newRow("comment and instruction inside text")
            << QByteArray("<key>k</key><string>a<!-- c -->b<?pi x?>c</string>") << R"({"k":"abc"})";
        // XML turns a carriage return with a line feed, and a lone carriage return, into one line
        // feed; text read without expat has to follow the same rule.
        QTest::newRow("line ends normalised") << QByteArray("<key>k</key><string>a\r\nb\rc</string>") << "{\"k\":\"a\\nb\\nc\"}";
        // A > inside a quoted attribute does not end the tag, and ]] is plain text as long as no >
        // follows. The last character takes two bytes in UTF-8 and must pass through whole.
        QTest::newRow("markup characters allowed in text")
            << QByteArray("<key>k</key><string a=\"x>y\">a>b ]] \xc3\xa9</string>") << "{\"k\":\"a>b ]] \xc3\xa9\"}";
    }
    // The first check fixes the value itself, the second that expat alone agrees with the run
    // reader on the same input.
    void values() {
        QFETCH(QByteArray, body);
        QFETCH(QString, expected);
        QCOMPARE(QString::fromStdString(Plist2JSON::Parse(Doc(body)).dump()), expected);
        QCOMPARE(Outcome(Doc(body), true), Outcome(Doc(body), false));
    }

    // Runs of simple elements read by the reader give what expat gives for them, failures included,
    // wherever they stand; where they are not content, expat reads them.
    void runsReadHere_data() {
        QTest::addColumn<QByteArray>("doc");
        // For rows that need something outside the dict, where Doc cannot be used.
        const QByteArray xmlDecl = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n";
        // The array is named L so that its strings also pass through the text list, and the line
        // breaks and tabs between elements are part of the run.
        QTest::newRow("a profile's shape") << Doc("<key>a</key><string>x</string>\n\t<key>L</key>\n\t<array>\n\t\t<string>u1</string>"
                                                  "\n\t\t<string>u2</string>\n\t</array>\n\t<key>t</key>\n\t<true/>\n\t<key>i</key>"
                                                  "<integer>3</integer><key>d</key><data>\n\t\tQUJD\n\t\tREVG\n\t\t</data>");
        // The > inside the comment is followed by a complete string element, which must stay
        // comment text and not become the value of a.
        QTest::newRow("in a comment") << Doc("<key>a</key><!-- x> <string>x</string> --><key>b</key><string>y</string>");
        // In a CDATA section the tags are literal characters, so the string's value contains them
        // as text.
        QTest::newRow("in a CDATA section") << Doc("<key>a</key><string><![CDATA[ <key>b</key><string>c</string> ]]></string>");
        QTest::newRow("in an attribute") << Doc("<key>a</key><string q=\"x> <key>b</key>\">y</string>");
        QTest::newRow("in a processing instruction") << Doc("<key>a</key><?pi > <key>b</key>?><string>y</string>");
        // Here the inner key is real markup, so it restarts the text of the string around it.
        QTest::newRow("inside text") << Doc("<key>a</key><string>t> <key>k</key> u</string>");
        QTest::newRow("upper case") << Doc("<KEY>a</KEY> <string>x</string>");
        // XML names are case-sensitive, so expat rejects this end tag although the reader ignores
        // case in element names. A run has to fail the same way.
        QTest::newRow("end tag of another case") << Doc("<key>a</key><string>x</strinG>");
        // The ampersand and the number reference must be replaced by their characters whichever
        // way the element is read.
        QTest::newRow("references") << Doc("<key>a</key><string>x &amp; y</string><key>b</key><string>&#65;</string>");
        QTest::newRow("beyond ASCII") << Doc("<key>\xc3\xa9</key><string>\xc3\xbc</string><key>b</key><string>c</string>");
        // 0xff cannot occur in UTF-8. The valid run before it must not hide the failure that
        // follows.
        QTest::newRow("bad UTF-8 after a run") << Doc("<key>a</key><string>x</string><key>b</key><string>\xff</string>");
        QTest::newRow("line ends of two bytes") << Doc("<key>a</key>\r\n<string>x\r\ny</string>\r\n<key>b</key><true/>");
        // XML forbids ]]> in plain text, unlike the bare ]] that a row of values_data allows.
        QTest::newRow("]]> in text") << Doc("<key>a</key><string>x]]>y</string>");
        QTest::newRow("empty elements") << Doc("<key>a</key><string/><key/><string></string><key>L</key><array><string/></array>");
        // White space is allowed before the closing > of a start or end tag, so the name ends at
        // the white space and not at the >.
        QTest::newRow("white space in tags") << Doc("<key >a</key ><string\t>x</string\n>");
        QTest::newRow("attributes") << Doc("<key a=\"1\">a</key><string b='2'>x</string>");
        // The cut ends at the last closing plist tag, so the second one keeps the elements after
        // the root inside the parsed text.
        QTest::newRow("after the root") << QByteArray(xmlDecl + "<plist><dict><key>a</key><string>x</string></dict></plist>"
                                                                "\n<key>b</key><string>y</string></plist>");
        QTest::newRow("before the root") << QByteArray(xmlDecl + "<!-- x --> <key>a</key><plist><dict/></plist>");
        // The string is the root element here. The closing tag behind it gives the cut an end to
        // find, and then matches nothing that is open.
        QTest::newRow("a run as the root") << QByteArray(xmlDecl + "<string>x</string></plist>");
        // The entity value and the comment hold elements that are not content where they stand.
        // The string in the entity counts where &e; expands it, as the value of a.
        QTest::newRow("in the internal subset")
            << QByteArray(xmlDecl + "<!DOCTYPE plist [\n<!ENTITY e \"<string>in</string>\"> <!-- <key>z</key> -->\n]>\n"
                                    "<plist><dict><key>a</key>&e;<key>b</key><string>t</string></dict></plist>");
        // The byte 0xe9 is a character in Latin-1 but not valid UTF-8 on its own, so a run may not
        // take the bytes over as they are.
        QTest::newRow("Latin-1") << QByteArray("<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?>\n<plist><dict><key>a</key>"
                                               "<string>b</string><key>\xe9</key><string>caf\xe9</string></dict></plist>");
        // The declaration contradicts the single-byte text. The row names no result of its own; it
        // asks for the same one from both ways.
        QTest::newRow("UTF-16 declared") << QByteArray("<?xml version=\"1.0\" encoding=\"UTF-16\"?>\n<plist><dict><key>a</key>"
                                                       "<string>b</string></dict></plist>");
        QTest::newRow("unclosed after a run") << Doc("<key>a</key><string>x</string>\n<key>b</key><array><string>y</string>");
        QTest::newRow("mismatched after a run") << Doc("<key>a</key><string>x</string>\n<key>b</key><string>y</integer>");
        // 171 bytes precede the body, so 200 keeps 29 of it. The cut therefore falls inside the
        // end tag of x, just before its >, and the appended closing tag follows directly.
        QTest::newRow("text cut short") << Doc("<key>a</key><string>x</string><key>b</key><string>y").left(200) + "</plist>";
        // With the limit of 64 there are 61 arrays: plist, dict, the arrays and the string make
        // exactly 64 levels. Elements read in a run have to count as levels too.
        QTest::newRow("runs at the depth limit")
            << Doc("<key>a</key>" + QByteArray("<array>").repeated(Plist2JSON::kMaxDepth - 3) + "<string>x</string>" +
                   QByteArray("</array>").repeated(Plist2JSON::kMaxDepth - 3));
        // One array more puts the string on level 65, while the arrays alone would still fit.
        QTest::newRow("runs beyond the depth limit")
            << Doc("<key>a</key>" + QByteArray("<array>").repeated(Plist2JSON::kMaxDepth - 2) + "<string>x</string>" +
                   QByteArray("</array>").repeated(Plist2JSON::kMaxDepth - 2));
    }
    // Equality is the whole check, so a row shows that both ways agree, not which result is right;
    // the expected values stand in the other tests.
    void runsReadHere() {
        QFETCH(QByteArray, doc);
        QCOMPARE(Outcome(doc, true), Outcome(doc, false));
    }

    // However many keys a dict holds, a repeated key keeps its first place and takes the later value.
    void manyKeys_data() {
        QTest::addColumn<int>("keys");
        QTest::newRow("a few") << 10;
        QTest::newRow("many") << 5000;
    }
    // The same members are read in the root and in a nested dict, so the rule on repeated keys is
    // checked in both places.
    void manyKeys() {
        QFETCH(int, keys);
        QByteArray dict;
        json expected = json::object();
        // In the second round the keys k0, k3, k6 and so on come again. k3 then holds 1:3 in its
        // old place between k2 and k4, while k4 keeps 0:4.
        for (int round = 0; round < 2; ++round) {
            for (int i = 0; i < keys; ++i) {
                // Every third key comes again; the others once.
                if (round == 1 && i % 3 != 0) continue;
                const std::string key = "k" + std::to_string(i);
                const std::string value = std::to_string(round) + ":" + std::to_string(i);
                dict += QByteArray("<key>") + key.c_str() + "</key><string>" + value.c_str() + "</string>";
                // Assigning to an existing member of an ordered_json changes its value and leaves
                // its place, which is the order expected from the reader.
                expected[key] = value;
            }
        }
        const json tree = Plist2JSON::Parse(Doc(dict + "<key>nested</key><dict>" + dict + "</dict>"));
        expected["nested"] = expected;
        // The copy may have picked up a nested member from the left-hand side of the assignment.
        // Erasing removes it, and does nothing if there is none.
        expected["nested"].erase("nested");
        QCOMPARE(QString::fromStdString(tree.dump()), QString::fromStdString(expected.dump()));
    }

    // The text list gives exactly the whole tree, the list's texts apart; only the array the
    // top-level member holds at the end gives its texts.
    void textList_data() {
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QByteArray>("texts");  // "|" stands for each ending zero byte
        QTest::newRow("texts") << QByteArray("<key>L</key><array><string> a </string><string>b</string></array>") << QByteArray("a|b|");
        QTest::newRow("empty array") << QByteArray("<key>L</key><array/>") << QByteArray();
        QTest::newRow("missing") << QByteArray("<key>M</key><array><string>a</string></array>") << QByteArray();
        // What counts is that the element became a JSON string: data, key and date go to the list,
        // trimmed, in document order. Numbers, booleans and containers stay in the tree, along
        // with the strings inside those containers.
        QTest::newRow("other kinds stay in the tree")
            << QByteArray("<key>L</key><array><integer>1</integer><data> QUI= </data><key>k</key><true/>"
                          "<dict><key>x</key><string>in</string></dict><array><string>deep</string></array><date>d</date></array>")
            << QByteArray("QUI=|k|d|");
        // Texts already gathered for the first array have to be dropped when the second takes its
        // place; otherwise old would come before new.
        QTest::newRow("later array replaces")
            << QByteArray("<key>L</key><array><string>old</string></array><key>L</key><array><string>new</string></array>")
            << QByteArray("new|");
        // With a scalar in its place at the end, L gives no texts, and the string s stays in the
        // tree as an ordinary member.
        QTest::newRow("later scalar replaces") << QByteArray("<key>L</key><array><string>old</string></array><key>L</key><string>s</string>")
                                               << QByteArray();
        // The name alone is not enough: this L belongs to the dict o, so its string stays in the
        // tree.
        QTest::newRow("nested member of that name") << QByteArray("<key>o</key><dict><key>L</key><array><string>z</string></array></dict>")
                                                    << QByteArray();
        // A nested key stays pending after its dict closes, so the array lands under it at the top.
        QTest::newRow("pending key from a nested dict")
            << QByteArray("<key>o</key><dict><key>L</key><true/></dict><array><string>t</string></array>") << QByteArray("t|");
    }
    void textList() {
        QFETCH(QByteArray, body);
        QFETCH(QByteArray, texts);
        const QByteArray doc = Doc(body);
        // The list starts with old content, which Parse must clear and not append to.
        Plist2JSON::TextList list{"L", "stale"};
        const json tree = Plist2JSON::Parse(doc, list);
        // The expected pair comes from a parse without a list, so the two overloads of Parse are
        // held to each other; the texts column then checks the literal result as well.
        const auto [expectedTree, expectedTexts] = SplitTexts(Plist2JSON::Parse(doc), "L");
        QCOMPARE(QString::fromStdString(tree.dump()), QString::fromStdString(expectedTree.dump()));
        QCOMPARE(QByteArray::fromStdString(list.texts), QByteArray::fromStdString(expectedTexts));
        QCOMPARE(QByteArray::fromStdString(list.texts).replace('\0', '|'), texts);
    }

    // With the members named, the others are left out of the tree; the rest is as without.
    void onlyNamedMembers_data() {
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QString>("expected");  // the tree as compact JSON
        QTest::addColumn<QByteArray>("texts");
        // L is named but remains in the tree as an empty array because its one string went to the
        // list. The string inside o reaches neither the tree nor the texts.
        QTest::newRow("others left out")
            << QByteArray("<key>a</key><string>kept</string><key>big</key><data>QUFB</data>"
                          "<key>o</key><dict><key>x</key><array><string>in</string></array></dict>"
                          "<key>L</key><array><string>t</string></array><key>n</key><integer>1</integer>")
            << R"({"a":"kept","L":[]})" << QByteArray("t|");
        // A key in a dict left out still becomes the pending key, as it does in a dict kept.
        QTest::newRow("pending key from a nested dict left out")
            << QByteArray("<key>o</key><dict><key>L</key><true/></dict><array><string>t</string></array>")
            << R"({"L":[]})" << QByteArray("t|");
    }
    void onlyNamedMembers() {
        QFETCH(QByteArray, body);
        QFETCH(QString, expected);
        QFETCH(QByteArray, texts);
        // The list holds a pointer to this vector, so the vector has to outlive the call to Parse.
        const std::vector<std::string_view> members{"a", "L"};
        Plist2JSON::TextList list{"L", {}, &members};
        QCOMPARE(QString::fromStdString(Plist2JSON::Parse(Doc(body), list).dump()), expected);
        QCOMPARE(QByteArray::fromStdString(list.texts).replace('\0', '|'), texts);
    }

    // Deep nesting is an unreadable document, however deep it goes.
    void nesting_data() {
        QTest::addColumn<int>("arrays");
        QTest::addColumn<bool>("readable");
        // plist and dict are two levels of their own.
        QTest::newRow("at the limit") << Plist2JSON::kMaxDepth - 2 << true;
        // With a limit of 64, 62 arrays under plist and dict reach it, and 63 go one level over.
        QTest::newRow("one deeper") << Plist2JSON::kMaxDepth - 1 << false;
        // Depth far beyond the limit must end in the same exception as one level too many.
        QTest::newRow("50,000") << 50000 << false;
    }
    void nesting() {
        QFETCH(int, arrays);
        QFETCH(bool, readable);
        const QByteArray doc = Doc("<key>a</key>" + QByteArray("<array>").repeated(arrays) + QByteArray("</array>").repeated(arrays));
        if (readable) {
            json tree = Plist2JSON::Parse(doc);
            int depth = 0;
            // Each step goes to the first element of an array that has one. The innermost array is
            // empty and ends the walk, so 62 arrays give a count of 61.
            for (const json* node = &tree["a"]; node->is_array() && !node->empty(); node = &node->front()) ++depth;
            QCOMPARE(depth, arrays - 1);
        } else {
            // Written as a try block because the message is compared too. QFAIL returns from the
            // test if nothing is thrown.
            try {
                Plist2JSON::Parse(doc);
                QFAIL("no exception");
            } catch (const XMLException& e) {
                // The number in the message is written out, so changing kMaxDepth means changing
                // this text as well.
                QCOMPARE(e.Message(), QStringLiteral("The property list nests deeper than 64 levels"));
            }
        }
    }

    // Whole documents: entities of the internal subset, another declared encoding.
    void documents_data() {
        QTest::addColumn<QByteArray>("doc");
        QTest::addColumn<QString>("expected");
        // An internal entity may hold markup: e brings a whole string element wherever it is
        // referenced, twice in the array, while t supplies plain characters.
        QTest::newRow("internal entities")
            << QByteArray("<?xml version=\"1.0\"?>\n<!DOCTYPE plist [\n<!ENTITY e \"<string>in</string>\">\n"
                          "<!ENTITY t \"te xt\">\n]>\n<plist><dict><key>a</key>&e;<key>b</key><string>&t;</string>"
                          "<key>c</key><array>&e;&e;</array></dict></plist>")
            << R"({"a":"in","b":"te xt","c":["in","in"]})";
        QTest::newRow("Latin-1") << QByteArray("<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?>\n<plist><dict><key>\xe9</key>"
                                               "<string>caf\xe9</string></dict></plist>")
                                 << QStringLiteral("{\"\u00e9\":\"caf\u00e9\"}");
    }
    void documents() {
        QFETCH(QByteArray, doc);
        QFETCH(QString, expected);
        QCOMPARE(QString::fromStdString(Plist2JSON::Parse(doc).dump()), expected);
        QCOMPARE(Outcome(doc, true), Outcome(doc, false));
    }

    void envelopeYieldsTheBareTree() {
        const QByteArray bare = Doc("<key>Name</key><string>x</string>");
        // The incomplete markers before and after the document resemble the real ones, so the
        // search must compare them in full. Lengths are passed because the bytes include zeros, at
        // which a QByteArray made from a plain literal would end.
        const QByteArray wrapped = QByteArray("\x30\x82\x2f\x00\x06\x09<?XMstartnot", 17) + QByteArray(1, '\0') + bare +
                                   QByteArray("\xa0\x82\x01\x00</PLIST-not>\x00\xff", 18);
        QCOMPARE(Plist2JSON::Parse(wrapped), Plist2JSON::Parse(bare));
        // The cut runs from the first "<?xml" to the end of the last "</plist>", case ignored.
        QCOMPARE(Plist2JSON::CutPlist("a<?XmL b</plist> c</PLIST>d"), std::string_view("<?XmL b</plist> c</PLIST>"));
        // The two markers may touch; nothing is required between them.
        QCOMPARE(Plist2JSON::CutPlist("<?xml</plist>"), std::string_view("<?xml</plist>"));
        // Without a complete opening marker the result is an empty view, even though a closing tag
        // is there.
        QCOMPARE(Plist2JSON::CutPlist("<?xm</plist>"), std::string_view());
    }

    void noPlist_data() {
        QTest::addColumn<QByteArray>("data");
        QTest::newRow("empty") << QByteArray();
        QTest::newRow("text") << QByteArray("hello world");
        QTest::newRow("no closing tag") << QByteArray("<?xml version=\"1.0\"?><plist><dict></dict>");
        // The closing tag has to come after the opening marker; one before it does not count.
        QTest::newRow("closing tag only before opener") << QByteArray("</plist><?xml version=\"1.0\"?>");
        QTest::newRow("binary plist") << QByteArray("bplist00\xd1\x01\x02Q", 12);
    }
    // These inputs fail before XML parsing, and with UnsupportedFormatException, not the
    // XMLException that malformed XML gives.
    void noPlist() {
        QFETCH(QByteArray, data);
        try {
            Plist2JSON::Parse(data);
            QFAIL("no exception");
        } catch (const UnsupportedFormatException& e) {
            QCOMPARE(e.Message(), QStringLiteral("The passed data did not contain a plist"));
        }
    }

    void notWellFormed_data() {
        QTest::addColumn<QByteArray>("data");
        // The first 120 bytes end inside the quoted address of the DOCTYPE line, before the body
        // starts. The appended tag lets the text pass the search for a plist, so the failure comes
        // from the XML.
        QTest::newRow("truncated") << Doc("<key>a</key><string>x").left(120) + "</plist>";
        // The cut runs to the last closing tag and takes in both documents, and XML allows no
        // second declaration or root after the first.
        QTest::newRow("two documents") << Doc("") + Doc("");
        QTest::newRow("bad UTF-8") << Doc("<key>a</key><string>\xff\xfe</string>");
        QTest::newRow("mismatched") << Doc("<key>a</key><string>x</integer>");
    }
    void notWellFormed() {
        QFETCH(QByteArray, data);
        QVERIFY_THROWS_EXCEPTION(XMLException, Plist2JSON::Parse(data));
        // The failure itself must match with and without the run reader, type and message
        // included.
        QCOMPARE(Outcome(data, true), Outcome(data, false));
    }

    // Neither the DTD nor an external entity is loaded: the file's content never appears.
    void externalEntitiesAreNotLoaded() {
        // The file really exists and can be read, so its absence from the result shows that it was
        // not loaded, not that it could not be found.
        const QString secret = TestSupport::TestRoot() + QStringLiteral("/secret.txt");
        QFile f(secret);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write("TOPSECRET");
        f.close();
        // The same file is named twice, as the external DTD and as the entity x, to cover both
        // ways of pulling it in.
        const QByteArray doc = "<?xml version=\"1.0\"?>\n<!DOCTYPE plist SYSTEM \"file://" + secret.toUtf8() +
                               "\" [\n<!ENTITY x SYSTEM \"file://" + secret.toUtf8() +
                               "\">\n]>\n<plist><dict><key>a</key><string>[&x;]</string></dict></plist>";
        const json tree = Plist2JSON::Parse(doc);
        // The reference is dropped without a failure, which leaves just the brackets around it.
        QCOMPARE(QString::fromStdString(tree.dump()), QStringLiteral(R"({"a":"[]"})"));
    }
};

CVT_TEST_MAIN(TestPlist2JSON)
#include "tst_plist2json.moc"
