// The decoding chain end to end: the project's own format library, decoder
// preparation, the serial decoder stage and the DirectSound layer's WAV
// capture device on the virtual clock. At every field order, one source at a
// speaker's direction must come out loudest at that speaker.

#include <cmath>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "pipe/pipe_test_support.h"
#include "pipe/register_frameworks.h"
#include "slib/log.h"
#include "vell3core/aspace/acoustic_factory.h"
#include "vell3core/decoder/decoder_preparation.h"
#include "vell3core/decoder/transformed_pipe_upt.h"
#include "vell3core/encoding/sh_gains.h"
#include "vell3core/fl/librarian_factory.h"
#include "vell3core/spk/standard_channels.h"

namespace {

namespace ds = platform::dsound;

const std::string kLibraryPath = std::string(QV_BUILD_DIR) + "/library/quenvaris.afl";
// Each measurement feeds 12 blocks of 512 frames, 6144 frames or 0.128 s at 48000 Hz. The bus is
// sized by kBlock too, so it has to equal the stage's block length.
constexpr std::uint32_t kBlock = 512;
constexpr std::uint32_t kBlocks = 12;

// The per-channel energy of a capture file (32-bit PCM, channel count from
// its header), from `skipFrames` on.
std::vector<double> channelEnergy(const std::string& path, std::uint32_t skipFrames) {
    // A header without channels gives an empty result, which the caller's size check catches
    // before it indexes by speaker.
    const std::uint16_t channels = pipetest::captureChannelCount(path);
    if (channels == 0) {
        return {};
    }
    const std::vector<std::int32_t> samples = pipetest::readCapture(path);
    std::vector<double> energy(channels, 0.0);
    // Samples are interleaved, so starting at a multiple of the channel count keeps i % channels
    // equal to the channel index. A capture that ends within the skipped frames leaves all
    // energies at zero.
    for (std::size_t i = std::size_t{skipFrames} * channels; i < samples.size(); ++i) {
        const double v = samples[i] / 2147483648.0;
        energy[i % channels] += v * v;
    }
    return energy;
}

class DecoderEndToEnd : public ::testing::Test {
protected:
    // The capture path lies under the settings root, so the root comes first. Device table and
    // speaker setting are in place before the frameworks register, and all of it is shared by the
    // whole suite.
    static void SetUpTestSuite() {
        root_ = new qvtest::ScopedSettingsRoot();
        capture_ = root_->path() + "/decoded.wav";
        pipetest::setDeviceTable("type=wav; name=Capture; clock=virtual; path=" + capture_ + "\n");
        pipetest::setSpeakerSetting(ds::kSpeakerSevenPointOneSurround);
        audiopipe::registerFrameworks(&log_, frameworks_);
    }
    // The frameworks are released while the settings root still exists; root_ is an owning raw
    // pointer and is deleted last.
    static void TearDownTestSuite() {
        frameworks_.clear();
        delete root_;
        root_ = nullptr;
    }

