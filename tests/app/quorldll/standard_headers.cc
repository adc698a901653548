// The standard headers' side of the comparison. The function types come from
// decltype, which refers to no symbol, so the system library is not needed.

#include "standard_headers.h"

#include <typeinfo>

#define AL_ALEXT_PROTOTYPES
#include <AL/al.h>
#include <AL/alc.h>
#include <AL/alext.h>
#include <AL/efx.h>

namespace standardheaders {

std::vector<NamedNumber> values() {
    return {
#define QV_STANDARD_NAME(n) {#n, static_cast<long long>(n)},
#include "standard_value_names.inc"
#undef QV_STANDARD_NAME
    };
}

std::vector<NamedType> functionTypes() {
    return {
#define QV_STANDARD_NAME(n) {#n, typeid(decltype(n)).name()},
#include "standard_function_names.inc"
#undef QV_STANDARD_NAME
    };
}

}  // namespace standardheaders
