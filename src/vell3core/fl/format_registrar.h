#pragma once
// The write interface of a format library. Read-only librarians refuse the
// changes; the processing librarian forwards them to the librarian below it.

#include <string>

#include "vell3core/fl/format_librarian.h"

namespace vell3::fl {

class FormatRegistrar : public FormatLibrarian {
public:
    ~FormatRegistrar() override;

    virtual void setTag(std::string tag) = 0;
    // Replaces the format with the same tag, else appends it.
    virtual void setFormat(const Format& format) = 0;
    // None: slib::BadDataException "Format '<tag>' was not found.".
    virtual void removeFormat(const std::string& tag) = 0;
    // Replaces the method with the same tag, else appends it.
    virtual void setMethod(const Method& method) = 0;
    // None: slib::BadDataException "Method '<tag>' was not found.".
    virtual void removeMethod(const std::string& tag) = 0;
    // Checked replace-or-append of a conversion.
    virtual void setConversion(const Conversion& conversion) = 0;
    // Refused while the conversion still has transforms.
    virtual void removeConversion(const ConversionTag& tag) = 0;
    // Stores transform and its status at the transform's rate (rounded to
    // whole Hz).
    virtual void storeTransform(const ConversionTag& tag, const TransformStatus& status,
                                const DoubleTransform& transform) = 0;
    // Erases the entry of that rate.
    virtual void eraseTransform(const ConversionTag& tag, int rate) = 0;
    // Whether there are changes not yet saved.
    virtual bool hasPendingChanges() = 0;
    // Writes pending changes to the librarian's storage.
    virtual void save() = 0;

protected:
    FormatRegistrar() = default;
};

}  // namespace vell3::fl
