#pragma once
// Test helpers for exception messages and SXML texts.

#include <memory>
#include <string>

#include "slib/exceptions.h"
#include "slib/sxml.h"

namespace qvtest {

// The message of the slib exception that f throws, or "(no exception)".
template <typename F>
std::string messageOf(F&& f) {
    try {
        f();
    } catch (const slib::Exception& e) {
        return e.what();
    }
    return "(no exception)";
}

// The compact text of a newly written element, which this takes ownership of.
inline std::string compact(slib::SXMLNode* written) {
    std::unique_ptr<slib::SXMLNode> owner(written);
    return owner->toText(slib::SXMLNode::styleCompact);
}

}  // namespace qvtest
