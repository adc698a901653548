#pragma once
// The OpenAL enum values that the engine's records hold: sample formats,
// source states and source types. Values are those of OpenAL 1.1 and its
// extensions, fixed by the applications' headers; the engine defines its own
// copies so that no OpenAL header is needed to build it.

#include <cstdint>

namespace quorl {

// Sample formats (Buffer::format).
inline constexpr std::int32_t AL_FORMAT_MONO8 = 0x1100;
inline constexpr std::int32_t AL_FORMAT_MONO16 = 0x1101;
inline constexpr std::int32_t AL_FORMAT_STEREO8 = 0x1102;
inline constexpr std::int32_t AL_FORMAT_STEREO16 = 0x1103;
inline constexpr std::int32_t AL_FORMAT_QUAD8 = 0x1204;
inline constexpr std::int32_t AL_FORMAT_QUAD16 = 0x1205;
inline constexpr std::int32_t AL_FORMAT_QUAD32 = 0x1206;
inline constexpr std::int32_t AL_FORMAT_REAR8 = 0x1207;
inline constexpr std::int32_t AL_FORMAT_REAR16 = 0x1208;
inline constexpr std::int32_t AL_FORMAT_REAR32 = 0x1209;
inline constexpr std::int32_t AL_FORMAT_51CHN8 = 0x120A;
inline constexpr std::int32_t AL_FORMAT_51CHN16 = 0x120B;
inline constexpr std::int32_t AL_FORMAT_51CHN32 = 0x120C;
inline constexpr std::int32_t AL_FORMAT_61CHN8 = 0x120D;
inline constexpr std::int32_t AL_FORMAT_61CHN16 = 0x120E;
inline constexpr std::int32_t AL_FORMAT_61CHN32 = 0x120F;
inline constexpr std::int32_t AL_FORMAT_71CHN8 = 0x1210;
inline constexpr std::int32_t AL_FORMAT_71CHN16 = 0x1211;
inline constexpr std::int32_t AL_FORMAT_71CHN32 = 0x1212;
inline constexpr std::int32_t AL_FORMAT_MONO_IMA4 = 0x1300;
inline constexpr std::int32_t AL_FORMAT_STEREO_IMA4 = 0x1301;
inline constexpr std::int32_t AL_FORMAT_MONO_FLOAT32 = 0x10010;
inline constexpr std::int32_t AL_FORMAT_STEREO_FLOAT32 = 0x10011;
inline constexpr std::int32_t AL_FORMAT_MONO_DOUBLE_EXT = 0x10012;
inline constexpr std::int32_t AL_FORMAT_STEREO_DOUBLE_EXT = 0x10013;
inline constexpr std::int32_t AL_FORMAT_MONO_MULAW = 0x10014;
inline constexpr std::int32_t AL_FORMAT_STEREO_MULAW = 0x10015;
inline constexpr std::int32_t AL_FORMAT_QUAD_MULAW = 0x10021;
inline constexpr std::int32_t AL_FORMAT_REAR_MULAW = 0x10022;
inline constexpr std::int32_t AL_FORMAT_51CHN_MULAW = 0x10023;
inline constexpr std::int32_t AL_FORMAT_61CHN_MULAW = 0x10024;
inline constexpr std::int32_t AL_FORMAT_71CHN_MULAW = 0x10025;
inline constexpr std::int32_t AL_FORMAT_BFORMAT2_MULAW = 0x10031;
inline constexpr std::int32_t AL_FORMAT_BFORMAT3_MULAW = 0x10032;
inline constexpr std::int32_t AL_FORMAT_BFORMAT2D_8 = 0x20021;
inline constexpr std::int32_t AL_FORMAT_BFORMAT2D_16 = 0x20022;
inline constexpr std::int32_t AL_FORMAT_BFORMAT2D_FLOAT32 = 0x20023;
inline constexpr std::int32_t AL_FORMAT_BFORMAT3D_8 = 0x20031;
inline constexpr std::int32_t AL_FORMAT_BFORMAT3D_16 = 0x20032;
inline constexpr std::int32_t AL_FORMAT_BFORMAT3D_FLOAT32 = 0x20033;

// Source states (Source::state).
inline constexpr std::int32_t AL_INITIAL = 0x1011;
inline constexpr std::int32_t AL_PLAYING = 0x1012;
inline constexpr std::int32_t AL_PAUSED = 0x1013;
inline constexpr std::int32_t AL_STOPPED = 0x1014;

// Source types (Source::type).
inline constexpr std::int32_t AL_STATIC = 0x1028;
inline constexpr std::int32_t AL_STREAMING = 0x1029;
inline constexpr std::int32_t AL_UNDETERMINED = 0x1030;

// The default distance model of a context.
inline constexpr std::int32_t AL_INVERSE_DISTANCE_CLAMPED = 0xD002;

}  // namespace quorl
