// dsprobe: lists the sound output devices with their capabilities and the
// speaker setting, and plays a test signal on one of them, so that a user can
// find out why no sound comes out.

#include <algorithm>
#include <bit>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "common/command_line.h"
#include "platform/dsound/clock.h"
#include "platform/dsound/device_table.h"
#include "platform/dsound/sound_device.h"
#include "platform/dsound/speaker_setting.h"
#include "platform/dsound/system_error.h"

namespace ds = platform::dsound;

namespace {

const char* const kUsage =
    "usage: dsprobe [list]\n"
    "       dsprobe play [--device N | --wav FILE | --null] [--seconds S] [--clock real|virtual] [--rate HZ]\n"
    "       dsprobe speakers [SETTING]\n"
    "\n"
    "  list       the output devices (N is the number in the first column; 0 is the\n"
    "             primary device), their capabilities and the speaker setting\n"
    "  play       a tone that steps from speaker to speaker, half a second each\n"
    "             (default: the primary device for 3 s at 48000 Hz); --wav writes\n"
    "             what would be played to a WAV file, --null plays into nothing;\n"
    "             --clock virtual runs as fast as the computer can (wav, null)\n"
    "  speakers   show the speaker setting, or set it (0-9, low byte: 1 headphones,\n"
    "             2 mono, 3 quad, 4 stereo, 5 surround, 6 5.1 back, 7 7.1 wide,\n"
    "             8 7.1 surround, 9 5.1 side)\n";

// An owned copy of what the enumeration hands out by pointer, so the list stays usable after the
// call. When primary is set, guid holds just a default value; callers then pass null to
// createDevice instead.
struct Listed {
    bool primary;
    ds::DeviceGuid guid;
    std::string description, module;
};

// Called by enumerateDevices, with loadDevices' vector as context. A null guid marks the primary
// device. Entries are appended in the order of the calls, and that position is the number that
// list prints and --device takes.
bool collect(const ds::DeviceGuid* guid, const char* description, const char* module,
             void* context) {
    static_cast<std::vector<Listed>*>(context)->push_back(
        {guid == nullptr, guid ? *guid : ds::DeviceGuid{}, description, module});
    return true;
}

// " (<the system's reason>)" for the last device or file failure, or "".
std::string systemReason() {
    const std::string why = ds::systemErrorText();
    return why.empty() ? std::string() : " (" + why + ")";
}

// Advice for a failure, in the user's terms.
std::string advice(ds::Result r, const ds::DeviceEntry& e) {
    switch (r) {
    case ds::kErrNoDriver:
        if (e.kind == ds::BackendKind::Alsa)
            return "ALSA cannot open PCM '" + e.target + "'" + systemReason() +
                   ". Is a sound card present and is its driver loaded? 'aplay -l' lists the cards.";
        if (e.kind == ds::BackendKind::Wav)
            return "the file '" + e.target + "' cannot be created" + systemReason() + ".";
        return "the device cannot be opened" + systemReason() + ".";
    case ds::kErrAllocated:
        return "the device is in use by another program" + systemReason() +
               "; close it or choose another device.";
    case ds::kErrBadFormat:
        return "the device does not play this channel count or rate; check the speaker setting "
               "('dsprobe speakers') against the card.";
    case ds::kErrBufferLost: {
        const std::string why = ds::systemErrorText();
        if (!why.empty())
            return "the device stopped working while playing: " + why + ".";
        return "the device stopped working while playing (unplugged, or the disk is full).";
    }
    case ds::kErrGeneric: {
        std::string why = ds::deviceTableError();
        return why.empty() ? "an unexpected failure." : why;
    }
    default:
        return std::string(ds::describeResult(r)) + ".";
    }
}

std::string guidText(const ds::DeviceGuid& g) {
    char text[40];
    char* p = text;
    // Sixteen bytes give 32 digits plus the terminator, 33 of the 40 characters. Size 3 leaves
    // room for two digits and a terminator, which the next turn overwrites because p advances by
    // two.
    for (int i = 0; i < 16; ++i)
        p += std::snprintf(p, 3, "%02x", g.bytes[i]);
    return text;
}

bool loadDevices(std::vector<Listed>& list) {
    ds::Result r = ds::enumerateDevices(collect, &list);
    if (r != ds::kOk) {
        std::fprintf(stderr, "dsprobe: cannot list the devices: %s\n",
                     advice(r, ds::DeviceEntry{}).c_str());
        return false;
    }
    return true;
}

// A stored setting wins. False with an empty error is treated as nothing stored, and a filled
// error earns a warning; both then go on to the default derived from the primary device's channel
// count.
void printSpeakerSetting() {
    std::uint32_t stored = 0;
    std::string error;
    if (ds::readStoredSpeakerSetting(stored, error)) {
        std::printf("Speaker setting: %u (%s), stored\n", stored, ds::speakerConfigName(stored));
        return;
    }
    if (!error.empty())
        std::printf("Warning: %s; the default is used.\n", error.c_str());
    std::uint32_t channels = ds::primaryDeviceChannels();
    std::uint32_t setting = ds::speakerSettingForChannels(channels);
    std::printf("Speaker setting: %u (%s), default for the primary device's %u channels\n", setting,
                ds::speakerConfigName(setting), channels);
}

int list() {
    std::vector<Listed> devices;
    if (!loadDevices(devices))
        return 1;
    // The table is read besides the enumeration because Listed has no backend kind or target.
    // These only enrich the printout, so a failed load clears the table and the listing goes on.
    std::vector<ds::DeviceEntry> table;
    std::string error;
    if (!ds::loadDeviceTable(table, error))
        table.clear();
    if (devices.empty())
        std::printf("No output devices are configured (the device table is empty).\n");
    for (std::size_t i = 0; i < devices.size(); ++i) {
        const Listed& d = devices[i];
        std::printf("%2zu  %s\n    module %s, %s\n", i, d.description.c_str(), d.module.c_str(),
                    d.primary ? "primary device" : ("id " + guidText(d.guid)).c_str());
        // Enumeration lists the primary device, then every table entry.
        std::size_t row = i == 0 ? 0 : i - 1;
        // Devices 0 and 1 both take row 0, device 2 takes row 1, and so on, which makes the first
        // table entry the primary device. A row past the end gives a default entry, whose empty
        // target suppresses the line below.
        ds::DeviceEntry e = row < table.size() ? table[row] : ds::DeviceEntry{};
        if (!e.target.empty())
            std::printf("    %s %s\n", e.kind == ds::BackendKind::Alsa ? "ALSA PCM" : "file",
                        e.target.c_str());
        ds::SoundDevice* device = nullptr;
        // Drops the reason left by an earlier failure; otherwise advice could quote the previous
        // device's error for this one.
        ds::clearSystemError();
        ds::Result r = ds::createDevice(d.primary ? nullptr : &d.guid, &device);
        // A device that cannot be opened gets its reason in the listing and the loop moves on, so
        // one bad device neither hides the rest nor changes the exit status.
        if (r != ds::kOk) {
            std::printf("    cannot open: %s\n", advice(r, e).c_str());
            continue;
        }
        ds::DeviceCaps caps;
        if (device->getCaps(&caps) == ds::kOk)
            std::printf("    rates %u-%u Hz%s%s\n", caps.minSecondaryRate, caps.maxSecondaryRate,
                        caps.flags & ds::kCapsContinuousRate ? ", any rate in between"
                                                             : ", listed rates only",
                        caps.flags & ds::kCapsEmulatedDriver ? ", emulated driver" : "");
        device->release();
    }
    printSpeakerSetting();
    return 0;
}

// The speaker mask of a setting: what the audio output gives its buffers.
std::uint32_t maskOf(std::uint32_t setting) {
    // The bits are the speaker positions of WAVEFORMATEXTENSIBLE, and playFormat counts them to
    // get the channels: 0x33 is a front and a back pair, so 4; 0x107 is front left, right and
    // centre plus back centre, also 4; 0x63F is 0x3F plus a side pair, so 8.
    switch (ds::speakerConfigOf(setting)) {
    case ds::kSpeakerMono:
        return 0x4;
    case ds::kSpeakerQuad:
        return 0x33;
    case ds::kSpeakerSurround:
        return 0x107;
    case ds::kSpeakerFivePointOne:
        return 0x3F;
    case ds::kSpeakerSevenPointOneWide:
        return 0xFF;
    case ds::kSpeakerSevenPointOneSurround:
        return 0x63F;
    case ds::kSpeakerFivePointOneSurround:
        return 0x60F;
    default:
        return 0x3;
    }
}

// null or a non-empty wav selects an output made up on the spot; otherwise device is an index into
// the enumerated list. clock is used just for the made-up outputs. main sees to it that no more
// than one output is chosen.
struct PlayOptions {
    int device = 0;
    std::string wav;
    bool null = false;
    double seconds = 3;
    ds::ClockKind clock = ds::ClockKind::Real;
    std::uint32_t rate = 48000;
};

int fail(const char* what, ds::Result r, const ds::DeviceEntry& e) {
    std::fprintf(stderr, "dsprobe: %s failed (%s): %s\n", what, ds::describeResult(r),
                 advice(r, e).c_str());
    return 1;
}

// Opens the device the options name into `device`. 0, or the exit code after
// the failure has been reported.
int openPlayDevice(const PlayOptions& o, ds::SoundDevice*& device) {
    ds::Result r;
    ds::clearSystemError();
    if (!o.wav.empty() || o.null) {
        // The entry is built here instead of being looked up, so --wav and --null need no row in
        // the device table.
        ds::DeviceEntry e;
        e.kind = o.null ? ds::BackendKind::Null : ds::BackendKind::Wav;
        e.description = o.null ? "Null output" : "WAV capture";
        e.target = o.wav;
        e.clock = o.clock;
        r = ds::createDeviceFromEntry(e, &device);
        if (r != ds::kOk)
            return fail("opening the device", r, e);
        return 0;
    }
    std::vector<Listed> devices;
    if (!loadDevices(devices))
        return 1;
    if (o.device < 0 || std::size_t(o.device) >= devices.size()) {
        std::fprintf(stderr, "dsprobe: there is no device %d ('dsprobe list' shows them)\n",
                     o.device);
        return 2;
    }
    const Listed& d = devices[std::size_t(o.device)];
    r = ds::createDevice(d.primary ? nullptr : &d.guid, &device);
    if (r != ds::kOk) {
        std::vector<ds::DeviceEntry> table;
        std::string error;
        std::size_t row = o.device == 0 ? 0 : std::size_t(o.device) - 1;
        ds::DeviceEntry e = ds::loadDeviceTable(table, error) && row < table.size()
                                ? table[row]
                                : ds::DeviceEntry{};
        return fail("opening the device", r, e);
    }
    return 0;
}

// 32-bit PCM with the channels of the speaker setting, at rate.
ds::WaveFormatExtensible playFormat(std::uint32_t setting, std::uint32_t rate) {
    // For setting 6 (5.1) at 48000 Hz the mask 0x3F has 6 bits, so blockAlign is 4 * 6 = 24 bytes
    // and avgBytesPerSec 1152000. ToneStream relies on these sizes for its byte counts.
    const std::uint32_t mask = maskOf(setting);
    const std::uint16_t channels = static_cast<std::uint16_t>(std::popcount(mask));
    ds::WaveFormatExtensible f;
    f.channels = channels;
    f.samplesPerSec = rate;
    f.blockAlign = static_cast<std::uint16_t>(4 * channels);
    f.avgBytesPerSec = rate * f.blockAlign;
    f.bitsPerSample = 32;
    f.validBitsPerSample = 32;
    f.channelMask = mask;
    return f;
}

// Streams the test tone into a looping ring: blocks of `block` frames, a
// 440 Hz tone on one channel at a time, each for half a second, then silence
// until the last tone block has played.
class ToneStream {
public:
    // seconds is rounded to the nearest frame: 3 s at 48000 Hz are 144000 frames, and with 24-byte
    // frames endBytes_ is 3456000. Byte totals are 64-bit because an hour at 200000 Hz with 8
    // channels comes to 23040000000 bytes. The ring must have room for the three blocks that run
    // queues first.
    ToneStream(ds::SoundBuffer* buffer, const ds::WaveFormatExtensible& f, std::uint32_t ringBytes,
               std::uint32_t block, double seconds)
        : buffer_(buffer),
          rate_(f.samplesPerSec),
          channels_(f.channels),
          bytesPerSecond_(f.avgBytesPerSec),
          ring_(ringBytes),
          block_(block),
          blockBytes_(block * f.blockAlign),
          totalFrames_(static_cast<std::uint64_t>(seconds * f.samplesPerSec + 0.5)),
          endBytes_(totalFrames_ * f.blockAlign),
          samples_(std::size_t(block) * f.channels) {}

