// qvlevels: the level that reached each speaker in a multichannel WAV file
// (a capture of the driver's output), so a person sees where the sound went.
//
//   qvlevels FILE [--tail S] [--timeline] [--check-left]
//
// Prints, per channel, the speaker's name (from the file's channel mask, else
// the usual order for the channel count), the RMS level and the peak over
// the whole file in dB relative to full scale; --tail S adds the RMS level of
// the last S seconds of sound (trailing near-silence, below -60 dBFS on every
// channel, is not counted), --timeline one RMS level per speaker and second.
// --check-left exits with 1 unless, over that tail, a left speaker is the
// loudest and the left speakers together carry at least 6 dB more than the
// right ones. Exit code 2 for a usage error or a file that cannot be read.
//
// Reads PCM of 8, 16, 24 or 32 bits and 32-bit float, plain or extensible.

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "common/command_line.h"

namespace {

const char* const kUsage = "usage: qvlevels FILE [--tail SECONDS] [--timeline] [--check-left]\n";

// Holds a decoded file. After readWav succeeds, the size of samples is a whole multiple of
// channels, so frames() divides without a remainder; before that, with channels still 0, it
// returns 0 instead of dividing by zero.
struct Audio {
    int channels = 0;
    std::uint32_t rate = 0;
    // Stays 0 for a plain header; speakersOf then falls back to usualMask.
    std::uint32_t channelMask = 0;
    std::vector<float> samples;  // interleaved, full scale 1
    std::size_t frames() const { return channels > 0 ? samples.size() / std::size_t(channels) : 0; }
};

// Builds a little-endian value from the last byte down, so the host's byte order does not matter:
// bytes 44 AC give 0xAC44, which is 44100. The result has 32 bits, so bytes may be at most 4, and
// the caller must know that they lie inside the file.
std::uint32_t le(const unsigned char* p, int bytes) {
    std::uint32_t v = 0;
    for (int i = bytes - 1; i >= 0; --i)
        v = (v << 8) | p[i];
    return v;
}

// Loads the whole file, walks its chunks to find the format and the sample data, checks the
// format, then turns the samples into floats. On failure it returns false with the reason in
// error, and audio may already be partly filled.
bool readWav(const std::string& path, Audio& audio, std::string& error) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        error = "cannot open " + path;
        return false;
    }
    const std::vector<unsigned char> data((std::istreambuf_iterator<char>(in)),
                                          std::istreambuf_iterator<char>());
    if (data.size() < 12 || std::memcmp(data.data(), "RIFF", 4) != 0 ||
        std::memcmp(data.data() + 8, "WAVE", 4) != 0) {
        error = path + " is not a WAV file";
        return false;
    }
    int format = 0, bits = 0, blockAlign = 0;
    const unsigned char* pcm = nullptr;
    std::uint64_t pcmBytes = 0;
    std::uint64_t at = 12;
    // Each pass needs a full 8-byte chunk header. The position has 64 bits, so a large 32-bit
    // chunk size cannot wrap it round; it moves past the end of the data and the loop stops.
    while (at + 8 <= data.size()) {
        const unsigned char* chunk = data.data() + at;
        const std::uint64_t size = le(chunk + 4, 4);
        const std::uint64_t room = data.size() - at - 8;
        // A format chunk counts only if its 16 basic bytes are there and it lies wholly inside the
        // file, which keeps the fixed offsets below in bounds.
        if (std::memcmp(chunk, "fmt ", 4) == 0 && size >= 16 && size <= room) {
            format = int(le(chunk + 8, 2));
            audio.channels = int(le(chunk + 10, 2));
            audio.rate = le(chunk + 12, 4);
            blockAlign = int(le(chunk + 20, 2));
            bits = int(le(chunk + 22, 2));
            // In the extensible form, the mask is at byte 20 of the chunk's body and the
            // sub-format at byte 24, hence offsets 28 and 32 from the chunk's header. Replacing
            // format here lets the checks below treat plain and extensible files alike.
            if (format == 0xFFFE && size >= 40) {
                audio.channelMask = le(chunk + 28, 4);
                format = int(le(chunk + 32, 2));  // the sub-format GUID starts with the format tag
            }
        } else if (std::memcmp(chunk, "data", 4) == 0) {
            pcm = chunk + 8;
            pcmBytes = std::min(size, room);  // a capture still being written says 0 or too much
            if (size == 0)
                pcmBytes = room;
            // The walk ends at the sample data, so the format chunk must come before it; otherwise
            // format is still 0 and the file is refused below.
            break;
        }
        // Chunks are padded to an even length, and the padding byte is not part of size: a chunk
        // of 5 bytes moves the position by 8 + 5 + 1 = 14.
        at += 8 + size + (size & 1);
    }
    const bool integer = format == 1 && (bits == 8 || bits == 16 || bits == 24 || bits == 32);
    const bool floating = format == 3 && bits == 32;
    // Besides refusing unknown formats, this makes blockAlign at least 1 for the division below
    // and guarantees tightly packed samples, which the loop relies on when it steps by width.
    if (pcm == nullptr || audio.channels < 1 || audio.channels > 32 || audio.rate == 0 ||
        !(integer || floating) || blockAlign != audio.channels * bits / 8) {
        error = path + ": no PCM or float WAV data this program reads";
        return false;
    }
    const int width = bits / 8;
    // Dividing first drops an incomplete last frame: 10 bytes of 16-bit stereo, with a blockAlign
    // of 4, give 2 frames and so 4 samples.
    const std::uint64_t count =
        pcmBytes / std::uint64_t(blockAlign) * std::uint64_t(audio.channels);
    audio.samples.resize(count);
    for (std::uint64_t i = 0; i < count; ++i) {
        const unsigned char* p = pcm + i * width;
        float v = 0.0f;
        if (floating) {
            // The bits are assembled as an integer and then copied, which avoids an unaligned read
            // through a float pointer. Values beyond full scale are kept as they are.
            const std::uint32_t u = le(p, 4);
            std::memcpy(&v, &u, 4);
        } else if (bits == 8) {
            // 8-bit WAV samples are unsigned with silence at 128, so 0 becomes -1 and 255 becomes
            // 127/128.
            v = (float(p[0]) - 128.0f) / 128.0f;
        } else {
            // Shifting the sample to the top of the word puts its sign bit in bit 31, so one
            // divisor serves every integer width from 16 to 32. For 24 bits, 0x800000 becomes
            // 0x80000000, which reads as -1.0.
            const std::uint32_t u = le(p, width) << (32 - bits);
            v = float(double(std::int32_t(u)) / 2147483648.0);
        }
        audio.samples[i] = v;
    }
    return true;
}

