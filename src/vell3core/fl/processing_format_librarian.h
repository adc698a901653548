#pragma once
// The top of the librarian stack: answers every query from the librarian
// below it (the base) and makes the transforms the base lacks, by resampling
// a stored transform of the same conversion or, for a composite conversion,
// by chaining the transforms of its links. A generated transform is handed
// to the registrar (the same library, seen through its write interface) and
// the library is saved, so the next request finds it in the base.
//
// Threads: no lock of its own; the base guards its own tables. The driver
// uses one stack from the render thread that built it.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "slib/log.h"
#include "slib/smart_ptr.h"
#include "vell3core/fl/format_registrar.h"

namespace vell3::fl {

using FormatLibrarianPtr = slib::SmartPtr<FormatLibrarian, slib::ThreadsafeCounter>;
using FormatRegistrarPtr = slib::SmartPtr<FormatRegistrar, slib::ThreadsafeCounter>;

class ProcessingFormatLibrarian : public FormatRegistrar {
public:
    // base must not be empty; registrar is empty for a read-only stack.
    // transitionRatio is the resampler's transition width as a fraction of
    // the target rate, or of the source rate when that is lower (so that
    // upsampling keeps the source's band). log (not owned, may be null) receives the line written
    // when storing a generated transform fails. saveAfterStore makes every
    // stored transform be followed by the registrar's save.
    ProcessingFormatLibrarian(FormatLibrarianPtr base, FormatRegistrarPtr registrar,
                              double transitionRatio, slib::Log* log, bool saveAfterStore);
    // Releases the registrar, then the base.
    ~ProcessingFormatLibrarian() override;

    void refresh() override;
    std::string getTag() override;
    std::uint32_t getFormatCount() override;
    void getFormat(std::uint32_t index, Format& out) override;
    std::uint32_t findFormat(const std::string& tag) override;
    std::uint32_t findKELDAFormat(std::uint32_t id) override;
    bool hasFormat(const std::string& tag) override;
    bool hasKELDAFormat(std::uint32_t id) override;
    std::uint32_t getMethodCount() override;
    void getMethod(std::uint32_t index, Method& out) override;
    std::uint32_t findMethod(const std::string& tag) override;
    bool hasMethod(const std::string& tag) override;
    std::uint32_t getConversionCount() override;
    void getConversion(std::uint32_t index, Conversion& out) override;
    std::uint32_t findConversion(const ConversionTag& tag) override;
    bool hasConversion(const ConversionTag& tag) override;
    void getSampleRates(std::uint32_t conversion, SampleRateVector& out) override;

    // The status of the transform this librarian can provide: the base's, or
    // Possible, Generated and NeedsGeneration when it can be generated.
    void getTransformStatus(std::uint32_t conversion, int rate, TransformStatus& out) override;
    // From the base when the base holds usable data at the rate (Possible and
    // not NeedsGeneration); otherwise generated, stored and returned.
    void loadTransformFloat(std::uint32_t conversion, int rate, FloatTransform& out) override;
    void loadTransformDouble(std::uint32_t conversion, int rate, DoubleTransform& out) override;

    // Registrar operations: slib::BadStateException "No format registrar is
    // available to store data." without a registrar, else passed on.
    void setTag(std::string tag) override;
    void setFormat(const Format& format) override;
    void removeFormat(const std::string& tag) override;
    void setMethod(const Method& method) override;
    void removeMethod(const std::string& tag) override;
    void setConversion(const Conversion& conversion) override;
    void removeConversion(const ConversionTag& tag) override;
    // Refuses a badly defined status first.
    void storeTransform(const ConversionTag& tag, const TransformStatus& status,
                        const DoubleTransform& transform) override;
    void eraseTransform(const ConversionTag& tag, int rate) override;
    // The registrar's answer; false without one.
    bool hasPendingChanges() override;
    void save() override;

private:
    // What one public query carries down through composite chains. Each
    // public call starts a fresh one; a copy made for a level below shares
    // the count with the level above.
    struct CompositeQuery {
        // Conversions whose composite generation is under way, outermost
        // first, so that a chain leading back to one of them is refused
        // instead of recursing without end.
        std::vector<std::uint32_t> path;
        // Chain links the whole query has followed. Chains that use one
        // conversion twice at every level (diamonds) grow as 2^depth without
        // ever leading back to themselves, so a library file could otherwise
        // keep the caller busy for ever; real chains have a handful of links.
        std::shared_ptr<std::uint32_t> linksFollowed = std::make_shared<std::uint32_t>(0);
    };

    void requireRegistrar() const;
    void statusOf(std::uint32_t conversion, int rate, TransformStatus& out,
                  const CompositeQuery& query);
    void checkGenerable(std::uint32_t conversion, int rate, TransformStatus& status,
                        const CompositeQuery& query);
    void loadDouble(std::uint32_t conversion, int rate, DoubleTransform& out,
                    const CompositeQuery& query);
    void generateTransform(std::uint32_t conversion, int rate, DoubleTransform& out,
                           const CompositeQuery& query);
    // The highest rate of a simple conversion that holds base data. Having
    // none is bad data while checking, an internal inconsistency while
    // generating (the check came first).
    int findBaseRate(std::uint32_t conversion, bool generating);
    CompositeQuery enterComposite(std::uint32_t conversion, const Conversion& c,
                                  const CompositeQuery& query);

    FormatLibrarianPtr base;
    FormatRegistrarPtr registrar;
    double transitionRatio;
    slib::Log* log;
    bool saveAfterStore;
};

}  // namespace vell3::fl
