/*
 * Copies a method's three fields to and from the attributes of an XML element.
 */
#include "vell3core/fl/method.h"

#include <memory>

namespace vell3::fl {

void Method::read(const slib::SXMLNode& element, Method& method) {
    element.checkLabel("Method");
    method.Tag = element.getAttribute("Tag");
    method.Name = element.getAttribute("Name");
    method.Writeup = element.getAttribute("Writeup");
}

slib::SXMLNode* Method::write(const Method& method) {
    // The smart pointer frees the element if an assignment below throws; release then hands it to
    // the caller.
    auto element = std::make_unique<slib::SXMLNode>();
    element->label = "Method";
    element->attributes["Tag"] = method.Tag;
    element->attributes["Name"] = method.Name;
    element->attributes["Writeup"] = method.Writeup;
    return element.release();
}

}  // namespace vell3::fl
