/*
 * Stands in for the hardware and the stored format library, so that choosing a layout and
 * preparing its decoder can run entirely in memory. A test adds devices to a FakeFramework and
 * builds a TestLibrary, then passes both to configurationWith(), which fills a layout for one
 * device and selects it. Opening a FakeDevice yields an OpenedPipe that keeps both the opening
 * parameters and the samples written later. The library's decoder taps come from libraryGain(), so
 * a test can compute the output it expects with the same function.
 */
#pragma once
// Fixtures for the tests of layout selection and decoder preparation: output
// frameworks and devices that exist only in memory, and a small format
// library in memory with spherical-harmonic formats of orders 1 to 5, two
// speaker layouts (Stereo and Surround 5.1) and their decoders.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "decoder_test_helpers.h"
#include "pipe/framework.h"
#include "slib/standard_format.h"
#include "vell3core/config/configuration.h"
#include "vell3core/fl/conversion.h"
#include "vell3core/fl/format.h"
#include "vell3core/fl/memory_librarian.h"
#include "vell3core/fl/method.h"
#include "vell3core/encoding/fsa_scheme.h"
#include "vell3core/spk/layout.h"
#include "vell3core/spk/standard_channels.h"

namespace setuptest {

namespace fl = vell3::fl;
namespace spk = vell3::spk;
using vell3::ChannelRole;

// A pipe that remembers how it was opened.
class OpenedPipe : public decodertest::RecordingPipe {
public:
    OpenedPipe(std::uint32_t bufferLength, std::uint32_t channels, double rate,
               std::vector<bool> flags, std::uint32_t bufferCount)
        : RecordingPipe(bufferLength, channels, rate),
          flags(std::move(flags)),
          requestedCount(bufferCount) {}
    std::vector<bool> flags;
    // Kept separately because the inherited getBufferCount() answers 2 whatever was asked for.
    std::uint32_t requestedCount;
};

// A playback-only device: it reports no recording channels and accepts any sample rate. Its
// channel count is the length of `outputs`, so the names alone define its size.
class FakeDevice : public audiopipe::Device {
public:
    FakeDevice(const std::string& name, std::int32_t index, std::vector<std::string> outputs,
               slib::StandardFormat standard)
        : audiopipe::Device(name, index), outputs(std::move(outputs)), standard(standard) {}

    bool isEmulated() override { return false; }
    std::int32_t getPlaybackChannelCount() override {
        return static_cast<std::int32_t>(outputs.size());
    }
    std::string getPlaybackChannelName(std::int32_t i) override {
        // at() throws std::out_of_range for a bad index; a negative one becomes a huge size_t and
        // throws too.
        return outputs.at(static_cast<std::size_t>(i));
    }
    slib::StandardFormat getStandardFormat() override { return standard; }
    std::int32_t getRecordingChannelCount() override { return 0; }
    std::string getRecordingChannelName(std::int32_t) override { return ""; }
    bool supportsSampleRate(double) override { return true; }
    audiopipe::Pipe* openPipe(slib::Log*, double sampleRate, std::uint32_t bufferLength,
                              std::uint32_t bufferCount, const std::vector<bool>& playbackFlags,
                              const std::vector<bool>&) override {
        // The pipe gets one channel per enabled flag, not one per device output. With flags {true,
        // false, true} the pipe has 2 channels, and each written frame holds 2 samples. The full
        // flag list goes along as well, since the count alone doesn't tell which outputs were
        // enabled.
        std::uint32_t active = 0;
        for (bool f : playbackFlags) {
            active += f ? 1 : 0;
        }
        lastPipe = new OpenedPipe(bufferLength, active, sampleRate, playbackFlags, bufferCount);
        return lastPipe;
    }

    std::vector<std::string> outputs;
    slib::StandardFormat standard;
    // Holds only the latest pipe, as each openPipe() call overwrites it. It dangles once the owner
    // deletes the pipe, so read the recording before that.
    OpenedPipe* lastPipe = nullptr;  // owned by whoever took the pipe
};

class FakeFramework : public audiopipe::Framework {
public:
    FakeFramework(std::string identifier, std::string name)
        : identifier(std::move(identifier)), name(std::move(name)) {}
    bool getReservedFlag() override { return false; }
    std::string getIdentifier() override { return identifier; }
    std::string getName() override { return name; }
    std::int32_t getDeviceCount() override { return static_cast<std::int32_t>(devices.size()); }
    audiopipe::DevicePtr getDevice(std::int32_t i) override {
        return devices.at(static_cast<std::size_t>(i));
    }