    // Queues three blocks, starts the ring and keeps it fed until the tone has
    // played; then stops it.
    ds::Result run() {
        // The blocks go in before play, so the play cursor meets tone from the start; at 20 ms a
        // block they are 60 ms of lead.
        ds::Result r = ds::kOk;
        for (int i = 0; i < 3 && r == ds::kOk; ++i)
            r = put();
        if (r == ds::kOk)
            r = buffer_->play(0, 0, ds::kPlayLooping);
        while (r == ds::kOk && played_ < endBytes_) {
            std::uint32_t lead = 0;
            if ((r = cursors(&lead)) != ds::kOk || played_ >= endBytes_)
                break;
            // The first test lets writing run on until a block has been put past the end: the ring
            // loops, and without silence there old tone would be heard again. The second keeps a
            // new block off audio not yet played and leaves the lead free: with a ring of 10
            // blocks and a lead of 1, written_ gets at most 9 blocks ahead of played_.
            if (written_ < endBytes_ + blockBytes_ &&
                written_ + blockBytes_ <= played_ + ring_ - lead)
                r = put();
            else {
                // Wait no longer than the rest takes to play, so the end is exact.
                std::uint64_t rest = endBytes_ - std::min(endBytes_, played_);
                // Rounded up to whole milliseconds, then held between 1 and 5: 2400 bytes left at
                // 1152000 bytes a second are 2.08 ms, so the wait is 3. The cap of 5 brings the
                // loop back well before a 20 ms block has drained.
                std::uint64_t restMs = (rest * 1000 + bytesPerSecond_ - 1) / bytesPerSecond_;
                ds::waitMilliseconds(
                    static_cast<std::uint32_t>(std::clamp<std::uint64_t>(restMs, 1, 5)));
            }
        }
        if (r == ds::kOk)
            r = buffer_->stop();
        return r;
    }

