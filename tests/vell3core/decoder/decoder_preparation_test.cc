/*
 * Checks how a configuration, a format library and an audio device are turned into a decoder ready
 * to run. A typical test fills a TestLibrary, describes one fake DirectSound device through
 * Outputs, builds a configuration and calls the local prepare helper. It then reads the result
 * from two sides: the PreparedDecoder that was filled in, and the pipe the fake device remembers
 * as its last one. Expected gains are recomputed from the same library gains the fixtures store,
 * so the tests pin the scaling and the column order. The remaining cases cover the choice of
 * sample rate, recovery by autoselection, and refusals that must come before a pipe is opened.
 */
#include "vell3core/decoder/decoder_preparation.h"

#include <cmath>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "decoder_setup_fixtures.h"
#include "support/messages.h"
#include "support/recording_log.h"

namespace {

using namespace setuptest;
using qvtest::messageOf;
using qvtest::RecordingLog;
using Lines = std::vector<std::pair<std::string, bool>>;

constexpr double kPi = 3.14159265358979323846;

// One framework holding one device. The FrameworkPtr in frameworks owns the framework, and ds is a
// plain pointer to the same object, kept so that tests can reach the fake's own members; it is
// valid only as long as the list holds the framework.
struct Outputs {
    explicit Outputs(std::vector<std::string> names,
                     slib::StandardFormat standard = slib::standardFormatSurround51) {
        ds = new FakeFramework("DirectSound", "Microsoft DirectSound");
        device = ds->addDevice("Main card", std::move(names), standard);
        frameworks.push_back(audiopipe::FrameworkPtr(ds));
    }
    audiopipe::FrameworkPtr framework() { return frameworks[0]; }
    vell3::FrameworkList frameworks;
    FakeFramework* ds;
    FakeDevice* device;
};

bool prepare(TestLibrary& library, vell3::Configuration& c, Outputs& out, RecordingLog& log,
             vell3::PreparedDecoder& prepared, std::int32_t order = 3, std::int32_t rate = 0,
             double outputGain = 1.0) {
    RecordingLog autoLog;
    return vell3::prepareDecoder(library, log, c, out.frameworks, order, rate, autoLog, 256, 3,
                                 outputGain, prepared);
}

// For n = 1 the value is 1 / sqrt(4 pi), about 0.2821; for n = 5 it is 1.4953 times that, about
// 0.4218.
TEST(DecoderNormalisationGain, IsTheFourthRootOfTheCountOverTheSphere) {
    for (std::uint32_t n : {1u, 2u, 5u, 8u}) {
        EXPECT_NEAR(vell3::decoderNormalisationGain(n), std::pow(n, 0.25) / std::sqrt(4 * kPi),
                    1e-15);
    }
}

// A device with more outputs than the layout uses, in another order: only the
// matched outputs are opened, and the transform's columns follow the device
// order, each carrying its layout channel's decoder and gains.
TEST(PrepareDecoder, OpensOnlyTheMatchedOutputsInDeviceOrder) {
    TestLibrary library;
    Outputs out({"Aux", "Right (rear panel)", "Left", "Spare"}, slib::standardFormatStereo);
    vell3::Configuration c;
    c.UseDirectSoundAutoselect = false;
    spk::LayoutPtr layout(new spk::Layout());
    spk::Layout::fromLibraryFormat(library, *layout, out.framework(), out.ds->getDevice(0),
                                   "Stereo");
    // Channel 0 goes to device output 2 and channel 1 to output 1, so layout and device order are
    // crossed. "Right" matches "Right (rear panel)" although the names are not equal.
    layout->channels()[0].PipePlaybackChannel = "Left";
    layout->channels()[1].PipePlaybackChannel = "Right";
    // Two gains are set at different levels: 0.5 on channel 0 alone, and 2.0 on the channel list
    // as a whole, which scales both columns.
    layout->channels()[0].Gain = 0.5;
    layout->channels().Gain = 2.0f;
    c.append() = layout;
    c.SelectedName = "Stereo";

    RecordingLog log;
    vell3::PreparedDecoder prepared;
    // Rate 0 names no rate, and the pipe and transform both end up at 48000 Hz. The output gain of
    // 0.8 must show up in every coefficient.
    EXPECT_FALSE(prepare(library, c, out, log, prepared, 3, 0, 0.8));
    ASSERT_NE(out.device->lastPipe, nullptr);
    EXPECT_EQ(prepared.pipe.get(), out.device->lastPipe);
    // There is one flag per device output, so "Aux" and "Spare" stay closed. The transform has
    // columns for the open outputs only, which is why it has two and not four.
    EXPECT_EQ(out.device->lastPipe->flags, (std::vector<bool>{false, true, true, false}));
    EXPECT_EQ(out.device->lastPipe->getSampleRate(), 48000.0);
    EXPECT_EQ(out.device->lastPipe->getBufferLength(), 256u);
    EXPECT_EQ(out.device->lastPipe->requestedCount, 3u);
    EXPECT_EQ(prepared.formatName, "Stereo");
    EXPECT_EQ(prepared.methodName, "Max rE");
    EXPECT_EQ(prepared.conversion.FromFormat, "fsa3");
    EXPECT_EQ(prepared.conversion.ToFormat, "stereo");

    const auto& t = prepared.transform;
    // Order 3 gives (3 + 1)^2 = 16 rows, one for each field channel.
    ASSERT_EQ(t.filters.getRows(), 16u);
    ASSERT_EQ(t.filters.getCols(), 2u);
    EXPECT_EQ(t.sampleRate, 48000.0);
    // Column 0 is device output 1 ("Right"): layout channel 1, gain 1.
    // Column 1 is device output 2 ("Left"): layout channel 0, gain 0.5.
    const float setup = static_cast<float>(2.0 * 0.45);
    for (std::uint32_t r = 0; r < 16; ++r) {
        const float libraryRight = static_cast<float>(libraryGain(3, r, 1));
        const float libraryLeft = static_cast<float>(libraryGain(3, r, 0));
        EXPECT_FLOAT_EQ(t.filters(r, 0)[0], libraryRight * static_cast<float>(setup * 0.8 * 1.0));
        EXPECT_FLOAT_EQ(t.filters(r, 1)[0], libraryLeft * static_cast<float>(setup * 0.8 * 0.5));
    }
    EXPECT_TRUE(prepared.lfeFeeds.empty());
    EXPECT_TRUE(prepared.dialogueFeeds.empty());
}

// A channel name that two device outputs match loosely: the channel's
// decoder goes to the later of them; the earlier one, if opened at all,
// stays silent.
TEST(PrepareDecoder, TheLaterOfTwoLooseMatchesTakesTheChannel) {
    TestLibrary library;
    Outputs out({"Left (desk)", "Left (wall)", "Right"}, slib::standardFormatStereo);
    vell3::Configuration c;
    c.UseDirectSoundAutoselect = false;
    spk::LayoutPtr layout(new spk::Layout());
    spk::Layout::fromLibraryFormat(library, *layout, out.framework(), out.ds->getDevice(0),
                                   "Stereo");
    // The channel names the second output exactly, yet "Left (desk)" matches it loosely as well.
    // The test accepts either outcome for that first output, open or closed.
    layout->channels()[0].PipePlaybackChannel = "Left (wall)";
    layout->channels()[1].PipePlaybackChannel = "Right";
    c.append() = layout;
    c.SelectedName = "Stereo";
    RecordingLog log;
    vell3::PreparedDecoder prepared;
    prepare(library, c, out, log, prepared);
    ASSERT_NE(out.device->lastPipe, nullptr);
    const std::vector<bool>& flags = out.device->lastPipe->flags;
    ASSERT_EQ(flags.size(), 3u);
    ASSERT_TRUE(flags[1]);
    ASSERT_TRUE(flags[2]);
    // If output 0 is open there are three columns and "Left (wall)" is column 1; if it is closed
    // there are two and it is column 0. "Right" follows directly after it in both cases.
    const std::uint32_t wall = flags[0] ? 1 : 0;  // output positions count open outputs
    const auto& t = prepared.transform;
    ASSERT_EQ(t.filters.getCols(), wall + 2);
    // Channel, setup and output gains are all left at their defaults here, so 0.45 is the whole
    // scale.
    const float scale = static_cast<float>(0.45);
    for (std::uint32_t r = 0; r < 16; ++r) {
        if (flags[0]) {
            EXPECT_EQ(t.filters(r, 0)[0], 0.0f) << r;
        }
        EXPECT_FLOAT_EQ(t.filters(r, wall)[0], static_cast<float>(libraryGain(3, r, 0)) * scale);
        EXPECT_FLOAT_EQ(t.filters(r, wall + 1)[0],
                        static_cast<float>(libraryGain(3, r, 1)) * scale);
    }
}

// The gain every feed starts from: the channel-setup gain's share times the
// decoder normalisation of n main speakers times 4 pi.
float unitFeedGain(std::uint32_t n) {
    return static_cast<float>(static_cast<float>(0.45) * std::pow(n, 0.25) / std::sqrt(4 * kPi) *
                              4 * kPi);
}

// The feed lists of a layout of the test library named `name`.
vell3::PreparedDecoder feedsOf(TestLibrary& library, const std::string& name) {
    Outputs out(surroundOutputs());
    vell3::Configuration c =
        configurationWith(library, out.framework(), out.ds->getDevice(0), name);
    c.UseDirectSoundAutoselect = false;
    RecordingLog log;
    vell3::PreparedDecoder prepared;
    prepare(library, c, out, log, prepared);
    return prepared;
}

// N counts the main speakers (a plain centre counts, bass and dialogue-only
// speakers do not); distance scales the feeds unless discarded; several
// speakers of one bus share it (1/count for bass, 1/sqrt(count) for centres).
TEST(PrepareDecoder, BuildsTheFeedListsWithTheirGains) {
    TestLibrary library;
    // The label is built from role, x and y, which keeps the speakers of each layout below apart;
    // z is not part of it.
    const auto front = [](int role, double x, double y, double z, int type = spk::Normal) {
        return speaker(std::to_string(role) + std::to_string(x) + std::to_string(y), x, y, z, role,
                       type);
    };
    const spk::Speaker fl = front(ChannelRole::FrontLeft, 0.866, 0.5, 0);
    const spk::Speaker fr = front(ChannelRole::FrontRight, 0.866, -0.5, 0);
    const spk::Speaker bl = front(ChannelRole::BackLeft, -0.766, 0.643, 0);
    const spk::Speaker br = front(ChannelRole::BackRight, -0.766, -0.643, 0);
    const spk::Speaker centre = front(ChannelRole::FrontCentre, 1, 0, 0);
    const spk::Speaker dialogue = front(ChannelRole::FrontCentreDialogue, 0, 0, 1);
    const spk::Speaker nearSub = front(ChannelRole::BassLFE, 1, 0, 0, spk::SubWoofer);
    // This is the one speaker at distance 2; the others lie at distance 1, or within rounding of
    // it, so distance can show only in the cases that use it.
    const spk::Speaker farSub = front(ChannelRole::BassLFE, 0, 2, 0, spk::SubWoofer);
    const spk::Speaker managedSub = front(ChannelRole::BassManaged, 0, -1, 0, spk::SubWoofer);

    struct Case {
        const char* name;
        std::vector<spk::Speaker> speakers;
        bool discard;
        std::vector<vell3::FeedGain> lfe, dialogue;
    };
    const float u5 = unitFeedGain(5);
    const float u4 = unitFeedGain(4);
    // The first number of each expected feed is the speaker's position in the case's list. In
    // "Far" five main speakers give u5, doubled by distance 2 to about 4.771; discarding distances
    // brings it back to 2.385. In "Two subs" the main speakers are fl, fr, centre and bl, so n is
    // 4 and each sub gets half of 2.256, about 1.128. In "Two centres" the dialogue speaker shares
    // the feed but does not count, so n stays 5 and each gets 2.385 / sqrt(2), about 1.687.
    const Case cases[] = {
        {"Near", {fl, fr, centre, nearSub, bl, br}, false, {{3, u5}}, {{2, u5}}},
        {"Far", {fl, fr, centre, farSub, bl, br}, false, {{3, 2 * u5}}, {{2, u5}}},
        {"Far discarded", {fl, fr, centre, farSub, bl, br}, true, {{3, u5}}, {{2, u5}}},
        {"Two subs",
         {fl, nearSub, fr, centre, managedSub, bl},
         false,
         {{1, u4 * 0.5f}, {4, u4 * 0.5f}},
         {{3, u4}}},
        {"Two centres",
         {fl, fr, centre, dialogue, bl, br},
         false,
         {},
         {{2, static_cast<float>(u5 / std::sqrt(2.0))},
          {3, static_cast<float>(u5 / std::sqrt(2.0))}}},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        // All cases add to the same library, so each needs a name of its own. The decoder has six
        // outputs to match the six speakers of each layout; a different width would be refused.
        library.addLayoutFormat(k.name, slib::standardFormatSurround51, k.speakers, k.discard);
        library.addDecoder(3, fl::tagFromName(k.name), "maxre", fl::Normal, 6);
        const vell3::PreparedDecoder prepared = feedsOf(library, k.name);
        ASSERT_EQ(prepared.lfeFeeds.size(), k.lfe.size());
        for (std::size_t i = 0; i < k.lfe.size(); ++i) {
            EXPECT_EQ(prepared.lfeFeeds[i].outputChannel, k.lfe[i].outputChannel);
            EXPECT_FLOAT_EQ(prepared.lfeFeeds[i].gain, k.lfe[i].gain);
        }
        ASSERT_EQ(prepared.dialogueFeeds.size(), k.dialogue.size());
        for (std::size_t i = 0; i < k.dialogue.size(); ++i) {
            EXPECT_EQ(prepared.dialogueFeeds[i].outputChannel, k.dialogue[i].outputChannel);
            EXPECT_FLOAT_EQ(prepared.dialogueFeeds[i].gain, k.dialogue[i].gain);
        }
        // The transform's gains never depend on distance.
        EXPECT_FLOAT_EQ(prepared.transform.filters(0, 3)[0],
                        static_cast<float>(libraryGain(3, 0, 3)) * static_cast<float>(0.45));
    }
}

// A library whose entries for every conversion are the given rates and
// statuses, whatever the storage holds.
class StatusLibrary : public TestLibrary {
public:
    std::vector<std::pair<int, fl::TransformStatus>> entries;
    void getSampleRates(std::uint32_t, fl::SampleRateVector& out) override {
        out.resize(0);
        for (const auto& [rate, s] : entries) {
            out.append() = rate;
        }
    }
    void getTransformStatus(std::uint32_t, int rate, fl::TransformStatus& out) override {
        for (const auto& [r, s] : entries) {
            if (r == rate) {
                out = s;
            }
        }
    }
};

TEST(ChooseSampleRate, PrefersTheLastBaseRateThenTheLastGeneratedOne) {
    const fl::TransformStatus base = status(true, false, false);
    const fl::TransformStatus generated = status(true, true, false);
    const fl::TransformStatus toGenerate = status(true, true, true);
    const fl::TransformStatus impossible = status(false, false, false);
    struct Case {
        std::vector<std::pair<int, fl::TransformStatus>> entries;
        std::int32_t chosen;
    };
    // A base rate wins even when a generated one follows it, as in the second case, where 44100
    // beats 96000. An entry that is impossible is passed over, and with nothing usable left the
    // answer is 48000. The rates are listed in ascending order, so the last match is also the
    // highest here.
    const Case cases[] = {
        {{{44100, generated}, {96000, generated}}, 96000},
        {{{32000, base}, {44100, base}, {96000, generated}}, 44100},
        {{{44100, toGenerate}, {96000, base}, {192000, impossible}}, 96000},
        {{{44100, impossible}}, 48000},
        {{}, 48000},
    };
    for (const Case& c : cases) {
        StatusLibrary library;
        library.entries = c.entries;
        EXPECT_EQ(vell3::chooseSampleRate(library, 0), c.chosen) << c.entries.size();
    }
    // A status that is possible and still to be generated, but not marked as generated,
    // contradicts itself; it must throw instead of being taken as a base rate.
    StatusLibrary broken;
    broken.entries = {{44100, status(true, false, true)}};
    EXPECT_THROW(vell3::chooseSampleRate(broken, 0), slib::BadStateException);
}

// A selected layout that fails validation while DirectSound can build a valid
// one: the recovery line, the forced attempt, and a changed configuration.
TEST(PrepareDecoder, RecoversThroughForcedAutoselection) {
    TestLibrary library;
    Outputs out(surroundOutputs());
    vell3::Configuration c =
        configurationWith(library, out.framework(), out.ds->getDevice(0), "Surround 5.1");
    // One output name that the device does not have is enough to make the whole layout invalid.
    c[0]->channels()[4].PipePlaybackChannel = "Nowhere";
    RecordingLog log;
    vell3::PreparedDecoder prepared;
    // True reports that the configuration was rewritten. The caller's own object is changed in
    // place: channel 4 now names a real output, and all six outputs get a column.
    EXPECT_TRUE(prepare(library, c, out, log, prepared));
    EXPECT_EQ(log.lines,
              (Lines{{"Failed to initialise; attempting to recover using DirectSound. The issue "
                      "was: The speaker layout is not valid: Output 'Nowhere' was not available.",
                      false}}));
    EXPECT_EQ(c[0]->channels()[4].PipePlaybackChannel, "Back Left");
    EXPECT_EQ(prepared.transform.filters.getCols(), 6u);

    // When the forced attempt fails too, its failure leaves the preparation.
    Outputs none(surroundOutputs(), slib::standardFormatUnknown);
    vell3::Configuration d =
        configurationWith(library, none.framework(), none.ds->getDevice(0), "Surround 5.1");
    d[0]->channels()[4].PipePlaybackChannel = "Nowhere";
    EXPECT_EQ(messageOf([&] { prepare(library, d, none, log, prepared); }),
              "The speaker layout is not valid: Not all audio outputs have been connected up (see "
              "'Back Left').");
}

TEST(PrepareDecoder, NotesAFirstUseOnlyWhenTheTransformIsStillToBeGenerated) {
    for (bool needsGeneration : {false, true}) {
        TestLibrary library;
        fl::Conversion conversion;
        conversion.FromFormat = "fsa3";
        conversion.ToFormat = "stereo";
        conversion.Method = "maxre";
        // Only the last status flag differs between the two runs. The transform is stored for
        // 44100 Hz and the same rate is asked for, so the preparation uses this entry and the sole
        // difference allowed is the log line.
        library.storeTransform(conversion, status(true, true, needsGeneration),
                               gainTransform(3, 2, 44100));
        Outputs out({"Left", "Right"}, slib::standardFormatStereo);
        vell3::Configuration c =
            configurationWith(library, out.framework(), out.ds->getDevice(0), "Stereo");
        RecordingLog log;
        vell3::PreparedDecoder prepared;
        EXPECT_FALSE(prepare(library, c, out, log, prepared, 3, 44100));
        const Lines note{{"Preparing decoder for first use.", false}};
        EXPECT_EQ(log.lines, needsGeneration ? note : Lines());
        EXPECT_EQ(prepared.transform.sampleRate, 44100.0);
        EXPECT_EQ(out.device->lastPipe->getSampleRate(), 44100.0);
    }
}

// The layout program's report: the lowest order, 48000 Hz, 2 buffers of 1024
// frames; a transform the library does not hold is the library's failure.
TEST(PrepareDecoder, ReportVariantUsesTheLowestOrderAtFixedSettings) {
    TestLibrary library;
    Outputs out({"Left", "Right"}, slib::standardFormatStereo);
    vell3::Configuration c =
        configurationWith(library, out.framework(), out.ds->getDevice(0), "Stereo");
    RecordingLog log;
    RecordingLog autoLog;
    vell3::PreparedDecoder prepared;
    // This overload takes no order, rate, block length or buffer count, so the checks below pin
    // the values it fills in. Order 1 shows as "fsa1" and (1 + 1)^2 = 4 rows.
    EXPECT_FALSE(vell3::prepareDecoder(library, log, c, out.frameworks, autoLog, 1.0, prepared));
    EXPECT_EQ(prepared.conversion.FromFormat, "fsa1");
    EXPECT_EQ(prepared.transform.filters.getRows(), 4u);
    ASSERT_NE(out.device->lastPipe, nullptr);
    EXPECT_EQ(out.device->lastPipe->getSampleRate(), 48000.0);
    EXPECT_EQ(out.device->lastPipe->getBufferLength(), 1024u);
    EXPECT_EQ(out.device->lastPipe->requestedCount, 2u);

    library.addLayoutFormat("Quad", slib::standardFormatQuad,
                            {speaker("a", 1, 1, 0, 0), speaker("b", 1, -1, 0, 0)});
    // This decoder is added for 44100 only, while the report asks for 48000 Hz, so no transform is
    // found. Autoselection is switched off for this layout, and the library's message must reach
    // the caller unchanged.
    library.addDecoder(2, "quad", "maxre", fl::Normal, 2, 44100);
    vell3::Configuration q =
        configurationWith(library, out.framework(), out.ds->getDevice(0), "Quad");
    q.UseDirectSoundAutoselect = false;
    EXPECT_EQ(messageOf([&] {
                  vell3::prepareDecoder(library, log, q, out.frameworks, autoLog, 1.0, prepared);
              }),
              "A transform was not present in a format library.");
}

// Zero frames and a negative buffer count are tried separately, each with the other value valid.
// The null pipe at the end shows that both are refused before the device is asked to open
// anything.
TEST(PrepareDecoder, RefusesBuffersThatAreNotPositive) {
    TestLibrary library;
    Outputs out({"Left", "Right"}, slib::standardFormatStereo);
    vell3::Configuration c =
        configurationWith(library, out.framework(), out.ds->getDevice(0), "Stereo");
    RecordingLog log;
    vell3::PreparedDecoder prepared;
    EXPECT_THROW(
        vell3::prepareDecoder(library, log, c, out.frameworks, 3, 0, log, 0, 3, 1.0, prepared),
        slib::BadParameterException);
    EXPECT_THROW(
        vell3::prepareDecoder(library, log, c, out.frameworks, 3, 0, log, 256, -1, 1.0, prepared),
        slib::BadParameterException);
    EXPECT_EQ(out.device->lastPipe, nullptr);
}

// A library whose transforms have one output more than their layouts.
class WideTransformLibrary : public TestLibrary {
public:
    // The stored transform is bypassed: whatever is asked for, a transform of order 3 with three
    // outputs comes back at the requested rate. Stereo has two outputs, so only the width is wrong
    // when the test prepares at order 3.
    void loadTransformFloat(std::uint32_t, int rate, fl::FloatTransform& out) override {
        const fl::DoubleTransform wide = gainTransform(3, 3, rate);
        vell3::strans::convertTransform(wide, out);
    }
};

// A transform whose columns do not match the layout's outputs is refused
// before anything is written into the decoding transform or a pipe opened.
TEST(PrepareDecoder, RefusesATransformOfAnotherWidth) {
    WideTransformLibrary library;
    Outputs out({"Left", "Right"}, slib::standardFormatStereo);
    vell3::Configuration c =
        configurationWith(library, out.framework(), out.ds->getDevice(0), "Stereo");
    RecordingLog log;
    vell3::PreparedDecoder prepared;
    EXPECT_THROW(prepare(library, c, out, log, prepared), slib::BadDataException);
    EXPECT_EQ(out.device->lastPipe, nullptr);
    // The caller's PreparedDecoder started out empty, so a count of 0 shows that the check comes
    // before the transform is given its size.
    EXPECT_EQ(prepared.transform.filters.getCount(), 0u);
}

}  // namespace
