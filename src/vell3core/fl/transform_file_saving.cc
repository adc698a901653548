/*
 * Serialises a transform completely in memory before the path is touched, so one that fails
 * validation or formatting leaves the existing file alone.
 */
#include "vell3core/fl/transform_file_saving.h"

#include <sstream>

#include "slib/exceptions.h"
#include "slib/files.h"
#include "vell3core/strans/exception_context.h"
#include "vell3core/strans/transform_files.h"

namespace vell3::fl {

void saveTransformFileSafely(const std::string& path,
                             const strans::TimeDomainTransform<double, 1>& transform, int kind) {
    try {
        transform.validate();
        std::ostringstream out(std::ios_base::out | std::ios_base::binary);
        // The classic locale keeps a global locale's decimal comma or digit grouping out of
        // numbers formatted through this stream.
        out.imbue(std::locale::classic());
        strans::writeTransform(kind, transform, out);
        if (out.fail())
            throw slib::OperatingSystemErrnoException("Failed to write a transform to a file.");
        slib::writeWholeFile(path, out.str());
    } catch (const slib::StringException& e) {
        strans::rethrowWithSuffix(e, " [While processing '" + path + "'.]");
    }
}

}  // namespace vell3::fl
