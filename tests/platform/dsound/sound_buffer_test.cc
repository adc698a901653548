// Contract of a looping buffer on the virtual clock: cursors, locks, play and
// stop, injected codes.
#include "platform/dsound/sound_buffer.h"

#include <string>

#include <gtest/gtest.h>

#include <functional>

#include "platform/dsound/clock.h"
#include "platform/dsound/failure_injection.h"
#include "platform/dsound/sound_device.h"
#include "ring_writer.h"

namespace ds = platform::dsound;

namespace {

constexpr std::uint32_t kChannels = 6;
constexpr std::uint32_t kFrameBytes = 4 * kChannels;
// 4000 / 48 is 83.33 ms, so the cursor passes the ring end inside a millisecond step and lands on
// a different frame after each of the first passes, which a ring of whole milliseconds would not
// exercise.
constexpr std::uint32_t kRingFrames = 4000;  // not a multiple of the 48-frame millisecond
constexpr std::uint32_t kRingBytes = kRingFrames * kFrameBytes;

class SoundBufferTest : public ::testing::Test {
protected:
    // The device is built straight from an entry, so these tests do not depend on the device table
    // in the settings. The cooperative level has to be set before createSoundBuffer, which
    // otherwise returns kErrPrioLevelNeeded.
    void SetUp() override {
        ds::clearInjectedFailures();
        ds::DeviceEntry e;
        e.kind = ds::BackendKind::Null;
        e.description = "Null";
        e.clock = ds::ClockKind::Virtual;
        ASSERT_EQ(ds::createDeviceFromEntry(e, &device_), ds::kOk);
        ASSERT_EQ(device_->setCooperativeLevel(ds::desktopWindow(), ds::kLevelPriority), ds::kOk);
        format_ = dstest::pcm32Format(kChannels, 48000, 0x3F);
        ds::BufferDesc desc;
        desc.bufferBytes = kRingBytes;
        desc.format = &format_;
        ASSERT_EQ(device_->createSoundBuffer(&desc, &buffer_), ds::kOk);
    }
    // Both pointers are checked because a failed ASSERT in SetUp leaves them null, and a test may
    // give up its buffer itself. The buffer goes before the device it was made from.
    void TearDown() override {
        ds::clearInjectedFailures();
        if (buffer_)
            buffer_->release();
        if (device_)
            device_->release();
    }

    // A failed ASSERT here returns from this helper only; the calling test goes on with whatever
    // values it passed in.
    void cursors(std::uint32_t& play, std::uint32_t& write) {
        ASSERT_EQ(buffer_->getCurrentPosition(&play, &write), ds::kOk);
    }

    ds::SoundDevice* device_ = nullptr;
    ds::SoundBuffer* buffer_ = nullptr;
    ds::WaveFormatExtensible format_;
};

}  // namespace

TEST_F(SoundBufferTest, CursorsStayInTheRingAlignedAndAdvanceModuloTheRing) {
    // Starting at 1 shows that the zeros below were written by the call and are not leftovers.
    std::uint32_t play = 1, write = 1;
    cursors(play, write);
    EXPECT_EQ(play, 0u);
    // A buffer that is not playing has no lead, so the write cursor equals the play cursor.
    EXPECT_EQ(write, 0u);
    ASSERT_EQ(buffer_->play(0, 0, ds::kPlayLooping), ds::kOk);
    cursors(play, write);
    EXPECT_EQ(play, 0u);
    // 480 frames of 24 bytes put the write cursor at byte 11520.
    EXPECT_EQ(write, 480u * kFrameBytes);  // 10 ms ahead

    std::uint64_t total = 0;
    std::uint32_t last = 0;
    bool wrapped = false;
    // Irregular waits, long enough to pass the ring end several times.
    for (std::uint32_t i = 0; i < 300; ++i) {
        // Waits run from 1 to 7 ms, at most 336 frames, so the cursor never passes a whole ring
        // between two readings and each modulo step below is unambiguous.
        ds::waitMilliseconds(1 + i % 7);
        cursors(play, write);
        ASSERT_LT(play, kRingBytes);
        ASSERT_LT(write, kRingBytes);
        ASSERT_EQ(play % kFrameBytes, 0u);
        ASSERT_EQ(write % kFrameBytes, 0u);
        // Adding the ring before subtracting keeps the unsigned difference right when only the
        // write cursor has passed the end: with play at frame 3840 and write at 320, 320 + 4000 -
        // 3840 gives 480.
        ASSERT_EQ((write + kRingBytes - play) % kRingBytes, 480u * kFrameBytes);
        std::uint32_t step = (play + kRingBytes - last) % kRingBytes;
        // With steps shorter than the ring, the play cursor can fall below its last value only by
        // passing the end.
        wrapped = wrapped || play < last;
        total += step;
        last = play;
    }
    EXPECT_TRUE(wrapped);
    // The sum is worked out apart from the cursor readings: 42 full cycles of 28 ms plus 1 to 6 ms
    // give 1197 ms.
    std::uint64_t waited = 0;
    for (std::uint32_t i = 0; i < 300; ++i)
        waited += 1 + i % 7;
    // 48 frames per virtual millisecond; the steps add up to the time waited
    // modulo the ring (every wait is shorter than the ring).
    EXPECT_EQ(total / kFrameBytes, waited * 48);
    // 1197 ms are 57456 frames, which is 14 rings and 1456 frames, so the cursor ends at frame
    // 1456.
    EXPECT_EQ(play / kFrameBytes, waited * 48 % kRingFrames);
}

