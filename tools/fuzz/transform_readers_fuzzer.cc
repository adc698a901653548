// Feeds arbitrary bytes to the transform file readers. The first byte picks
// the reader (text, binary, packed, or detection through readTransform) and
// the sample precision; the rest is the file. Every failure must be an slib
// exception or an allocation failure of our own containers; anything else
// (a crash, a sanitizer report, another exception, a hang, a huge
// allocation) is a finding. A transform that reads back is written in every
// form and read again.

#include <cstddef>
#include <cstdint>
#include <new>
#include <sstream>
#include <string>

#include "slib/exceptions.h"
#include "vell3core/strans/binary_transform_file.h"
#include "vell3core/strans/packed_transform_file.h"
#include "vell3core/strans/text_transform_file.h"
#include "vell3core/strans/transform_files.h"

namespace {

using vell3::strans::TimeDomainTransform;

template <typename T>
bool readWith(unsigned reader, const std::string& bytes, TimeDomainTransform<T, 1>& t) {
    std::istringstream in(bytes);
    try {
        switch (reader) {
        case 0:
            vell3::strans::readTextTransform(in, t);
            break;
        case 1:
            vell3::strans::readBinaryTransform(in, t);
            break;
        case 2:
            vell3::strans::readPackedTransform(in, t);
            break;
        default:
            vell3::strans::readTransform(in, t);
            break;
        }
        return true;
    } catch (const slib::Exception&) {
    } catch (const slib::OutOfMemoryException&) {
    }
    return false;
}

void rewriteEveryForm(const TimeDomainTransform<double, 1>& t) {
    for (int kind = vell3::strans::Text; kind <= vell3::strans::Packed24; ++kind) {
        std::stringstream file;
        try {
            vell3::strans::writeTransform(kind, t, file);
        } catch (const slib::Exception&) {
            continue;  // e.g. samples that cannot be packed
        }
        TimeDomainTransform<double, 1> back;
        readWith(3, file.str(), back);
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) {
        return 0;
    }
    const unsigned reader = data[0] & 3u;
    const bool single = (data[0] & 4u) != 0;
    const std::string bytes(reinterpret_cast<const char*>(data) + 1, size - 1);
    if (single) {
        TimeDomainTransform<float, 1> t;
        readWith(reader, bytes, t);
    } else {
        TimeDomainTransform<double, 1> t;
        // Rewriting a transform of millions of samples as text takes seconds
        // and finds nothing new; small ones cover every writer path.
        if (readWith(reader, bytes, t) &&
            std::uint64_t{t.filters.getCount()} * t.filterLength() <= 4096) {
            rewriteEveryForm(t);
        }
    }
    return 0;
}