// Speaker position bits of a WAV channel mask, in channel order.
struct Position {
    std::uint32_t bit;
    const char* name;
    int side;  // -1 left, 0 centre, 1 right
};
// Must stay in rising bit order: speakersOf gives the channels their names by walking this table
// from the top, and WAV channels follow the order of the mask bits.
const Position kPositions[] = {
    {0x1, "Front left", -1},
    {0x2, "Front right", 1},
    {0x4, "Front centre", 0},
    {0x8, "LFE", 0},
    {0x10, "Back left", -1},
    {0x20, "Back right", 1},
    {0x40, "Front left of centre", -1},
    {0x80, "Front right of centre", 1},
    {0x100, "Back centre", 0},
    {0x200, "Side left", -1},
    {0x400, "Side right", 1},
    {0x800, "Top centre", 0},
    {0x1000, "Top front left", -1},
    {0x2000, "Top front centre", 0},
    {0x4000, "Top front right", 1},
    {0x8000, "Top back left", -1},
    {0x10000, "Top back centre", 0},
    {0x20000, "Top back right", 1},
};

// Masks for files that name no speakers. 0x33, for example, means front left, front right, back
// left and back right. A count without an entry gets 0, which leads to numbered channel names.
std::uint32_t usualMask(int channels) {
    switch (channels) {
    case 1:
        return 0x4;
    case 2:
        return 0x3;
    case 4:
        return 0x33;
    case 6:
        return 0x3F;
    case 8:
        return 0x63F;
    default:
        return 0;
    }
}

