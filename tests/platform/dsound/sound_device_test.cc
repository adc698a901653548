/*
 * Exercises device enumeration, creation, capabilities, speaker settings and buffer creation
 * through the layer's public calls. The fixture writes a device table into the settings before
 * each test; enumeration reads it back, and the GUIDs it reports are used to open particular
 * devices. A device needs its cooperative level set before it makes a buffer, and devices and
 * buffers are reference counted, so tests release what they open. Failing calls are checked by
 * their code and, where one is kept, by the reason left for the calling thread.
 */
#include "platform/dsound/sound_device.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "platform/dsound/failure_injection.h"
#include "platform/dsound/system_error.h"
#include "platform/settings/settings_store.h"
#include "ring_writer.h"
#include "support/temp_dir.h"

namespace ds = platform::dsound;

namespace {

// Keeps its own copies of the strings and the GUID, so a list stays usable after the enumeration
// has returned.
struct Listed {
    bool primary;
    ds::DeviceGuid guid;
    std::string description, module;
};

bool collect(const ds::DeviceGuid* guid, const char* description, const char* module,
             void* context) {
    auto* out = static_cast<std::vector<Listed>*>(context);
    // The primary device is reported with a null GUID pointer. Its row gets a zeroed GUID as
    // filler, so test the primary flag and not the GUID.
    out->push_back({guid == nullptr, guid ? *guid : ds::DeviceGuid{}, description, module});
    return true;
}

// Expects the enumeration to succeed; tests of a broken table call enumerateDevices directly
// instead.
std::vector<Listed> enumerate() {
    std::vector<Listed> out;
    EXPECT_EQ(ds::enumerateDevices(collect, &out), ds::kOk);
    return out;
}

class SoundDeviceTest : public ::testing::Test {
protected:
    // The first entry, Main out, also serves as the primary device. Enumeration puts the primary
    // row in front, so the tests find Main out at index 1, Capture at 2 and Odd at 3. Changing the
    // order or number of entries here breaks those indexes.
    void SetUp() override {
        ds::clearInjectedFailures();
        setTable(
            "type=null; name=Main out; channels=6; clock=virtual\n"
            "type=wav; name=Capture; path=" +
            root_.path() +
            "/cap.wav; clock=virtual; rates=8000-48000; continuous=0\n"
            "type=null; name=Odd; emulated=1; speakers=fixed; clock=virtual\n");
    }
    void TearDown() override { ds::clearInjectedFailures(); }

    // Devices are looked up in the stored table when a call is made, so a test can replace it
    // halfway and the next enumeration or creation follows the new text.
    void setTable(const std::string& text) {
        platform::settings::writeValue(ds::kAudioSettingsKey, ds::kDeviceTableValue, text);
    }

    // Uses EXPECT because ASSERT cannot be used in a function that returns a value; a failed
    // creation is reported and the pointer comes back null. The caller owns one reference.
    ds::SoundDevice* open(const ds::DeviceGuid* guid) {
        ds::SoundDevice* d = nullptr;
        EXPECT_EQ(ds::createDevice(guid, &d), ds::kOk);
        return d;
    }

    qvtest::ScopedSettingsRoot root_;
};

}  // namespace

TEST_F(SoundDeviceTest, EnumerationListsPrimaryFirstThenTableInOrder) {
    std::vector<Listed> list = enumerate();
    // Three table entries plus the primary row make four.
    ASSERT_EQ(list.size(), 4u);
    EXPECT_TRUE(list[0].primary);
    EXPECT_EQ(list[0].description, "Primary Sound Driver");
    // The primary row shows the module of the device behind it, here the null type of the first
    // entry.
    EXPECT_EQ(list[0].module, "null");
    EXPECT_EQ(list[1].description, "Main out");
    EXPECT_EQ(list[2].description, "Capture");
    EXPECT_EQ(list[2].module, "wavcapture");
    EXPECT_EQ(list[3].description, "Odd");
    for (std::size_t i = 1; i < list.size(); ++i)
        EXPECT_FALSE(list[i].primary);

    std::vector<Listed> again = enumerate();
    ASSERT_EQ(again.size(), list.size());
    for (std::size_t i = 0; i < list.size(); ++i) {
        EXPECT_EQ(again[i].description, list[i].description);
        // GUIDs have to be the same from one enumeration to the next, because callers open a
        // device by a GUID they got earlier.
        EXPECT_EQ(again[i].guid, list[i].guid);
    }
}

