/*
 * Plays blocks of float frames through a looping DirectSound buffer and lets the device's play
 * cursor pace the caller. The constructor checks the arguments, sizes the buffers and creates the
 * ring; start must run before write, because it sets the positions that write relies on. Each
 * write converts a block into staging, sleeps until enough has played, copies the block in and
 * re-reads the cursors to adjust the extra buffers, which set the target of the next wait. The
 * bytes queued are writePosition minus played, so a wrap must shift both by one ring.
 */
#include "pipe/directsound/adaptive_direct_sound_pipe.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "pipe/directsound/direct_sound_exception.h"
#include "pipe/directsound/pcm_conversion.h"
#include "pipe/directsound/pipe_sizing.h"
#include "platform/dsound/clock.h"
#include "slib/exceptions.h"
#include "slib/stage_profile.h"

namespace audiopipe::directsound {

namespace ds = platform::dsound;

namespace {

// Windows of about half a second in a row in which every write had slack
// before one extra buffer is given back.
constexpr std::int32_t kQuietWindowsBeforeShrink = 20;

std::uint32_t countTrue(const std::vector<bool>& flags) {
    return static_cast<std::uint32_t>(std::count(flags.begin(), flags.end(), true));
}

}  // namespace

AdaptiveDirectSoundPipe::AdaptiveDirectSoundPipe(
    slib::Log* log, std::int32_t deviceIndex, const std::string& deviceName,
    ds::SoundDevice* device, const std::vector<std::string>& channelNames,
    slib::StandardFormat standardFormat, std::uint32_t channelMask, bool emulated,
    std::uint32_t requestedLength, std::uint32_t requestedCount,
    const std::vector<bool>& playbackFlags, double sampleRate)
    : Pipe(deviceName, deviceIndex),
      logTarget(log),
      device(device),
      emulated(emulated),
      sampleRate(sampleRate),
      channelNames(channelNames),
      standardFormat(standardFormat),
      activeFlags(playbackFlags) {
    const std::size_t channels = channelNames.size();
    // The wave format keeps the frame size in 16 bits.
    if (channels == 0 || channels > 0xFFFF / 4)
        throw slib::BadParameterException(
            "A DirectSound pipe needs a device with 1 to 16383 channels, not " +
            std::to_string(channels) + ".");
    if (playbackFlags.size() != channels)
        throw slib::BadParameterException(
            "A DirectSound pipe was given " + std::to_string(playbackFlags.size()) +
            " playback channel flags for a device with " + std::to_string(channels) + " channels.");
    // NaN fails the comparison too; the rate becomes a 32-bit field of the
    // wave format.
    if (!(sampleRate >= 1.0 && sampleRate <= 4294967295.0))
        throw slib::BadParameterException("A DirectSound pipe cannot play at a sample rate of " +
                                          std::to_string(sampleRate) + " Hz.");
    if (!device)
        throw slib::BadParameterException("A DirectSound pipe needs a device.");

    frameBytes = static_cast<std::uint32_t>(4 * channels);
    const PipeSizes sizes =
        computePipeSizes(sampleRate, frameBytes, requestedLength, requestedCount);
    bufferLength = sizes.bufferLength;
    bufferCount = sizes.bufferCount;
    extraLimit = sizes.extraLimit;
    ringBytes = sizes.ringBytes;
    writesPerWindow = sizes.writesPerWindow;
    bufferBytes = bufferLength * frameBytes;
    // Used to turn missing bytes into a sleep. Two channels at 48000 Hz make 8 bytes a frame and
    // 384 bytes a millisecond, so a buffer of 3840 bytes lasts 10 ms.
    millisecondsPerByte = 1000.0 / (frameBytes * sampleRate);
    activeCount = countTrue(playbackFlags);
    // A shortfall is logged, not thrown: the pipe goes on with the sizes computed above.
    if (sizes.capacityShortfall)
        report(
            "There doesn't seem to be enough capacity for the configured buffers! Using a buffer length " +
                std::to_string(bufferLength) + " and buffer count " + std::to_string(bufferCount) +
                ".",
            true);

    staging.resize(bufferLength, static_cast<std::uint32_t>(channels));
    activeColumns.reserve(activeCount);
    // Flags of true, false, true give the columns 0 and 2: the caller's frames hold active
    // channels only, packed in this order.
    for (std::size_t d = 0; d < channels; ++d) {
        if (playbackFlags[d])
            activeColumns.push_back(static_cast<std::uint32_t>(d));
    }
    extra = 0;

    ds::WaveFormatExtensible format;
    format.formatTag = ds::kWaveFormatExtensible;
    format.channels = static_cast<std::uint16_t>(channels);
    // The added half makes the truncating cast round to nearest, so 44100.6 becomes 44101. The
    // timing keeps the unrounded rate.
    format.samplesPerSec = static_cast<std::uint32_t>(sampleRate + 0.5);
    format.avgBytesPerSec =
        static_cast<std::uint32_t>(std::uint64_t{format.samplesPerSec} * frameBytes);
    // At most 16383 channels give 65532 bytes, so the cast loses nothing.
    format.blockAlign = static_cast<std::uint16_t>(frameBytes);
    format.bitsPerSample = 32;
    format.extraBytes = ds::kExtensibleExtraBytes;
    format.validBitsPerSample = 32;
    format.channelMask = channelMask;
    format.subFormat = ds::kSubtypePcm;

    ds::BufferDesc desc;
    desc.size = sizeof(ds::BufferDesc);
    // The pacing rests on the play cursor, hence the accurate position flag. Global focus keeps
    // the buffer audible while another window is in front.
    desc.flags = ds::kBufferAccuratePosition | ds::kBufferGlobalFocus;
    desc.bufferBytes = ringBytes;
    desc.reserved = 0;
    desc.format = &format;
    // The ring is created last because the destructor does not run when a constructor throws: a
    // failed check above leaves nothing to release.
    checkDirectSoundResult(device->createSoundBuffer(&desc, &ring, nullptr));
}

AdaptiveDirectSoundPipe::~AdaptiveDirectSoundPipe() {
    if (playing) {
        try {
            stop();
        } catch (...) {
        }
    }
    if (ring)
        ring->release();
}

void AdaptiveDirectSoundPipe::report(const std::string& message, bool isError) {
    if (logTarget)
        logTarget->log(message, isError);
}

bool AdaptiveDirectSoundPipe::isEmulated() { return emulated; }

std::int32_t AdaptiveDirectSoundPipe::getPlaybackChannelCount() {
    return static_cast<std::int32_t>(activeCount);
}

// The index counts active channels, not device channels: with the flags false, true, index 0 names
// device channel 1.
std::string AdaptiveDirectSoundPipe::getPlaybackChannelName(std::int32_t i) {
    if (i < 0 || static_cast<std::uint32_t>(i) >= activeCount)
        throw slib::IntegrityFailureException("adaptivedirectsoundpipe", 393);
    return channelNames[activeColumns[static_cast<std::size_t>(i)]];
}

slib::StandardFormat AdaptiveDirectSoundPipe::getStandardFormat() { return standardFormat; }

std::int32_t AdaptiveDirectSoundPipe::getRecordingChannelCount() { return 0; }

std::string AdaptiveDirectSoundPipe::getRecordingChannelName(std::int32_t) {
    throw slib::IntegrityFailureException("adaptivedirectsoundpipe", 414);
}

double AdaptiveDirectSoundPipe::getSampleRate() { return sampleRate; }
std::uint32_t AdaptiveDirectSoundPipe::getBufferLength() { return bufferLength; }
std::uint32_t AdaptiveDirectSoundPipe::getBufferCount() { return bufferCount; }
// In frames, from the configured buffers alone: 4 buffers of 480 frames give 1920, whatever extra
// buffers are queued at the moment.
std::uint32_t AdaptiveDirectSoundPipe::getLatency() { return bufferCount * bufferLength; }
std::int32_t AdaptiveDirectSoundPipe::getReservedValue() { return 0; }

void AdaptiveDirectSoundPipe::readCursors(std::uint32_t& playCursor, std::uint32_t* writeCursor,
                                          bool trackSmallestStep) {
    checkDirectSoundResult(ring->getCurrentPosition(&playCursor, writeCursor));
    // The cursor is known only within the ring, so a negative step means it wrapped: from 38000 to
    // 400 in a ring of 38400 bytes is -37600 + 38400 = 800 bytes. A full lap between two reads
    // would not show.
    std::int64_t step = std::int64_t{playCursor} - lastPlayCursor;
    if (step < 0)
        step += ringBytes;
    played += step;
    lastPlayCursor = playCursor;
    // Steps below 20 ms show how finely the device moves its cursor.
    const std::int64_t limit = static_cast<std::int64_t>(sampleRate * 0.02) * frameBytes;
    // Zero means that no step has been seen yet, so reads that find the cursor unmoved must not
    // count as a step.
    if (trackSmallestStep && step > 0 && (smallestStep == 0 || step < smallestStep) && step < limit)
        smallestStep = step;
}

void AdaptiveDirectSoundPipe::start() {
    // convertInto writes only the active columns when some channels are inactive, so the zeros set
    // here keep the others silent for the whole run.
    std::fill(staging.begin(), staging.end(), 0);

    // Silence the whole ring, so that what an earlier run left in it is never
    // played again.
    void* region1 = nullptr;
    void* region2 = nullptr;
    std::uint32_t bytes1 = 0, bytes2 = 0;
    checkDirectSoundResult(ring->lock(0, ringBytes, &region1, &bytes1, &region2, &bytes2, 0));
    std::memset(region1, 0, bytes1);
    if (region2 && bytes2)
        std::memset(region2, 0, bytes2);
    checkDirectSoundResult(ring->unlock(region1, bytes1, region2, bytes2));

    std::uint32_t p = 0;
    checkDirectSoundResult(ring->getCurrentPosition(&p, nullptr));
    // The first C + 1 buffers from the play cursor count as queued. Both
    // positions move back by a whole ring together when the write position
    // passes the end, so the room they give stays the same.
    lastPlayCursor = p;
    played = p;
    // One subtraction is enough, as p lies in the ring and C + 1 buffers are fewer than it holds.
    // With 3840-byte buffers, C = 4, a 38400-byte ring and p = 30000, the sum 49200 wraps to 10800
    // and played becomes -8400. The difference stays 19200, which leaves room for exactly one
    // buffer, so the first write need not wait.
    writePosition = std::int64_t{p} + std::int64_t{bufferCount + 1} * bufferBytes;
    if (writePosition >= ringBytes) {
        writePosition -= ringBytes;
        played -= ringBytes;
    }
    checkDirectSoundResult(ring->play(0, 0, ds::kPlayLooping));

    // Set only once play has succeeded, so the destructor stops only a ring that was started. The
    // resets below leave out extra: buffers gained in an earlier run stay.
    playing = true;
    smallestStep = 0;
    slackWrites = 0;
    writesInWindow = 0;
    quietWindows = 0;
    grewInWindow = false;
    shrinkPending = false;
}

// frames must hold bufferLength times activeCount samples. With no active channel nothing is read
// and the block stays silent, yet it still takes its time in the ring.
void AdaptiveDirectSoundPipe::convertInto(const float* frames) noexcept {
    const std::uint32_t channels = staging.getCols();
    const std::uint32_t active = activeCount;
    if (active == channels) {
        // Every device channel is active, in order: the staging block is the
        // frames, converted sample by sample.
        convertSamplesToPcm32(frames, staging.getData(), std::size_t{bufferLength} * channels);
        return;
    }
    const std::uint32_t* columns = activeColumns.data();
    std::int32_t* row = staging.getData();
    // The two pointers advance at different rates: with 4 device channels and columns 0 and 2,
    // each frame takes 2 input samples and moves row on by 4.
    for (std::uint32_t f = 0; f < bufferLength; ++f, row += channels, frames += active) {
        for (std::uint32_t k = 0; k < active; ++k)
            row[columns[k]] = convertSampleToPcm32(frames[k]);
    }
}

void AdaptiveDirectSoundPipe::write(const float* frames, float*) {
    // The request is taken and cleared first, so that adaptExtraBuffers can raise a new one for
    // the next write. Converting before the wait lets the device play on meanwhile, which shortens
    // the sleep.
    const bool shrink = shrinkPending;
    shrinkPending = false;

    convertInto(frames);
    waitForRoom(shrink);
    copyIntoRing();
    adaptExtraBuffers(shrink);
}

void AdaptiveDirectSoundPipe::waitForRoom(bool shrink) {
    slib::StageScope stage(slib::RenderStage::Wait);
    const std::int64_t bb = bufferBytes;
    const std::int64_t target = (std::int64_t{bufferCount} + extra + 2) * bb;
    // The cursor is read again after every sleep, since it decides whether there is room, not the
    // time slept.
    for (;;) {
        std::uint32_t p = 0;
        readCursors(p, nullptr, true);
        std::int64_t room = played - writePosition + target;
        bool wait = false;
        // Giving a buffer back needs room for two: one for this write and one left empty, so that
        // the queue fits the smaller target afterwards. Below one buffer of room, the sleep covers
        // only the first; a later round waits for the second.
        if (shrink) {
            if (room < bb)
                wait = true;
            else
                room -= bb;
        }
        if (!wait && room >= bb)
            break;
        // Sleep until the missing bytes have played, rounded up to whole
        // milliseconds (at least 1 ms): rounding down would wake the thread
        // just before the room is there, only to sleep again.
        const double ms = std::min(std::ceil((bb - room) * millisecondsPerByte), 60000.0);
        ds::waitMilliseconds(ms < 1.0 ? 1u : static_cast<std::uint32_t>(ms));
    }
}

void AdaptiveDirectSoundPipe::copyIntoRing() {
    void* region1 = nullptr;
    void* region2 = nullptr;
    std::uint32_t bytes1 = 0, bytes2 = 0;
    // A range that passes the ring's end comes back in two pieces: at position 36480 of 38400, a
    // 3840-byte buffer splits into 1920 bytes there and 1920 at the start. Unlock must get the
    // same pointers and sizes.
    checkDirectSoundResult(ring->lock(static_cast<std::uint32_t>(writePosition), bufferBytes,
                                      &region1, &bytes1, &region2, &bytes2, 0));
    const auto* source = reinterpret_cast<const std::uint8_t*>(staging.getData());
    std::memcpy(region1, source, bytes1);
    if (region2 && bytes2)
        std::memcpy(region2, source + bytes1, bytes2);
    checkDirectSoundResult(ring->unlock(region1, bytes1, region2, bytes2));

    writePosition += bufferBytes;
    if (writePosition >= ringBytes) {
        writePosition -= ringBytes;
        played -= ringBytes;
    }
}

void AdaptiveDirectSoundPipe::adaptExtraBuffers(bool shrink) {
    const std::int64_t bb = bufferBytes;
    // Measure how far the queued data reaches beyond the device's own write
    // cursor, and how many buffers its cursor behaviour asks for.
    std::uint32_t p = 0, w = 0;
    readCursors(p, &w, false);
    std::int64_t gap = std::int64_t{w} - p;
    if (gap < 0)
        gap += ringBytes;
    // Negative when the device's write cursor has passed the end of the queued data.
    const std::int64_t margin = writePosition - played - gap;
    // A device that moves its cursor in steps larger than a buffer needs that whole step covered.
    const std::int64_t quantum = bb < smallestStep ? smallestStep : bb;
    // Rounds up to whole buffers, then takes off the C + 2 that are there without extras. With bb
    // = 3840, p % bb = 1000, a gap of 15360 and C = 2, 20200 bytes need 6 buffers, so 2 extra are
    // wanted. A negative result means that none are.
    const std::int64_t wanted =
        (std::int64_t{p} % bb + quantum + gap + bb - 1) / bb - bufferCount - 2;

    // Growth starts a new window. This write is still counted into it below, but without slack, so
    // that window cannot end up quiet.
    if (std::int64_t{extra} < wanted) {
        extra = static_cast<std::uint32_t>(std::min<std::int64_t>(extraLimit, wanted));
        grewInWindow = false;
        shrinkPending = false;
        quietWindows = 0;
        slackWrites = 0;
        writesInWindow = 0;
    } else if (margin >= 2 * bb && std::int64_t{extra} > wanted) {
        ++slackWrites;
    } else if (margin < bb) {
        // The device came close behind: keep one more buffer queued, at most
        // once per window.
        if (!grewInWindow && extra < extraLimit)
            ++extra;
        // Set even when E is already at its limit. Clearing shrink cancels the give-back this
        // write had waited for.
        grewInWindow = true;
        shrink = false;
        // After a long dropout the counted play position can be more than a ring ahead; taking off
        // whole rings keeps it in line with the cursor.
        while (played > writePosition + ringBytes)
            played -= ringBytes;
    }

    if (++writesInWindow >= writesPerWindow) {
        if (slackWrites == writesInWindow) {
            ++quietWindows;
            // With no extra buffer the count simply runs past the threshold. That does not block a
            // later give-back, because whatever raises E also breaks the quiet run.
            if (quietWindows == kQuietWindowsBeforeShrink && extra > 0) {
                shrinkPending = true;
                quietWindows = 0;
            }
        } else {
            quietWindows = 0;
        }
        grewInWindow = false;
        slackWrites = 0;
        writesInWindow = 0;
    }
    // Lowered only now, after the wait and the copy have used the old E.
    if (shrink && extra > 0)
        --extra;
}

void AdaptiveDirectSoundPipe::stop() {
    checkDirectSoundResult(ring->stop());
    // Reached only if the ring stopped; after a failure the pipe still counts as playing and the
    // destructor tries again. The message gives E as it stands now, not its peak.
    playing = false;
    if (extra > 0)
        report("The DirectSound pipe had to increase the buffer count by " + std::to_string(extra) +
                   " to ensure steady output. You may wish to change your default buffer count.",
               false);
}

}  // namespace audiopipe::directsound
