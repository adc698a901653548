/*
 * Turns the selected speaker layout into a decoder that is ready to run: the names and conversion,
 * the gains for the LFE and dialogue feeds, the scaled filter matrix and an open output pipe. Both
 * prepareDecoder overloads pack their arguments into a Request and pass it to prepare, which does
 * the work in one sequence. Layout channels are first matched to device channels, and the active
 * device channels are then numbered in ascending order. Those numbers index both the feeds and the
 * matrix columns, so they must agree with the flags given to the pipe. The pipe is opened last,
 * after every check has passed.
 */
#include "vell3core/decoder/decoder_preparation.h"

#include <cmath>
#include <exception>
#include <vector>

#include "slib/conversions.h"
#include "slib/exceptions.h"
#include "vell3core/fl/method.h"
#include "vell3core/fl/transform_status.h"
#include "vell3core/spk/layout.h"
#include "vell3core/spk/standard_channels.h"

namespace vell3 {

namespace {

// Used when the library offers no usable rate, and as the fixed rate of the shorter prepareDecoder
// overload.
constexpr std::int32_t kDefaultRate = 48000;
// 4 pi as the engine's single-precision constant: the encoding gains carry
// it, so the feeds must too.
constexpr double kFourPi = 12.566370964050293;
// The share of the channel-setup gain that reaches the outputs.
constexpr double kSetupGainShare = 0.45;

struct Request {
    std::int32_t order;          // requested order (0: the lowest available)
    std::int32_t sampleRate;     // 0: chosen from the library
    std::uint32_t bufferLength;  // frames
    std::uint32_t bufferCount;
};

// Autoselection and validation, with one forced retry.
bool selectLayout(fl::FormatLibrarian& librarian, slib::Log& decoderLog,
                  Configuration& configuration, const FrameworkList& frameworks,
                  slib::Log& autoselectionLog) {
    // Declared outside the try block so that a change made by the first attempt still counts when
    // validation then fails and the retry changes nothing. The caller learns from the result that
    // the configuration was altered.
    bool changed = false;
    try {
        changed =
            autoselectLayout(frameworks, librarian, configuration, autoselectionLog, false, "");
        validateLayout(librarian, configuration, frameworks);
        return changed;
    } catch (const std::exception& e) {
        decoderLog.log(std::string("Failed to initialise; attempting to recover using DirectSound. "
                                   "The issue was: ") +
                           e.what(),
                       false);
    }
    // An exception from this second attempt is not caught and goes to the caller.
    changed |= autoselectLayout(frameworks, librarian, configuration, autoselectionLog, true, "");
    validateLayout(librarian, configuration, frameworks);
    return changed;
}

// Main speakers are those counted for the normalisation gain. Bass and dialogue-only channels are
// left out, as are inactive ones.
bool isMainSpeaker(int role) {
    return role != ChannelRole::Inactive && role != ChannelRole::FrontCentreDialogue &&
           role != ChannelRole::BassManaged && role != ChannelRole::BassLFE;
}

bool isBass(int role) { return role == ChannelRole::BassManaged || role == ChannelRole::BassLFE; }

// FrontCentre is also a main speaker, so it counts towards the normalisation and receives the
// dialogue feed as well. FrontCentreDialogue gets the feed without being counted.
bool isCentre(int role) {
    return role == ChannelRole::FrontCentre || role == ChannelRole::FrontCentreDialogue;
}

bool prepare(fl::FormatLibrarian& librarian, slib::Log& decoderLog, Configuration& configuration,
             const FrameworkList& frameworks, slib::Log& autoselectionLog, const Request& request,
             double outputGain, PreparedDecoder& out) {
    // This may rewrite the configuration, so the layout must be looked up after it, not before.
    const bool configurationChanged =
        selectLayout(librarian, decoderLog, configuration, frameworks, autoselectionLog);

    spk::LayoutPtr layout = findSelectedLayout(configuration);
    // Without a selected layout the first one is used; only an empty configuration is an error.
    if (!layout) {
        if (configuration.getCount() == 0) {
            throw slib::BadDataException(
                "The speaker layout is not valid: There are no layouts to select from.");
        }
        layout = configuration[0];
    }
    const spk::ChannelSetup& setup = layout->channels();
    const spk::SpeakerSet& speakers = layout->speakers();

    // Neither search stops at a match, so the last framework and the last device with the wanted
    // identifier win.
    audiopipe::FrameworkPtr framework;
    for (const audiopipe::FrameworkPtr& candidate : frameworks) {
        if (candidate && candidate->getIdentifier() == setup.PipeFramework) {
            framework = candidate;
        }
    }
    audiopipe::DevicePtr device;
    if (framework) {
        const std::int32_t devices = framework->getDeviceCount();
        for (std::int32_t d = 0; d < devices; ++d) {
            audiopipe::DevicePtr candidate = framework->getDevice(d);
            if (candidate && candidate->getIdentifier() == setup.PipeDevice) {
                device = candidate;
            }
        }
    }
    // A framework that was not found also ends here, since no device is looked up without one.
    if (!device) {
        throw slib::BadDataException("Unknown audio device '" + setup.PipeDevice + "'.");
    }

    // Conversion and names.
    const std::uint32_t conversion =
        spk::Layout::findConversion(librarian, layout->Format, layout->Method, request.order);
    out.formatName = layout->Format;
    fl::Method method;
    librarian.getMethod(librarian.findMethod(layout->Method), method);
    out.methodName = method.Name;
    librarian.getConversion(conversion, out.conversion);

    // A requested rate is taken as it is; zero leaves the choice to chooseSampleRate.
    const std::int32_t rate =
        request.sampleRate != 0 ? request.sampleRate : chooseSampleRate(librarian, conversion);

    // Channel mapping: each layout channel to the last device channel whose
    // name matches loosely; only those device channels are opened.
    const std::int32_t playbackCount = device->getPlaybackChannelCount();
    const std::int32_t recordingCount = device->getRecordingChannelCount();
    // A negative channel count is treated as zero, since the cast to size_t would otherwise ask
    // for an enormous vector. The recording flags stay false throughout, so no recording channel
    // is requested from the pipe.
    std::vector<bool> playbackFlags(static_cast<std::size_t>(std::max(playbackCount, 0)), false);
    std::vector<bool> recordingFlags(static_cast<std::size_t>(std::max(recordingCount, 0)), false);
    const std::uint32_t channelCount = setup.getCount();
    std::vector<std::int32_t> deviceChannel(channelCount, -1);
    for (std::uint32_t i = 0; i < channelCount; ++i) {
        for (std::int32_t j = 0; j < playbackCount; ++j) {
            if (slib::namesMatchLoosely(setup[i].PipePlaybackChannel,
                                        device->getPlaybackChannelName(j))) {
                deviceChannel[i] = j;
            }
        }
        if (deviceChannel[i] >= 0) {
            playbackFlags[static_cast<std::size_t>(deviceChannel[i])] = true;
        }
    }
    // Converts device channel numbers to output positions. With device channels 2, 5 and 7 active,
    // these get positions 0, 1 and 2, and the rest keep -1.
    std::vector<std::int32_t> positionOf(playbackFlags.size(), -1);
    std::int32_t activeCount = 0;
    for (std::size_t j = 0; j < playbackFlags.size(); ++j) {
        if (playbackFlags[j]) {
            positionOf[j] = activeCount++;
        }
    }
    // Goes from layout channel to device channel to output position, or gives -1 when no device
    // channel matched. It must not be called before positionOf is filled.
    auto outputPosition = [&](std::uint32_t i) {
        return deviceChannel[i] < 0 ? -1 : positionOf[static_cast<std::size_t>(deviceChannel[i])];
    };

    // Feed lists.
    std::uint32_t mainSpeakers = 0;
    for (std::uint32_t i = 0; i < speakers.getCount(); ++i) {
        mainSpeakers += isMainSpeaker(speakers[i].Role) ? 1 : 0;
    }
    // With four main speakers the normalisation is about 0.399, and k about 5.01. With none, k is
    // zero and every feed is silent.
    const double k = decoderNormalisationGain(mainSpeakers) * kFourPi;
    const float setupGain = static_cast<float>(setup.Gain * kSetupGainShare);
    out.lfeFeeds.clear();
    out.dialogueFeeds.clear();
    // Channels and speakers are paired by index, so entry i of both lists must describe the same
    // output. The loop stops at the shorter list.
    for (std::uint32_t i = 0; i < channelCount && i < speakers.getCount(); ++i) {
        const int role = speakers[i].Role;
        if (!isBass(role) && !isCentre(role)) {
            continue;
        }
        float gain = static_cast<float>(setupGain * k * outputGain * setup[i].Gain);
        // The gain grows in proportion to the speaker's distance from the origin, so a speaker at
        // 2 gets twice the gain of one at 1, unless the set says to ignore distance.
        if (!speakers.DiscardDistance) {
            gain = static_cast<float>(gain * speakers[i].Location.length());
        }
        // An unmatched channel would put position -1 in the list, but the count check further down
        // then throws before a pipe is opened.
        FeedGain feed{outputPosition(i), gain};
        (isBass(role) ? out.lfeFeeds : out.dialogueFeeds).push_back(feed);
    }
    // The bass channels share the signal by amplitude, so that their gains add up to that of one:
    // two get half each.
    if (out.lfeFeeds.size() > 1) {
        const double share = 1.0 / static_cast<double>(out.lfeFeeds.size());
        for (FeedGain& feed : out.lfeFeeds) {
            feed.gain = static_cast<float>(feed.gain * share);
        }
    }
    // Dialogue is shared by power instead: two channels get about 0.707 each, and the squares add
    // up to one.
    if (out.dialogueFeeds.size() > 1) {
        const double share = 1.0 / std::sqrt(static_cast<double>(out.dialogueFeeds.size()));
        for (FeedGain& feed : out.dialogueFeeds) {
            feed.gain = static_cast<float>(feed.gain * share);
        }
    }

    // The status note, then the transform (generated by the library when
    // needed).
    fl::TransformStatus status;
    librarian.getTransformStatus(conversion, rate, status);
    fl::TransformStatus::validate(status);
    // Logged before the load below, which is where the library generates the transform and may
    // take a while.
    if (status.Possible && status.Generated && status.NeedsGeneration) {
        decoderLog.log("Preparing decoder for first use.", false);
    }
    fl::FloatTransform loaded;
    librarian.loadTransformFloat(conversion, rate, loaded);
    const std::uint32_t rows = loaded.filters.getRows();
    const std::uint32_t cols = loaded.filters.getCols();
    // Every layout channel must own one transform column and one active
    // output, or the remapping below would leave the matrix half written.
    if (cols != channelCount || activeCount < 0 ||
        static_cast<std::uint32_t>(activeCount) != cols) {
        throw slib::BadDataException(
            "The decoder has " + slib::toString<unsigned int>(cols) +
            " outputs but the layout has " + slib::toString<unsigned int>(channelCount) +
            " channels on " + slib::toString<int>(activeCount) + " distinct device outputs.");
    }
    out.transform.sampleRate = loaded.sampleRate;
    out.transform.start = loaded.start;
    out.transform.width = loaded.width;
    out.transform.filters.resize(0, 0);
    out.transform.filters.resize(rows, cols);
    for (std::uint32_t i = 0; i < channelCount; ++i) {
        // Column i of the loaded matrix follows the layout, while the target column follows the
        // device. If layout channels 0, 1 and 2 sit on device channels 5, 2 and 7, their filters
        // move to columns 1, 0 and 2.
        const std::int32_t position = outputPosition(i);
        if (position < 0) {
            continue;  // left empty: the check below refuses the transform
        }
        // Unlike the feed gains, this one carries neither k nor the distance. A setup gain of 1,
        // an output gain of 0.5 and a channel gain of 1 give 0.225.
        const float g = static_cast<float>(setupGain * outputGain * setup[i].Gain);
        for (std::uint32_t r = 0; r < rows; ++r) {
            const strans::TransformFilter<float>& source = loaded.filters(r, i);
            strans::TransformFilter<float>& target =
                out.transform.filters(r, static_cast<std::uint32_t>(position));
            target.resize(source.getLength());
            for (std::uint32_t t = 0; t < source.getLength(); ++t) {
                target[t] = source[t] * g;
            }
        }
    }
    out.transform.validate();

    // The flags are the ones positionOf was built from, so the pipe's active channels line up with
    // the matrix columns and the feed positions.
    out.pipe = audiopipe::PipePtr(device->openPipe(&decoderLog, static_cast<double>(rate),
                                                   request.bufferLength, request.bufferCount,
                                                   playbackFlags, recordingFlags));
    return configurationChanged;
}

}  // namespace

double decoderNormalisationGain(std::uint32_t count) {
    // The constant is 1 / (4 pi), and the square root inside the power makes this the fourth root
    // of the count. For 16 speakers it is 0.282 x 2 = 0.564.
    return std::sqrt(0.079577471545947673) * std::pow(std::sqrt(static_cast<double>(count)), 0.5);
}

std::int32_t chooseSampleRate(fl::FormatLibrarian& librarian, std::uint32_t conversion) {
    fl::SampleRateVector rates;
    librarian.getSampleRates(conversion, rates);
    // Two candidates are kept, one for rates that need no generated transform and one for those
    // that do. Each is overwritten as the loop runs, so the last possible rate of its kind
    // remains.
    std::int32_t base = 0;
    std::int32_t generated = 0;
    for (std::uint32_t i = 0; i < rates.getLength(); ++i) {
        fl::TransformStatus status;
        librarian.getTransformStatus(conversion, rates[i], status);
        fl::TransformStatus::validate(status);
        if (!status.Possible) {
            continue;
        }
        (status.Generated ? generated : base) = rates[i];
    }
    // A rate without generation is preferred even when a generated one comes later in the list.
    if (base != 0) {
        return base;
    }
    return generated != 0 ? generated : kDefaultRate;
}

bool prepareDecoder(fl::FormatLibrarian& librarian, slib::Log& decoderLog,
                    Configuration& configuration, const FrameworkList& frameworks,
                    std::int32_t order, std::int32_t sampleRate, slib::Log& autoselectionLog,
                    std::int32_t bufferLength, std::int32_t bufferCount, double outputGain,
                    PreparedDecoder& out) {
    // Tested while still signed, because a length of -1 would turn into 4294967295 in the casts
    // below. A sample rate of zero passes and means that the library's rates decide.
    if (bufferLength <= 0 || bufferCount <= 0 || sampleRate < 0) {
        throw slib::BadParameterException(
            "The output buffers and the sample rate must be positive (" +
            slib::toString<int>(bufferLength) + " x " + slib::toString<int>(bufferCount) + " at " +
            slib::toString<int>(sampleRate) + " Hz).");
    }
    const Request request{order, sampleRate, static_cast<std::uint32_t>(bufferLength),
                          static_cast<std::uint32_t>(bufferCount)};
    return prepare(librarian, decoderLog, configuration, frameworks, autoselectionLog, request,
                   outputGain, out);
}

bool prepareDecoder(fl::FormatLibrarian& librarian, slib::Log& decoderLog,
                    Configuration& configuration, const FrameworkList& frameworks,
                    slib::Log& autoselectionLog, double outputGain, PreparedDecoder& out) {
    // Order 0 asks for the lowest available, and the output uses two buffers of 1024 frames at the
    // default rate.
    const Request request{0, kDefaultRate, 1024, 2};
    return prepare(librarian, decoderLog, configuration, frameworks, autoselectionLog, request,
                   outputGain, out);
}

}  // namespace vell3