    static qvtest::ScopedSettingsRoot* root_;
    static std::string capture_;
    static slib::NullLog log_;
    static vell3::FrameworkList frameworks_;
};

qvtest::ScopedSettingsRoot* DecoderEndToEnd::root_ = nullptr;
std::string DecoderEndToEnd::capture_;
slib::NullLog DecoderEndToEnd::log_;
vell3::FrameworkList DecoderEndToEnd::frameworks_;

TEST_F(DecoderEndToEnd, ASourceAtASpeakerIsLoudestThere) {
    ASSERT_EQ(frameworks_.size(), 1u);
    vell3::aspace::BasicAcousticFactory factory;
    std::unique_ptr<vell3::fl::FormatLibrarian> library(
        vell3::fl::createFormatLibrarian(kLibraryPath, &factory, &log_, false));
    const audiopipe::FrameworkPtr directSound = frameworks_[0];
    ASSERT_GE(directSound->getDeviceCount(), 1);  // enumerates; 0 is the primary device
    const audiopipe::DevicePtr device = directSound->getDevice(0);
    ASSERT_EQ(device->getPlaybackChannelCount(), 8);

    int checked = 0;
    for (const char* name :
         {"Quad", "Surround 5.1", "Surround 5.1 (ITU)", "Surround 7.1", "Surround 7.1 (Wide)"}) {
        vell3::Configuration configuration;
        // With autoselection off, the preparation starts from the layout named here.
        configuration.UseDirectSoundAutoselect = false;
        vell3::spk::LayoutPtr layout(new vell3::spk::Layout());
        vell3::spk::Layout::fromLibraryFormat(*library, *layout, directSound, device, name);
        configuration.append() = layout;
        configuration.SelectedName = name;
        const vell3::spk::SpeakerSet& speakers = layout->speakers();
        ASSERT_GT(speakers.getCount(), 2u) << name;

        for (int order = 1; order <= 5; ++order) {
            // A field of order n has (n + 1)^2 channels: 4 at order 1, 36 at order 5.
            const std::uint32_t fieldChannels =
                static_cast<std::uint32_t>((order + 1) * (order + 1));
            for (std::uint32_t s = 0; s < speakers.getCount(); ++s) {
                const int role = speakers[s].Role;
                // Bass speakers are not measured and not counted, so a 5.1 layout contributes five
                // checks per order. The stage below is given only the pipe and the transform, not
                // the prepared feed lists.
                if (role == vell3::ChannelRole::BassLFE ||
                    role == vell3::ChannelRole::BassManaged) {
                    continue;
                }
                SCOPED_TRACE(std::string(name) + " order " + std::to_string(order) + " speaker " +
                             speakers[s].Label);
                // Each speaker is measured on a capture of its own; within one
                // process the device would otherwise continue the last one.
                platform::dsound::WavWriter::forgetSessions();
                vell3::PreparedDecoder prepared;
                vell3::prepareDecoder(*library, log_, configuration, frameworks_, order, 48000,
                                      log_, kBlock, 4, 1.0, prepared);
                std::unique_ptr<vell3::TransformedPipeUPT> stage(
                    vell3::createTransformedPipe(prepared.pipe, false, prepared.transform, &log_));
                ASSERT_EQ(stage->getBlockFrames(), kBlock);

                // Only the direction matters for the encoding, so the location is scaled to unit
                // length; a speaker at the origin would divide by zero.
                const hcml::Vect3D& at = speakers[s].Location;
                const double length = at.length();
                // The gains are computed once for order 5, hence 36 values; a lower order uses the
                // leading ones, for example the first 9 at order 2.
                float gains[36];
                vell3::computeShGainsOrder5(gains, static_cast<float>(at.x / length),
                                            static_cast<float>(at.y / length),
                                            static_cast<float>(at.z / length));
                hcml::ac::Bus bus;
                bus.resize(kBlock, fieldChannels);
                for (std::uint32_t b = 0; b < kBlocks; ++b) {
                    for (std::uint32_t f = 0; f < kBlock; ++f) {
                        // Time runs on across blocks, so the 1000 Hz tone (48 frames a period) has
                        // no jump at block edges. At amplitude 0.01 a channel gain of up to 100
                        // still stays within full scale.
                        const double t = (b * kBlock + f) / 48000.0;
                        const float signal =
                            static_cast<float>(0.01 * std::sin(2 * M_PI * 1000.0 * t));
                        for (std::uint32_t c = 0; c < fieldChannels; ++c) {
                            bus.channels[c][f] = gains[c] * signal;
                        }
                    }
                    stage->processBus(bus, {});
                }
                EXPECT_FALSE(stage->hasUndefinedAudio());
                // The stage goes before the pipe it was built on, and both are let go before the
                // capture is read.
                stage.reset();
                prepared.pipe.reset();

                // The first 1024 frames are left out, so the start of the tone does not count.
                const std::vector<double> energy = channelEnergy(capture_, 2 * kBlock);
                ASSERT_GE(energy.size(), speakers.getCount());
                std::size_t loudest = 0;
                for (std::size_t c = 1; c < energy.size(); ++c) {
                    // A tie keeps the lower channel, so a silent capture would name channel 0.
                    // That is why the speaker's own energy is also checked to be above zero.
                    if (energy[c] > energy[loudest]) {
                        loudest = c;
                    }
                }
                EXPECT_GT(energy[s], 0.0);
                std::string all;
                for (double e : energy) {
                    all += " " + std::to_string(e);
                }
                // Capture channel and speaker index are compared directly, which relies on the
                // opened outputs following the layout's speaker order.
                EXPECT_EQ(loudest, s) << "energies:" << all;
                ++checked;
            }
        }
    }
    // 28 directional speakers at five orders make 140 checks; the count fails if a layout loses
    // speakers or the loops skip some.
    EXPECT_EQ(checked, 5 * (4 + 5 + 5 + 7 + 7));
}

}  // namespace