    // Returns a plain pointer so that a test can reach fake-only members such as lastPipe.
    // Ownership stays with the DevicePtr in `devices`; don't delete the result.
    FakeDevice* addDevice(const std::string& deviceName, std::vector<std::string> outputs,
                          slib::StandardFormat standard) {
        // The size is read before the push, so the index given to the device equals its position
        // for getDevice(): the first device gets 0, the second 1.
        auto* device = new FakeDevice(deviceName, static_cast<std::int32_t>(devices.size()),
                                      std::move(outputs), standard);
        devices.push_back(audiopipe::DevicePtr(device));
        return device;
    }

    std::string identifier;
    std::string name;
    std::vector<audiopipe::DevicePtr> devices;
};

// x points to the front and y to the left: (0.866, 0.5, 0) is about 30 degrees left at distance 1.
// The default type is spk::Normal, not to be confused with the priority fl::Normal used for
// decoders.
inline spk::Speaker speaker(const std::string& label, double x, double y, double z, int role,
                            int type = spk::Normal) {
    spk::Speaker s;
    s.Label = label;
    s.Location = hcml::Vect3D{x, y, z};
    s.Role = role;
    s.Type = type;
    return s;
}

// Speakers keep the order of the vector. The returned pointer takes over the newly allocated set.
inline fl::SpeakerSetPtr speakerSet(const std::vector<spk::Speaker>& speakers,
                                    bool discardDistance = false) {
    auto* set = new spk::SpeakerSet();
    set->DiscardDistance = discardDistance;
    for (const spk::Speaker& s : speakers) {
        set->append() = s;
    }
    return fl::SpeakerSetPtr(set);
}

inline std::vector<spk::Speaker> stereoSpeakers() {
    return {speaker("Left", 0.866, 0.5, 0, ChannelRole::FrontLeft),
            speaker("Right", 0.866, -0.5, 0, ChannelRole::FrontRight)};
}

inline std::vector<spk::Speaker> surround51Speakers() {
    return {speaker("Front Left", 0.866, 0.5, 0, ChannelRole::FrontLeft),
            speaker("Front Right", 0.866, -0.5, 0, ChannelRole::FrontRight),
            speaker("Centre", 1, 0, 0, ChannelRole::FrontCentre),
            speaker("Sub", 1, 0, -0.2, ChannelRole::BassLFE, spk::SubWoofer),
            speaker("Back Left", -0.766, 0.643, 0, ChannelRole::BackLeft),
            speaker("Back Right", -0.766, -0.643, 0, ChannelRole::BackRight)};
}

// The decoding gain of (input r, output c) in the library's transforms: a
// value that tells every cell apart.
inline double libraryGain(std::uint32_t order, std::uint32_t r, std::uint32_t c) {
    // Both indices count from 0, and the + 1 lets even the first row and column add to the gain.
    // Order 1, r = 2, c = 1 gives 0.001 + 0.03 + 0.2 = 0.231.
    return 0.001 * order + 0.01 * (r + 1) + 0.1 * (c + 1);
}

// Each filter is a single tap at position 0, so convolving with it is a plain gain without delay
// or tail.
inline fl::DoubleTransform gainTransform(std::uint32_t order, std::uint32_t outputs, int rate) {
    fl::DoubleTransform t;
    t.sampleRate = rate;
    t.start = 0;
    t.width = 1;
    // A full spherical-harmonic set of order n has (n + 1)² components: 4 inputs for order 1, 16
    // for order 3.
    const std::uint32_t inputs = (order + 1) * (order + 1);
    t.filters.resize(inputs, outputs);
    for (std::uint32_t r = 0; r < inputs; ++r) {
        for (std::uint32_t c = 0; c < outputs; ++c) {
            t.filters(r, c).resize(1);
            t.filters(r, c)[0] = libraryGain(order, r, c);
        }
    }
    return t;
}

// The three bools are positional and easy to swap; they follow the order Possible, Generated,
// NeedsGeneration.
inline fl::TransformStatus status(bool possible, bool generated, bool needs) {
    fl::TransformStatus s;
    s.Possible = possible;
    s.Generated = generated;
    s.NeedsGeneration = needs;
    return s;
}

// The in-memory library: fsa1..fsa5, "Stereo" (family Stereo) and "Surround
// 5.1" (family Surround 5.1), methods maxre and dualband; decoders by maxre
// from every order to both layouts and by dualband from order 3 to 5.1, all
// with a base transform at 48000 Hz.
class TestLibrary : public fl::testing::MemoryLibrarian {
public:
    TestLibrary() {
        for (std::uint32_t order = 1; order <= 5; ++order) {
            fl::Format f;
            f.Tag = "fsa" + std::to_string(order);
            f.Name = "Order " + std::to_string(order) + " FSA";
            f.ChannelCount = (order + 1) * (order + 1);
            f.Acoustic = vell3::aspace::AcousticPtr(new vell3::FSAScheme(order));
            setFormat(f);
        }
        addLayoutFormat("Stereo", slib::standardFormatStereo, stereoSpeakers());
        addLayoutFormat("Surround 5.1", slib::standardFormatSurround51, surround51Speakers());
        addMethod("maxre", "Max rE");
        addMethod("dualband", "Dual band");
        // The literal tags must equal what fl::tagFromName() makes of the layout names above, and
        // the last argument must match the layout's speaker count, 2 or 6.
        for (std::uint32_t order = 1; order <= 5; ++order) {
            addDecoder(order, "stereo", "maxre", fl::Normal, 2);
            addDecoder(order, "surround51", "maxre", fl::Low, 6);
        }
        // From order 3 to 5.1 there are now two decoders, this one at fl::Normal and maxre at
        // fl::Low, so this pair can show how method and priority affect the choice. The other
        // order and layout pairs have maxre alone.
        addDecoder(3, "surround51", "dualband", fl::Normal, 6);
    }

