#include "quorl/ramped_mix.h"

namespace quorl {

// No wider form in this build: the SSE form serves every processor.
const MixOps* avx2MixOps() noexcept {
    return nullptr;
}

}  // namespace quorl