TEST_F(SoundDeviceTest, EnumerationStopsWhenTheCallbackSaysSo) {
    int calls = 0;
    auto once = [](const ds::DeviceGuid*, const char*, const char*, void* c) {
        ++*static_cast<int*>(c);
        return false;
    };
    // A callback that ends the enumeration early is not an error; the result is still kOk after a
    // single call.
    EXPECT_EQ(ds::enumerateDevices(once, &calls), ds::kOk);
    EXPECT_EQ(calls, 1);
}

TEST_F(SoundDeviceTest, BadOrEmptyTable) {
    setTable("type=null\n");
    std::vector<Listed> out;
    EXPECT_EQ(ds::enumerateDevices(collect, &out), ds::kErrGeneric);
    EXPECT_NE(ds::deviceTableError().find("line 1: missing 'name'"), std::string::npos);
    ds::SoundDevice* d = nullptr;
    // A table that cannot be read gives the same code from creation as from enumeration, and the
    // output pointer stays null.
    EXPECT_EQ(ds::createDevice(nullptr, &d), ds::kErrGeneric);
    EXPECT_EQ(d, nullptr);
    // A table with only a comment is valid but empty. Enumeration succeeds without even a primary
    // row, and creation answers kErrNoDriver, which sets this case apart from the kErrGeneric of a
    // malformed table.
    setTable("# nothing\n");
    EXPECT_TRUE(enumerate().empty());
    EXPECT_EQ(ds::createDevice(nullptr, &d), ds::kErrNoDriver);
}

TEST_F(SoundDeviceTest, CreateByGuidAndCapabilities) {
    std::vector<Listed> list = enumerate();
    ds::SoundDevice* capture = open(&list[2].guid);
    ASSERT_NE(capture, nullptr);
    EXPECT_EQ(capture->entry().description, "Capture");
    ds::DeviceCaps caps;
    ASSERT_EQ(capture->getCaps(&caps), ds::kOk);
    EXPECT_EQ(caps.minSecondaryRate, 8000u);
    EXPECT_EQ(caps.maxSecondaryRate, 48000u);
    // The entry says continuous=0 and does not ask for emulation, so neither flag may be set.
    EXPECT_EQ(caps.flags & (ds::kCapsContinuousRate | ds::kCapsEmulatedDriver), 0u);
    // The caller states the size of its structure, and a size that does not match is refused.
    caps.size = 36;
    EXPECT_EQ(capture->getCaps(&caps), ds::kErrInvalidParam);
    EXPECT_EQ(capture->release(), 0u);

    ds::SoundDevice* odd = open(&list[3].guid);
    ds::DeviceCaps oddCaps;
    ASSERT_EQ(odd->getCaps(&oddCaps), ds::kOk);
    // The Odd entry gives neither rates nor continuous, so this also fixes the defaults:
    // continuous rates from 100 to 200000.
    EXPECT_EQ(oddCaps.flags, ds::kCapsContinuousRate | ds::kCapsEmulatedDriver);
    EXPECT_EQ(oddCaps.minSecondaryRate, 100u);
    EXPECT_EQ(oddCaps.maxSecondaryRate, 200000u);
    odd->release();

    // A null GUID opens the primary device, which is the first entry of the table.
    ds::SoundDevice* primary = open(nullptr);
    EXPECT_EQ(primary->entry().description, "Main out");
    primary->release();

    ds::DeviceGuid unknown{};
    unknown.bytes[0] = 1;
    ds::SoundDevice* none = nullptr;
    EXPECT_EQ(ds::createDevice(&unknown, &none), ds::kErrNoDriver);
    int outer = 0;
    // A non-null third argument asks for aggregation, which is refused whatever it points to.
    EXPECT_EQ(ds::createDevice(nullptr, &none, &outer), ds::kErrNoAggregation);
    EXPECT_EQ(ds::createDevice(nullptr, nullptr), ds::kErrInvalidParam);
}

