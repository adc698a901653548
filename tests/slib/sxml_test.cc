/*
 * Checks the SXML writer, the parser, the accessors and the lifetime of node trees. Most tests go
 * from text to a tree through the SXMLNode constructor, from a tree to text through toText, or
 * both ways in turn to show that nothing is lost. Failures are compared by their full message,
 * including line, column and a short excerpt, so a change of wording or position in the parser
 * shows up here. Documents nested too deeply must be refused by the parser, while trees built by
 * hand may be deeper and must still be destroyed without trouble.
 */
#include "slib/sxml.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "slib/exceptions.h"

namespace {

using slib::BadXMLException;
using slib::SXMLNode;

// Gives the parser's message for text, or "(parsed)" when the text was accepted, so a wrong
// acceptance shows up as an ordinary mismatch. Exceptions of other types pass through and fail the
// test.
std::string parseError(const std::string& text) {
    try {
        SXMLNode node(text);
    } catch (const BadXMLException& e) {
        return e.what();
    }
    return "(parsed)";
}

// A root with two attributes and one child with one attribute.
SXMLNode exampleTree() {
    SXMLNode root;
    root.label = "Root";
    // b is set before a so that the written text, which has a first, shows that the order comes
    // from sorting and not from insertion.
    root.attributes["b"] = "2";
    root.attributes["a"] = "1";
    auto* child = new SXMLNode;
    child->label = "Child";
    child->attributes["c"] = "3";
    // The child's list entry takes ownership of the raw pointer, so nothing here deletes it.
    root.children.emplace_back(child);
    return root;
}

struct WriterCase {
    int style;
    const char* text;
};

TEST(SXMLWriter, StylesOfTheExampleTree) {
    // The second style puts children two blanks deeper. In the third, attributes stand two blanks
    // in from their element and children four, so the child's attribute lands at six.
    const WriterCase cases[] = {
        {SXMLNode::styleCompact, "<Root a=\"1\" b=\"2\"><Child c=\"3\"/></Root>"},
        {SXMLNode::styleIndented, "<Root a=\"1\" b=\"2\">\n  <Child c=\"3\"/>\n</Root>\n"},
        {SXMLNode::styleAttributeLines,
         "<Root\n  a=\"1\"\n  b=\"2\">\n    <Child\n      c=\"3\"/>\n</Root>\n"},
    };
    const SXMLNode root = exampleTree();
    for (const auto& c : cases) {
        EXPECT_EQ(root.toText(c.style), c.text) << "style " << c.style;
        // Every style reads back to the same tree.
        EXPECT_EQ(SXMLNode(root.toText(c.style)).toText(0), cases[0].text) << "style " << c.style;
    }
}

TEST(SXMLWriter, SingleChildlessRootInStyleOneIsOneLine) {
    SXMLNode root;
    root.label = "X";
    // The indented style ends with a line feed even for a lone element, while the compact style
    // adds none.
    EXPECT_EQ(root.toText(1), "<X/>\n");
    EXPECT_EQ(root.toText(0), "<X/>");
}

TEST(SXMLWriter, AttributesInAscendingByteOrder) {
    SXMLNode root(R"(<N zeta="1" Zeta="2" ab="3" a="4" _="5" b="6"/>)");
    // The order is by byte value: 'Z' is 0x5A, '_' is 0x5F and 'a' is 0x61, so capitals come
    // before the underscore and that before small letters. "a" precedes "ab" because a prefix
    // sorts first.
    EXPECT_EQ(root.toText(0), R"(<N Zeta="2" _="5" a="4" ab="3" b="6" zeta="1"/>)");
}

TEST(SXMLEscape, FourEscapesAndNulEnd) {
    struct Case {
        std::string value;
        const char* escaped;
    };
    // The last value is built with an explicit length of 5 so that it keeps its inner zero byte,
    // and the escaped text must stop there at "ab". The apostrophe and line feed pass through
    // unchanged.
    const Case cases[] = {
        {"plain", "plain"},
        {"\"&<>", "&quot;&amp;&lt;&gt;"},
        {"it's\nraw", "it's\nraw"},
        {std::string("ab\0cd", 5), "ab"},
    };
    for (const auto& c : cases) {
        std::ostringstream out;
        slib::escapeSXML(c.value, out);
        EXPECT_EQ(out.str(), c.escaped);
    }
}

TEST(SXMLParse, ValuesRoundTrip) {
    // Some values look like entities themselves. "&apos;" is written as "&amp;apos;" and read back
    // as "&apos;", so text that resembles an escape survives the trip.
    const std::string values[] = {"\"&<>", "line\nfeed", "apos'trophe", "&amp", "x&", "&apos;", ""};
    for (const auto& value : values) {
        SXMLNode node;
        node.label = "V";
        node.attributes["v"] = value;
        const SXMLNode back(node.toText(0));
        EXPECT_EQ(back.getAttribute("v"), value);
    }
}

TEST(SXMLParse, EntitiesAndLiteralAmpersands) {
    struct Case {
        const char* text;
        const char* value;
    };
    // Only the four escapes that the writer produces are decoded. An ampersand that starts none of
    // them, or is cut short by the closing quote, stays as a literal character.
    const Case cases[] = {
        {R"(<a v="&amp;&gt;&lt;&quot;"/>)", "&><\""},
        {R"(<a v="&apos;"/>)", "&apos;"},
        {R"(<a v="x&"/>)", "x&"},
        {R"(<a v="&am"/>)", "&am"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(SXMLNode(c.text).getAttribute("v"), c.value) << c.text;
}

TEST(SXMLParse, WhitespaceWhereAllowed) {
    // Blanks are accepted after '<', around '/', before '>' and outside the root. The empty pair
    // of tags gives the same tree as the short form.
    const char* texts[] = {
        "  < a />  ",
        "<a></a>",
        "\n<a>< /  a  >\r\n",
        "<a\t/\t>",
    };
    for (const char* text : texts) {
        const SXMLNode node(text);
        EXPECT_EQ(node.label, "a") << text;
        EXPECT_TRUE(node.attributes.empty());
        EXPECT_TRUE(node.children.empty());
    }
}

TEST(SXMLParse, StructureAndLaterDuplicateWins) {
    // x appears twice and the later value replaces the earlier one without an error. The two C
    // children are both kept, in document order.
    const SXMLNode node(R"(<R x = "1" x="2"><C/><D k="v"><E/></D><C/></R>)");
    EXPECT_EQ(node.label, "R");
    EXPECT_EQ(node.getAttribute("x"), "2");
    ASSERT_EQ(node.children.size(), 3u);
    EXPECT_EQ(node.children[0]->label, "C");
    EXPECT_EQ(node.children[1]->getAttribute("k"), "v");
    EXPECT_EQ(node.children[1]->children.at(0)->label, "E");
}

TEST(SXMLParse, TextEndsAtFirstNul) {
    // The length of 12 covers the four bytes of "<a/>", the zero byte and the seven after it.
    // Without the stop at the zero byte, the rest would be refused as text after the root.
    const SXMLNode node(std::string("<a/>\0garbage", 12));
    EXPECT_EQ(node.label, "a");
}

TEST(SXMLParse, SyntaxErrorsSayWhatWasExpectedWhereWithAShortExcerpt) {
    struct Case {
        const char* text;
        const char* message;
    };
    // Columns count from 1 and point at the first byte that does not fit: in "<a b>" that is the
    // '>' at column 5. Comments and declarations have no syntax of their own, so "<!-- c -->"
    // reads as an element labelled "!--" with an attribute c lacking its '='. The last case shows
    // that a CR LF pair advances the line by one.
    const Case cases[] = {
        {"", "an element expected at line 1, column 1, found the end of the text"},
        {"  \n ", "an element expected at line 2, column 2, found the end of the text"},
        {"<a b>", "'=' after the attribute 'b' expected at line 1, column 5, found '>'"},
        {"<a b=1/>",
         "'\"' opening the value of the attribute 'b' expected at line 1, column 6, found '1/>'"},
        {"<a b='1'/>",
         "'\"' opening the value of the attribute 'b' expected at line 1, column 6, found ''1'/>'"},
        {"<a b=\"1/>",
         "'\"' closing the value of the attribute 'b' expected at line 1, column 10, found the end of the text"},
        {"<a></b>", "the closing tag '</a>' expected at line 1, column 6, found 'b>'"},
        {"<ab></abc>",
         "'>' ending the closing tag '</ab>' expected at line 1, column 9, found 'c>'"},
        {"<a/><b/>",
         "the end of the text after the root element expected at line 1, column 5, found '<b/>'"},
        {"<a/> x",
         "the end of the text after the root element expected at line 1, column 6, found 'x'"},
        {"<a>text</a>",
         "an element or the closing tag '</a>' expected at line 1, column 4, found 'text</a>'"},
        {"<a><!-- c --></a>",
         "'=' after the attribute 'c' expected at line 1, column 11, found '--></a>'"},
        {"<?xml version=\"1.0\"?><a/>",
         "'=' after the attribute '?' expected at line 1, column 21, found '><a/>'"},
        {"</a>", "an element expected at line 1, column 3, found 'a>'"},
        {"<a/ x>", "'>' after '/' in '<a' expected at line 1, column 5, found 'x>'"},
        {"<a>",
         "an element or the closing tag '</a>' expected at line 1, column 4, found the end of the text"},
        {"x<a/>", "an element expected at line 1, column 1, found 'x<a/>'"},
        {"<r>\r\n  <c k=\"v\">\n  </r>\n",
         "the closing tag '</c>' expected at line 3, column 5, found 'r>'"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(parseError(c.text), std::string("Failed to parse SXML: ") + c.message)
            << '"' << c.text << '"';
}

// However long the rest of the document, the message quotes at most 60 bytes
// of it, and never past the end of its line.
TEST(SXMLParse, ErrorExcerptsAreShort) {
    // The excerpt starts at the '>' and takes 59 of the 1000 following characters, which makes 60
    // bytes. The dots then mark the cut.
    const std::string longRest = "<a b>" + std::string(1000, 'x');
    EXPECT_EQ(parseError(longRest),
              "Failed to parse SXML: '=' after the attribute 'b' expected at line 1, column 5, "
              "found '>" +
                  std::string(59, 'x') + "...'");
    EXPECT_EQ(
        parseError("<a b>\nmore lines\n"),
        "Failed to parse SXML: '=' after the attribute 'b' expected at line 1, column 5, found '>'");
}

// Builds depth elements inside one another, so a depth of 2 gives "<n><n></n></n>".
std::string nested(int depth) {
    std::string text;
    for (int i = 0; i < depth; ++i)
        text += "<n>";
    for (int i = 0; i < depth; ++i)
        text += "</n>";
    return text;
}

TEST(SXMLParse, NestingLimit) {
    // The root counts as the first level, so a document of exactly kMaxSXMLDepth elements is still
    // accepted.
    const SXMLNode deepest(nested(slib::kMaxSXMLDepth));
    EXPECT_EQ(deepest.children.size(), 1u);

    // One level more puts the refused element after 256 opening tags of three bytes each. That is
    // offset 768, or column 769.
    const std::string tooDeep = nested(slib::kMaxSXMLDepth + 1);
    // The excerpt starts at the '<' of the element that is too deep.
    EXPECT_EQ(parseError(tooDeep),
              "Failed to parse SXML: no element nested deeper than 256 levels expected at "
              "line 1, column 769, found '" +
                  tooDeep.substr(3 * slib::kMaxSXMLDepth, 60) + "...'");
}

TEST(SXMLParse, HundredThousandDeepDocumentIsRefusedWithAShortMessage) {
    // The refusal comes at the same column as for one level too many, so the parser stops at the
    // limit and does not descend through the remaining levels first.
    const std::string text = nested(100000);
    const std::string message = parseError(text);
    EXPECT_EQ(
        message.rfind(
            "Failed to parse SXML: no element nested deeper than 256 levels expected at line 1, "
            "column 769, found '<n>",
            0),
        0u)
        << message;
    // The text is 700000 bytes long, so this bound would catch an excerpt that quoted the rest of
    // the document.
    EXPECT_LT(message.size(), 200u);
}

TEST(SXMLNodeLifetime, DeepTreeIsDestroyedWithoutRecursion) {
    auto root = std::make_unique<SXMLNode>();
    SXMLNode* leaf = root.get();
    for (int i = 0; i < 100000; ++i) {
        // Nodes are linked by hand because the parser would refuse this depth.
        leaf->children.emplace_back(new SXMLNode);
        leaf = leaf->children.back().get();
    }
    // A destructor that called itself for each level would need 100000 nested calls here and could
    // exhaust the stack.
    root.reset();
    SUCCEED();
}

TEST(SXMLNodeLifetime, MoveTransfersTheSubtree) {
    SXMLNode a = exampleTree();
    SXMLNode b;
    // b takes over the children and the label. The moved-from node is not inspected, so nothing is
    // promised about its content.
    b = std::move(a);
    EXPECT_EQ(b.children.size(), 1u);
    EXPECT_EQ(b.label, "Root");
}

struct AccessorCase {
    const char* name;
    // A plain function pointer is enough, as the lambdas in the table capture nothing.
    void (*call)(const SXMLNode&);
    const char* message;
};

TEST(SXMLAccessors, Messages) {
    // Item occurs twice and Only once, which gives the accessors a duplicate, a unique child and a
    // total of three.
    const SXMLNode node(R"(<Array a="1"><Item/><Item/><Only/></Array>)");
    // "item" and "array" differ from the real labels only in case and must not match. The child
    // count covers children of every label, hence 3.
    const AccessorCase cases[] = {
        {"getAttribute", [](const SXMLNode& n) { n.getAttribute("missing"); },
         "Attribute 'missing' not found in 'Array'."},
        {"getUniqueChild twice", [](const SXMLNode& n) { n.getUniqueChild("Item"); },
         "Child 'Item' found more than once in 'Array'."},
        {"getUniqueChild none", [](const SXMLNode& n) { n.getUniqueChild("item"); },
         "Child 'item' not found in 'Array'."},
        {"checkLabel", [](const SXMLNode& n) { n.checkLabel("array"); },
         "A label was 'Array', but 'array' was expected."},
        {"checkChildCount", [](const SXMLNode& n) { n.checkChildCount(2); },
         "A child count of 2 was expected in a 'Array' node, but 3 was seen."},
    };
    for (const auto& c : cases) {
        try {
            c.call(node);
            // Reached only when the accessor returned normally, so a missing exception is reported
            // under the name of its case.
            ADD_FAILURE() << c.name << " did not throw";
        } catch (const BadXMLException& e) {
            EXPECT_STREQ(e.what(), c.message) << c.name;
        }
    }
}

TEST(SXMLAccessors, Successes) {
    SXMLNode node(R"(<Array a="1"><Item/><Item/><Only k="v"/></Array>)");
    EXPECT_EQ(node.getAttribute("a"), "1");
    // On a non-const node getAttribute returns a reference into the attribute map, so this
    // assignment changes the node itself.
    node.getAttribute("a") = "2";
    EXPECT_EQ(node.attributes["a"], "2");
    EXPECT_EQ(node.getUniqueChild("Only").getAttribute("k"), "v");
    // hasChild accepts a label that occurs more than once, whereas getUniqueChild throws for the
    // same one.
    EXPECT_TRUE(node.hasChild("Item"));
    EXPECT_FALSE(node.hasChild("item"));
    EXPECT_NO_THROW(node.checkLabel("Array"));
    EXPECT_NO_THROW(node.checkChildCount(3));
}

}  // namespace