TEST_F(SoundBufferTest, StopKeepsThePlayCursorAndPlayContinuesFromIt) {
    ASSERT_EQ(buffer_->play(0, 0, ds::kPlayLooping), ds::kOk);
    ds::waitMilliseconds(30);
    ASSERT_EQ(buffer_->stop(), ds::kOk);
    EXPECT_FALSE(buffer_->isPlaying());
    std::uint32_t play = 0, write = 0;
    cursors(play, write);
    EXPECT_EQ(play, 30u * 48 * kFrameBytes);
    // Stopping drops the 10 ms lead, so both cursors meet at frame 1440.
    EXPECT_EQ(write, play);
    // Time that passes while the buffer is stopped must not move the cursor.
    ds::waitMilliseconds(30);
    cursors(play, write);
    EXPECT_EQ(play, 30u * 48 * kFrameBytes);
    ASSERT_EQ(buffer_->stop(), ds::kOk);  // stopping again does nothing
    ASSERT_EQ(buffer_->play(0, 0, ds::kPlayLooping), ds::kOk);
    ds::waitMilliseconds(10);
    cursors(play, write);
    // 30 ms before the stop and 10 ms after the restart make 40 ms, or frame 1920; the 30 ms spent
    // stopped do not show.
    EXPECT_EQ(play, 40u * 48 * kFrameBytes);
}

TEST_F(SoundBufferTest, PlayArguments) {
    EXPECT_EQ(buffer_->play(1, 0, ds::kPlayLooping), ds::kErrInvalidParam);
    // Without kPlayLooping the call is refused as unsupported, not as a bad parameter.
    EXPECT_EQ(buffer_->play(0, 0, 0), ds::kErrUnsupported);
    // Neither refused call may have started the buffer.
    EXPECT_FALSE(buffer_->isPlaying());
    EXPECT_EQ(buffer_->play(0, 0, ds::kPlayLooping), ds::kOk);
    // Playing a buffer that already plays succeeds and leaves it playing.
    EXPECT_EQ(buffer_->play(0, 0, ds::kPlayLooping), ds::kOk);
    EXPECT_TRUE(buffer_->isPlaying());
}

TEST_F(SoundBufferTest, LockChecksItsArguments) {
    void *r1 = nullptr, *r2 = nullptr;
    std::uint32_t n1 = 0, n2 = 0;
    // Each row breaks one rule on offset or size. The offset 0xFFFFFFF0 is a multiple of the
    // 24-byte frame, so the alignment check lets it through, and adding 24 to it in 32 bits wraps
    // round to 8. A test of offset plus size alone would therefore accept it; the offset has to be
    // compared with the ring by itself.
    struct Case {
        const char* what;
        std::uint32_t offset, bytes;
    } cases[] = {
        {"at the ring end", kRingBytes, kFrameBytes},
        {"past the ring end", kRingBytes + kFrameBytes, kFrameBytes},
        {"far past the end", 0xFFFFFFF0u, kFrameBytes},
        {"no bytes", 0, 0},
        {"more than the ring", 0, kRingBytes + kFrameBytes},
        {"misaligned offset", 4, kFrameBytes},
        {"misaligned size", 0, kFrameBytes + 4},
    };
    for (const Case& c : cases)
        EXPECT_EQ(buffer_->lock(c.offset, c.bytes, &r1, &n1, &r2, &n2, 0), ds::kErrInvalidParam)
            << c.what;
    // The first region's pointer is required even when the lock does not wrap.
    EXPECT_EQ(buffer_->lock(0, kFrameBytes, nullptr, &n1, &r2, &n2, 0), ds::kErrInvalidParam);
    // A wrapping lock needs somewhere to put the second region.
    EXPECT_EQ(
        buffer_->lock(kRingBytes - kFrameBytes, 2 * kFrameBytes, &r1, &n1, nullptr, nullptr, 0),
        ds::kErrInvalidParam);
    // A lock that does not wrap may leave them out.
    ASSERT_EQ(buffer_->lock(kRingBytes - kFrameBytes, kFrameBytes, &r1, &n1, nullptr, nullptr, 0),
              ds::kOk);
    // The lock ends exactly at the ring end, which still counts as not wrapping, so the first
    // region holds the whole frame asked for.
    EXPECT_EQ(n1, kFrameBytes);
    EXPECT_EQ(buffer_->unlock(r1, n1, nullptr, 0), ds::kOk);
}

