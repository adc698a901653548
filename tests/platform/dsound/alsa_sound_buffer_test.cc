// ctest-label: threads
// The ALSA back end without a sound card: a private ALSA configuration
// (ALSA_CONFIG_PATH) offers ALSA's own null PCM and a file PCM that records
// what it is given. These consume without pacing, so the checks are about
// content, channel order and cursors, not timing.
#include "platform/dsound/alsa_sound_buffer.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <thread>

#include "platform/dsound/sound_device.h"
#include "ring_writer.h"
#include "support/temp_dir.h"

namespace ds = platform::dsound;

namespace {

qvtest::TempDir* g_dir = nullptr;

class AlsaEnvironment : public ::testing::Environment {
public:
    void SetUp() override {
        g_dir = new qvtest::TempDir;
        std::ofstream conf(g_dir->file("asound.conf"));
        conf << "pcm.qvnull { type null }\n"
                "pcm.qvfile {\n"
                "  type file\n"
                "  slave.pcm \"qvnull\"\n"
                "  file \""
             << g_dir->file("out.raw")
             << "\"\n"
                "  format \"raw\"\n"
                "}\n";
        conf.close();
        // Set before the first ALSA call of the process: ALSA reads it once.
        setenv("ALSA_CONFIG_PATH", g_dir->file("asound.conf").c_str(), 1);
    }
    void TearDown() override {
        delete g_dir;
        g_dir = nullptr;
    }
};

const auto* const g_env = ::testing::AddGlobalTestEnvironment(new AlsaEnvironment);

ds::SoundDevice* openAlsa(const std::string& pcm) {
    ds::DeviceEntry e;
    e.kind = ds::BackendKind::Alsa;
    e.description = "ALSA " + pcm;
    e.target = pcm;
    ds::SoundDevice* d = nullptr;
    EXPECT_EQ(ds::createDeviceFromEntry(e, &d), ds::kOk);
    if (d) {
        EXPECT_EQ(d->setCooperativeLevel(ds::desktopWindow(), ds::kLevelPriority), ds::kOk);
    }
    return d;
}

ds::SoundBuffer* makeBuffer(ds::SoundDevice* d, std::uint16_t channels, std::uint32_t mask,
                            std::uint32_t frames) {
    ds::WaveFormatExtensible f = dstest::pcm32Format(channels, 48000, mask);
    ds::BufferDesc desc;
    desc.flags = ds::kBufferAccuratePosition | ds::kBufferGlobalFocus;
    desc.bufferBytes = frames * f.blockAlign;
    desc.format = &f;
    ds::SoundBuffer* b = nullptr;
    EXPECT_EQ(d->createSoundBuffer(&desc, &b), ds::kOk);
    return b;
}

// Fills the whole ring: channel c of every frame holds marker(c).
void fillRing(ds::SoundBuffer* b, std::uint32_t channels) {
    void *r1 = nullptr, *r2 = nullptr;
    std::uint32_t n1 = 0, n2 = 0;
    ASSERT_EQ(b->lock(0, 0, &r1, &n1, &r2, &n2, ds::kLockEntireBuffer), ds::kOk);
    auto* p = static_cast<std::int32_t*>(r1);
    for (std::uint32_t i = 0; i < n1 / 4; ++i)
        p[i] = static_cast<std::int32_t>(0x1000 * (i % channels + 1));
    ASSERT_EQ(b->unlock(r1, n1, r2, n2), ds::kOk);
}

}  // namespace

TEST(AlsaBackend, UnknownPcmHasNoDriver) {
    ds::DeviceEntry e;
    e.kind = ds::BackendKind::Alsa;
    e.description = "Missing";
    e.target = "qv_no_such_pcm";
    ds::SoundDevice* d = nullptr;
    EXPECT_EQ(ds::createDeviceFromEntry(e, &d), ds::kErrNoDriver);
    EXPECT_EQ(d, nullptr);
}

