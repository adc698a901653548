/*
 * Converts between a transform's rate, dimensions and window and the fixed bytes that precede its
 * samples. Storing and loading share the same offsets, so a change to one must be matched in the
 * other. Loading allocates nothing: it returns a checked shape, which makeZeroFilters then turns
 * into storage.
 */
#include "vell3core/strans/transform_file_head.h"

#include <algorithm>

#include "slib/exceptions.h"
#include "vell3core/strans/little_endian.h"
#include "vell3core/strans/transform_limits.h"

namespace vell3::strans {

void storeTransformFileHead(unsigned char* head, char form,
                            const TimeDomainTransform<double, 1>& transform) {
    head[0] = 't';
    head[1] = 'r';
    head[2] = 'n';
    head[3] = static_cast<unsigned char>(form);
    // The head holds the rate in four bytes, so a double is narrowed here: 44100 survives exactly,
    // 44100.1 does not.
    storeFloat32(head + 4, static_cast<float>(transform.sampleRate));
    storeLittleEndian32(head + 8, transform.filters.getRows());
    storeLittleEndian32(head + 12, transform.filters.getCols());
    storeLittleEndian32(head + 16, transform.filterLength());
    storeLittleEndian32(head + 20, transform.start);
    storeLittleEndian32(head + 24, transform.width);
}

template <typename T>
TransformFileShape loadTransformFileHead(const unsigned char* head,
                                         TimeDomainTransform<T, 1>& transform) {
    TransformFileShape shape;
    shape.rows = loadLittleEndian32(head + 8);
    shape.cols = loadLittleEndian32(head + 12);
    shape.length = loadLittleEndian32(head + 16);
    transform.sampleRate = loadFloat32(head + 4);
    transform.start = loadLittleEndian32(head + 20);
    transform.width = loadLittleEndian32(head + 24);
    // Start and width are compared with the length separately, not as a sum, because a window may
    // wrap: length 8, start 6, width 4 passes and covers 6, 7, 0, 1. Length 0 fails, as no start
    // lies below it.
    if (!(shape.length >= transform.width && transform.start < shape.length)) {
        throw slib::BadDataException("A transform to be loaded is not valid.");
    }
    checkTransformSize(shape.rows, shape.cols, shape.length);
    return shape;
}

template <typename T>
void makeZeroFilters(TimeDomainTransform<T, 1>& transform, const TransformFileShape& shape) {
    transform.filters.resize(shape.rows, shape.cols);
    for (TransformFilter<T>& filter : transform.filters) {
        filter.resize(shape.length);
        // Samples a caller does not store afterwards stay 0, as positions outside the window must.
        std::fill(filter.begin(), filter.end(), T(0));
    }
}

template TransformFileShape loadTransformFileHead<float>(const unsigned char*,
                                                         TimeDomainTransform<float, 1>&);
template TransformFileShape loadTransformFileHead<double>(const unsigned char*,
                                                          TimeDomainTransform<double, 1>&);
template void makeZeroFilters<float>(TimeDomainTransform<float, 1>&, const TransformFileShape&);
template void makeZeroFilters<double>(TimeDomainTransform<double, 1>&, const TransformFileShape&);

}  // namespace vell3::strans
