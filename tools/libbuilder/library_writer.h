#pragma once
// Writes the project's own format library through the librarian code: one
// FSA format per order, one layout format per standard family, the methods,
// and a conversion from every order to every layout with stored transforms at
// the base rates.

#include <string>
#include <vector>

#include "libbuilder/library_design.h"

namespace libbuilder {

inline constexpr const char* kLibraryTag = "quenvaris";
inline const std::vector<int> kBaseRates = {44100, 48000};

// Method tags.
inline constexpr const char* kDualBandMethod = "dualband";
inline constexpr const char* kMaxReMethod = "maxre";

// Tag of the FSA format of an order ("fsa3").
std::string fsaFormatTag(int order);

// Writes a new library at path (".afl" scrambled, ".dfl" plain), replacing
// any file there. Throws the librarians' exceptions.
void writeLibrary(const std::vector<LayoutDesign>& designs, const std::string& path);

}  // namespace libbuilder
