#pragma once
// Turns the speaker configuration into a ready output chain: a usable
// selected layout (autoselection and validation, with one recovery attempt
// that forces DirectSound autoselection), the library conversion that
// decodes the spherical-harmonic field to it, the sample rate, the decoding
// transform rewritten so that its columns follow the pipe's active channels
// and carry the channel gains, the LFE and dialogue feed lists, and the
// opened (not started) output pipe.
//
// Runs on the calling thread (the render thread's set-up, or the layout
// program's report) and takes no lock of its own.

#include <cstdint>
#include <string>

#include "pipe/pipe.h"
#include "slib/log.h"
#include "vell3core/config/configuration.h"
#include "vell3core/decoder/feed_gain.h"
#include "vell3core/fl/conversion.h"
#include "vell3core/fl/format_librarian.h"
#include "vell3core/decoder/layout_selection.h"
#include "vell3core/strans/time_domain_transform.h"

namespace vell3 {

// sqrt(1 / (4 pi)) x count^(1/4): the level of a decoded field spread over
// `count` main speakers, which the LFE and dialogue feeds are matched to.
double decoderNormalisationGain(std::uint32_t count);

// Everything the preparation gives back besides its result.
struct PreparedDecoder {
    audiopipe::PipePtr pipe;                          // opened, not started
    fl::Conversion conversion;                        // the chosen conversion
    strans::TimeDomainTransform<float, 1> transform;  // columns = output positions
    std::string formatName;                           // the layout's Format name
    std::string methodName;                           // the Name of the layout's method
    FeedGainList lfeFeeds;                            // speakers with a bass role
    FeedGainList dialogueFeeds;                       // centre speakers
};

// The driver's preparation. `order` is the configured order; `sampleRate` 0
// lets the library's transform entries choose (else that rate is used);
// `bufferLength` and `bufferCount` size the pipe; `outputGain` is the
// engine's output gain. The decoder log receives the recovery line
// "Failed to initialise; attempting to recover using DirectSound. The issue
// was: <text>", "Preparing decoder for first use." and the pipe's messages;
// the autoselection log receives autoselection's lines. Returns true when
// autoselection changed the configuration (the caller stores it). Every
// failure is an exception; `out` may then be partly filled.
bool prepareDecoder(fl::FormatLibrarian& librarian, slib::Log& decoderLog,
                    Configuration& configuration, const FrameworkList& frameworks,
                    std::int32_t order, std::int32_t sampleRate, slib::Log& autoselectionLog,
                    std::int32_t bufferLength, std::int32_t bufferCount, double outputGain,
                    PreparedDecoder& out);

// The layout program's report: the decoder from the lowest available order,
// at 48000 Hz, on a pipe of 2 buffers of 1024 frames. The library must hold
// the transform (it is not generated).
bool prepareDecoder(fl::FormatLibrarian& librarian, slib::Log& decoderLog,
                    Configuration& configuration, const FrameworkList& frameworks,
                    slib::Log& autoselectionLog, double outputGain, PreparedDecoder& out);

// The rate at which a conversion runs when none is asked for: among the
// library's rates for it whose entry is Possible, the last one not Generated,
// else the last Generated one, else 48000. Throws slib::BadStateException for
// a badly defined entry.
std::int32_t chooseSampleRate(fl::FormatLibrarian& librarian, std::uint32_t conversion);

}  // namespace vell3
