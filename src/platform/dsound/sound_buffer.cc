/*
 * Implements the part of the ring buffer shared by the back ends: reference counting, cursor
 * arithmetic and lock bookkeeping, with device work left to the hooks startPlaying, stopPlaying
 * and update. playFrame_ and writeFrame_ are running counts that grow past the ring's length and
 * are reduced modulo the ring when a cursor is reported. Beside the audio, unplayed_ holds one
 * byte per ring frame: unlock() sets marks while playing, and lock() clears those the play cursor
 * has passed, then counts an overwrite if its range still holds one.
 */
#include "platform/dsound/sound_buffer.h"

#include <algorithm>
#include <cstring>

#include "platform/dsound/failure_injection.h"
#include "platform/dsound/sound_device.h"

namespace platform::dsound {

namespace {
// Atomic because buffers count under their own mutexes, which do not exclude one another.
std::atomic<std::uint64_t> g_unplayedOverwrites{0};
}

std::uint64_t unplayedOverwriteCount() noexcept { return g_unplayedOverwrites.load(); }
void resetUnplayedOverwriteCount() noexcept { g_unplayedOverwrites.store(0); }

// ringBytes must be a non-zero multiple of blockAlign, since all later arithmetic divides by the
// frame size or the ring length. unplayed_ is sized from ringFrames_, which therefore has to be
// declared before it.
SoundBuffer::SoundBuffer(const WaveFormatExtensible& format, std::uint32_t ringBytes,
                         std::unique_ptr<std::uint8_t[]> ring, SoundDevice* device)
    : format_(format),
      ringBytes_(ringBytes),
      frameBytes_(format.blockAlign),
      ringFrames_(ringBytes / format.blockAlign),
      ring_(std::move(ring)),
      device_(device),
      unplayed_(ringFrames_, 0) {
    device_->addRef();
}

// Runs after the derived destructor, so a back end can still use device() while it shuts down.
SoundBuffer::~SoundBuffer() { device_->release(); }

std::uint32_t SoundBuffer::addRef() noexcept {
    return refs_.fetch_add(1, std::memory_order_relaxed) + 1;
}

std::uint32_t SoundBuffer::release() noexcept {
    std::uint32_t left = refs_.fetch_sub(1, std::memory_order_acq_rel) - 1;
    if (left == 0) {
        // Stop while the object is still whole, so the back end's own hooks run.
        stopIfPlaying();
        delete this;
    }
    return left;
}

// Does the work of stop() without its early returns: an injected code or a lost device must not
// keep the last release() from stopping the back end.
void SoundBuffer::stopIfPlaying() noexcept {
    std::unique_lock<std::mutex> lock(mutex_);
    if (playing_) {
        update();
        playing_ = false;
        stopPlaying(lock);
        writeFrame_ = playFrame_;
    }
}

bool SoundBuffer::isPlaying() noexcept {
    std::lock_guard<std::mutex> lock(mutex_);
    return playing_;
}

Result SoundBuffer::getCurrentPosition(std::uint32_t* playCursor,
                                       std::uint32_t* writeCursor) noexcept {
    if (Result r = takeInjectedResult(Call::GetCurrentPosition); r != kOk)
        return r;
    std::lock_guard<std::mutex> lock(mutex_);
    if (lost_)
        return kErrBufferLost;
    if (playing_)
        update();
    // Tested again because update() can itself set lost_.
    if (lost_)
        return kErrBufferLost;
    // The lead is held one frame below the ring. With 1000 ring frames and 1000 committed, an
    // unclamped lead would wrap onto the play cursor and look like nothing committed; clamped to
    // 999, the write cursor lands one frame behind it.
    std::uint64_t lead = std::min<std::uint64_t>(writeFrame_ - playFrame_, ringFrames_ - 1);
    if (playCursor)
        *playCursor = static_cast<std::uint32_t>(playFrame_ % ringFrames_) * frameBytes_;
    if (writeCursor)
        *writeCursor = static_cast<std::uint32_t>((playFrame_ + lead) % ringFrames_) * frameBytes_;
    return kOk;
}

// Works in bytes with half-open ranges. In a 400-byte ring a lock at 300 of 200 bytes is [300,
// 500); a query of [0, 40) misses it unshifted, but shifted by 400 becomes [400, 440) and
// overlaps. The second test shifts the lock instead, for a query that wraps.
bool SoundBuffer::overlapsLock(std::uint32_t firstFrame, std::uint32_t frames) const {
    std::uint64_t a0 = std::uint64_t(firstFrame) * frameBytes_;
    std::uint64_t a1 = a0 + std::uint64_t(frames) * frameBytes_;
    for (const LockedRange& l : locks_) {
        // Compare on a doubled ring so that wrapped ranges are plain intervals.
        std::uint64_t b0 = l.offset, b1 = std::uint64_t(l.offset) + l.bytes;
        for (std::uint64_t shift : {std::uint64_t(0), std::uint64_t(ringBytes_)}) {
            if (a0 + shift < b1 && b0 < a1 + shift)
                return true;
            if (b0 + shift < a1 && a0 < b1 + shift)
                return true;
        }
    }
    return false;
}

// The marks of frames [first, first + count) of the ring (count at most the
// ring), as at most two contiguous spans, so that each costs one memset or
// memchr instead of a division per frame.
template <class Span>
static void forRingSpans(std::uint64_t first, std::uint64_t count, std::uint64_t ringFrames,
                         const Span& span) {
    const std::uint64_t at = first % ringFrames;
    const std::uint64_t head = std::min(count, ringFrames - at);
    span(at, head);
    if (count > head)
        span(0, count - head);
}

// Clears at most one ring's worth of marks however far the cursor moved. With 100 ring frames,
// retiredFrame_ 50 and playFrame_ 400, it starts at 300 and clears each mark once. The comparison
// with ringFrames_ comes first so that the unsigned subtraction cannot wrap below zero.
void SoundBuffer::retirePlayedFrames() {
    std::uint64_t from = retiredFrame_;
    if (playFrame_ > ringFrames_ && from < playFrame_ - ringFrames_)
        from = playFrame_ - ringFrames_;
    if (from < playFrame_)
        forRingSpans(from, playFrame_ - from, ringFrames_, [&](std::uint64_t at, std::uint64_t n) {
            std::memset(unplayed_.data() + at, 0, n);
        });
    if (playFrame_ > retiredFrame_)
        retiredFrame_ = playFrame_;
}

void SoundBuffer::markUnplayed(std::uint32_t offset, std::uint32_t bytes) {
    const std::uint64_t frames = std::min<std::uint64_t>(bytes / frameBytes_, ringFrames_);
    if (frames != 0)
        forRingSpans(
            offset / frameBytes_, frames, ringFrames_,
            [&](std::uint64_t at, std::uint64_t n) { std::memset(unplayed_.data() + at, 1, n); });
}

bool SoundBuffer::coversUnplayed(std::uint32_t offset, std::uint32_t bytes) const {
    const std::uint64_t frames = std::min<std::uint64_t>(bytes / frameBytes_, ringFrames_);
    bool covers = false;
    if (frames != 0)
        forRingSpans(offset / frameBytes_, frames, ringFrames_,
                     [&](std::uint64_t at, std::uint64_t n) {
                         covers = covers || std::memchr(unplayed_.data() + at, 1, n) != nullptr;
                     });
    return covers;
}

Result SoundBuffer::lock(std::uint32_t offset, std::uint32_t bytes, void** region1,
                         std::uint32_t* bytes1, void** region2, std::uint32_t* bytes2,
                         std::uint32_t flags) noexcept {
    if (Result r = takeInjectedResult(Call::Lock); r != kOk)
        return r;
    if (!region1 || !bytes1)
        return kErrInvalidParam;
    std::lock_guard<std::mutex> lock(mutex_);
    if (lost_)
        return kErrBufferLost;
    if (playing_)
        update();
    if (lost_)
        return kErrBufferLost;
    // Must follow update(), or the offset would come from an old cursor. The caller's offset is
    // ignored here, and the range checks below see the computed one.
    if (flags & kLockFromWriteCursor) {
        std::uint64_t lead = std::min<std::uint64_t>(writeFrame_ - playFrame_, ringFrames_ - 1);
        offset = static_cast<std::uint32_t>((playFrame_ + lead) % ringFrames_) * frameBytes_;
    }
    if (flags & kLockEntireBuffer)
        bytes = ringBytes_;
    if (offset >= ringBytes_ || bytes == 0 || bytes > ringBytes_ || offset % frameBytes_ != 0 ||
        bytes % frameBytes_ != 0)
        return kErrInvalidParam;
    // Splits at the ring's end: in a 400-byte ring, offset 300 with 200 bytes gives 100 in the
    // first region and 100 from the start.
    std::uint32_t first = std::min(bytes, ringBytes_ - offset);
    std::uint32_t second = bytes - first;
    if (second != 0 && (!region2 || !bytes2))
        return kErrInvalidParam;
    // Recorded before the pointers are handed out, because the caller copies after mutex_ is
    // released and overlapsLock() must already see the range. A failed insertion leaves the
    // outputs untouched.
    try {
        locks_.push_back({ring_.get() + offset, offset, bytes});
    } catch (...) {
        return kErrOutOfMemory;
    }
    if (playing_) {
        // Played frames are retired first; otherwise rewriting audio already heard would count as
        // an overwrite.
        retirePlayedFrames();
        if (coversUnplayed(offset, bytes))
            g_unplayedOverwrites.fetch_add(1);
    }
    *region1 = ring_.get() + offset;
    *bytes1 = first;
    if (region2)
        *region2 = second ? ring_.get() : nullptr;
    if (bytes2)
        *bytes2 = second;
    return kOk;
}

Result SoundBuffer::unlock(void* region1, std::uint32_t bytes1, void* region2,
                           std::uint32_t bytes2) noexcept {
    if (Result r = takeInjectedResult(Call::Unlock); r != kOk)
        return r;
    std::lock_guard<std::mutex> lock(mutex_);
    auto it = std::find_if(locks_.begin(), locks_.end(),
                           [&](const LockedRange& l) { return l.region1 == region1; });
    if (it == locks_.end())
        return kErrInvalidParam;
    // The split is recomputed as lock() made it. A mismatch returns before the erase, so the range
    // stays locked and can be unlocked again with correct arguments.
    std::uint32_t first = std::min(it->bytes, ringBytes_ - it->offset);
    std::uint32_t second = it->bytes - first;
    if (bytes1 > first || bytes2 > second || (region2 && region2 != ring_.get()) ||
        (bytes2 && !region2))
        return kErrInvalidParam;
    // Copied out because erase() invalidates the iterator.
    const std::uint32_t lockedOffset = it->offset;
    locks_.erase(it);
    // Only the bytes reported as written are marked, not the whole lock. The second region starts
    // at the ring's first byte, hence offset 0.
    if (playing_) {
        markUnplayed(lockedOffset, bytes1);
        if (bytes2)
            markUnplayed(0, bytes2);
    }
    changed_.notify_all();
    // A lost buffer still gives up its lock; the error is reported after the bookkeeping is done.
    return lost_ ? kErrBufferLost : kOk;
}

Result SoundBuffer::play(std::uint32_t reserved, std::uint32_t /*priority*/,
                         std::uint32_t flags) noexcept {
    if (Result r = takeInjectedResult(Call::Play); r != kOk)
        return r;
    if (reserved != 0)
        return kErrInvalidParam;
    if (!(flags & kPlayLooping))
        return kErrUnsupported;
    std::unique_lock<std::mutex> lock(mutex_);
    if (lost_)
        return kErrBufferLost;
    if (playing_)
        return kOk;
    writeFrame_ = playFrame_;
    // What was left unplayed at the last stop is abandoned, not pending.
    std::fill(unplayed_.begin(), unplayed_.end(), 0);
    // Keeps retirePlayedFrames() from going back over frames from before this start.
    retiredFrame_ = playFrame_;
    Result r = startPlaying(lock);
    // A failed start leaves the buffer stopped, so a later play() tries again.
    if (r == kOk)
        playing_ = true;
    return r;
}

Result SoundBuffer::stop() noexcept {
    if (Result r = takeInjectedResult(Call::Stop); r != kOk)
        return r;
    std::unique_lock<std::mutex> lock(mutex_);
    if (lost_)
        return kErrBufferLost;
    if (!playing_)
        return kOk;
    // The position is brought up to date while still playing, then playing_ is cleared before the
    // hook as it expects. The hook may move playFrame_ to its final value, so the write cursor is
    // aligned with it afterwards.
    update();
    playing_ = false;
    stopPlaying(lock);
    writeFrame_ = playFrame_;
    changed_.notify_all();
    // Read after the hook, so a loss noticed during the stop is reported.
    return lost_ ? kErrBufferLost : kOk;
}

}  // namespace platform::dsound