TEST_F(SoundBufferTest, WrappingLockGivesTwoRegions) {
    void *r1 = nullptr, *r2 = nullptr;
    std::uint32_t n1 = 0, n2 = 0;
    // Only 10 of the 25 frames fit before the ring end; the other 15 come back as the second
    // region.
    ASSERT_EQ(buffer_->lock(kRingBytes - 10 * kFrameBytes, 25 * kFrameBytes, &r1, &n1, &r2, &n2, 0),
              ds::kOk);
    EXPECT_EQ(n1, 10 * kFrameBytes);
    EXPECT_EQ(n2, 15 * kFrameBytes);
    ASSERT_NE(r2, nullptr);
    // The second region starts at the base of the ring, so the distance between the two pointers
    // is the byte offset that was locked.
    EXPECT_EQ(static_cast<std::uint8_t*>(r1) - static_cast<std::uint8_t*>(r2),
              std::ptrdiff_t(kRingBytes) - 10 * kFrameBytes);
    EXPECT_EQ(buffer_->unlock(r1, n1, r2, n2), ds::kOk);

    // kLockEntireBuffer overrides the size passed in: one frame is asked for, and the whole ring
    // comes back as a single region.
    ASSERT_EQ(buffer_->lock(0, kFrameBytes, &r1, &n1, &r2, &n2, ds::kLockEntireBuffer), ds::kOk);
    EXPECT_EQ(n1, kRingBytes);
    EXPECT_EQ(n2, 0u);
    EXPECT_EQ(r2, nullptr);
    EXPECT_EQ(buffer_->unlock(r1, n1, nullptr, 0), ds::kOk);

    ASSERT_EQ(buffer_->play(0, 0, ds::kPlayLooping), ds::kOk);
    ds::waitMilliseconds(5);
    std::uint32_t play = 0, write = 0;
    // After 5 ms the play cursor is at frame 240 and the write cursor 480 frames further, at frame
    // 720.
    cursors(play, write);
    // With kLockFromWriteCursor the offset 0 is ignored and the lock starts at the write cursor.
    ASSERT_EQ(buffer_->lock(0, kFrameBytes, &r1, &n1, &r2, &n2, ds::kLockFromWriteCursor), ds::kOk);
    void* expected = nullptr;
    std::uint32_t bytes = 0;
    // A plain lock at the offset read above supplies the pointer to compare with. This works
    // because no virtual time passes between the calls. Both locks are outstanding at once on the
    // same bytes, and each needs its own unlock.
    ASSERT_EQ(buffer_->lock(write, kFrameBytes, &expected, &bytes, nullptr, nullptr, 0), ds::kOk);
    EXPECT_EQ(r1, expected);
    EXPECT_EQ(buffer_->unlock(expected, bytes, nullptr, 0), ds::kOk);
    EXPECT_EQ(buffer_->unlock(r1, n1, r2, n2), ds::kOk);
}

TEST_F(SoundBufferTest, UnlockMustMatchALock) {
    void *r1 = nullptr, *r2 = nullptr;
    std::uint32_t n1 = 0, n2 = 0;
    ASSERT_EQ(buffer_->lock(kFrameBytes, 4 * kFrameBytes, &r1, &n1, &r2, &n2, 0), ds::kOk);
    char elsewhere[4];
    // The pointer has to be one that lock handed out; this one lies outside the ring.
    EXPECT_EQ(buffer_->unlock(elsewhere, 4, nullptr, 0), ds::kErrInvalidParam);
    // An unlock may not claim more bytes than the lock gave.
    EXPECT_EQ(buffer_->unlock(r1, n1 + kFrameBytes, nullptr, 0), ds::kErrInvalidParam);
    // The two refused unlocks have not used up the lock, so the matching one still succeeds.
    EXPECT_EQ(buffer_->unlock(r1, n1, r2, n2), ds::kOk);
    EXPECT_EQ(buffer_->unlock(r1, n1, r2, n2), ds::kErrInvalidParam);  // already unlocked
}

