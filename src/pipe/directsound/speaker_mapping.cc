#include "pipe/directsound/speaker_mapping.h"

namespace audiopipe::directsound {

namespace {

struct Row {
    slib::StandardFormat format;
    std::uint32_t mask;
};

// Indexed by the speaker configuration 1-9.
constexpr Row kRows[] = {
    {slib::standardFormatHeadphoneStereo, 0x3},   // 1 headphones
    {slib::standardFormatMono, 0x4},              // 2 mono: front centre
    {slib::standardFormatQuad, 0x33},             // 3 quad
    {slib::standardFormatStereo, 0x3},            // 4 stereo
    {slib::standardFormatSurroundStereo, 0x107},  // 5 surround: L R C + back centre
    {slib::standardFormatSurround51, 0x3F},       // 6 5.1 with back surrounds
    {slib::standardFormatSurround71Wide, 0xFF},   // 7 7.1 with five front speakers
    {slib::standardFormatSurround71, 0x63F},      // 8 7.1 with side and back
    {slib::standardFormatSurround51ITU, 0x60F},   // 9 5.1 with side surrounds
};

}  // namespace

SpeakerMapping mapSpeakerConfig(std::uint32_t speakerConfig) {
    SpeakerMapping m;
    const std::uint32_t config = speakerConfig & 0xFF;
    if (config >= 1 && config <= 9) {
        const Row& row = kRows[config - 1];
        m.standardFormat = row.format;
        m.channelMask = row.mask;
        slib::standardFormatChannelNames(m.channelNames, row.format);
    } else {
        m.standardFormat = slib::standardFormatUnknown;
        m.channelMask = 0x3;
        m.channelNames = {"Left", "Right"};
    }
    return m;
}

std::uint32_t speakerConfigForStandardFormat(std::int32_t format) noexcept {
    if (format == slib::standardFormatUnknown)
        return 0;
    for (std::uint32_t config = 1; config <= 9; ++config) {
        if (kRows[config - 1].format == format)
            return config;
    }
    return 0;
}

}  // namespace audiopipe::directsound