TEST_F(SoundDeviceTest, CooperativeLevel) {
    ds::SoundDevice* d = open(nullptr);
    // A window is required; the two calls after it have one but pass levels outside the accepted
    // range.
    EXPECT_EQ(d->setCooperativeLevel(nullptr, ds::kLevelPriority), ds::kErrInvalidParam);
    EXPECT_EQ(d->setCooperativeLevel(ds::desktopWindow(), 0), ds::kErrInvalidParam);
    EXPECT_EQ(d->setCooperativeLevel(ds::desktopWindow(), 5), ds::kErrInvalidParam);
    EXPECT_EQ(d->setCooperativeLevel(ds::desktopWindow(), ds::kLevelPriority), ds::kOk);
    d->release();
}

TEST_F(SoundDeviceTest, SpeakerSettingDefaultsFromPrimaryChannelsAndRoundTrips) {
    struct Case {
        const char* channels;
        std::uint32_t expected;
    } cases[] = {{"2", ds::kSpeakerStereo},
                 {"6", ds::kSpeakerFivePointOne},
                 {"8", ds::kSpeakerSevenPointOneSurround},
                 {"1", ds::kSpeakerMono},
                 {"4", ds::kSpeakerQuad}};
    for (const Case& c : cases) {
        // With no speaker setting stored, the default follows the primary entry's channel count.
        // That is why this loop runs before anything is stored: a stored setting would win over
        // the default in each case.
        setTable(std::string("type=null; name=P; channels=") + c.channels + "\n");
        ds::SoundDevice* d = open(nullptr);
        // 99 matches none of the expected values, so the call must have written its answer.
        std::uint32_t setting = 99;
        ASSERT_EQ(d->getSpeakerConfig(&setting), ds::kOk);
        EXPECT_EQ(setting, c.expected) << c.channels;
        d->release();
    }
    // The loop replaced the device table; calling SetUp again puts the three standard entries
    // back.
    SetUp();
    ds::SoundDevice* d = open(nullptr);
    // Stereo with a geometry in the upper bytes is kept whole.
    std::uint32_t wide = ds::kSpeakerStereo | (20u << 16);
    ASSERT_EQ(d->setSpeakerConfig(wide), ds::kOk);
    // Another object (the other program) sees the stored value.
    ds::SoundDevice* other = open(nullptr);
    std::uint32_t setting = 0;
    ASSERT_EQ(other->getSpeakerConfig(&setting), ds::kOk);
    EXPECT_EQ(setting, wide);
    // A refused value must leave the stored setting as it was, which the second object confirms.
    EXPECT_EQ(d->setSpeakerConfig(10), ds::kErrInvalidParam);
    ASSERT_EQ(other->getSpeakerConfig(&setting), ds::kOk);
    EXPECT_EQ(setting, wide);
    EXPECT_EQ(d->getSpeakerConfig(nullptr), ds::kErrInvalidParam);
    other->release();
    d->release();
}

TEST_F(SoundDeviceTest, FixedSpeakerDeviceAcceptsButKeepsTheSetting) {
    std::vector<Listed> list = enumerate();
    ds::SoundDevice* odd = open(&list[3].guid);
    std::uint32_t before = 0, after = 0;
    ASSERT_EQ(odd->getSpeakerConfig(&before), ds::kOk);
    EXPECT_EQ(before, ds::kSpeakerFivePointOne);  // from the primary's 6 channels
    // With speakers=fixed the call reports success although nothing changes, so callers cannot
    // tell from the result that the setting was kept.
    EXPECT_EQ(odd->setSpeakerConfig(ds::kSpeakerQuad), ds::kOk);
    ASSERT_EQ(odd->getSpeakerConfig(&after), ds::kOk);
    EXPECT_EQ(after, before);
    odd->release();
}