TEST_F(SoundBufferTest, InjectedCodesComeBackFromEachBufferCall) {
    void *r1 = nullptr, *r2 = nullptr;
    std::uint32_t n1 = 0, n2 = 0, play = 0, write = 0;
    // The lambdas capture by reference, so the regions a lock returns land in the variables that
    // the unlock in the loop passes back.
    struct Case {
        ds::Call call;
        ds::Result code;
        std::function<ds::Result()> run;
    } cases[] = {
        {ds::Call::GetCurrentPosition, ds::kErrBufferLost,
         [&] { return buffer_->getCurrentPosition(&play, &write); }},
        {ds::Call::Lock, ds::kErrBufferLost,
         [&] { return buffer_->lock(0, kFrameBytes, &r1, &n1, &r2, &n2, 0); }},
        {ds::Call::Lock, ds::kErrInvalidParam,
         [&] { return buffer_->lock(0, kFrameBytes, &r1, &n1, &r2, &n2, 0); }},
        {ds::Call::Play, ds::kErrBufferLost, [&] { return buffer_->play(0, 0, ds::kPlayLooping); }},
        {ds::Call::Play, ds::kErrPrioLevelNeeded,
         [&] { return buffer_->play(0, 0, ds::kPlayLooping); }},
        {ds::Call::Stop, ds::kErrGeneric, [&] { return buffer_->stop(); }},
    };
    for (const Case& c : cases) {
        // Left at its defaults, an injection hits the next call once, so the first run returns the
        // code and the second one works.
        ds::injectFailure(c.call, c.code);
        EXPECT_EQ(c.run(), c.code) << ds::callName(c.call);
        EXPECT_EQ(c.run(), ds::kOk) << ds::callName(c.call);
        // The second run took a real lock. It is given back so that no lock stays outstanding for
        // the later cases.
        if (c.call == ds::Call::Lock) {
            ASSERT_EQ(buffer_->unlock(r1, n1, r2, n2), ds::kOk);
        }
    }
    // Unlock: the lock stays outstanding after the injected failure.
    ASSERT_EQ(buffer_->lock(0, kFrameBytes, &r1, &n1, &r2, &n2, 0), ds::kOk);
    ds::injectFailure(ds::Call::Unlock, ds::kErrBufferLost);
    EXPECT_EQ(buffer_->unlock(r1, n1, r2, n2), ds::kErrBufferLost);
    EXPECT_EQ(buffer_->unlock(r1, n1, r2, n2), ds::kOk);

    // From the third call on, repeatedly.
    ds::injectFailure(ds::Call::GetCurrentPosition, ds::kErrBufferLost, 3, true);
    // The first two calls stay below the count of 3, and from the third on the failure lasts until
    // it is cleared.
    EXPECT_EQ(buffer_->getCurrentPosition(&play, &write), ds::kOk);
    EXPECT_EQ(buffer_->getCurrentPosition(&play, &write), ds::kOk);
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(buffer_->getCurrentPosition(&play, &write), ds::kErrBufferLost);
    ds::clearInjectedFailures();
    EXPECT_EQ(buffer_->getCurrentPosition(&play, &write), ds::kOk);
}

