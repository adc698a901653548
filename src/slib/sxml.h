#pragma once
// SXML: the system's own XML subset. An element has a label, attributes whose
// values stand between double quotes, and child elements; there is no text
// content, no comments, no declarations and no namespaces. Every structured
// document of the system (the speaker configuration, the format-library files
// and caches, the acoustic-model descriptions) is an SXML tree.
//
// A tree is built, read and dropped by one thread at a time.

#include <cstdint>
#include <map>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

namespace slib {

// Deepest element nesting the parser accepts (the root is level 1). Documents
// come from files and the settings store, so the recursive parser refuses
// anything deeper instead of running off the end of the stack.
inline constexpr std::int32_t kMaxSXMLDepth = 256;

// One element and, through its children, the whole subtree below it.
class SXMLNode {
public:
    // Writer styles for toText and write.
    static constexpr int styleCompact = 0;         // the whole document on one line, no line feed
    static constexpr int styleIndented = 1;        // one element per line, two-space indent
    static constexpr int styleAttributeLines = 2;  // one attribute per line, four-space indent

    // An empty node: empty label, no attributes, no children.
    SXMLNode();

    // Parses a whole document (up to its first NUL byte) into this node.
    // Throws BadXMLException "Failed to parse SXML: <what> expected at line
    // L, column C, found '<excerpt>'" on any syntax error, and also when the
    // elements nest deeper than kMaxSXMLDepth (found at the '<' of the element
    // that is too deep). The excerpt is the text from the failure, at most 60
    // bytes and never past its line's end ("..." marks a cut); at the end of
    // the text it reads "found the end of the text". Lines and columns count
    // from 1, columns in bytes.
    explicit SXMLNode(const std::string& text);

    // Deletes the whole subtree. Works without recursion, so that a tree of
    // any depth can be dropped.
    ~SXMLNode();

    SXMLNode(SXMLNode&& other) noexcept;
    SXMLNode& operator=(SXMLNode&& other) noexcept;
    SXMLNode(const SXMLNode&) = delete;
    SXMLNode& operator=(const SXMLNode&) = delete;

    // The tree written by write() with depth 0, in the classic locale.
    std::string toText(int style) const;

    // Writes this node and its subtree to out. style is styleCompact,
    // styleIndented or styleAttributeLines; depth is 0 for the root.
    void write(std::ostream& out, int style, int depth) const;

    // The value of attribute `name`. Throws BadXMLException
    // "Attribute '<name>' not found in '<label>'." when there is none.
    std::string& getAttribute(const std::string& name);
    const std::string& getAttribute(const std::string& name) const;

    // The one child labelled `childLabel`. Throws BadXMLException
    // "Child '<childLabel>' found more than once in '<label>'." or
    // "Child '<childLabel>' not found in '<label>'.".
    SXMLNode& getUniqueChild(const std::string& childLabel);
    const SXMLNode& getUniqueChild(const std::string& childLabel) const;

    // Whether any child is labelled `childLabel`.
    bool hasChild(const std::string& childLabel) const;

    // Throws BadXMLException "A label was '<label>', but '<expected>' was
    // expected." unless the label equals `expected`.
    void checkLabel(const std::string& expected) const;

    // Throws BadXMLException "A child count of <n> was expected in a '<label>'
    // node, but <count> was seen." unless the node has exactly n children.
    void checkChildCount(std::int32_t n) const;

    // The element name; may be empty.
    std::string label;
    // Attribute name to value, ordered by byte-wise comparison of the names.
    std::map<std::string, std::string> attributes;
    // Child elements in document order, owned by this node. Add one with
    // children.emplace_back(new SXMLNode(...)) or a std::unique_ptr.
    std::vector<std::unique_ptr<SXMLNode>> children;
};

// Writes value (up to its first NUL byte) with '"', '&', '<' and '>' written
// as "&quot;", "&amp;", "&lt;" and "&gt;"; every other byte unchanged.
void escapeSXML(const std::string& value, std::ostream& out);

}  // namespace slib