// One entry per channel. The LFE needs its own flag because its side is 0, the same as for a
// centre speaker, yet the left check must leave it out.
struct Speaker {
    std::string name;
    int side = 0;
    bool lfe = false;
};

// Returns exactly one entry per channel, so the result can be indexed by channel number. Mask bits
// beyond the channel count are ignored, and channels the mask does not cover become "Channel 3"
// and so on with side 0. With neither a mask nor a usual layout, no channel counts as left and
// --check-left fails.
std::vector<Speaker> speakersOf(const Audio& audio) {
    std::vector<Speaker> out;
    const std::uint32_t mask =
        audio.channelMask != 0 ? audio.channelMask : usualMask(audio.channels);
    for (const Position& p : kPositions) {
        if ((mask & p.bit) != 0 && int(out.size()) < audio.channels)
            out.push_back({p.name, p.side, p.bit == 0x8});
    }
    while (int(out.size()) < audio.channels)
        out.push_back({"Channel " + std::to_string(out.size() + 1), 0, false});
    return out;
}

// Averages the squares of one channel over the frames from begin up to, but not including, end. An
// empty range gives 0 instead of a division by zero; end must not exceed the frame count, since it
// is not checked here.
double meanSquare(const Audio& a, int channel, std::size_t begin, std::size_t end) {
    double sum = 0.0;
    for (std::size_t f = begin; f < end; ++f) {
        const double v = a.samples[f * std::size_t(a.channels) + std::size_t(channel)];
        sum += v * v;
    }
    return end > begin ? sum / double(end - begin) : 0.0;
}

std::string dB(double power) {
    if (power <= 1e-15)
        return "  -inf";
    char text[32];
    std::snprintf(text, sizeof text, "%6.1f", 10.0 * std::log10(power));
    return text;
}