TEST_F(SoundDeviceTest, InvalidStoredSpeakerSettingFallsBackToDefault) {
    // Text that is not a valid setting does not make the read fail; the default for the primary's
    // 6 channels is used.
    platform::settings::writeValue(ds::kAudioSettingsKey, ds::kSpeakerConfigValue, "lots");
    ds::SoundDevice* d = open(nullptr);
    std::uint32_t setting = 0;
    ASSERT_EQ(d->getSpeakerConfig(&setting), ds::kOk);
    EXPECT_EQ(setting, ds::kSpeakerFivePointOne);
    d->release();
}

TEST_F(SoundDeviceTest, BufferCreationChecks) {
    ds::SoundDevice* d = open(nullptr);
    ds::WaveFormatExtensible f = dstest::pcm32Format(2, 48000, 0x3);
    ds::BufferDesc desc;
    desc.flags = ds::kBufferAccuratePosition | ds::kBufferGlobalFocus;
    desc.bufferBytes = 4800 * 8;
    desc.format = &f;
    ds::SoundBuffer* b = nullptr;
    // The description is valid, so the missing cooperative level is the only reason for this
    // refusal.
    EXPECT_EQ(d->createSoundBuffer(&desc, &b), ds::kErrPrioLevelNeeded);
    ASSERT_EQ(d->setCooperativeLevel(ds::desktopWindow(), ds::kLevelPriority), ds::kOk);

    // Each case spoils a fresh copy of a valid format, so the refusal can be traced to the field
    // it changed.
    struct FormatCase {
        const char* what;
        void (*spoil)(ds::WaveFormatExtensible&);
    } formats[] = {
        {"tag", [](ds::WaveFormatExtensible& x) { x.formatTag = 1; }},
        {"16 bit", [](ds::WaveFormatExtensible& x) { x.bitsPerSample = 16; }},
        {"valid bits", [](ds::WaveFormatExtensible& x) { x.validBitsPerSample = 24; }},
        {"float", [](ds::WaveFormatExtensible& x) { x.subFormat.bytes[0] = 3; }},
        {"block align", [](ds::WaveFormatExtensible& x) { x.blockAlign = 4; }},
        {"bytes per second", [](ds::WaveFormatExtensible& x) { x.avgBytesPerSec += 1; }},
        {"no channels", [](ds::WaveFormatExtensible& x) { x.channels = 0; }},
        {"rate above range",
         [](ds::WaveFormatExtensible& x) {
             // The byte rate below is raised along with the sample rate. Otherwise the two would
             // disagree and the case would fail for that reason and not for the range.
             x.samplesPerSec = 300000;
             x.avgBytesPerSec = 300000 * 8;
         }},
        {"short extension", [](ds::WaveFormatExtensible& x) { x.extraBytes = 0; }},
    };
    for (const FormatCase& c : formats) {
        ds::WaveFormatExtensible bad = f;
        c.spoil(bad);
        desc.format = &bad;
        EXPECT_EQ(d->createSoundBuffer(&desc, &b), ds::kErrBadFormat) << c.what;
        EXPECT_EQ(b, nullptr);
    }
    // The pointer still refers to the last spoiled copy, which ended with the loop, so it has to
    // be set back before desc is used again.
    desc.format = &f;

    // One property is wrong per row: 38404 bytes is not a multiple of the 8-byte frame, while
    // 0x10000000 is one and fails only for being too large.
    struct DescCase {
        const char* what;
        std::uint32_t size, flags, bytes;
    } descs[] = {
        {"size", 36, 0, 4800 * 8},
        {"primary", sizeof(ds::BufferDesc), ds::kBufferPrimary, 4800 * 8},
        {"unaligned", sizeof(ds::BufferDesc), 0, 4800 * 8 + 4},
        {"too small", sizeof(ds::BufferDesc), 0, 0},
        {"too large", sizeof(ds::BufferDesc), 0, 0x10000000},
    };
    for (const DescCase& c : descs) {
        ds::BufferDesc bad = desc;
        bad.size = c.size;
        bad.flags = c.flags;
        bad.bufferBytes = c.bytes;
        EXPECT_EQ(d->createSoundBuffer(&bad, &b), ds::kErrInvalidParam) << c.what;
    }
    int outer = 0;
    EXPECT_EQ(d->createSoundBuffer(&desc, &b, &outer), ds::kErrNoAggregation);
    EXPECT_EQ(d->createSoundBuffer(nullptr, &b), ds::kErrInvalidParam);

    // A mask with more positions than channels is accepted; the extra bits
    // are ignored.
    ds::WaveFormatExtensible wideMask = f;
    // 0x107 names four positions for a format of two channels.
    wideMask.channelMask = 0x107;
    desc.format = &wideMask;
    ASSERT_EQ(d->createSoundBuffer(&desc, &b), ds::kOk);
    EXPECT_EQ(b->release(), 0u);
    desc.format = &f;

    ASSERT_EQ(d->createSoundBuffer(&desc, &b), ds::kOk);
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(b->bufferBytes(), 4800u * 8);
    // The buffer keeps the device alive.
    EXPECT_EQ(d->release(), 1u);
    EXPECT_EQ(b->release(), 0u);
}