TEST_F(SoundBufferTest, CountsOverwritesAcrossTheEndOfTheRing) {
    // A block written across the end of the ring is unplayed on both sides
    // of the end until the play cursor, itself passing the end, has played
    // each part (48 frames per millisecond of the virtual clock).
    ds::resetUnplayedOverwriteCount();
    ASSERT_EQ(buffer_->play(0, 0, ds::kPlayLooping), ds::kOk);
    ds::waitMilliseconds(80);  // play cursor at frame 3840
    void *r1 = nullptr, *r2 = nullptr;
    std::uint32_t b1 = 0, b2 = 0;
    // The block covers frames 3900 to 3999 and 0 to 99, ahead of the play cursor at 3840.
    ASSERT_EQ(buffer_->lock(3900 * kFrameBytes, 200 * kFrameBytes, &r1, &b1, &r2, &b2, 0), ds::kOk);
    ASSERT_EQ(b2, 100 * kFrameBytes);
    ASSERT_EQ(buffer_->unlock(r1, b1, r2, b2), ds::kOk);
    struct Step {
        std::uint32_t waitMs, frame, frames;
        std::uint64_t count;
    };
    // Each count is a running total, and a lock adds one however many unplayed frames it touches.
    // Locking 3950 to 3989 reaches six of them, from 3984 on, giving 1. Locking 3990 to 3999 and 0
    // to 9 finds only played frames. Locking 3995 to 3999 and 0 to 44 reaches frames 32 to 44,
    // giving 2. Frames 100 to 109 lie just past the block.
    const Step steps[] = {
        {3, 3950, 40, 1},  // cursor at 3984: frames 3984 on are unplayed
        {1, 3990, 20, 1},  // cursor at 4032 (32): both sides of the end have played
        {0, 3995, 50, 2},  // frames 32 on have not
        {0, 100, 10, 2},   // after the block
    };
    for (const Step& s : steps) {
        SCOPED_TRACE("frame " + std::to_string(s.frame));
        ds::waitMilliseconds(s.waitMs);
        ASSERT_EQ(
            buffer_->lock(s.frame * kFrameBytes, s.frames * kFrameBytes, &r1, &b1, &r2, &b2, 0),
            ds::kOk);
        // Zero byte counts report that nothing was written, so these probing locks do not add
        // unplayed audio of their own for later steps to hit.
        ASSERT_EQ(buffer_->unlock(r1, 0, r2, 0), ds::kOk);
        EXPECT_EQ(ds::unplayedOverwriteCount(), s.count);
    }
    ASSERT_EQ(buffer_->stop(), ds::kOk);
}

TEST_F(SoundBufferTest, ReleaseStopsAPlayingBuffer) {
    ASSERT_EQ(buffer_->play(0, 0, ds::kPlayLooping), ds::kOk);
    // A new buffer holds one reference, so addRef returns 2.
    EXPECT_EQ(buffer_->addRef(), 2u);
    EXPECT_EQ(buffer_->release(), 1u);
    // Giving up one of two references must not stop the sound; only the last release ends the
    // buffer.
    EXPECT_TRUE(buffer_->isPlaying());
    EXPECT_EQ(buffer_->release(), 0u);
    // The object is gone after the last release, and the null pointer keeps TearDown from
    // releasing it again.
    buffer_ = nullptr;
}

TEST_F(SoundBufferTest, CountsLocksThatReachAudioNotYetPlayed) {
    // Written while playing and not yet passed by the play cursor: locking it
    // again is counted; once the cursor has passed it, it is not.
    ds::resetUnplayedOverwriteCount();
    ASSERT_EQ(buffer_->play(0, 0, ds::kPlayLooping), ds::kOk);
    const std::uint32_t offset = 2000 * kFrameBytes, bytes = 100 * kFrameBytes;
    void *r1 = nullptr, *r2 = nullptr;
    std::uint32_t b1 = 0, b2 = 0;
    ASSERT_EQ(buffer_->lock(offset, bytes, &r1, &b1, &r2, &b2, 0), ds::kOk);
    ASSERT_EQ(buffer_->unlock(r1, b1, r2, b2), ds::kOk);
    // The first lock reaches no audio written during playback, so it adds nothing.
    EXPECT_EQ(ds::unplayedOverwriteCount(), 0u);

    // This lock covers frames 2050 to 2149 and overlaps the unplayed block, 2000 to 2099, in its
    // second half. A partial overlap is enough to count.
    ASSERT_EQ(buffer_->lock(offset + 50 * kFrameBytes, bytes, &r1, &b1, &r2, &b2, 0), ds::kOk);
    ASSERT_EQ(buffer_->unlock(r1, 0, r2, 0), ds::kOk);
    EXPECT_EQ(ds::unplayedOverwriteCount(), 1u);

    // 2200 frames at 48 kHz is under 46 ms: after 50 ms the block has played.
    ds::waitMilliseconds(50);
    // After 50 ms the cursor is at frame 2400, beyond the block, so the same lock is no longer
    // counted and the total stays at 1.
    ASSERT_EQ(buffer_->lock(offset, bytes, &r1, &b1, &r2, &b2, 0), ds::kOk);
    ASSERT_EQ(buffer_->unlock(r1, 0, r2, 0), ds::kOk);
    EXPECT_EQ(ds::unplayedOverwriteCount(), 1u);
    ASSERT_EQ(buffer_->stop(), ds::kOk);
}
