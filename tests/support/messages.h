#pragma once
// Test helpers for exception messages and SXML texts.

#include <memory>
#include <string>

#include "slib/exceptions.h"
#include "slib/sxml.h"

namespace qvtest {

// What messageOf gives when f returns normally.
inline constexpr const char* kNoException = "(no exception)";

// The message of the exception of type E (by default any slib exception) that
// f throws, or kNoException. An exception of any other type passes through,
// so the test fails on it.
template <typename E = slib::Exception, typename F>
std::string messageOf(F&& f) {
    try {
        f();
    } catch (const E& e) {
        return e.what();
    }
    return kNoException;
}

// The compact text of a newly written element, which this takes ownership of.
inline std::string compact(slib::SXMLNode* written) {
    std::unique_ptr<slib::SXMLNode> owner(written);
    return owner->toText(slib::SXMLNode::styleCompact);
}

}  // namespace qvtest