    // Bytes the device has played so far.
    std::uint64_t played() const { return played_; }

private:
    // frame_ runs on from block to block and the phase is taken from it, not restarted, so the
    // sine has no jump at block borders.
    void fill() {
        for (std::uint32_t i = 0; i < block_; ++i, ++frame_) {
            // At 48000 Hz a step lasts 24000 frames: frame 60000 is in step 2, which is channel 2
            // of six but channel 0 of two. rate_ must be at least 2 or the divisor becomes zero;
            // main accepts 100 and up.
            std::uint32_t active = static_cast<std::uint32_t>(frame_ / (rate_ / 2)) % channels_;
            double v = frame_ < totalFrames_
                           ? 0.25 * std::sin(2 * M_PI * 440.0 * double(frame_) / rate_)
                           : 0.0;
            for (std::uint32_t c = 0; c < channels_; ++c)
                samples_[std::size_t(i) * channels_ + c] =
                    c == active ? static_cast<std::int32_t>(v * 2147483647.0) : 0;
        }
    }

    // Counts the play cursor's advance; *write gets how far the device's
    // write cursor leads the play cursor.
    ds::Result cursors(std::uint32_t* write) {
        std::uint32_t p = 0, w = 0;
        ds::Result rr = buffer_->getCurrentPosition(&p, &w);
        if (rr != ds::kOk)
            return rr;
        // Adding ring_ before subtracting keeps the unsigned difference right when the cursor has
        // wrapped: with a ring of 1000, last_ 900 and p 100 the advance is 200. A whole lap
        // between two readings would count as nothing, so cursors has to be called more often than
        // once per lap.
        played_ += (p + ring_ - last_) % ring_;
        last_ = p;
        if (write)
            *write = (w + ring_ - p) % ring_;
        return ds::kOk;
    }

