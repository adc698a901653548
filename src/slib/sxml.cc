#include "slib/sxml.h"

#include <locale>
#include <sstream>
#include <utility>

#include "slib/exceptions.h"

namespace slib {

namespace {

// The space class of the classic locale.
bool isClassicSpace(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

// Cursor over a document text. A syntax error throws ParseException with the
// cursor left where the error was found; the text constructor turns that
// into the BadXMLException that quotes the rest of the text.
class Parser {
public:
    explicit Parser(const std::string& text) : text_(text) {}

    const std::string& text() const { return text_; }
    std::size_t position() const { return pos_; }

    bool atEnd() const { return pos_ >= text_.size(); }
    char peek() const { return atEnd() ? '\0' : text_[pos_]; }

    void skipSpace() {
        while (!atEnd() && isClassicSpace(text_[pos_]))
            ++pos_;
    }

    void expect(char c) {
        if (atEnd() || text_[pos_] != c)
            throw ParseException();
        ++pos_;
    }

    // Fills node with the element at the cursor and returns true, or returns
    // false when the cursor stands at a closing tag (then left on its label).
    bool parseElement(SXMLNode& node, std::int32_t depth) {
        skipSpace();
        const std::size_t elementStart = pos_;
        expect('<');
        skipSpace();
        if (peek() == '/') {
            ++pos_;
            skipSpace();
            return false;
        }
        if (depth > kMaxSXMLDepth) {
            pos_ = elementStart;
            throw ParseException();
        }

        node.label = readUntil([](char c) { return isClassicSpace(c) || c == '/' || c == '>'; });

        bool selfClosing = false;
        for (;;) {
            skipSpace();
            const char c = peek();
            if (c == '/') {
                ++pos_;
                skipSpace();
                if (peek() != '>')
                    throw ParseException();
                selfClosing = true;
                break;
            }
            if (c == '>')
                break;
            if (atEnd())
                throw ParseException();
            std::string name = readUntil([](char b) { return isClassicSpace(b) || b == '=' || b == '>'; });
            skipSpace();
            expect('=');
            skipSpace();
            expect('"');
            std::string value = readValue();
            node.attributes[std::move(name)] = std::move(value);
        }
        expect('>');
        skipSpace();

        if (!selfClosing) {
            for (;;) {
                auto child = std::make_unique<SXMLNode>();
                if (!parseElement(*child, depth + 1))
                    break;
                node.children.push_back(std::move(child));
            }
            if (text_.compare(pos_, node.label.size(), node.label) != 0)
                throw ParseException();
            pos_ += node.label.size();
            skipSpace();
            expect('>');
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

    bool consumes(const char* entity, std::size_t length) {
        if (text_.compare(pos_, length, entity) != 0)
            return false;
        pos_ += length;
        return true;
    }

    // Reads an attribute value after its opening quote, up to and past the
    // closing quote, resolving the four entities of the writer.
    std::string readValue() {
        std::string value;
        for (;;) {
            if (atEnd())
                throw ParseException();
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
                value += '&';
            }
        }
    }

    std::string text_;
    std::size_t pos_ = 0;
};

void writeIndent(std::ostream& out, int style, int depth) {
    const int unit = style == SXMLNode::styleIndented ? 2 : style == SXMLNode::styleAttributeLines ? 4 : 0;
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
        if (!parser.parseElement(*this, 1))
            throw ParseException();
        parser.skipSpace();
        if (!parser.atEnd())
            throw ParseException();
    } catch (const ParseException&) {
        SXMLNode discarded(std::move(*this));
        throw BadXMLException("Failed to parse SXML: " + parser.text().substr(parser.position()));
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
        node->children.clear();
    }
}

SXMLNode::SXMLNode(SXMLNode&& other) noexcept
    : label(std::move(other.label)),
      attributes(std::move(other.attributes)),
      children(std::move(other.children)) {
    other.children.clear();
}

SXMLNode& SXMLNode::operator=(SXMLNode&& other) noexcept {
    if (this != &other) {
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

void SXMLNode::write(std::ostream& out, int style, int depth) const {
    writeIndent(out, style, depth);
    out << '<' << label;
    for (const auto& [name, value] : attributes) {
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
    return it->second;
}

const std::string& SXMLNode::getAttribute(const std::string& name) const {
    return const_cast<SXMLNode*>(this)->getAttribute(name);
}

SXMLNode& SXMLNode::getUniqueChild(const std::string& childLabel) {
    SXMLNode* found = nullptr;
    for (const auto& child : children) {
        if (child->label != childLabel)
            continue;
        if (found)
            throw BadXMLException("Child '" + childLabel + "' found more than once in '" + label + "'.");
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
    if (children.size() != static_cast<std::size_t>(n) || n < 0)
        throw BadXMLException("A child count of " + std::to_string(n) + " was expected in a '" + label +
                              "' node, but " + std::to_string(children.size()) + " was seen.");
}

void escapeSXML(const std::string& value, std::ostream& out) {
    for (const char* p = value.c_str(); *p != '\0'; ++p) {
        switch (*p) {
        case '"': out << "&quot;"; break;
        case '&': out << "&amp;"; break;
        case '<': out << "&lt;"; break;
        case '>': out << "&gt;"; break;
        default: out.put(*p); break;
        }
    }
}

}  // namespace slib
