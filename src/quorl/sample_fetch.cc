/*
 * Decodes one frame of an interleaved buffer through a detail::MultiFetch built for that call. The
 * caller must pick the function that matches the stored format and keep the frame within the
 * buffer, as neither is checked here.
 */
#include "quorl/sample_fetch.h"

namespace quorl {

void fetchStereoMuLaw(const Buffer& buffer, std::uint32_t frame, float* out) noexcept {
    detail::MultiFetch<detail::loadMuLaw, 1, 2>{buffer.data, 2}.frame(frame, out);
}

void fetchFrameMuLaw(const Buffer& buffer, std::uint32_t frame, float* out) noexcept {
    detail::MultiFetch<detail::loadMuLaw, 1, 0>{buffer.data,
                                                static_cast<std::uint32_t>(buffer.channels)}
        .frame(frame, out);
}

void fetchFrame16(const Buffer& buffer, std::uint32_t frame, float* out) noexcept {
    // The 0 selects the run-time channel count: with six channels, frame 10 starts at byte 120.
    detail::MultiFetch<detail::loadPcm16, 2, 0>{buffer.data,
                                                static_cast<std::uint32_t>(buffer.channels)}
        .frame(frame, out);
}

void fetchFrameFloat(const Buffer& buffer, std::uint32_t frame, float* out) noexcept {
    detail::MultiFetch<detail::loadFloat, 4, 0>{buffer.data,
                                                static_cast<std::uint32_t>(buffer.channels)}
        .frame(frame, out);
}

}  // namespace quorl
