#pragma once
// Test helpers for the output layer: a private device table and speaker
// setting in a temporary settings root, a log that keeps its lines, and a
// reader for the WAV capture device's files.

#include <gtest/gtest.h>

#include "support/recording_log.h"

#include <cstdint>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "platform/dsound/device_table.h"
#include "platform/dsound/failure_injection.h"
#include "platform/dsound/wav_writer.h"
#include "platform/settings/settings_store.h"
#include "slib/log.h"
#include "support/temp_dir.h"

namespace pipetest {

namespace ds = platform::dsound;

using qvtest::RecordingLog;

inline void setDeviceTable(const std::string& text) {
    platform::settings::writeValue(ds::kAudioSettingsKey, ds::kDeviceTableValue, text);
}

inline void setSpeakerSetting(std::uint32_t value) {
    platform::settings::writeValue(ds::kAudioSettingsKey, ds::kSpeakerConfigValue,
                                   std::to_string(value));
}

// The samples of a capture file (after its fixed-size header), all channels
// interleaved.
inline std::vector<std::int32_t> readCapture(const std::string& path) {
    const std::string bytes = qvtest::readFileBytes(path);
    std::vector<std::int32_t> samples;
    if (bytes.size() < ds::WavWriter::kHeaderBytes)
        return samples;
    samples.resize((bytes.size() - ds::WavWriter::kHeaderBytes) / 4);
    std::memcpy(samples.data(), bytes.data() + ds::WavWriter::kHeaderBytes, samples.size() * 4);
    return samples;
}

// The channel count in a capture file's header (its fmt chunk); 0 for a file
// too short to hold the header.
inline std::uint16_t captureChannelCount(const std::string& path) {
    const std::string bytes = qvtest::readFileBytes(path);
    std::uint16_t channels = 0;
    if (bytes.size() >= ds::WavWriter::kHeaderBytes)
        std::memcpy(&channels, bytes.data() + 22, 2);
    return channels;
}

// A private settings root with no injected failures before and after.
class DeviceLayerFixture : public ::testing::Test {
protected:
    void SetUp() override { ds::clearInjectedFailures(); }
    void TearDown() override { ds::clearInjectedFailures(); }
    qvtest::ScopedSettingsRoot root_;
};

}  // namespace pipetest
