/*
 * Builds the text by streaming a type-specific name with its gains, then the slope and closing
 * bracket shared by every type but the null one, which returns early.
 */
#include "vell3core/gf/filter_parameters.h"

#include <locale>
#include <sstream>

#include "slib/exceptions.h"

namespace vell3::gf {

std::string filterParametersText(const FilterParameters& parameters) {
    std::ostringstream out;
    // A new stream takes the global locale, which might print 0.5 as 0,5 and blur the
    // comma-separated fields.
    out.imbue(std::locale::classic());
    switch (parameters.type) {
    case FilterParameters::kNull:
        return "Null";
    case FilterParameters::kLowPass:
        out << "LowPass(gain=" << parameters.gain << ",gainHF=" << parameters.gainHF;
        break;
    case FilterParameters::kHighPass:
        out << "HighPass(gain=" << parameters.gain << ",gainLF=" << parameters.gainLF;
        break;
    case FilterParameters::kBandPass:
        out << "BandPass(gain=" << parameters.gain << ",gainLF=" << parameters.gainLF
            << ",gainHF=" << parameters.gainHF;
        break;
    default:
        throw slib::IntegrityFailureException("gfilterparameters_v9", __LINE__);
    }
    out << ",slope=" << parameters.slope << ")";
    return out.str();
}

}  // namespace vell3::gf