    ds::Result put() {
        fill();
        void *r1, *r2;
        std::uint32_t n1, n2;
        // The running total is reduced to a ring offset. A block that crosses the end of the ring
        // comes back as two parts, the second starting at the ring's beginning; n2 is 0 when it
        // fits in one piece.
        ds::Result rr = buffer_->lock(static_cast<std::uint32_t>(written_ % ring_), blockBytes_,
                                      &r1, &n1, &r2, &n2, 0);
        if (rr != ds::kOk)
            return rr;
        std::memcpy(r1, samples_.data(), n1);
        if (n2)
            std::memcpy(r2, reinterpret_cast<const std::uint8_t*>(samples_.data()) + n1, n2);
        written_ += blockBytes_;
        return buffer_->unlock(r1, n1, r2, n2);
    }

    ds::SoundBuffer* const buffer_;
    const std::uint32_t rate_, channels_, bytesPerSecond_, ring_, block_, blockBytes_;
    // Members are initialised in the order they are declared, and endBytes_ is computed from
    // totalFrames_, so it must stay behind it.
    const std::uint64_t totalFrames_, endBytes_;
    std::vector<std::int32_t> samples_;  // one block, interleaved
    std::uint64_t frame_ = 0;            // next frame of the tone
    std::uint32_t last_ = 0;             // play cursor at the last reading
    // Totals in bytes since the start, not ring offsets, so that they can be compared with each
    // other and with endBytes_ across many laps.
    std::uint64_t played_ = 0, written_ = 0;
};

int play(const PlayOptions& o) {
    ds::SoundDevice* device = nullptr;
    if (const int code = openPlayDevice(o, device))
        return code;
    // A copy, because the failure paths release the device before fail uses the entry.
    const ds::DeviceEntry entry = device->entry();
    std::uint32_t setting = 0;
    ds::Result r;
    if ((r = device->setCooperativeLevel(ds::desktopWindow(), ds::kLevelPriority)) != ds::kOk ||
        (r = device->getSpeakerConfig(&setting)) != ds::kOk) {
        device->release();
        return fail("setting the device up", r, entry);
    }
    ds::WaveFormatExtensible f = playFormat(setting, o.rate);
    // 48000 Hz gives 960 frames; the lower bound of 1 keeps a rate below 50 from giving an empty
    // block.
    const std::uint32_t block = std::max<std::uint32_t>(o.rate / 50, 1);  // 20 ms
    ds::BufferDesc desc;
    // ToneStream counts played bytes from the play cursor, hence the accurate position. Global
    // focus keeps the buffer audible while another window has the focus, which matters to a
    // console program.
    desc.flags = ds::kBufferAccuratePosition | ds::kBufferGlobalFocus;
    desc.bufferBytes = 10 * block * f.blockAlign;
    desc.format = &f;
    ds::SoundBuffer* buffer = nullptr;
    if ((r = device->createSoundBuffer(&desc, &buffer)) != ds::kOk) {
        device->release();
        return fail("creating the buffer", r, entry);
    }
    std::printf(
        "Playing %.1f s on '%s': %u channels at %u Hz (speaker setting %u, %s), a 440 Hz tone "
        "on each channel in turn for 0.5 s.\n",
        o.seconds, entry.description.c_str(), unsigned{f.channels}, o.rate, setting,
        ds::speakerConfigName(setting));
    std::fflush(stdout);

    ToneStream stream(buffer, f, desc.bufferBytes, block, o.seconds);
    auto t0 = std::chrono::steady_clock::now();
    r = stream.run();
    double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    buffer->release();
    device->release();
    if (r != ds::kOk)
        return fail("playing", r, entry);
    std::printf("Done: %.3f s of audio in %.3f s%s.\n", double(stream.played()) / f.avgBytesPerSec,
                seconds, o.wav.empty() ? "" : (", written to " + o.wav).c_str());
    return 0;
}

int speakers(int argc, char** argv) {
    if (argc == 0) {
        printSpeakerSetting();
        return 0;
    }
    std::uint32_t value = 0;
    if (qvtools::looksLikeOption(argv[0]))
        return qvtools::refuseOption("dsprobe", argv[0], kUsage);
    if (argc > 1 || !ds::parseSpeakerSetting(argv[0], value)) {
        std::fprintf(stderr, "dsprobe: '%s' is not a speaker setting (0-9)\n%s", argv[0], kUsage);
        return 2;
    }
    std::string error;
    if (!ds::storeSpeakerSetting(value, error)) {
        std::fprintf(stderr, "dsprobe: %s\n", error.c_str());
        return 1;
    }
    std::printf("Speaker setting: %u (%s), stored\n", value, ds::speakerConfigName(value));
    return 0;
}

// The whole text has to be a number: "3x" leaves end short of the terminator, and an empty text
// leaves it at the start. NaN fails both comparisons. out is written even when the result is
// false, so callers must check that first.
bool parseNumber(const char* text, double lo, double hi, double& out) {
    char* end = nullptr;
    out = std::strtod(text, &end);
    return end && *end == '\0' && end != text && out >= lo && out <= hi;
}

}  // namespace

