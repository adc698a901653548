#pragma once
// The packed library file (".pfl"): the four-byte magic "PAK" + version (1 or
// 2), the catalogue position C (unsigned 32-bit, little-endian), and at C the
// catalogue length L followed by L bytes of scrambled catalogue text, which
// ends early at its first zero byte. Transform blocks in any transform-file
// form lie wherever the catalogue's "CoreOffset" values point.
//
// This file reads the header and catalogue, and writes whole packed files
// (the packed librarian itself never writes one).

#include <cstdint>
#include <istream>
#include <string>

#include "vell3core/strans/time_domain_transform.h"

namespace vell3::fl {

// Reads the header and the catalogue from `in`, positioned at the start of
// the library, and returns the unscrambled catalogue text (up to its first
// stored zero byte). A failed read or seek, and a catalogue length larger
// than what is left in the stream (checked before anything is set aside),
// throw slib::OperatingSystemErrnoException(readFailureMessage). A magic
// other than "PAK" + byte 1 or 2 throws slib::BadDataException "The format
// library doesn't seem to be intended for this version of the software. You
// may need to reinstall.".
std::string readPakCatalogueText(std::istream& in, const std::string& readFailureMessage);

// Builds a packed library in memory: transform blocks first, then the
// catalogue, whose text needs the blocks' offsets.
class PakFileWriter {
public:
    // The largest file this writer makes: every offset must fit the signed
    // 32-bit "CoreOffset" of the catalogue.
    static constexpr std::uint64_t kMaxFileSize = 0x7FFFFFFF;

    // Starts a file with version byte 1.
    PakFileWriter();

    // Appends one transform in the form `kind` (strans::TransformFileKind)
    // and returns the offset of its block. The transform is validated. A kind
    // outside Binary64..Packed24 (a text transform is read up to the end of
    // its stream) and a file that would pass kMaxFileSize throw
    // slib::BadParameterException.
    std::uint32_t addTransform(const strans::TimeDomainTransform<double, 1>& transform, int kind);

    // Appends the catalogue (scrambled) and fills in its position. A text
    // holding a zero byte or a byte that scrambles to zero throws
    // slib::BadDataException, since a reader would cut the catalogue there.
    // Nothing can be added afterwards (slib::BadStateException).
    void finish(const std::string& catalogueText);

    // The file's bytes so far.
    const std::string& bytes() const noexcept { return data; }

    // finish() must have run (else slib::BadStateException); writes the file
    // through a temporary file renamed over the target (slib::writeWholeFile).
    void save(const std::string& path) const;

private:
    std::string data;
    bool finished = false;
};

}  // namespace vell3::fl