// One past the last frame in which some channel reaches -60 dBFS.
std::size_t endOfSound(const Audio& a) {
    // Searches backwards, with f one above the frame being tested, so f can be returned as the end
    // of a half-open range and the unsigned counter stops at 0. An amplitude of 1e-3 is -60 dB. A
    // file that is quiet throughout gives 0.
    for (std::size_t f = a.frames(); f > 0; --f) {
        for (int c = 0; c < a.channels; ++c) {
            if (std::fabs(a.samples[(f - 1) * std::size_t(a.channels) + std::size_t(c)]) >= 1e-3f)
                return f;
        }
    }
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    std::string path;
    double tail = 0.0;
    bool timeline = false, checkLeft = false;
    // A separate first pass, so that a request for help wins even if an earlier argument is wrong.
    for (int i = 1; i < argc; ++i) {
        if (qvtools::asksForHelp(argv[i]))
            return qvtools::showHelp(kUsage);
    }
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if (a == "--tail") {
            if (i + 1 == argc)
                return qvtools::refuseUsage("qvlevels", "--tail needs a value", kUsage);
            char* end = nullptr;
            tail = std::strtod(argv[++i], &end);
            // The range test is written as a negation so that NaN is refused too. Empty text
            // parses as 0 and fails the same test.
            if (*end != '\0' || !(tail > 0.0 && tail < 3600.0)) {
                std::fprintf(stderr, "qvlevels: bad --tail\n%s", kUsage);
                return 2;
            }
        } else if (a == "--timeline") {
            timeline = true;
        } else if (a == "--check-left") {
            checkLeft = true;
        } else if (qvtools::looksLikeOption(a)) {
            return qvtools::refuseOption("qvlevels", a, kUsage);
        } else if (path.empty() && !a.empty()) {
            path = a;
        } else {
            return qvtools::refuseUsage("qvlevels", "give one FILE", kUsage);
        }
    }
    if (path.empty() || (checkLeft && tail <= 0.0)) {
        std::fprintf(stderr, "%s%s", checkLeft ? "qvlevels: --check-left needs --tail\n" : "",
                     kUsage);
        return 2;
    }
    Audio audio;
    std::string error;
    if (!readWav(path, audio, error)) {
        std::fprintf(stderr, "qvlevels: %s\n", error.c_str());
        return 2;
    }
    const std::vector<Speaker> speakers = speakersOf(audio);
    const std::size_t frames = audio.frames();
    const std::size_t end = endOfSound(audio);
    const std::size_t tailFrames = std::size_t(tail * audio.rate);
    // Counts back from the end of the sound, not of the file, and starts at frame 0 if the sound
    // is shorter than the tail. At 48000 Hz a tail of 0.5 s covers 24000 frames.
    const std::size_t tailBegin = end > tailFrames ? end - tailFrames : 0;

    std::printf("%s: %d channels, %u Hz, %.2f s (sound until %.2f s)\n", path.c_str(),
                audio.channels, audio.rate, double(frames) / audio.rate, double(end) / audio.rate);
    std::printf("  %-22s %9s %9s", "speaker", "RMS dBFS", "peak dBFS");
    if (tail > 0.0)
        std::printf(" %14s", "last sound RMS");
    std::printf("\n");
    // Filled only when a tail was asked for, which is why --check-left is refused without --tail.
    std::vector<double> tailPower(speakers.size(), 0.0);
    for (int c = 0; c < audio.channels; ++c) {
        float peak = 0.0f;
        for (std::size_t f = 0; f < frames; ++f)
            peak = std::max(
                peak, std::fabs(audio.samples[f * std::size_t(audio.channels) + std::size_t(c)]));
        std::printf("  %-22s %9s %9s", speakers[c].name.c_str(),
                    dB(meanSquare(audio, c, 0, frames)).c_str(), dB(double(peak) * peak).c_str());
        if (tail > 0.0) {
            tailPower[c] = meanSquare(audio, c, tailBegin, end);
            std::printf(" %14s", dB(tailPower[c]).c_str());
        }
        std::printf("\n");
    }
    if (tail > 0.0)
        std::printf("  (last sound: %.2f s to %.2f s)\n", double(tailBegin) / audio.rate,
                    double(end) / audio.rate);

    if (timeline) {
        std::printf("\n  RMS dBFS per second:\n  %-6s", "second");
        for (const Speaker& s : speakers)
            std::printf(" %12.12s", s.name.c_str());
        std::printf("\n");
        // One row per started second of sound. The last row averages only the frames it has: with
        // 100000 frames at 44100 Hz, row 2 covers frames 88200 to 99999.
        for (std::size_t s = 0; s * audio.rate < end; ++s) {
            std::printf("  %-6zu", s);
            const std::size_t b = s * audio.rate, e = std::min(end, b + audio.rate);
            for (int c = 0; c < audio.channels; ++c)
                std::printf(" %12s", dB(meanSquare(audio, c, b, e)).c_str());
            std::printf("\n");
        }
    }

    if (!checkLeft)
        return 0;
    // Compares summed powers, not decibel values. Centre speakers can be the loudest, and so fail
    // the check, but count towards neither side.
    int loudest = -1;
    double left = 0.0, right = 0.0;
    for (int c = 0; c < audio.channels; ++c) {
        if (speakers[c].lfe)
            continue;
        if (loudest < 0 || tailPower[c] > tailPower[loudest])
            loudest = c;
        if (speakers[c].side < 0)
            left += tailPower[c];
        if (speakers[c].side > 0)
            right += tailPower[c];
    }
    // A power ratio of 4 is about 6 dB: left 0.04 against right 0.01 just passes. The test for
    // left above 0 makes a silent tail fail, where 0 >= 0 would otherwise hold.
    const bool ok = loudest >= 0 && speakers[loudest].side < 0 && left > 0.0 && left >= 4.0 * right;
    std::printf("%s: the last sound is loudest in %s; left speakers %s dB, right speakers %s dB\n",
                ok ? "Left check passed" : "Left check FAILED",
                loudest >= 0 ? speakers[loudest].name.c_str() : "none", dB(left).c_str(),
                dB(right).c_str());
    return ok ? 0 : 1;
}
