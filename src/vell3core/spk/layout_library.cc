// The layout services that read a format library: filling a layout from a
// library format, describing a layout as one, and choosing its decoder.

#include <memory>
#include <string>

#include "slib/conversions.h"
#include "slib/exceptions.h"
#include "vell3core/fl/conversion.h"
#include "vell3core/fl/format.h"
#include "vell3core/fl/format_librarian.h"
#include "vell3core/encoding/fsa_scheme.h"
#include "vell3core/spk/layout.h"

namespace vell3::spk {

namespace {

// The order of the spherical-harmonic format a conversion starts from, or -1
// when it does not start from one (or names a format the library lacks).
std::int64_t sourceOrder(fl::FormatLibrarian& librarian, const fl::Conversion& conversion) {
    // Asking first lets a conversion from an absent format be passed over with -1 instead of
    // reaching findFormat.
    if (!librarian.hasFormat(conversion.FromFormat)) {
        return -1;
    }
    fl::Format source;
    librarian.getFormat(librarian.findFormat(conversion.FromFormat), source);
    // The cast gives null both for another kind of scheme and for a format with no acoustic model,
    // so both end as -1. Real orders start at 0, which is why the callers skip anything negative.
    const auto* scheme = dynamic_cast<const FSAScheme*>(source.Acoustic.get());
    return scheme == nullptr ? -1 : static_cast<std::int64_t>(scheme->order);
}

}  // namespace

void Layout::fromLibraryFormat(fl::FormatLibrarian& librarian, Layout& layout,
                               const audiopipe::FrameworkPtr& framework,
                               const audiopipe::DevicePtr& device, const std::string& formatName) {
    fl::Format format;
    bool found = false;
    const std::uint32_t formats = librarian.getFormatCount();
    // Each turn overwrites format, so the loop has to stop at the match: going on would replace it
    // with a later format.
    for (std::uint32_t i = 0; i < formats && !found; ++i) {
        librarian.getFormat(i, format);
        found = format.Name == formatName;
    }
    if (!found) {
        throw slib::BadDataException("Unable to find supporting data for format '" + formatName +
                                     "'.");
    }

    // Without a device there is no channel limit to check, and the channel names are left empty
    // further down.
    if (device) {
        const std::int32_t deviceChannels = device->getPlaybackChannelCount();
        // The negative test must come before the cast: -1 as an unsigned 32-bit value is
        // 4294967295 and would pass as plenty of channels.
        if (deviceChannels < 0 ||
            static_cast<std::uint32_t>(deviceChannels) < format.ChannelCount) {
            const std::string frameworkName = framework ? framework->getName() : std::string();
            throw slib::BadDataException(
                "Format '" + formatName + "' cannot be used with device '" + device->getName() +
                "' (" + frameworkName + ") because there are too few output channels (" +
                slib::toString<unsigned int>(format.ChannelCount) + " vs " +
                slib::toString<int>(deviceChannels) + "). Your installation may be corrupt.");
        }
    }

    // The best decoder: highest priority, then highest order, first of a tie.
    bool haveMethod = false;
    std::string method;
    std::int32_t keptPriority = 0;
    std::int64_t keptOrder = 0;
    const std::uint32_t conversions = librarian.getConversionCount();
    for (std::uint32_t c = 0; c < conversions; ++c) {
        fl::Conversion conversion;
        librarian.getConversion(c, conversion);
        // Conversions refer to their formats by Tag, not by Name, so the tag of the format found
        // above is what is compared. This cheap test comes first because sourceOrder loads a
        // further format from the library.
        if (conversion.ToFormat != format.Tag || conversion.Priority < fl::Low) {
            continue;
        }
        const std::int64_t order = sourceOrder(librarian, conversion);
        if (order < 0) {
            continue;
        }
        const std::int32_t priority = conversion.Priority;
        // A higher priority wins whatever its order, so order 1 can replace order 3. At equal
        // priority only a strictly higher order wins, which keeps the first of a full tie. A lower
        // priority never wins, even with a higher order.
        if (!haveMethod ||
            (priority >= keptPriority && (order > keptOrder || priority > keptPriority))) {
            haveMethod = true;
            method = conversion.Method;
            keptPriority = priority;
            keptOrder = order;
        }
    }
    if (!haveMethod) {
        throw slib::BadDataException("Unable to find data to convert to format '" + formatName +
                                     "'.");
    }

    if (!format.SpeakerSet) {
        throw slib::BadDataException("Speaker data does not seem to be available for format '" +
                                     formatName + "'.");
    }
    // The channels below are created from ChannelCount while the speakers are copied from the set,
    // so the two counts must agree for speaker i to have its channel i.
    if (format.SpeakerSet->getCount() != format.ChannelCount) {
        throw slib::BadDataException("The speaker data for format '" + formatName +
                                     "' does not appear valid. Your installation may be corrupt.");
    }

    // The checks above all come before this first change to layout, so a failure in them leaves
    // the caller's layout as it was. The cast assigns only the SpeakerSet part; Format belongs to
    // SpeakerSetup and is set separately.
    static_cast<SpeakerSet&>(layout.speakers()) = *format.SpeakerSet;
    layout.Format = format.Name;
    layout.Method = method;
    ChannelSetup& setup = layout.channels();
    setup.PipeFramework = framework ? framework->getIdentifier() : std::string();
    setup.PipeDevice = device ? device->getIdentifier() : std::string();
    setup.Gain = 1.0f;
    // Sized to the format, so channels from an earlier use of the layout do not survive beyond the
    // new count. The loop then overwrites both fields of each remaining entry.
    setup.resize(format.ChannelCount);
    for (std::uint32_t i = 0; i < format.ChannelCount; ++i) {
        setup[i].PipePlaybackChannel =
            device ? device->getPlaybackChannelName(static_cast<std::int32_t>(i)) : std::string();
        setup[i].Gain = 1.0;
    }
}

fl::Format Layout::toFormat(const Layout& layout) {
    fl::Format format;
    format.Name = layout.Format;
    format.Tag = fl::tagFromName(layout.Format);
    format.FormatFamily = slib::standardFormatUnknown;
    format.ChannelCount = layout.speakers().getCount();
    format.IsLayout = true;
    format.IsPreset = false;
    // The cast copies only the SpeakerSet part, as the layout's Format is already stored as Name.
    // Being a new object, the copy does not follow later changes to the layout.
    format.SpeakerSet = fl::SpeakerSetPtr(new SpeakerSet(static_cast<const SpeakerSet&>(layout)));
    return format;
}

std::uint32_t Layout::findConversion(fl::FormatLibrarian& librarian, const std::string& formatName,
                                     const std::string& methodTag, std::int32_t requestedOrder) {
    fl::Format format;
    // The caller gives a name, but conversions hold tags, so the format is loaded first to get its
    // Tag.
    librarian.getFormat(librarian.findFormatByName(formatName), format);

    bool found = false;
    std::uint32_t kept = 0;
    std::int64_t keptOrder = 0;
    const std::int64_t requested = requestedOrder;
    const std::uint32_t conversions = librarian.getConversionCount();
    for (std::uint32_t c = 0; c < conversions; ++c) {
        fl::Conversion conversion;
        librarian.getConversion(c, conversion);
        if (conversion.ToFormat != format.Tag || conversion.Method != methodTag) {
            continue;
        }
        const std::int64_t order = sourceOrder(librarian, conversion);
        if (order < 0) {
            continue;
        }
        // While the kept order is below the request, any higher order improves on it; once the
        // request is met, only a lower order that still meets it does. With 3 requested and orders
        // 1, 5, 4, 2 in turn, the kept order goes 1, 5, 4 and stays 4. With only 1 and 2 on offer,
        // 2 is kept.
        const bool better = !found || (keptOrder < requested && order > keptOrder) ||
                            (keptOrder >= requested && order >= requested && order < keptOrder);
        if (better) {
            found = true;
            kept = c;
            keptOrder = order;
        }
    }
    if (!found) {
        throw slib::BadDataException("Failed to find a valid conversion for method '" + methodTag +
                                     "' to format '" + format.Name + "'.");
    }
    // This is the position in the librarian's whole conversion list, not among the matching
    // conversions.
    return kept;
}

}  // namespace vell3::spk
