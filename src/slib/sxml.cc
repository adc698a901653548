/*
 * Reads SXML text into a tree of nodes, writes a tree back as text, and gives callers checked
 * access to attributes and children. The parsing constructor runs a recursive Parser that fills
 * the nodes as it goes; on a syntax error the Parser keeps its cursor and the expected item, from
 * which the constructor builds the message of a BadXMLException. Writing recurses through write,
 * and escapeSXML produces the same four entities that readValue resolves, so the two must change
 * together. Parsing and writing recurse, while destruction works from a list so that depth does
 * not use up the stack.
 */
#include "slib/sxml.h"

#include <algorithm>
#include <locale>
#include <sstream>
#include <string>
#include <utility>

#include "slib/exceptions.h"

namespace slib {

namespace {

// The space class of the classic locale.
bool isClassicSpace(char c) {
    // Spelled out instead of calling isspace, so the result does not depend on the process's
    // current locale.
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

// Cursor over a document text. A syntax error records what was expected and
// throws ParseException with the cursor left where the error was found; the
// text constructor turns that into the BadXMLException that says where.
class Parser {
public:
    explicit Parser(const std::string& text) : text_(text) {}

    const std::string& text() const { return text_; }
    std::size_t position() const { return pos_; }
    const std::string& expected() const { return expected_; }

    bool atEnd() const { return pos_ >= text_.size(); }
    // The constructor cuts the text at its first NUL, so '\0' can only mean the end here. It
    // equals no syntax character, which lets callers compare peek() without a separate end check.
    char peek() const { return atEnd() ? '\0' : text_[pos_]; }

    void skipSpace() {
        while (!atEnd() && isClassicSpace(text_[pos_]))
            ++pos_;
    }

    [[noreturn]] void fail(std::string expected) {
        expected_ = std::move(expected);
        throw ParseException();
    }

    void expect(char c, const char* what) {
        if (atEnd() || text_[pos_] != c)
            fail(what);
        ++pos_;
    }

    // Fills node with the element at the cursor and returns true, or returns
    // false when the cursor stands at a closing tag (then left on its label).
    // parent is the label of the enclosing element (null for the root).
    bool parseElement(SXMLNode& node, std::int32_t depth, const std::string* parent) {
        skipSpace();
        // Kept so that the depth error can point at the '<' although the cursor has moved past it.
        const std::size_t elementStart = pos_;
        if (peek() != '<')
            fail(parent ? "an element or the closing tag '</" + *parent + ">'"
                        : std::string("an element"));
        ++pos_;
        skipSpace();
        // This test comes before the depth check: an element at level 256 looks for its closing
        // tag through a call with depth 257, which must not be refused.
        if (peek() == '/') {
            ++pos_;
            skipSpace();
            return false;
        }
        if (depth > kMaxSXMLDepth) {
            pos_ = elementStart;
            fail("no element nested deeper than " + std::to_string(kMaxSXMLDepth) + " levels");
        }

        // Stops at the delimiter without consuming it. The label may come out empty, as in "<>".
        node.label = readUntil([](char c) { return isClassicSpace(c) || c == '/' || c == '>'; });

        bool selfClosing = false;
        for (;;) {
            skipSpace();
            const char c = peek();
            if (c == '/') {
                ++pos_;
                skipSpace();
                if (peek() != '>')
                    fail("'>' after '/' in '<" + node.label + "'");
                // The cursor stays on '>' so that both tag forms pass through the same expect call
                // below.
                selfClosing = true;
                break;
            }
            if (c == '>')
                break;
            // peek() gives '\0' at the end, which would otherwise be taken for the start of an
            // attribute name and reported as a missing '='.
            if (atEnd())
                fail("an attribute, '/>' or '>' in '<" + node.label + "'");
            std::string name =
                readUntil([](char b) { return isClassicSpace(b) || b == '=' || b == '>'; });
            skipSpace();
            if (peek() != '=')
                fail("'=' after the attribute '" + name + "'");
            ++pos_;
            skipSpace();
            if (peek() != '"')
                fail("'\"' opening the value of the attribute '" + name + "'");
            ++pos_;
            std::string value = readValue(name);
            // When a name is repeated in one element, the last value wins.
            node.attributes[std::move(name)] = std::move(value);
        }
        expect('>', "'>'");
        skipSpace();

        if (!selfClosing) {
            for (;;) {
                // Created before it is known whether another element follows; if the call meets
                // the closing tag instead, this node is simply dropped.
                auto child = std::make_unique<SXMLNode>();
                if (!parseElement(*child, depth + 1, &node.label))
                    break;
                node.children.push_back(std::move(child));
            }
            // The call that returned false left the cursor on the closing label. Only a prefix is
            // compared: for label "a", the text "</ab>" passes here and fails at the '>' test
            // below.
            if (text_.compare(pos_, node.label.size(), node.label) != 0)
                fail("the closing tag '</" + node.label + ">'");
            pos_ += node.label.size();
            skipSpace();
            if (peek() != '>')
                fail("'>' ending the closing tag '</" + node.label + ">'");
            ++pos_;
            skipSpace();
        }
        return true;
    }

private:
    template <typename Stop>
    std::string readUntil(Stop stop) {
        const std::size_t start = pos_;
        while (!atEnd() && !stop(text_[pos_]))
            ++pos_;
        return text_.substr(start, pos_ - start);
    }

    // Moves the cursor only on a match, so readValue can try the entities one after another. Near
    // the end of the text compare uses the bytes that are left, which then do not match.
    bool consumes(const char* entity, std::size_t length) {
        if (text_.compare(pos_, length, entity) != 0)
            return false;
        pos_ += length;
        return true;
    }

    // Reads an attribute value after its opening quote, up to and past the
    // closing quote, resolving the four entities of the writer.
    std::string readValue(const std::string& name) {
        std::string value;
        for (;;) {
            if (atEnd())
                fail("'\"' closing the value of the attribute '" + name + "'");
            // Any byte but '"' and '&' is taken as it stands, line feeds and '>' included.
            const char c = text_[pos_++];
            if (c == '"')
                return value;
            if (c != '&') {
                value += c;
            } else if (consumes("amp;", 4)) {
                value += '&';
            } else if (consumes("gt;", 3)) {
                value += '>';
            } else if (consumes("lt;", 3)) {
                value += '<';
            } else if (consumes("quot;", 5)) {
                value += '"';
            } else {
                // An '&' that starts none of the four entities stays literal, and what follows is
                // read as ordinary text: "&apos;" remains "&apos;". Resolved text is not scanned
                // again, so "&amp;lt;" gives "&lt;".
                value += '&';
            }
        }
    }

    // An own copy, because the constructor passes in a temporary string that is gone by the time
    // the error message quotes the text.
    std::string text_;
    std::size_t pos_ = 0;
    std::string expected_;
};

// Longest excerpt of the text that a parse error quotes.
constexpr std::size_t kExcerptBytes = 60;

// "<expected> expected at line L, column C, found '<excerpt>'" (or "found
// the end of the text"): the excerpt is at most kExcerptBytes of the text at
// the failure, up to its line's end, with "..." when it was cut.
std::string describeParseError(const Parser& parser) {
    const std::string& text = parser.text();
    const std::size_t at = std::min(parser.position(), text.size());
    std::size_t line = 1;
    std::size_t lineStart = 0;
    for (std::size_t i = 0; i < at; ++i) {
        if (text[i] == '\n') {
            ++line;
            lineStart = i + 1;
        }
    }
    std::string message = parser.expected() + " expected at line " + std::to_string(line) +
                          ", column " + std::to_string(at - lineStart + 1) + ", found ";
    if (at == text.size())
        return message + "the end of the text";
    std::size_t end = at;
    while (end < text.size() && end - at < kExcerptBytes && text[end] != '\n' && text[end] != '\r')
        ++end;
    // Stopping at the line's end or the text's end is no cut: exactly 60 remaining bytes are
    // quoted without "...".
    const bool cut = end < text.size() && text[end] != '\n' && text[end] != '\r';
    return message + "'" + text.substr(at, end - at) + (cut ? "...'" : "'");
}

// Compact style, like any unknown style value, gets a unit of 0 and so no indent.
void writeIndent(std::ostream& out, int style, int depth) {
    const int unit = style == SXMLNode::styleIndented         ? 2
                     : style == SXMLNode::styleAttributeLines ? 4
                                                              : 0;
    for (int i = 0; i < depth * unit; ++i)
        out.put(' ');
}

bool breaksLines(int style) {
    return style == SXMLNode::styleIndented || style == SXMLNode::styleAttributeLines;
}

}  // namespace

SXMLNode::SXMLNode() = default;

SXMLNode::SXMLNode(const std::string& text) {
    // The text ends at its first NUL byte.
    Parser parser(std::string(text.c_str()));
    try {
        // False means the text begins with a closing tag, which has no element to close at the
        // root.
        if (!parser.parseElement(*this, 1, nullptr))
            parser.fail("an element");
        parser.skipSpace();
        // A document has one root, so a second element or stray text after it is an error.
        if (!parser.atEnd())
            parser.fail("the end of the text after the root element");
    } catch (const ParseException&) {
        // When a constructor throws, its own destructor body does not run. Handing the partial
        // tree to a local node gets it unlinked by ~SXMLNode, without recursion.
        SXMLNode discarded(std::move(*this));
        throw BadXMLException("Failed to parse SXML: " + describeParseError(parser));
    }
}

SXMLNode::~SXMLNode() {
    // Unlink the subtree level by level so that each node is destroyed with
    // no children of its own: no recursion, whatever the depth.
    std::vector<std::unique_ptr<SXMLNode>> pending = std::move(children);
    while (!pending.empty()) {
        std::unique_ptr<SXMLNode> node = std::move(pending.back());
        pending.pop_back();
        for (auto& child : node->children)
            pending.push_back(std::move(child));
        // The moved-from pointers left in the vector are null. Without this clear, the node's own
        // destructor would put them on its pending list and dereference them.
        node->children.clear();
    }
}

// Only the owning pointers change hands, so references to child nodes stay valid. The source is
// left with no children.
SXMLNode::SXMLNode(SXMLNode&& other) noexcept
    : label(std::move(other.label)),
      attributes(std::move(other.attributes)),
      children(std::move(other.children)) {
    other.children.clear();
}

SXMLNode& SXMLNode::operator=(SXMLNode&& other) noexcept {
    if (this != &other) {
        // The old tree lives until the end of this block. That allows other to be a node inside
        // this one's own subtree, as when a node is replaced by its child: it is deleted only
        // after its contents have been taken.
        SXMLNode old(std::move(*this));
        label = std::move(other.label);
        attributes = std::move(other.attributes);
        children = std::move(other.children);
        other.children.clear();
    }
    return *this;
}

std::string SXMLNode::toText(int style) const {
    std::ostringstream out;
    out.imbue(std::locale::classic());
    write(out, style, 0);
    return out.str();
}

// Only attribute values are escaped. Labels and attribute names are written as they are, so they
// need to be free of spaces and delimiters to be read back.
void SXMLNode::write(std::ostream& out, int style, int depth) const {
    writeIndent(out, style, depth);
    out << '<' << label;
    // The map's order makes the output independent of the order in which attributes were added.
    for (const auto& [name, value] : attributes) {
        // Attributes stand two spaces deeper than their element: at depth 1 the tag is indented by
        // 4 and its attributes by 6.
        if (style == styleAttributeLines) {
            out << "\n  ";
            writeIndent(out, style, depth);
        } else {
            out << ' ';
        }
        out << name << "=\"";
        escapeSXML(value, out);
        out << '"';
    }
    if (children.empty()) {
        out << "/>";
    } else {
        out << '>';
        if (breaksLines(style))
            out << '\n';
        for (const auto& child : children)
            child->write(out, style, depth + 1);
        writeIndent(out, style, depth);
        out << "</" << label << '>';
    }
    if (breaksLines(style))
        out << '\n';
}

std::string& SXMLNode::getAttribute(const std::string& name) {
    auto it = attributes.find(name);
    if (it == attributes.end())
        throw BadXMLException("Attribute '" + name + "' not found in '" + label + "'.");
    // Refers to the value in the map, so a caller with a non-const node can change it in place.
    return it->second;
}

const std::string& SXMLNode::getAttribute(const std::string& name) const {
    // The non-const overload only searches, and its result leaves here as const again.
    return const_cast<SXMLNode*>(this)->getAttribute(name);
}

SXMLNode& SXMLNode::getUniqueChild(const std::string& childLabel) {
    SXMLNode* found = nullptr;
    for (const auto& child : children) {
        if (child->label != childLabel)
            continue;
        // The search runs on past the first match, since only a full pass shows that the child is
        // unique.
        if (found)
            throw BadXMLException("Child '" + childLabel + "' found more than once in '" + label +
                                  "'.");
        found = child.get();
    }
    if (!found)
        throw BadXMLException("Child '" + childLabel + "' not found in '" + label + "'.");
    return *found;
}

const SXMLNode& SXMLNode::getUniqueChild(const std::string& childLabel) const {
    return const_cast<SXMLNode*>(this)->getUniqueChild(childLabel);
}

bool SXMLNode::hasChild(const std::string& childLabel) const {
    for (const auto& child : children) {
        if (child->label == childLabel)
            return true;
    }
    return false;
}

void SXMLNode::checkLabel(const std::string& expected) const {
    if (label != expected)
        throw BadXMLException("A label was '" + label + "', but '" + expected + "' was expected.");
}

void SXMLNode::checkChildCount(std::int32_t n) const {
    // A negative n would turn into a huge unsigned number in the cast; the second test refuses it
    // outright.
    if (children.size() != static_cast<std::size_t>(n) || n < 0)
        throw BadXMLException("A child count of " + std::to_string(n) + " was expected in a '" +
                              label + "' node, but " + std::to_string(children.size()) +
                              " was seen.");
}

void escapeSXML(const std::string& value, std::ostream& out) {
    // Ends at the first NUL, as the parsing constructor does.
    for (const char* p = value.c_str(); *p != '\0'; ++p) {
        switch (*p) {
        case '"':
            out << "&quot;";
            break;
        // Needed for a value to survive a round trip: the text "&lt;" would otherwise be read back
        // as "<".
        case '&':
            out << "&amp;";
            break;
        case '<':
            out << "&lt;";
            break;
        case '>':
            out << "&gt;";
            break;
        default:
            out.put(*p);
            break;
        }
    }
}

}  // namespace slib