TEST_F(SoundDeviceTest, CaptureDevicePlaysOneBufferAtATime) {
    std::vector<Listed> list = enumerate();
    ds::SoundDevice* d = open(&list[2].guid);
    ASSERT_EQ(d->setCooperativeLevel(ds::desktopWindow(), ds::kLevelPriority), ds::kOk);
    ds::WaveFormatExtensible f = dstest::pcm32Format(2, 48000, 0x3);
    ds::BufferDesc desc;
    desc.bufferBytes = 960 * 8;
    desc.format = &f;
    ds::SoundBuffer *a = nullptr, *b = nullptr;
    ASSERT_EQ(d->createSoundBuffer(&desc, &a), ds::kOk);
    // The capture device refuses a second buffer while the first exists, even though neither has
    // been played.
    EXPECT_EQ(d->createSoundBuffer(&desc, &b), ds::kErrAllocated);
    a->release();
    // Releasing the first buffer frees the device for another one.
    ASSERT_EQ(d->createSoundBuffer(&desc, &b), ds::kOk);
    b->release();
    d->release();
}

// The failure leaves its reason for the caller of this thread only.
TEST_F(SoundDeviceTest, CaptureFileThatCannotBeCreated) {
    const std::string missing = root_.path() + "/missing/folder/x.wav";
    setTable("type=wav; name=W; path=" + missing + "\n");
    ds::SoundDevice* d = open(nullptr);
    ASSERT_EQ(d->setCooperativeLevel(ds::desktopWindow(), ds::kLevelPriority), ds::kOk);
    ds::WaveFormatExtensible f = dstest::pcm32Format(2, 48000, 0x3);
    ds::BufferDesc desc;
    desc.bufferBytes = 960 * 8;
    desc.format = &f;
    ds::SoundBuffer* b = nullptr;
    // Opening the device succeeded with the same path; the file is only created along with the
    // buffer, so the failure shows up here.
    ASSERT_EQ(d->createSoundBuffer(&desc, &b), ds::kErrNoDriver);
    std::string elsewhere = "unset";
    // The other thread must not receive the reason, nor use it up for this one. Joining first
    // makes elsewhere safe to read, and its starting value shows that the thread really stored an
    // answer.
    std::thread([&] { elsewhere = ds::takeFailureReason(ds::kErrNoDriver); }).join();
    EXPECT_EQ(elsewhere, "");
    EXPECT_EQ(ds::takeFailureReason(ds::kErrNoDriver),
              "the file '" + missing + "' cannot be created (No such file or directory)");
    d->release();
}

