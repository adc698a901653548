/*
 * Wraps a base library and computes the transforms it lacks or marks as outdated. A load first
 * tries the base; failing that, it checks that the transform can be made, then either chains the
 * links of a composite conversion in the frequency domain or resamples base data from another
 * rate. Double-precision results are offered to an optional registrar, which also receives all
 * edits, while lookups go to the base alone. Composite links are resolved recursively, and a query
 * object passed down the recursion holds the conversions being resolved and a shared count of
 * links followed.
 */
#include "vell3core/fl/processing_format_librarian.h"

#include <algorithm>
#include <bit>
#include <exception>
#include <type_traits>

#include "math/real_dft.h"
#include "slib/exceptions.h"
#include "vell3core/fl/transform_fit.h"
#include "vell3core/strans/frequency_domain_transform.h"
#include "vell3core/strans/transform_limits.h"
#include "vell3core/strans/transform_resampling.h"

namespace vell3::fl {

namespace {

std::string linkText(const ConversionTag& link) {
    return link.FromFormat + "->" + link.ToFormat + "(" + link.Method + ")";
}

void throwBadlyDefined() {
    throw slib::BadStateException(
        "A transform status was badly defined: a transform that is not to be generated apparently "
        "needs generation.");
}

// Base data, which is not Generated, has nothing it could be made from, so a mark that it needs
// generation contradicts itself. Possible is not looked at; callers settle that first.
bool isBadlyDefined(const TransformStatus& s) { return !s.Generated && s.NeedsGeneration; }

// Bounds the work of one query when chains branch without forming a loop. If every chain has two
// links, eleven nested levels follow 2 + 4 + ... + 2048 = 4094 links and pass, while a twelfth
// level goes over the limit.
constexpr std::uint32_t kMaxCompositeLinksFollowed = 4096;

// Loads the base library's own transform when it is there and current, and
// says so; otherwise (missing, or marked for generation because its base data
// changed since it was made) leaves out alone and returns false. status gets
// the base library's status either way.
template <typename Transform>
bool loadCurrentBaseTransform(FormatLibrarian& base, std::uint32_t conversion, int rate,
                              Transform& out, TransformStatus& status) {
    base.getTransformStatus(conversion, rate, status);
    TransformStatus::validate(status);
    if (!status.Possible || status.NeedsGeneration)
        return false;
    // Decided at compile time, since out fits only one of the two loaders for a given Transform.
    if constexpr (std::is_same_v<Transform, FloatTransform>)
        base.loadTransformFloat(conversion, rate, out);
    else
        base.loadTransformDouble(conversion, rate, out);
    checkTransformFitsConversion(base, conversion, rate, out);
    return true;
}

}  // namespace

// The base is required. The registrar may be null: generated transforms then go only to the
// caller, and the editing methods throw.
ProcessingFormatLibrarian::ProcessingFormatLibrarian(FormatLibrarianPtr base,
                                                     FormatRegistrarPtr registrar,
                                                     double transitionRatio, slib::Log* log,
                                                     bool saveAfterStore)
    : base(base),
      registrar(registrar),
      transitionRatio(transitionRatio),
      log(log),
      saveAfterStore(saveAfterStore) {
    if (this->base.isNull())
        throw slib::BadParameterException("A processing format librarian needs a library to read.");
}

ProcessingFormatLibrarian::~ProcessingFormatLibrarian() {
    // The registrar is released before the base, regardless of the order in which the members are
    // declared.
    registrar.reset();
    base.reset();
}

// Refreshes the base only; the registrar is not told. Conversion indices used throughout this
// class are the base's own, so one obtained before a refresh may not fit afterwards.
void ProcessingFormatLibrarian::refresh() { base->refresh(); }
std::string ProcessingFormatLibrarian::getTag() { return base->getTag(); }
std::uint32_t ProcessingFormatLibrarian::getFormatCount() { return base->getFormatCount(); }
void ProcessingFormatLibrarian::getFormat(std::uint32_t index, Format& out) {
    base->getFormat(index, out);
}
std::uint32_t ProcessingFormatLibrarian::findFormat(const std::string& tag) {
    return base->findFormat(tag);
}
std::uint32_t ProcessingFormatLibrarian::findKELDAFormat(std::uint32_t id) {
    return base->findKELDAFormat(id);
}
bool ProcessingFormatLibrarian::hasFormat(const std::string& tag) { return base->hasFormat(tag); }
bool ProcessingFormatLibrarian::hasKELDAFormat(std::uint32_t id) {
    return base->hasKELDAFormat(id);
}
std::uint32_t ProcessingFormatLibrarian::getMethodCount() { return base->getMethodCount(); }
void ProcessingFormatLibrarian::getMethod(std::uint32_t index, Method& out) {
    base->getMethod(index, out);
}
std::uint32_t ProcessingFormatLibrarian::findMethod(const std::string& tag) {
    return base->findMethod(tag);
}
bool ProcessingFormatLibrarian::hasMethod(const std::string& tag) { return base->hasMethod(tag); }
std::uint32_t ProcessingFormatLibrarian::getConversionCount() { return base->getConversionCount(); }
void ProcessingFormatLibrarian::getConversion(std::uint32_t index, Conversion& out) {
    base->getConversion(index, out);
}
std::uint32_t ProcessingFormatLibrarian::findConversion(const ConversionTag& tag) {
    return base->findConversion(tag);
}
bool ProcessingFormatLibrarian::hasConversion(const ConversionTag& tag) {
    return base->hasConversion(tag);
}
void ProcessingFormatLibrarian::getSampleRates(std::uint32_t conversion, SampleRateVector& out) {
    base->getSampleRates(conversion, out);
}

void ProcessingFormatLibrarian::getTransformStatus(std::uint32_t conversion, int rate,
                                                   TransformStatus& out) {
    // A fresh query starts with an empty path and a new link count, so separate calls do not use
    // up each other's limit.
    statusOf(conversion, rate, out, CompositeQuery());
}

// Takes the base's answer when it says Possible, even if the transform still needs generation;
// whether that generation would succeed is not tested here. Only when the base has nothing does it
// ask checkGenerable.
void ProcessingFormatLibrarian::statusOf(std::uint32_t conversion, int rate, TransformStatus& out,
                                         const CompositeQuery& query) {
    base->getTransformStatus(conversion, rate, out);
    if (!out.Possible) {
        checkGenerable(conversion, rate, out, query);
        if (!out.Possible)
            return;
    }
    if (isBadlyDefined(out))
        throwBadlyDefined();
}

// Returns a copy of the query with this conversion added to its path. As each branch has its own
// path, a chain may use the same link twice, but a link that leads back to a conversion still
// being resolved is refused: with path {5, 7}, entering 5 again throws. The copies share one link
// counter, so the limit applies to the whole query.
ProcessingFormatLibrarian::CompositeQuery ProcessingFormatLibrarian::enterComposite(
    std::uint32_t conversion, const Conversion& c, const CompositeQuery& query) {
    if (std::find(query.path.begin(), query.path.end(), conversion) != query.path.end())
        throw slib::BadDataException(
            "A composite transform cannot be constructed because its chain (" +
            Conversion::describe(c) + ") leads back to itself.");
    CompositeQuery inner = query;
    inner.path.push_back(conversion);
    return inner;
}

// Decides whether a transform can be made and sets status accordingly, without computing any
// samples. A conversion with neither chain nor rates is reported as not possible; a chain with an
// unavailable link, or rates without base data, throws instead.
void ProcessingFormatLibrarian::checkGenerable(std::uint32_t conversion, int rate,
                                               TransformStatus& status,
                                               const CompositeQuery& query) {
    Conversion c;
    base->getConversion(conversion, c);
    if (c.CompositeChain.getLength() > 0) {
        const CompositeQuery inner = enterComposite(conversion, c, query);
        for (std::uint32_t i = 0; i < c.CompositeChain.getLength(); ++i) {
            // Counted before the link is resolved, so runaway branching stops during the descent.
            // The 4096th link is still accepted.
            if (++*query.linksFollowed > kMaxCompositeLinksFollowed)
                throw slib::BadDataException(
                    "A composite transform cannot be constructed because its chain (" +
                    Conversion::describe(c) + ") branches into too many steps.");
            const ConversionTag& link = c.CompositeChain[i];
            const std::uint32_t linkIndex = base->findConversion(link);
            TransformStatus linkStatus;
            // Each link is needed at the same rate as the composite. A link may itself be
            // composite, in which case this call comes back to checkGenerable with the longer
            // path.
            statusOf(linkIndex, rate, linkStatus, inner);
            if (!linkStatus.Possible)
                throw slib::BadDataException(
                    "A composite transform cannot be constructed because a required step (" +
                    linkText(link) + ") is unavailable.");
            if (isBadlyDefined(linkStatus))
                throwBadlyDefined();
        }
        // Set even when every link is already there, because the chained result itself has yet to
        // be computed.
        status.Possible = true;
        status.Generated = true;
        status.NeedsGeneration = true;
        return;
    }

    SampleRateVector rates;
    base->getSampleRates(conversion, rates);
    if (rates.getLength() == 0) {
        status.Possible = false;
        return;
    }
    // Called only for its exceptions: the rate is not needed yet, but base data must exist before
    // generation can be promised.
    findBaseRate(conversion, false);
    status.Possible = true;
    status.Generated = true;
    status.NeedsGeneration = true;
}

// Returns the last listed rate that holds base data, meaning data that was not itself generated,
// so that one resampling is not built on another. With base data at 44100 and 48000 and generated
// data at 96000, listed in that order, it passes over 96000 and returns 48000.
int ProcessingFormatLibrarian::findBaseRate(std::uint32_t conversion, bool generating) {
    SampleRateVector rates;
    base->getSampleRates(conversion, rates);
    // Counts down with an unsigned index: three rates visit 2, 1, 0, and an empty list skips the
    // loop instead of wrapping round.
    for (std::uint32_t i = rates.getLength(); i-- > 0;) {
        TransformStatus s;
        base->getTransformStatus(conversion, rates[i], s);
        // A listed rate must have data behind it, so an entry that is not possible is treated as a
        // damaged library rather than skipped.
        if (!s.Possible)
            throw slib::BadDataException("Impossible data found in library.");
        if (!s.Generated) {
            if (s.NeedsGeneration)
                throwBadlyDefined();
            return rates[i];
        }
    }
    if (generating)  // checkGenerable has ruled this out
        throw slib::IntegrityFailureException("..\\src\\vell3core\\flprocessor", 243);
    throw slib::BadDataException("There is generated data but no base data for a conversion.");
}

void ProcessingFormatLibrarian::loadTransformFloat(std::uint32_t conversion, int rate,
                                                   FloatTransform& out) {
    // Base data is used only where it is there and current; an entry that is
    // marked for generation (base data changed since it was made) or missing
    // is generated, so that the driver still gets a transform.
    TransformStatus s;
    // The qualified call runs the interface's own version; an unqualified one would call this
    // override again without end.
    if (!loadCurrentBaseTransform(*base, conversion, rate, out, s))
        FormatLibrarian::loadTransformFloat(conversion, rate, out);
}

void ProcessingFormatLibrarian::loadTransformDouble(std::uint32_t conversion, int rate,
                                                    DoubleTransform& out) {
    loadDouble(conversion, rate, out, CompositeQuery());
}

// Tries the base, then checks, generates and stores. Links of a composite are loaded through here
// too, so each link that had to be generated is also offered to the registrar on its own.
void ProcessingFormatLibrarian::loadDouble(std::uint32_t conversion, int rate, DoubleTransform& out,
                                           const CompositeQuery& query) {
    TransformStatus s;
    if (loadCurrentBaseTransform(*base, conversion, rate, out, s))
        return;
    // Also runs when the base had an outdated entry, whose status it replaces. Nested links are
    // checked again as they are loaded, and these checks add to the same link count.
    checkGenerable(conversion, rate, s, query);
    TransformStatus::validate(s);
    if (!s.Possible)
        throw slib::BadDataException("The requested transform cannot be provided.");

    generateTransform(conversion, rate, out, query);

    if (registrar.isNull())
        return;
    try {
        Conversion c;
        base->getConversion(conversion, c);
        TransformStatus stored;
        stored.Possible = true;
        stored.Generated = true;
        // Marked as current, so that a base reading from the same storage can serve it next time
        // instead of having it generated again.
        stored.NeedsGeneration = false;
        registrar->storeTransform(c, stored, out);
        if (saveAfterStore)
            registrar->save();
    } catch (const std::exception& e) {
        // The transform is good; only the cache failed.
        if (log)
            log->log(
                std::string(
                    "Unable to store transform in cache. This is not critical, but will result "
                    "in slower start-up times than are usual. The error was: ") +
                    e.what(),
                true);
    }
}

// Expects checkGenerable to have accepted the conversion. A composite is built from its links at
// the requested rate; any other conversion is resampled from the rate findBaseRate picks.
void ProcessingFormatLibrarian::generateTransform(std::uint32_t conversion, int rate,
                                                  DoubleTransform& out,
                                                  const CompositeQuery& query) {
    Conversion c;
    base->getConversion(conversion, c);
    const std::uint32_t linkCount = c.CompositeChain.getLength();
    if (linkCount > 0) {
        const CompositeQuery inner = enterComposite(conversion, c, query);
        std::vector<DoubleTransform> links(linkCount);
        // Filters applied one after another add up to the sum of their widths less one for each
        // join: widths 100 and 50 give 1 + 99 + 49 = 149.
        std::uint64_t totalWidth = 1;
        std::uint64_t longest = 0;
        for (std::uint32_t i = 0; i < linkCount; ++i) {
            loadDouble(base->findConversion(c.CompositeChain[i]), rate, links[i], inner);
            totalWidth += std::uint64_t{links[i].width} - 1;
            longest = std::max<std::uint64_t>(longest, links[i].filterLength());
        }
        // The transform length must hold both the chained result and the longest single link.
        // Multiplying spectra convolves circularly, so with too few taps the tail would wrap round
        // onto the start.
        const std::uint64_t needed = std::max(totalWidth, longest);
        // Keeps the rounded length within 32 bits. Exactly 2^30 passes and stays 2^30, whereas a
        // need just above 2^31 would round up to 2^32 and become 0 in the casts below.
        if (needed > (std::uint64_t{1} << 30))
            throw slib::BadDataException("A composite transform would be too long to construct.");
        // Rounds up to a power of two, so a need of 149 taps gives 256.
        const std::uint64_t n = std::bit_ceil(needed);
        // Every link is widened to n taps before it is chained: a long link
        // next to one with many channels could otherwise claim gigabytes.
        for (const DoubleTransform& link : links)
            strans::checkTransformSize(link.filters.getRows(), link.filters.getCols(), n);

        hcml::RealDFT<double> dft(static_cast<std::uint32_t>(n));
        strans::FrequencyDomainTransform product;
        for (std::uint32_t i = 0; i < linkCount; ++i) {
            strans::extendForChaining(links[i], static_cast<std::uint32_t>(n));
            strans::FrequencyDomainTransform spectrum;
            strans::toFrequencyDomain(dft, links[i], spectrum);
            links[i] = DoubleTransform();  // the time-domain filters are no longer needed
            // The first spectrum starts the product, so no identity transform is needed. The later
            // ones are joined in chain order, which matters because channel matrices do not
            // commute.
            product = i == 0 ? std::move(spectrum) : strans::chainTransforms(product, spectrum);
        }
        strans::toTimeDomain(product, dft, out);
        // The composite's own gain is applied once, to the finished filters, not at each link.
        strans::scaleFilters(out.filters, c.Gain);
        return;
    }

    const int baseRate = findBaseRate(conversion, true);
    FloatTransform source;
    // Base data is read and resampled in single precision and widened to double only at the end,
    // so the result is no more precise than a float.
    base->loadTransformFloat(conversion, baseRate, source);
    checkTransformFitsConversion(*base, conversion, baseRate, source);
    // The width follows the lower of the two rates: taken from a higher
    // target rate it would cut the source's own band (at 768 kHz from 48 kHz,
    // everything above 4.8 kHz).
    const double narrowerRate = std::min(static_cast<double>(rate), static_cast<double>(baseRate));
    // The last argument is the transition width in hertz: going from 96000 to 44100 with a ratio
    // of 0.05 gives 0.05 * 44100 = 2205.
    strans::resampleTransform(source, static_cast<double>(rate), transitionRatio * narrowerRate);
    strans::convertTransform(source, out);
}

// Called by each editing method before it touches the registrar, which may be null.
void ProcessingFormatLibrarian::requireRegistrar() const {
    if (registrar.isNull())
        throw slib::BadStateException("No format registrar is available to store data.");
}

// This and the edits below reach only the registrar. They show up in lookups only if the base
// reads the same data.
void ProcessingFormatLibrarian::setTag(std::string tag) {
    requireRegistrar();
    registrar->setTag(std::move(tag));
}
void ProcessingFormatLibrarian::setFormat(const Format& format) {
    requireRegistrar();
    registrar->setFormat(format);
}
void ProcessingFormatLibrarian::removeFormat(const std::string& tag) {
    requireRegistrar();
    registrar->removeFormat(tag);
}
void ProcessingFormatLibrarian::setMethod(const Method& method) {
    requireRegistrar();
    registrar->setMethod(method);
}
void ProcessingFormatLibrarian::removeMethod(const std::string& tag) {
    requireRegistrar();
    registrar->removeMethod(tag);
}
void ProcessingFormatLibrarian::setConversion(const Conversion& conversion) {
    requireRegistrar();
    registrar->setConversion(conversion);
}
void ProcessingFormatLibrarian::removeConversion(const ConversionTag& tag) {
    requireRegistrar();
    registrar->removeConversion(tag);
}
void ProcessingFormatLibrarian::storeTransform(const ConversionTag& tag,
                                               const TransformStatus& status,
                                               const DoubleTransform& transform) {
    // Checked before the registrar, so a contradictory status is reported even when there is
    // nowhere to store the transform.
    TransformStatus::validate(status);
    requireRegistrar();
    registrar->storeTransform(tag, status, transform);
}
void ProcessingFormatLibrarian::eraseTransform(const ConversionTag& tag, int rate) {
    requireRegistrar();
    registrar->eraseTransform(tag, rate);
}
// Without a registrar there can be nothing pending, so this answers false where save would throw.
// Callers that ask here first can skip save.
bool ProcessingFormatLibrarian::hasPendingChanges() {
    return registrar.isNull() ? false : registrar->hasPendingChanges();
}
void ProcessingFormatLibrarian::save() {
    requireRegistrar();
    registrar->save();
}

}  // namespace vell3::fl
