#pragma once
// A looping secondary buffer (the ring): the application writes frames into it
// between lock() and unlock(); once play() is called the device plays it round
// and round until stop(), whatever the ring holds, as DirectSound does.
//
// Units: every offset, size and cursor is in bytes from the start of the ring
// and a multiple of the frame size (format().blockAlign). Cursors are always
// below bufferBytes() and wrap to 0 at the end.
//   play cursor   the next byte the listener hears
//   write cursor  the first byte that may still be written; the bytes from the
//                 play cursor up to it are already committed to the device
//                 (they equal the play cursor when stopped)
// Stop keeps the play cursor; the next play() continues from it.
//
// Results: kOk, or kErrInvalidParam (null, misaligned or out-of-range
// argument, unlock of regions that were not locked), kErrInvalidCall (play
// while a previous stop is still settling), kErrBufferLost (the device failed
// while playing: every later call returns it), or an injected code (see
// failure_injection.h).
//
// Threads: every call may come from any thread; calls are serialised by the
// buffer's own lock. A lock() may be held for the time it takes to copy the
// data in; the ALSA back end's player thread waits for an outstanding lock
// that covers the bytes it needs next. The buffer holds a reference on its
// device, so the device object lives at least as long as its buffers.

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

#include "platform/dsound/result.h"
#include "platform/dsound/types.h"

namespace platform::dsound {

class SoundDevice;

// Process-wide count of locks, made while a buffer plays, that covered frames
// written while playing and not yet passed by the play cursor: each is a
// write that may land on audio the device has not played. A correct writer
// keeps it at 0; tests read it to prove so.
std::uint64_t unplayedOverwriteCount() noexcept;
void resetUnplayedOverwriteCount() noexcept;

class SoundBuffer {
public:
    SoundBuffer(const SoundBuffer&) = delete;
    SoundBuffer& operator=(const SoundBuffer&) = delete;

    // Reference counting: a new buffer has one reference; release() of the
    // last one stops it and frees it (finishing a capture file). Both return
    // the count that is left.
    std::uint32_t addRef() noexcept;
    std::uint32_t release() noexcept;

    // Both cursors (either pointer may be null).
    Result getCurrentPosition(std::uint32_t* playCursor, std::uint32_t* writeCursor) noexcept;

    // Gives access to `bytes` bytes from `offset`: region1/bytes1 up to the
    // ring's end, region2/bytes2 the rest from the ring's start when the lock
    // wraps (else null and 0). kLockFromWriteCursor takes the write cursor as
    // the offset, kLockEntireBuffer the whole ring. offset must be below the
    // ring size and bytes from 1 to the ring size, both frame-aligned; region2
    // and bytes2 may be null only when the lock does not wrap.
    Result lock(std::uint32_t offset, std::uint32_t bytes, void** region1, std::uint32_t* bytes1,
                void** region2, std::uint32_t* bytes2, std::uint32_t flags) noexcept;

    // Ends a lock: pass the regions lock() returned and how many bytes of each
    // were written (at most what was locked).
    Result unlock(void* region1, std::uint32_t bytes1, void* region2,
                  std::uint32_t bytes2) noexcept;

    // Starts playing at the play cursor; flags must contain kPlayLooping (a
    // one-shot buffer is not offered: kErrUnsupported). reserved must be 0.
    // Playing again while playing does nothing.
    Result play(std::uint32_t reserved, std::uint32_t priority, std::uint32_t flags) noexcept;

    // Stops playing; the play cursor stays where it is. Stopping a stopped
    // buffer does nothing. A capture device's file has a correct header
    // after every stop.
    Result stop() noexcept;

    const WaveFormatExtensible& format() const { return format_; }
    std::uint32_t bufferBytes() const { return ringBytes_; }
    bool isPlaying() noexcept;

protected:
    SoundBuffer(const WaveFormatExtensible& format, std::uint32_t ringBytes,
                std::unique_ptr<std::uint8_t[]> ring, SoundDevice* device);
    virtual ~SoundBuffer();

    // Back-end hooks, all called with mutex_ held (lock passed where the hook
    // may have to release it for a while).
    virtual Result startPlaying(std::unique_lock<std::mutex>& lock) = 0;  // from playFrame_
    // Called after playing_ was cleared; leaves playFrame_ at the final play
    // position.
    virtual void stopPlaying(std::unique_lock<std::mutex>& lock) = 0;
    // Brings playFrame_ and writeFrame_ up to now (playing only).
    virtual void update() = 0;

    // True when [firstFrame, firstFrame + frames) of the ring (frames may wrap)
    // overlaps a region that is locked now.
    bool overlapsLock(std::uint32_t firstFrame, std::uint32_t frames) const;
    // Forgets the unplayed marks of frames the play cursor has passed.
    void retirePlayedFrames();

    SoundDevice* device() const { return device_; }

    const WaveFormatExtensible format_;
    const std::uint32_t ringBytes_;
    const std::uint32_t frameBytes_;
    const std::uint32_t ringFrames_;
    std::unique_ptr<std::uint8_t[]> ring_;

    std::mutex mutex_;
    std::condition_variable changed_;  // a lock ended, or playing stopped

    // Guarded by mutex_. Frame counts since the buffer was made: the cursors
    // are these modulo the ring.
    std::uint64_t playFrame_ = 0;
    std::uint64_t writeFrame_ = 0;
    bool playing_ = false;
    bool lost_ = false;

private:
    struct LockedRange {
        std::uint8_t* region1;
        std::uint32_t offset, bytes;  // the whole lock, may wrap
    };
    void stopIfPlaying() noexcept;

    // Marks frames written while playing and not yet played (one byte per
    // frame), and the frame count up to which marks were cleared.
    void markUnplayed(std::uint32_t offset, std::uint32_t bytes);
    bool coversUnplayed(std::uint32_t offset, std::uint32_t bytes) const;

    SoundDevice* device_;
    std::vector<LockedRange> locks_;
    std::vector<std::uint8_t> unplayed_;
    std::uint64_t retiredFrame_ = 0;
    std::atomic<std::uint32_t> refs_{1};
};

}  // namespace platform::dsound