TEST_F(SoundDeviceTest, InjectedCodesComeBackFromEachDeviceCall) {
    ds::SoundDevice* d = open(nullptr);
    ASSERT_EQ(d->setCooperativeLevel(ds::desktopWindow(), ds::kLevelPriority), ds::kOk);
    ds::WaveFormatExtensible f = dstest::pcm32Format(2, 48000, 0x3);
    ds::BufferDesc desc;
    desc.bufferBytes = 960 * 8;
    desc.format = &f;
    std::vector<Listed> out;
    ds::SoundDevice* created = nullptr;
    ds::SoundBuffer* buffer = nullptr;
    ds::DeviceCaps caps;
    std::uint32_t setting = 0;

    // The codes need not be ones the call would produce by itself: an injected code comes back
    // unchanged, even the last one, whose top bit is clear.
    struct Case {
        ds::Call call;
        ds::Result code;
        std::function<ds::Result()> run;
    } cases[] = {
        {ds::Call::Enumerate, ds::kErrOutOfMemory,
         [&] { return ds::enumerateDevices(collect, &out); }},
        {ds::Call::CreateDevice, ds::kErrNoDriver,
         [&] { return ds::createDevice(nullptr, &created); }},
        {ds::Call::CreateDevice, ds::kErrAllocated,
         [&] { return ds::createDevice(nullptr, &created); }},
        {ds::Call::SetCooperativeLevel, ds::kErrGeneric,
         [&] { return d->setCooperativeLevel(ds::desktopWindow(), ds::kLevelPriority); }},
        {ds::Call::GetCaps, ds::kErrGeneric, [&] { return d->getCaps(&caps); }},
        {ds::Call::GetSpeakerConfig, ds::kErrGeneric,
         [&] { return d->getSpeakerConfig(&setting); }},
        {ds::Call::SetSpeakerConfig, ds::kErrGeneric,
         [&] { return d->setSpeakerConfig(ds::kSpeakerStereo); }},
        {ds::Call::CreateSoundBuffer, ds::kErrBadFormat,
         [&] { return d->createSoundBuffer(&desc, &buffer); }},
        {ds::Call::CreateSoundBuffer, ds::kErrPrioLevelNeeded,
         [&] { return d->createSoundBuffer(&desc, &buffer); }},
        {ds::Call::CreateSoundBuffer, ds::kErrOutOfMemory,
         [&] { return d->createSoundBuffer(&desc, &buffer); }},
        {ds::Call::CreateSoundBuffer, static_cast<ds::Result>(0x0878000A),
         [&] { return d->createSoundBuffer(&desc, &buffer); }},
    };
    for (const Case& c : cases) {
        ds::injectFailure(c.call, c.code);
        EXPECT_EQ(c.run(), c.code) << ds::callName(c.call);
        // Once only: the next call works.
        ds::Result again = c.run();
        EXPECT_EQ(again, ds::kOk) << ds::callName(c.call);
        // The second run really creates a device or buffer. It is released and its pointer cleared
        // before the next case, so nothing leaks and nothing is released twice.
        if (created)
            created->release(), created = nullptr;
        if (buffer)
            buffer->release(), buffer = nullptr;
    }
    d->release();
}

// A failing call leaves the reason it knows, tied to the code it returned
// and handed out once.
TEST_F(SoundDeviceTest, AFailureLeavesItsReasonForThisThread) {
    // The key chanels is misspelled on purpose: the reason has to name the line and the unknown
    // key.
    setTable("type=null; name=A\ntype=null; name=B; chanels=2\n");
    std::vector<Listed> out;
    ASSERT_EQ(ds::enumerateDevices(collect, &out), ds::kErrGeneric);
    // Asking with a code that does not match must not discard the reason, since the next call
    // still has to find it.
    EXPECT_EQ(ds::takeFailureReason(ds::kErrNoDriver), "");  // another code: nothing
    EXPECT_EQ(ds::takeFailureReason(ds::kErrGeneric),
              "bad device table in the settings (System/Audio/Devices), line 2: unknown key "
              "'chanels'");
    EXPECT_EQ(ds::takeFailureReason(ds::kErrGeneric), "");  // taken once
}
