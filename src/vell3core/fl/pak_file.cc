/*
 * Reads the catalogue text out of a packed library and builds such a file in memory. The file is a
 * four-byte mark, the catalogue's position at byte 4, the transform blocks from byte 8, then the
 * catalogue's length and its scrambled text. The writer has a fixed order of calls: addTransform
 * for each transform, finish once, then save; finish closes the writer to further transforms, and
 * save refuses an unfinished one.
 */
#include "vell3core/fl/pak_file.h"

#include <sstream>

#include "slib/exceptions.h"
#include "slib/files.h"
#include "vell3core/fl/library_scrambling.h"
#include "vell3core/strans/transform_files.h"
#include "vell3core/strans/transform_limits.h"

namespace vell3::fl {

namespace {

// Builds the value from single bytes, lowest first, so the result does not depend on the machine's
// byte order: 08 01 00 00 gives 264.
std::uint32_t readUInt32(std::istream& in, const std::string& readFailureMessage) {
    unsigned char bytes[4];
    in.read(reinterpret_cast<char*>(bytes), 4);
    if (in.fail())
        throw slib::OperatingSystemErrnoException(readFailureMessage);
    return std::uint32_t{bytes[0]} | (std::uint32_t{bytes[1]} << 8) |
           (std::uint32_t{bytes[2]} << 16) | (std::uint32_t{bytes[3]} << 24);
}

void putUInt32(std::string& data, std::size_t at, std::uint32_t value) {
    for (int i = 0; i < 4; ++i)
        data[at + i] = static_cast<char>((value >> (8 * i)) & 0xFF);
}

}  // namespace

std::string readPakCatalogueText(std::istream& in, const std::string& readFailureMessage) {
    char magic[4];
    in.read(magic, 4);
    if (in.fail())
        throw slib::OperatingSystemErrnoException(readFailureMessage);
    if (magic[0] != 'P' || magic[1] != 'A' || magic[2] != 'K' || (magic[3] != 1 && magic[3] != 2))
        throw slib::BadDataException(
            "The format library doesn't seem to be intended for this version of the software. You "
            "may need to reinstall.");

    const std::uint32_t cataloguePosition = readUInt32(in, readFailureMessage);
    in.seekg(static_cast<std::streamoff>(cataloguePosition), std::ios_base::beg);
    if (in.fail())
        throw slib::OperatingSystemErrnoException(readFailureMessage);
    const std::uint32_t length = readUInt32(in, readFailureMessage);

    // The length comes from the file: a length the file cannot hold would
    // fail the read anyway, so refuse it before setting memory aside.
    const std::optional<std::uint64_t> left = strans::bytesLeftInStream(in);
    // When the remaining size cannot be told, this check is skipped and the read below decides.
    if (left && std::uint64_t{length} > *left)
        throw slib::OperatingSystemErrnoException(readFailureMessage);

    std::string text(length, '\0');
    if (length > 0) {
        in.read(text.data(), static_cast<std::streamsize>(length));
        if (in.fail())
            throw slib::OperatingSystemErrnoException(readFailureMessage);
    }
    // The end is searched for before unscrambling, because afterwards a stored zero would have
    // become 0xB5 and no longer mark it.
    const std::size_t zero = text.find('\0');
    if (zero != std::string::npos)
        text.resize(zero);
    scramblePakCatalogue(text);
    return text;
}

// The four zero bytes hold the place of the catalogue position, which finish fills in; the first
// transform therefore gets offset 8.
PakFileWriter::PakFileWriter() : data(std::string("PAK\x01", 4) + std::string(4, '\0')) {}

std::uint32_t PakFileWriter::addTransform(const strans::TimeDomainTransform<double, 1>& transform,
                                          int kind) {
    if (finished)
        throw slib::BadStateException(
            "A packed library that is finished cannot take more transforms.");
    // A text transform is read up to the end of its stream, so it cannot sit
    // inside a packed file.
    if (kind < strans::Binary64 || kind > strans::Packed24)
        throw slib::BadParameterException(
            "A packed format library cannot hold transforms in form " + std::to_string(kind) + ".");
    transform.validate();
    // The block is built apart from data, so a failed write or an oversized block leaves the
    // writer as it was.
    std::ostringstream block(std::ios_base::out | std::ios_base::binary);
    block.imbue(std::locale::classic());
    strans::writeTransform(kind, transform, block);
    if (block.fail())
        throw slib::OperatingSystemErrnoException("Failed to write a transform to a file.");
    const std::string bytes = block.str();
    if (data.size() + bytes.size() > kMaxFileSize)
        throw slib::BadParameterException("A packed format library cannot be larger than 2 GiB.");
    const auto offset = static_cast<std::uint32_t>(data.size());
    data += bytes;
    return offset;
}

void PakFileWriter::finish(const std::string& catalogueText) {
    if (finished)
        throw slib::BadStateException("A packed library can be finished only once.");
    std::string scrambled = catalogueText;
    scramblePakCatalogue(scrambled);
    // Only a plain 0xB5 byte scrambles to zero. UTF-8 text can hold one, as in the micro sign (C2
    // B5), and reading would cut the catalogue there.
    if (scrambled.find('\0') != std::string::npos)
        throw slib::BadDataException(
            "The catalogue holds a byte that cannot be stored in a packed format library.");
    if (data.size() + 4 + scrambled.size() > kMaxFileSize)
        throw slib::BadParameterException("A packed format library cannot be larger than 2 GiB.");
    // The position is that of the length field, not of the text: with 100 bytes in data, bytes 4
    // to 7 receive 100, the length fills bytes 100 to 103 and the text starts at 104.
    const std::size_t position = data.size();
    putUInt32(data, 4, static_cast<std::uint32_t>(position));
    data.append(4, '\0');
    putUInt32(data, position, static_cast<std::uint32_t>(scrambled.size()));
    data += scrambled;
    finished = true;
}

void PakFileWriter::save(const std::string& path) const {
    if (!finished)
        throw slib::BadStateException("A packed library must be finished before it is saved.");
    slib::writeWholeFile(path, data);
}

}  // namespace vell3::fl
