// Foldback: the application lends a ring of blocks and a callback, and the
// render thread writes a down-mix of the sound field into it (see
// quorl/foldback_manager.h). Foldback uses no parameter block, so suspension
// does not affect it.

#include <cstdint>

#include "app/quorldll/al_api.h"
#include "app/quorldll/api_frame.h"

using namespace quorl;

QV_AL_API void alRequestFoldbackStart(ALenum mode, ALsizei blockCount, ALsizei blockLength,
                                      ALfloat* buffer, LPALFOLDBACKCALLBACK callback) {
    guardAlCall([&] {
        AlContextCall call;
        if (!call.hasContext())
            return;
        if (mode != AL_FOLDBACK_MODE_MONO && mode != AL_FOLDBACK_MODE_STEREO) {
            recordAlError(AL_INVALID_ENUM);
            return;
        }
        // Sizes are signed and their products taken in 64 bits, so that a
        // negative length or a product that would wrap cannot pass.
        const std::int64_t channels = mode == AL_FOLDBACK_MODE_STEREO ? 2 : 1;
        const std::int64_t frames = static_cast<std::int64_t>(blockCount) * blockLength;
        const std::int64_t minimumFrames =
            2 * static_cast<std::int64_t>(call.context().getBlockSize());
        if (buffer == nullptr || callback == nullptr || blockCount < 2 || blockLength < 1 ||
            frames < minimumFrames || frames * channels > FoldbackManager::kMaximumRingFloats) {
            recordAlError(AL_INVALID_VALUE);
            return;
        }
        call.context().foldback.requestStart(mode, blockCount, blockLength, buffer, callback);
    });
}

QV_AL_API void alRequestFoldbackStop(void) {
    guardAlCall([&] {
        AlContextCall call;
        if (!call.hasContext())
            return;
        call.context().foldback.requestStop();
    });
}
