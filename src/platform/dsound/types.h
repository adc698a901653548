#pragma once
// The structures and constants of the DirectSound-shaped device layer: device
// identities, the wave format of a buffer, buffer descriptions, device
// capabilities and the speaker-setting numbers. Layouts and numeric values are
// those a DirectSound caller expects, on every platform with fixed widths.

#include <cstdint>
#include <cstring>

namespace platform::dsound {

// 16-byte identity of a device (a GUID's bytes in their stored order).
struct DeviceGuid {
    std::uint8_t bytes[16] = {};
    bool operator==(const DeviceGuid& o) const { return std::memcmp(bytes, o.bytes, 16) == 0; }
};

// Sub-format of integer PCM inside WAVE_FORMAT_EXTENSIBLE, in its stored byte
// order (as it appears in a WAV file).
inline constexpr DeviceGuid kSubtypePcm = {{0x01, 0x00, 0x00, 0x00, 0x00, 0x00, 0x10, 0x00, 0x80,
                                            0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71}};

inline constexpr std::uint16_t kWaveFormatExtensible = 0xFFFE;
// cbSize of an extensible format: the bytes after the basic 18-byte header.
inline constexpr std::uint16_t kExtensibleExtraBytes = 22;

// WAVE_FORMAT_EXTENSIBLE, 40 bytes, the same layout as in a WAV "fmt " chunk.
struct WaveFormatExtensible {
    std::uint16_t formatTag = kWaveFormatExtensible;
    std::uint16_t channels = 0;
    std::uint32_t samplesPerSec = 0;
    std::uint32_t avgBytesPerSec = 0;
    std::uint16_t blockAlign = 0;  // bytes per frame
    std::uint16_t bitsPerSample = 0;
    std::uint16_t extraBytes = kExtensibleExtraBytes;
    std::uint16_t validBitsPerSample = 0;
    std::uint32_t channelMask = 0;  // speaker positions, kSpeaker... bits
    DeviceGuid subFormat = kSubtypePcm;
};
static_assert(sizeof(WaveFormatExtensible) == 40);

// Speaker-position bits of a channel mask (the order of the channels in a
// frame is the order of the set bits, lowest first).
inline constexpr std::uint32_t kSpeakerFrontLeft = 0x1;
inline constexpr std::uint32_t kSpeakerFrontRight = 0x2;
inline constexpr std::uint32_t kSpeakerFrontCenter = 0x4;
inline constexpr std::uint32_t kSpeakerLowFrequency = 0x8;
inline constexpr std::uint32_t kSpeakerBackLeft = 0x10;
inline constexpr std::uint32_t kSpeakerBackRight = 0x20;
inline constexpr std::uint32_t kSpeakerFrontLeftOfCenter = 0x40;
inline constexpr std::uint32_t kSpeakerFrontRightOfCenter = 0x80;
inline constexpr std::uint32_t kSpeakerBackCenter = 0x100;
inline constexpr std::uint32_t kSpeakerSideLeft = 0x200;
inline constexpr std::uint32_t kSpeakerSideRight = 0x400;

// Buffer description flags.
inline constexpr std::uint32_t kBufferPrimary = 0x1;  // not offered
inline constexpr std::uint32_t kBufferGlobalFocus = 0x8000;
inline constexpr std::uint32_t kBufferAccuratePosition = 0x10000;  // GETCURRENTPOSITION2

// Largest and smallest ring, in bytes.
inline constexpr std::uint32_t kBufferBytesMin = 4;
inline constexpr std::uint32_t kBufferBytesMax = 0x0FFFFFFF;

// Description of a secondary buffer; set size to sizeof(BufferDesc).
struct BufferDesc {
    std::uint32_t size = sizeof(BufferDesc);
    std::uint32_t flags = 0;
    std::uint32_t bufferBytes = 0;  // ring size, a multiple of the frame size
    std::uint32_t reserved = 0;
    const WaveFormatExtensible* format = nullptr;
    DeviceGuid algorithm = {};  // 3-D algorithm; ignored
};

// Cooperative levels.
inline constexpr std::uint32_t kLevelNormal = 1;
inline constexpr std::uint32_t kLevelPriority = 2;
inline constexpr std::uint32_t kLevelExclusive = 3;
inline constexpr std::uint32_t kLevelWritePrimary = 4;

// Capability flags.
inline constexpr std::uint32_t kCapsContinuousRate = 0x10;  // any rate in the range
inline constexpr std::uint32_t kCapsEmulatedDriver = 0x20;

// Device capabilities, 96 bytes; set size to sizeof(DeviceCaps) before
// asking. Only the fields named here carry values; the rest are zero.
struct DeviceCaps {
    std::uint32_t size = sizeof(DeviceCaps);
    std::uint32_t flags = 0;
    std::uint32_t minSecondaryRate = 0;  // Hz
    std::uint32_t maxSecondaryRate = 0;  // Hz
    std::uint32_t unused[20] = {};
};
static_assert(sizeof(DeviceCaps) == 96);

// Play flags.
inline constexpr std::uint32_t kPlayLooping = 0x1;

// Lock flags.
inline constexpr std::uint32_t kLockFromWriteCursor = 0x1;
inline constexpr std::uint32_t kLockEntireBuffer = 0x2;

// The speaker setting: low byte the configuration, upper bytes the stereo
// geometry (ignored by this layer beyond storing it).
inline constexpr std::uint32_t kSpeakerDirectOut = 0;
inline constexpr std::uint32_t kSpeakerHeadphone = 1;
inline constexpr std::uint32_t kSpeakerMono = 2;
inline constexpr std::uint32_t kSpeakerQuad = 3;
inline constexpr std::uint32_t kSpeakerStereo = 4;
inline constexpr std::uint32_t kSpeakerSurround = 5;
inline constexpr std::uint32_t kSpeakerFivePointOne = 6;           // back surrounds
inline constexpr std::uint32_t kSpeakerSevenPointOneWide = 7;      // five front speakers
inline constexpr std::uint32_t kSpeakerSevenPointOneSurround = 8;  // side and back
inline constexpr std::uint32_t kSpeakerFivePointOneSurround = 9;   // side surrounds
constexpr std::uint32_t speakerConfigOf(std::uint32_t setting) { return setting & 0xFF; }

// Stands in for a window handle; this layer has no windows and accepts any
// non-null handle.
using WindowHandle = const void*;

// A non-null handle that stands for the desktop window.
WindowHandle desktopWindow() noexcept;

}  // namespace platform::dsound
