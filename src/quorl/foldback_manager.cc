#include "quorl/foldback_manager.h"

#include <algorithm>
#include <cstring>
#include <memory>

#include "quorl/al_values.h"
#include "slib/exceptions.h"

namespace quorl {

void FoldbackManager::FoldbackEvent::run() { callback(event, value); }

FoldbackManager::~FoldbackManager() {
    slib::MutexLock lock(mutex);
    if (running) {
        running = false;
        requested = false;
        try {
            post(AL_FOLDBACK_EVENT_STOP, 0);
        } catch (...) {
            // The queue is gone or cannot start its thread: the application
            // misses the STOP of a context it is destroying.
        }
    }
}

void FoldbackManager::requestStart(std::int32_t newMode, std::int32_t newBlockCount,
                                   std::int32_t newBlockLength, float* newBuffer,
                                   Callback newCallback) {
    slib::MutexLock lock(mutex);
    if (requested || running) {
        throw slib::BadStateException("Foldback is already running.");
    }
    const std::int64_t channels = newMode == AL_FOLDBACK_MODE_MONO ? 1 : 2;
    const bool validMode = newMode == AL_FOLDBACK_MODE_MONO || newMode == AL_FOLDBACK_MODE_STEREO;
    // Both factors are at most 2^31 - 1, so the 64-bit product is exact.
    if (!validMode || newBuffer == nullptr || newCallback == nullptr || newBlockCount < 2 ||
        newBlockLength < 1 ||
        std::int64_t{newBlockCount} * std::int64_t{newBlockLength} >
            kMaximumRingFloats / channels) {
        throw slib::BadParameterException("Invalid foldback request.");
    }
    callback = newCallback;
    mode = newMode;
    blockIndex = 0;
    fillPosition = 0;
    requested = true;
    blockCount = newBlockCount;
    blockLength = newBlockLength;
    buffer = newBuffer;
    const std::size_t floats = static_cast<std::size_t>(channels) *
                               static_cast<std::size_t>(blockCount) *
                               static_cast<std::size_t>(blockLength);
    std::memset(buffer, 0, floats * sizeof(float));
}

void FoldbackManager::requestStop() {
    slib::MutexLock lock(mutex);
    requested = false;
}

bool FoldbackManager::isRunning() {
    slib::MutexLock lock(mutex);
    return running;
}

bool FoldbackManager::isRequested() {
    slib::MutexLock lock(mutex);
    return requested;
}

void FoldbackManager::post(std::int32_t event, std::int32_t value) {
    std::unique_ptr<FoldbackEvent> task(new FoldbackEvent(callback, event, value));
    // Once the process's exit handlers have shut the queue down, no callback
    // can run any more; the render thread may still be rendering then, and
    // must go on quietly rather than end with an error line.
    if (slib::globalTaskQueue().tryEnqueue(task.get())) {
        task.release();  // the queue owns it now
    }
}

void FoldbackManager::processFoldback(const RenderOutputBlock& block) {
    slib::MutexLock lock(mutex);
    if (running && !requested) {
        running = false;
        post(AL_FOLDBACK_EVENT_STOP, 0);
        return;
    }
    if (!requested) {
        return;
    }
    if (!running) {
        running = true;
        post(AL_FOLDBACK_EVENT_START, 0);
    }
    capture(block);
}

void FoldbackManager::capture(const RenderOutputBlock& block) {
    const hcml::ac::Bus& field = block.soundField;
    const std::uint32_t frames = field.frames;
    if (frames == 0 || field.channelCount == 0) {
        return;
    }
    const float* w = field.channels[0];
    // The dialogue is added to W for the down-mix only (it is centred, so it
    // adds nothing to the side channel Y); the block itself stays as the
    // decoder stage saw it.
    const float* dialogue = block.dialogueWritten ? block.dialogue.data : nullptr;
    const bool stereo = mode == AL_FOLDBACK_MODE_STEREO;
    const float* y = stereo && field.channelCount > 3 ? field.channels[1] : nullptr;
    const float* x = stereo && field.channelCount > 3 ? field.channels[3] : nullptr;
    const std::size_t channels = stereo ? 2 : 1;
    const std::size_t length = static_cast<std::size_t>(blockLength);

    std::uint32_t done = 0;
    while (done < frames) {
        const std::uint32_t n = static_cast<std::uint32_t>(
            std::min<std::size_t>(length - static_cast<std::size_t>(fillPosition), frames - done));
        float* out = buffer + (static_cast<std::size_t>(blockIndex) * length +
                               static_cast<std::size_t>(fillPosition)) *
                                  channels;
        if (!stereo) {
            for (std::uint32_t i = 0; i < n; ++i) {
                const std::uint32_t f = done + i;
                const float omni = dialogue ? w[f] + dialogue[f] : w[f];
                out[i] = kOmniWeight * omni;
            }
        } else {
            for (std::uint32_t i = 0; i < n; ++i) {
                const std::uint32_t f = done + i;
                const float omni = dialogue ? w[f] + dialogue[f] : w[f];
                const float side = y ? y[f] : 0.0f;
                const float front = x ? x[f] : 0.0f;
                const float common = kOmniWeight * omni - kFrontWeight * front;
                out[2 * i] = common - kSideWeight * side;
                out[2 * i + 1] = common + kSideWeight * side;
            }
        }
        done += n;
        fillPosition += static_cast<std::int32_t>(n);
        if (fillPosition == blockLength) {
            const std::int32_t filled = blockIndex;
            blockIndex = blockIndex + 1 == blockCount ? 0 : blockIndex + 1;
            fillPosition = 0;
            post(AL_FOLDBACK_EVENT_BLOCK, filled);
        }
    }
}

}  // namespace quorl
