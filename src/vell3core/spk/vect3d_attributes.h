#pragma once
// The SXML form of a 3-D point shared by speaker locations and channel-array
// directions: the attributes "X", "Y" and "Z" of an element.

#include "math/vect3d.h"
#include "slib/sxml.h"

namespace vell3 {

// Sets "X", "Y" and "Z" on node, each with ten significant digits in the
// classic locale's general notation (finer than the six digits of ordinary
// document numbers, so that speaker positions survive a round trip to within
// well under a micrometre).
void writeVect3DAttributes(slib::SXMLNode& node, const hcml::Vect3D& point);

// Reads the required attributes "X", "Y" and "Z" with slib::parseDouble.
// A missing attribute gives the SXML accessor's slib::BadXMLException, a bad
// number the parser's slib::BadDataException.
hcml::Vect3D readVect3DAttributes(const slib::SXMLNode& node);

}  // namespace vell3