int main(int argc, char** argv) {
    std::string command = argc > 1 ? argv[1] : "list";
    // The whole line is searched before anything else, so a help request wins over mistakes
    // elsewhere in it, and also when it stands where a value is expected.
    for (int i = 1; i < argc; ++i) {
        if (qvtools::asksForHelp(argv[i]))
            return qvtools::showHelp(kUsage);
    }
    if (command == "help")
        return qvtools::showHelp(kUsage);
    if (command == "list") {
        if (argc <= 2)
            return list();
        return qvtools::looksLikeOption(argv[2])
                   ? qvtools::refuseOption("dsprobe", argv[2], kUsage)
                   : qvtools::refuseUsage("dsprobe", "list takes no operand", kUsage);
    }
    if (command == "speakers")
        return speakers(argc - 2, argv + 2);
    if (qvtools::looksLikeOption(command))
        return qvtools::refuseOption("dsprobe", command, kUsage);
    if (command != "play")
        return qvtools::refuseUsage("dsprobe", "unknown command '" + command + "'", kUsage);
    PlayOptions o;
    std::vector<std::string> seen;     // options given so far
    std::vector<std::string> outputs;  // --device, --wav and --null, as given
    bool virtualClock = false;
    for (int i = 2; i < argc; ++i) {
        std::string a = argv[i];
        const char* value = i + 1 < argc ? argv[i + 1] : nullptr;
        double n = 0;
        if (std::find(seen.begin(), seen.end(), a) != seen.end()) {
            std::fprintf(stderr, "dsprobe: '%s' is given more than once\n%s", a.c_str(), kUsage);
            return 2;
        }
        seen.push_back(a);
        if (a == "--device" || a == "--wav" || a == "--null")
            outputs.push_back(a);
        if (a == "--null") {
            o.null = true;
            continue;
        }
        if (a != "--device" && a != "--wav" && a != "--seconds" && a != "--rate" &&
            a != "--clock") {
            return qvtools::refuseOption("dsprobe", a, kUsage);
        }
        if (!value) {
            std::fprintf(stderr, "dsprobe: '%s' needs a value\n%s", a.c_str(), kUsage);
            return 2;
        }
        ++i;
        bool ok = true;
        // The number is read as a double and compared with its whole part: 2 passes, 1.5 becomes 1
        // and is refused. --rate does the same.
        if (a == "--device")
            ok = parseNumber(value, 0, 1000, n), o.device = int(n), ok = ok && n == o.device;
        else if (a == "--wav" && *value == '\0') {
            std::fprintf(stderr, "dsprobe: --wav needs a file name\n%s", kUsage);
            return 2;
        } else if (a == "--wav")
            o.wav = value;
        else if (a == "--seconds")
            ok = parseNumber(value, 0.01, 3600, o.seconds);
        else if (a == "--rate")
            ok = parseNumber(value, 100, 200000, n), o.rate = std::uint32_t(n),
            ok = ok && n == o.rate;
        else if (a == "--clock" && std::string(value) == "real")
            o.clock = ds::ClockKind::Real;
        else if (a == "--clock" && std::string(value) == "virtual")
            o.clock = ds::ClockKind::Virtual, virtualClock = true;
        else
            ok = false;
        if (!ok) {
            std::fprintf(stderr, "dsprobe: bad option %s %s\n%s", a.c_str(), value, kUsage);
            return 2;
        }
    }
    // Each of these chooses the output; taking one of two silently would
    // play somewhere the user did not ask for.
    if (outputs.size() > 1) {
        std::fprintf(stderr, "dsprobe: %s and %s both choose the output; give only one\n%s",
                     outputs[0].c_str(), outputs[1].c_str(), kUsage);
        return 2;
    }
    // Tested after the loop because --clock may come before the option that picks the output.
    if (virtualClock && o.wav.empty() && !o.null) {
        std::fprintf(
            stderr,
            "dsprobe: --clock virtual needs --wav or --null (a sound card keeps real time)\n%s",
            kUsage);
        return 2;
    }
    return play(o);
}
