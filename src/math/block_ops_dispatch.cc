/*
 * Holds two constant tables of function pointers and picks one by the CPU's SSE flag.
 */
#include "math/block_ops_dispatch.h"

#include "math/block_ops.h"

namespace hcml {

// Entries match the fields of BlockOps by position; some neighbours share a signature, so a
// swapped pair would still compile.
const BlockOps scalarBlockOps = {
    addTuples,      scaledCopyTuples, scaledAddTuples,   scaleTuples,
    scaledCopyTail, applyGainRamp,    addWithGainRamp,   spectrumMultiplyAccumulate,
    splitComplex,   joinComplex,      overlapAddStrided,
};

const BlockOps sseBlockOps = {
    addTuplesSSE,      scaledCopyTuples, scaledAddTuplesSSE,   scaleTuples,
    scaledCopyTailSSE, applyGainRampSSE, addWithGainRampSSE,   spectrumMultiplyAccumulateSSE,
    splitComplexSSE,   joinComplexSSE,   overlapAddStridedSSE,
};

const BlockOps& blockOpsFor(const CpuFeatures& features) noexcept {
    return features.sse ? sseBlockOps : scalarBlockOps;
}

}  // namespace hcml
