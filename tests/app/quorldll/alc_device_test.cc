// ALC device functions, strings, integer queries, handle checks and the
// capture functions, on a context without a render thread.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "api_test_support.h"

namespace {

using apitest::BareContextTest;
using apitest::clearErrors;

// The device is fetched while the fixture is constructed, before SetUp runs. Tests that need a
// device without a context call detachContext, and TearDown undoes that.
class AlcDevice : public BareContextTest {
protected:
    ALCdevice* device = alcOpenDevice(nullptr);

    // Starts from the default configuration, so settings not named here never carry over from an
    // earlier call. The ASSERT only leaves this helper, not the test that called it.
    void useSettings(int sampleRate, int filterOrder, bool software, bool hardware) {
        vell3::Configuration config;
        config.setDefaults();
        config.Engine.DefaultSampleRate = sampleRate;
        config.Engine.DefaultFilterOrder = filterOrder;
        config.Engine.MasqueradeAsGenericSoftware = software;
        config.Engine.MasqueradeAsGenericHardware = hardware;
        ASSERT_TRUE(quorl::storeConfiguration(config));
    }
    // Takes the bare context off the device, as if it had none.
    void detachContext() {
        // The device's context pointer is changed under the API lock, here and in TearDown.
        slib::MutexLock api(quorl::apiMutex());
        quorl::setCurrentContext(nullptr);
        quorl::theDevice().context = nullptr;
        // Remembered so that TearDown can put it back; the context itself is not destroyed.
        detached = context;
    }
    // Gives the device its context back before the base class tears down. Only the device's
    // pointer is restored, not the current context. The lock lives in the inner block and is
    // released before the base TearDown runs.
    void TearDown() override {
        if (detached != nullptr) {
            slib::MutexLock api(quorl::apiMutex());
            quorl::theDevice().context = detached;
        }
        BareContextTest::TearDown();
    }
    // Returns the buffer with everything the query left alone still at -7. The two spare elements
    // keep the element after a full list readable: for size 23 the buffer has 25, and index 23
    // must still hold -7.
    std::vector<ALCint> attributes(ALCdevice* d, ALCsizei size) {
        std::vector<ALCint> out(static_cast<std::size_t>(size) + 2, -7);
        alcGetIntegerv(d, ALC_ALL_ATTRIBUTES, size, out.data());
        return out;
    }
    // Null means that nothing was detached and TearDown has nothing to restore.
    quorl::Context* detached = nullptr;
};

// The name passed to open makes no difference, and closing twice succeeds because there is one
// device that stays valid. Closing fails only while a context exists or when the handle is not
// that device.
TEST_F(AlcDevice, OpenGivesTheOneDeviceAndCloseNeedsItWithoutContext) {
    EXPECT_EQ(alcOpenDevice("anything"), device);
    EXPECT_EQ(alcOpenDevice(nullptr), device);
    EXPECT_FALSE(alcCloseDevice(device));
    EXPECT_EQ(alcGetError(nullptr), ALC_INVALID_DEVICE);
    detachContext();
    EXPECT_TRUE(alcCloseDevice(device));
    EXPECT_TRUE(alcCloseDevice(device));
    EXPECT_EQ(alcGetError(nullptr), ALC_NO_ERROR);
    int foreign = 0;
    // Tried after the context is gone, so the refusal can only be due to the handle.
    EXPECT_FALSE(alcCloseDevice(reinterpret_cast<ALCdevice*>(&foreign)));
    EXPECT_EQ(alcGetError(nullptr), ALC_INVALID_DEVICE);
}

TEST_F(AlcDevice, Strings) {
    struct Case {
        ALCenum param;
        const char* text;
    };
    for (const Case c :
         {Case{ALC_NO_ERROR, "No error."}, Case{ALC_INVALID_DEVICE, "Invalid device."},
          Case{ALC_INVALID_CONTEXT, "Invalid context."}, Case{ALC_INVALID_ENUM, "Invalid enum."},
          Case{ALC_INVALID_VALUE, "Invalid value."}, Case{ALC_OUT_OF_MEMORY, "Out of memory."},
          Case{ALC_DEVICE_SPECIFIER, "Quenvaris"}}) {
        EXPECT_STREQ(alcGetString(device, c.param), c.text) << c.param;
    }
    const char* capture = alcGetString(device, ALC_CAPTURE_DEVICE_SPECIFIER);
    ASSERT_NE(capture, nullptr);
    // A device list ends with an empty string, so an empty list is two zero bytes. A reader that
    // walks such lists may look at the second one.
    EXPECT_EQ(capture[0], '\0');
    EXPECT_EQ(capture[1], '\0');
    EXPECT_EQ(alcGetError(nullptr), ALC_NO_ERROR);
    // A valid enum, but one that belongs to the integer queries.
    EXPECT_EQ(alcGetString(device, ALC_FREQUENCY), nullptr);
    EXPECT_EQ(alcGetError(nullptr), ALC_INVALID_ENUM);
}

TEST_F(AlcDevice, DeviceListsFollowTheMasqueradeSettings) {
    useSettings(48000, 1, true, true);
    // The explicit length is needed because the text contains zero bytes: 10 + 17 + 17 for the
    // three names with their terminators, plus 1 for the end of the list, makes 45.
    const std::string expected("Quenvaris\0Generic Software\0Generic Hardware\0\0", 45);
    for (ALCenum param : {ALC_DEFAULT_DEVICE_SPECIFIER, ALC_ALL_DEVICES_SPECIFIER,
                          ALC_DEFAULT_ALL_DEVICES_SPECIFIER}) {
        for (ALCdevice* d : {device, static_cast<ALCdevice*>(nullptr)}) {
            const char* list = alcGetString(d, param);
            ASSERT_NE(list, nullptr);
            // Built with a length for the same reason. A comparison as C strings would stop after
            // the first name and never see the other two.
            EXPECT_EQ(std::string(list, expected.size()), expected) << param;
        }
    }
    const char* list = alcGetString(nullptr, ALC_DEVICE_SPECIFIER);
    EXPECT_EQ(std::string(list, expected.size()), expected);
    // With a device the answer is the product name alone, not the list that
    // merely starts with it.
    const char* name = alcGetString(device, ALC_DEVICE_SPECIFIER);
    EXPECT_STREQ(name, "Quenvaris");
    // The string comparison above would also pass for the list, since it stops at the first zero
    // byte. Different pointers show that a separate string is returned.
    EXPECT_NE(name, list);
}

// These values are the same with and without a device handle. A size of 0 is refused and leaves
// the output at -1.
TEST_F(AlcDevice, ConstantQueries) {
    struct Case {
        ALCenum param;
        ALCint value;
    };
    detachContext();  // constants need no context
    for (ALCdevice* d : {device, static_cast<ALCdevice*>(nullptr)}) {
        for (const Case c : {Case{ALC_MAJOR_VERSION, 1}, Case{ALC_MINOR_VERSION, 1},
                             Case{ALC_ATTRIBUTES_SIZE, 23}, Case{ALC_EFX_MAJOR_VERSION, 1},
                             Case{ALC_EFX_MINOR_VERSION, 1}, Case{ALC_MAX_AUXILIARY_SENDS, 4}}) {
            ALCint value = -1;
            alcGetIntegerv(d, c.param, 1, &value);
            EXPECT_EQ(value, c.value) << c.param;
            value = -1;
            alcGetIntegerv(d, c.param, 0, &value);
            EXPECT_EQ(value, -1);
            EXPECT_EQ(alcGetError(nullptr), ALC_INVALID_VALUE);
        }
    }
}

TEST_F(AlcDevice, ContextQueriesReadTheContext) {
    // Both numbers are chosen to show rounding to the nearest integer: 47999.6 must read as 48000
    // and 93.75 as 94, where dropping the fraction would give 47999 and 93.
    context->setOutputFormat(47999.6, 93.75, 512);
    struct Case {
        ALCenum param;
        ALCint value;
    };
    for (const Case c : {Case{ALC_FREQUENCY, 48000}, Case{ALC_REFRESH, 94}, Case{ALC_SYNC, 0},
                         Case{ALC_MONO_SOURCES, 255}, Case{ALC_STEREO_SOURCES, 10},
                         Case{ALC_DEFAULT_FILTER_ORDER, 1}}) {
        ALCint value = -1;
        alcGetIntegerv(device, c.param, 1, &value);
        EXPECT_EQ(value, c.value) << c.param;
        EXPECT_EQ(alcGetError(nullptr), ALC_NO_ERROR);
        // Without a context, or through a null or foreign device: invalid
        // device before the size is looked at.
        int foreign = 0;
        for (ALCdevice* d :
             {static_cast<ALCdevice*>(nullptr), reinterpret_cast<ALCdevice*>(&foreign)}) {
            value = -1;
            // Two faults at once, a bad device and a size of 0, and the device must win. The same
            // size with the right device, further down, gives an invalid value.
            alcGetIntegerv(d, c.param, 0, &value);
            EXPECT_EQ(alcGetError(nullptr), ALC_INVALID_DEVICE);
            EXPECT_EQ(value, -1);
        }
        alcGetIntegerv(device, c.param, 0, &value);
        EXPECT_EQ(alcGetError(nullptr), ALC_INVALID_VALUE);
    }
}

TEST_F(AlcDevice, NullDataIsCheckedFirstAndUnknownParamsAreInvalidEnums) {
    // Everything is wrong here: device, size and pointer. As a bad device is reported ahead of a
    // bad size, the invalid value can only come from the null pointer being checked before both.
    alcGetIntegerv(nullptr, ALC_FREQUENCY, 0, nullptr);
    EXPECT_EQ(alcGetError(nullptr), ALC_INVALID_VALUE);
    ALCint value = -1;
    alcGetIntegerv(device, 0x7777, 1, &value);
    EXPECT_EQ(alcGetError(nullptr), ALC_INVALID_ENUM);
    EXPECT_EQ(value, -1);
}

TEST_F(AlcDevice, AllAttributesFitTheGivenSize) {
    context->setOutputFormat(44100.0, 25.0, 256);
    // Eleven pairs of parameter and value plus a closing 0, which makes the 23 that
    // ALC_ATTRIBUTES_SIZE reports. The order matters, as a shorter buffer receives the front of
    // this list.
    const std::vector<ALCint> full = {ALC_FREQUENCY,
                                      44100,
                                      ALC_REFRESH,
                                      25,
                                      ALC_SYNC,
                                      0,
                                      ALC_MAJOR_VERSION,
                                      1,
                                      ALC_MINOR_VERSION,
                                      1,
                                      ALC_EFX_MAJOR_VERSION,
                                      1,
                                      ALC_EFX_MINOR_VERSION,
                                      1,
                                      ALC_MAX_AUXILIARY_SENDS,
                                      4,
                                      ALC_MONO_SOURCES,
                                      255,
                                      ALC_STEREO_SOURCES,
                                      10,
                                      ALC_DEFAULT_FILTER_ORDER,
                                      1,
                                      0};
    ASSERT_EQ(full.size(), 23u);
    struct Case {
        ALCsizei size;
        std::size_t written;  // ints, the closing 0 included
    };
    // Only whole pairs are written, and room for the closing 0 is always kept. Size 4 takes one
    // pair and the 0, so 3 ints; size 22 takes ten pairs and the 0, so 21; size 40 gets the full
    // 23.
    for (const Case c : {Case{3, 3}, Case{4, 3}, Case{5, 5}, Case{21, 21}, Case{22, 21},
                         Case{23, 23}, Case{40, 23}}) {
        const std::vector<ALCint> out = attributes(device, c.size);
        // Leaves out the closing element, because in a shortened list it holds 0 where the full
        // list has the next parameter.
        for (std::size_t i = 0; i + 1 < c.written; ++i)
            EXPECT_EQ(out[i], full[i]) << "size " << c.size << " index " << i;
        EXPECT_EQ(out[c.written - 1], 0) << c.size;
        EXPECT_EQ(out[c.written], -7) << "size " << c.size << " wrote past its list";
    }
    EXPECT_EQ(alcGetError(nullptr), ALC_NO_ERROR);
    // Two ints would hold a pair but not the closing 0, so 3 is the smallest size accepted.
    attributes(device, 2);
    EXPECT_EQ(alcGetError(nullptr), ALC_INVALID_VALUE);
    attributes(nullptr, 23);
    EXPECT_EQ(alcGetError(nullptr), ALC_INVALID_DEVICE);
}

TEST_F(AlcDevice, AllAttributesWithoutContextAreTheConfiguredOnes) {
    // With no context to ask, the list is filled from the stored configuration. Pair number k sits
    // at 2k and 2k + 1, so the filter order, pair 10, is at 20 and 21.
    useSettings(44100, 2, false, false);
    detachContext();
    const std::vector<ALCint> out = attributes(device, 23);
    EXPECT_EQ(out[1], 44100);
    EXPECT_EQ(out[3], 25);
    EXPECT_EQ(out[20], ALC_DEFAULT_FILTER_ORDER);
    EXPECT_EQ(out[21], 2);
    useSettings(44100, 0, false, false);
    // A configured order of 0 is reported as 1.
    EXPECT_EQ(attributes(device, 23)[21], 1);
    EXPECT_EQ(alcGetError(nullptr), ALC_NO_ERROR);
}

// The context stays attached while the settings change, and the query follows each change. Orders
// 0 and 1 both read as 1, and 2 reads as 2.
TEST_F(AlcDevice, FilterOrderFollowsTheConfigurationUnlessTheContextChoseOne) {
    for (int configured : {0, 1, 2}) {
        useSettings(48000, configured, false, false);
        ALCint value = -1;
        alcGetIntegerv(device, ALC_DEFAULT_FILTER_ORDER, 1, &value);
        EXPECT_EQ(value, configured == 2 ? 2 : 1) << configured;
    }
}

TEST_F(AlcDevice, ContextHandlesAreCheckedAgainstTheDevicesContext) {
    ALCcontext* own = quorl::contextHandle(context);
    // The address of a real int serves as the foreign handle, so its value can be checked at the
    // end to show that no call wrote through it.
    int foreignObject = 0;
    ALCcontext* foreign = reinterpret_cast<ALCcontext*>(&foreignObject);

    EXPECT_EQ(alcGetContextsDevice(own), device);
    EXPECT_EQ(alcGetContextsDevice(foreign), nullptr);
    EXPECT_EQ(alcGetError(nullptr), ALC_INVALID_CONTEXT);
    // Null is an error here, unlike in suspend, process and destroy below, which ignore it.
    EXPECT_EQ(alcGetContextsDevice(nullptr), nullptr);
    EXPECT_EQ(alcGetError(nullptr), ALC_INVALID_CONTEXT);

    EXPECT_FALSE(alcMakeContextCurrent(foreign));
    EXPECT_EQ(alcGetError(nullptr), ALC_INVALID_CONTEXT);
    // A refused switch leaves the previous context current.
    EXPECT_EQ(alcGetCurrentContext(), own);
    alcSuspendContext(foreign);
    EXPECT_EQ(alcGetError(nullptr), ALC_INVALID_CONTEXT);
    alcProcessContext(foreign);
    EXPECT_EQ(alcGetError(nullptr), ALC_INVALID_CONTEXT);
    alcDestroyContext(foreign);
    EXPECT_EQ(alcGetError(nullptr), ALC_INVALID_CONTEXT);
    EXPECT_EQ(foreignObject, 0);
    EXPECT_EQ(quorl::theDevice().context, context);

    // Null: nothing, no error.
    alcSuspendContext(nullptr);
    alcProcessContext(nullptr);
    alcDestroyContext(nullptr);
    EXPECT_EQ(alcGetError(nullptr), ALC_NO_ERROR);

    // Null is a valid argument here and means that no context is current. AL calls then record an
    // invalid operation, which can still be read without a context.
    EXPECT_TRUE(alcMakeContextCurrent(nullptr));
    EXPECT_EQ(alcGetCurrentContext(), nullptr);
    alListenerf(AL_GAIN, 0.5f);
    EXPECT_EQ(alGetError(), AL_INVALID_OPERATION);
    EXPECT_TRUE(alcMakeContextCurrent(own));
    alListenerf(AL_GAIN, 0.5f);
    EXPECT_EQ(alGetError(), AL_NO_ERROR);
}

TEST_F(AlcDevice, SecondContextIsRefusedAndTheFirstStays) {
    EXPECT_EQ(alcCreateContext(device, nullptr), nullptr);
    EXPECT_EQ(alcGetError(nullptr), ALC_INVALID_VALUE);
    EXPECT_EQ(quorl::theDevice().context, context);
    int foreign = 0;
    // A context already exists, which alone would give an invalid value. The invalid device shows
    // that the handle is checked first, and the null device below behaves the same way.
    EXPECT_EQ(alcCreateContext(reinterpret_cast<ALCdevice*>(&foreign), nullptr), nullptr);
    EXPECT_EQ(alcGetError(nullptr), ALC_INVALID_DEVICE);
    EXPECT_EQ(alcCreateContext(nullptr, nullptr), nullptr);
    EXPECT_EQ(alcGetError(nullptr), ALC_INVALID_DEVICE);
}

// The gain set while suspended is visible to the query but not in the shared set, which keeps 1
// until processing. AL and ALC keep separate error codes, so both are checked at the end.
TEST_F(AlcDevice, SuspendAndProcessSwitchTheParameterCopy) {
    ALCcontext* own = quorl::contextHandle(context);
    alcSuspendContext(own);
    alListenerf(AL_GAIN, 0.5f);
    float gain = 0.0f;
    alGetListenerf(AL_GAIN, &gain);
    EXPECT_EQ(gain, 0.5f);
    EXPECT_EQ(context->shared.listener.gain, 1.0f);
    alcProcessContext(own);
    EXPECT_EQ(context->shared.listener.gain, 0.5f);
    EXPECT_EQ(alGetError(), AL_NO_ERROR);
    EXPECT_EQ(alcGetError(nullptr), ALC_NO_ERROR);
}

TEST_F(AlcDevice, CaptureIsRefused) {
    EXPECT_EQ(alcCaptureOpenDevice(nullptr, 44100, AL_FORMAT_MONO16, 1024), nullptr);
    EXPECT_EQ(alcGetError(nullptr), ALC_INVALID_VALUE);
    // The handle is valid for playback, yet the capture functions treat it as an invalid device.
    EXPECT_FALSE(alcCaptureCloseDevice(device));
    EXPECT_EQ(alcGetError(nullptr), ALC_INVALID_DEVICE);
    for (void (*call)(ALCdevice*) : {&alcCaptureStart, &alcCaptureStop}) {
        call(device);
        EXPECT_EQ(alcGetError(nullptr), ALC_INVALID_DEVICE);
    }
    // The null buffer does not change the outcome: the code reported is the one for the device.
    alcCaptureSamples(device, nullptr, 10);
    EXPECT_EQ(alcGetError(nullptr), ALC_INVALID_DEVICE);
}

}  // namespace