    void addLayoutFormat(const std::string& name, slib::StandardFormat family,
                         const std::vector<spk::Speaker>& speakers, bool discardDistance = false) {
        fl::Format f;
        f.Tag = fl::tagFromName(name);
        f.Name = name;
        f.FormatFamily = family;
        // Derived from the list, so the channel count can't drift from the speaker set stored
        // below.
        f.ChannelCount = static_cast<std::uint32_t>(speakers.size());
        f.IsLayout = true;
        f.IsPreset = true;
        f.SpeakerSet = speakerSet(speakers, discardDistance);
        setFormat(f);
    }

    void addMethod(const std::string& tag, const std::string& name) {
        fl::Method m;
        m.Tag = tag;
        m.Name = name;
        setMethod(m);
    }

    // Registers the conversion and stores its transform under the same record. A test can call it
    // again to add decoders, also at a rate other than 48000.
    void addDecoder(std::uint32_t order, const std::string& to, const std::string& method,
                    fl::Priority priority, std::uint32_t outputs, int rate = 48000) {
        fl::Conversion c;
        c.FromFormat = "fsa" + std::to_string(order);
        c.ToFormat = to;
        c.Method = method;
        c.Priority = priority;
        setConversion(c);
        // Marked as possible, with nothing generated and nothing left to generate: the transform
        // is supplied here ready-made.
        storeTransform(c, status(true, false, false), gainTransform(order, outputs, rate));
    }

    // Builds the source tag just as addDecoder() does; `to` is a format tag such as "surround51",
    // not the display name.
    std::uint32_t conversionIndex(std::uint32_t order, const std::string& to,
                                  const std::string& method) {
        fl::ConversionTag tag;
        tag.FromFormat = "fsa" + std::to_string(order);
        tag.ToFormat = to;
        tag.Method = method;
        return findConversion(tag);
    }
};

// The device names of a 5.1 output, in device order.
inline std::vector<std::string> surroundOutputs() {
    // Same channel order as surround51Speakers(), but the third and fourth names differ from the
    // labels there ("Centre" and "Sub"), so comparing the strings alone would not pair all six.
    return {"Front Left",    "Front Right", "Front Center",
            "Low Frequency", "Back Left",   "Back Right"};
}

// A configuration with autoselection on and the layout `name` of `library`
// filled for `device` of `framework`, selected.
inline vell3::Configuration configurationWith(fl::FormatLibrarian& library,
                                              const audiopipe::FrameworkPtr& framework,
                                              const audiopipe::DevicePtr& device,
                                              const std::string& name) {
    vell3::Configuration c;
    c.UseDirectSoundAutoselect = true;
    spk::LayoutPtr layout(new spk::Layout());
    spk::Layout::fromLibraryFormat(library, *layout, framework, device, name);
    c.append() = layout;
    // The same name picks the library format and selects the layout, so the two must stay in step.
    c.SelectedName = name;
    return c;
}

}  // namespace setuptest
