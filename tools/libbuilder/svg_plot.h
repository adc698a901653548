#pragma once
// A small SVG polar plot of a decoder over the horizontal circle: each main
// speaker's gain and the total energy, so people can see the decoders.

#include <string>

#include "libbuilder/library_design.h"

namespace libbuilder {

// The plot of one layout's decoder of the given order (high band) as SVG text.
std::string polarPlotSvg(const LayoutDesign& design, const OrderDesign& order,
                         const FieldEncoder& encoder);

}  // namespace libbuilder
