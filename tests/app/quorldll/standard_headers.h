#pragma once
// The values and function types as the standard OpenAL headers of the system
// give them, read in a unit of its own (standard_headers.cc) so that those
// headers never meet the driver's. Only the headers are used: nothing links
// the system's OpenAL library.

#include <string>
#include <vector>

namespace standardheaders {

struct NamedNumber {
    const char* name;
    long long value;
};

struct NamedType {
    const char* name;
    std::string type;  // the function's type as std::type_info names it
};

std::vector<NamedNumber> values();
std::vector<NamedType> functionTypes();

}  // namespace standardheaders