TEST(AlsaBackend, FivePointOneComesOutInAlsaChannelOrder) {
    ds::SoundDevice* d = openAlsa("qvfile");
    ASSERT_NE(d, nullptr);
    ds::SoundBuffer* b = makeBuffer(d, 6, 0x3F, 4800);
    ASSERT_NE(b, nullptr);
    fillRing(b, 6);
    ASSERT_EQ(b->play(0, 0, ds::kPlayLooping), ds::kOk);
    std::string raw;
    for (int i = 0; i < 400 && raw.size() < 4800 * 24; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
        raw = qvtest::readFileBytes(g_dir->file("out.raw"));
    }
    ASSERT_EQ(b->stop(), ds::kOk);
    b->release();
    d->release();
    raw = qvtest::readFileBytes(g_dir->file("out.raw"));
    ASSERT_GE(raw.size(), 4800u * 24);
    // Mask order FL FR FC LFE BL BR; ALSA's 5.1 order FL FR RL RR FC LFE.
    const std::int32_t expected[6] = {0x1000, 0x2000, 0x5000, 0x6000, 0x3000, 0x4000};
    std::size_t frames = raw.size() / 24;
    for (std::size_t f = 0; f < frames; ++f) {
        std::int32_t s[6];
        std::memcpy(s, raw.data() + f * 24, 24);
        for (int c = 0; c < 6; ++c)
            ASSERT_EQ(s[c], expected[c]) << "frame " << f << " channel " << c;
    }
}

TEST(AlsaBackend, CursorsMoveWithinTheRingWhileWriting) {
    ds::SoundDevice* d = openAlsa("qvnull");
    ASSERT_NE(d, nullptr);
    ds::DeviceCaps caps;
    ASSERT_EQ(d->getCaps(&caps), ds::kOk);
    EXPECT_LE(caps.minSecondaryRate, 48000u);
    EXPECT_GE(caps.maxSecondaryRate, 48000u);
    const std::uint32_t frameBytes = 8, ringFrames = 9600, block = 960;
    ds::SoundBuffer* b = makeBuffer(d, 2, 0x3, ringFrames);
    ASSERT_NE(b, nullptr);
    std::vector<std::uint8_t> data(block * frameBytes, 0x11);
    std::vector<const std::uint8_t*> prefill(3, data.data());
    dstest::RingWriter writer(b, block * frameBytes);
    writer.start(prefill.data(), 3);
    for (int i = 0; i < 20; ++i) {
        writer.write(data.data());
        std::uint32_t p = 0, w = 0;
        ASSERT_EQ(b->getCurrentPosition(&p, &w), ds::kOk);
        ASSERT_LT(p, ringFrames * frameBytes);
        ASSERT_LT(w, ringFrames * frameBytes);
        ASSERT_EQ(p % frameBytes, 0u);
        ASSERT_EQ(w % frameBytes, 0u);
        // The committed stretch is the card's buffer: well under half the ring.
        ASSERT_LE((w + ringFrames * frameBytes - p) % (ringFrames * frameBytes),
                  ringFrames * frameBytes / 2 + 2 * block * frameBytes);
    }
    // 23 blocks were written into a ring of 10: the last write had to wait
    // until all but the last ten, less the card's lead, had been played.
    EXPECT_GE(writer.played(), 12u * block * frameBytes);
    ASSERT_EQ(b->stop(), ds::kOk);
    std::uint32_t p1 = 0, p2 = 0, w = 0;
    ASSERT_EQ(b->getCurrentPosition(&p1, &w), ds::kOk);
    EXPECT_EQ(w, p1);
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    ASSERT_EQ(b->getCurrentPosition(&p2, nullptr), ds::kOk);
    EXPECT_EQ(p1, p2);
    // Play again continues; release while playing stops the player thread.
    ASSERT_EQ(b->play(0, 0, ds::kPlayLooping), ds::kOk);
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    b->release();
    d->release();
}
