#include "vell3core/spk/vect3d_attributes.h"

#include <cmath>
#include <locale>
#include <sstream>
#include <string>

#include "slib/conversions.h"

namespace vell3 {

namespace {

std::string coordinateText(double value) {
    // Whatever sign bit a NaN carries, it is stored as "nan", the one form
    // that slib::parseDouble reads back.
    if (std::isnan(value))
        return "nan";
    std::ostringstream out;
    out.imbue(std::locale::classic());
    out.precision(10);
    out << value;
    return out.str();
}

}  // namespace

void writeVect3DAttributes(slib::SXMLNode& node, const hcml::Vect3D& point) {
    node.attributes["X"] = coordinateText(point.x);
    node.attributes["Y"] = coordinateText(point.y);
    node.attributes["Z"] = coordinateText(point.z);
}

hcml::Vect3D readVect3DAttributes(const slib::SXMLNode& node) {
    hcml::Vect3D point;
    point.x = slib::parseDouble(node.getAttribute("X"));
    point.y = slib::parseDouble(node.getAttribute("Y"));
    point.z = slib::parseDouble(node.getAttribute("Z"));
    return point;
}

}  // namespace vell3
