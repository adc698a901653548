/*
 * Keeps one constant row per accepted AL format and hands out pointers into that array. A lookup
 * scans the rows for the format value, while the table pointer and the count together let a caller
 * walk them all. Nothing is built at run time or written later, so the calls need no set-up or
 * order and the pointers stay valid for the whole program.
 */
#include "quorl/sample_format.h"

#include "quorl/al_values.h"

namespace quorl {

namespace {

// Powers of two scale a float exactly: byte 0 decodes to -128 and gives -1.0, byte 255 to 127 and
// gives 0.9921875.
constexpr float k8 = 0.0078125f;           // 2^-7
constexpr float k16 = 0.000030517578125f;  // 2^-15
constexpr float kF = 1.0f;

using E = SampleEncoding;

// Rows are filled by position, and channels and arrayType share a type, so swapping them still
// compiles. frameBytes is channels times sample size, as in 6 x 4 = 24 for 51_float32, except for
// IMA4, which gives a whole block. Mu-law and IMA4 use k16 because they decode to 16-bit range. A
// new mono format also needs a case in withMonoFetch, which otherwise throws.
constexpr SampleFormatInfo kFormats[] = {
    {AL_FORMAT_MONO8, "mono_pcm8", 1, 0, 1, k8, 8, E::Pcm8},
    {AL_FORMAT_MONO16, "mono_pcm16", 1, 0, 2, k16, 16, E::Pcm16},
    {AL_FORMAT_STEREO8, "stereo_pcm8", 2, 5, 2, k8, 8, E::Pcm8},
    {AL_FORMAT_STEREO16, "stereo_pcm16", 2, 5, 4, k16, 16, E::Pcm16},
    {AL_FORMAT_QUAD8, "quad_pcm8", 4, 9, 4, k8, 8, E::Pcm8},
    {AL_FORMAT_QUAD16, "quad_pcm16", 4, 9, 8, k16, 16, E::Pcm16},
    {AL_FORMAT_QUAD32, "quad_float32", 4, 9, 16, kF, 0, E::Float32},
    {AL_FORMAT_REAR8, "rear_pcm8", 2, 10, 2, k8, 8, E::Pcm8},
    {AL_FORMAT_REAR16, "rear_pcm16", 2, 10, 4, k16, 16, E::Pcm16},
    {AL_FORMAT_REAR32, "rear_float32", 2, 10, 8, kF, 0, E::Float32},
    {AL_FORMAT_51CHN8, "51_pcm8", 6, 6, 6, k8, 8, E::Pcm8},
    {AL_FORMAT_51CHN16, "51_pcm16", 6, 6, 12, k16, 16, E::Pcm16},
    {AL_FORMAT_51CHN32, "51_float32", 6, 6, 24, kF, 0, E::Float32},
    {AL_FORMAT_61CHN8, "61_pcm8", 7, 7, 7, k8, 8, E::Pcm8},
    {AL_FORMAT_61CHN16, "61_pcm16", 7, 7, 14, k16, 16, E::Pcm16},
    {AL_FORMAT_61CHN32, "61_float32", 7, 7, 28, kF, 0, E::Float32},
    {AL_FORMAT_71CHN8, "71_pcm8", 8, 8, 8, k8, 8, E::Pcm8},
    {AL_FORMAT_71CHN16, "71_pcm16", 8, 8, 16, k16, 16, E::Pcm16},
    {AL_FORMAT_71CHN32, "71_float32", 8, 8, 32, kF, 0, E::Float32},
    {AL_FORMAT_MONO_IMA4, "mono_ima4", 1, 0, kIma4MonoBlockBytes, k16, 0, E::Ima4},
    {AL_FORMAT_STEREO_IMA4, "stereo_ima4", 2, 5, kIma4StereoBlockBytes, k16, 0, E::Ima4},
    {AL_FORMAT_MONO_FLOAT32, "mono_float32", 1, 0, 4, kF, 0, E::Float32},
    {AL_FORMAT_STEREO_FLOAT32, "stereo_float32", 2, 5, 8, kF, 0, E::Float32},
    {AL_FORMAT_MONO_DOUBLE_EXT, "mono_double", 1, 0, 8, kF, 0, E::Double},
    {AL_FORMAT_STEREO_DOUBLE_EXT, "stereo_double", 2, 5, 16, kF, 0, E::Double},
    {AL_FORMAT_MONO_MULAW, "mono_mulaw", 1, 0, 1, k16, 0, E::MuLaw},
    {AL_FORMAT_STEREO_MULAW, "stereo_mulaw", 2, 5, 2, k16, 0, E::MuLaw},
    {AL_FORMAT_QUAD_MULAW, "quad_mulaw", 4, 9, 4, k16, 0, E::MuLaw},
    {AL_FORMAT_REAR_MULAW, "rear_pcm_mulaw", 2, 10, 2, k16, 0, E::MuLaw},
    {AL_FORMAT_51CHN_MULAW, "51_mulaw", 6, 6, 6, k16, 0, E::MuLaw},
    {AL_FORMAT_61CHN_MULAW, "61_mulaw", 7, 7, 7, k16, 0, E::MuLaw},
    {AL_FORMAT_71CHN_MULAW, "71_mulaw", 8, 8, 8, k16, 0, E::MuLaw},
    {AL_FORMAT_BFORMAT2_MULAW, "bformat2d_mulaw", 3, 1, 3, k16, 0, E::MuLaw},
    {AL_FORMAT_BFORMAT3_MULAW, "bformat3d_mulaw", 4, 2, 4, k16, 0, E::MuLaw},
    {AL_FORMAT_BFORMAT2D_8, "bformat2d_pcm8", 3, 1, 3, k8, 8, E::Pcm8},
    {AL_FORMAT_BFORMAT2D_16, "bformat2d_pcm16", 3, 1, 6, k16, 16, E::Pcm16},
    {AL_FORMAT_BFORMAT2D_FLOAT32, "bformat2d_float32", 3, 1, 12, kF, 0, E::Float32},
    {AL_FORMAT_BFORMAT3D_8, "bformat3d_pcm8", 4, 2, 4, k8, 8, E::Pcm8},
    {AL_FORMAT_BFORMAT3D_16, "bformat3d_pcm16", 4, 2, 8, k16, 16, E::Pcm16},
    {AL_FORMAT_BFORMAT3D_FLOAT32, "bformat3d_float32", 4, 2, 16, kF, 0, E::Float32},
};

}  // namespace

// Row order does not affect the result. withMultiFetch and readLinear dereference it unchecked, so
// a queued buffer's format must have a row here.
const SampleFormatInfo* findSampleFormat(std::int32_t format) noexcept {
    for (const SampleFormatInfo& info : kFormats) {
        if (info.format == format) {
            return &info;
        }
    }
    return nullptr;
}

const SampleFormatInfo* sampleFormatTable() noexcept { return kFormats; }

// Taken from the array itself, so it follows added rows; the bare pointer from sampleFormatTable
// carries no length.
std::uint32_t sampleFormatCount() noexcept {
    return static_cast<std::uint32_t>(sizeof(kFormats) / sizeof(kFormats[0]));
}

}  // namespace quorl
