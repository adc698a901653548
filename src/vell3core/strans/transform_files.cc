/*
 * Picks the reader or writer that matches a transform's form and wraps both in loading and saving
 * by path. Reading looks at the first four bytes, rewinds and hands the whole stream to the chosen
 * reader; writing goes by the kind the caller names. The path functions open the file, call these
 * stream functions and add the path to the messages of library exceptions on their way out.
 */
#include "vell3core/strans/transform_files.h"

#include <cerrno>
#include <fstream>
#include <locale>

#include "slib/exceptions.h"
#include "slib/files.h"
#include "vell3core/strans/binary_transform_file.h"
#include "vell3core/strans/exception_context.h"
#include "vell3core/strans/packed_transform_file.h"
#include "vell3core/strans/text_transform_file.h"

namespace vell3::strans {

namespace {

std::string pathContext(const std::string& path) { return " [While processing '" + path + "'.]"; }

}  // namespace

int detectTransformFileKind(std::istream& in) {
    if (in.fail()) {
        throw slib::OperatingSystemErrnoException("Unable to read a transform from a stream.");
    }
    char magic[4];
    in.read(magic, sizeof magic);
    // A stream with fewer than four bytes left ends here, since a short read sets failbit.
    if (in.fail()) {
        throw slib::OperatingSystemErrnoException("Failed to read a transform from a file. [15]");
    }
    // The fourth byte is not looked at for text, so whatever follows "sr=" is left to the text
    // reader.
    if (magic[0] == 's' && magic[1] == 'r' && magic[2] == '=') {
        return Text;
    }
    if (magic[0] == 't' && magic[1] == 'r' && magic[2] == 'n') {
        switch (magic[3]) {
        case '8':
            return Binary64;
        case '4':
            return Binary32;
        case '2':
            return Packed24;
        default:
            break;
        }
    }
    // This compares with the byte value 8, not with the digit '8' that marks "trn8".
    if (magic[0] == 'b' && magic[1] == 'i' && magic[2] == 'n' && magic[3] == 8) {
        throw slib::BadDataException("Transform is in an unsupported legacy format.");
    }
    throw slib::OperatingSystemErrnoException(
        "Failed to read a transform from a file. [16] Are you sure this is a transform file?");
}

template <typename T>
void readTransform(std::istream& in, TimeDomainTransform<T, 1>& transform) {
    // Detection consumes four bytes, so the position is kept first. Returning to it, not to 0,
    // lets a transform begin in the middle of a stream; the stream must be seekable.
    const std::istream::pos_type position = in.tellg();
    const int kind = detectTransformFileKind(in);
    in.seekg(position);
    switch (kind) {
    case Text:
        readTextTransform(in, transform);
        break;
    case Binary64:
    case Binary32:
        readBinaryTransform(in, transform);
        break;
    // Detection returns four kinds, so this branch gets Packed24, which stands for every "trn2"
    // file whatever its bit depth.
    default:
        readPackedTransform(in, transform);
        break;
    }
}

void writeTransform(int kind, const TimeDomainTransform<double, 1>& transform, std::ostream& out) {
    switch (kind) {
    case Text:
        writeTextTransform(transform, out);
        break;
    case Binary64:
        writeBinaryTransform(transform, out, 8);
        break;
    case Binary32:
        writeBinaryTransform(transform, out, 4);
        break;
    case Packed8:
    case Packed12:
    case Packed16:
    case Packed20:
    case Packed24:
        // The depth follows from the enumerator's place: Packed20 is 6, so 8 + 4 * (6 - 3) = 20.
        // The packed kinds must therefore stay consecutive and in steps of 4 bits.
        writePackedTransform(transform, out, 8 + 4 * static_cast<unsigned>(kind - Packed8));
        break;
    default:
        break;
    }
}

template <typename T>
void loadTransformFile(const std::string& path, TimeDomainTransform<T, 1>& transform) {
    try {
        slib::checkRegularFile(path);
        // Clears a value left by earlier work, so that it is not taken for the cause of a failure
        // here.
        errno = 0;
        std::ifstream file(path, std::ios_base::in | std::ios_base::binary);
        file.imbue(std::locale::classic());
        readTransform(file, transform);
    } catch (const slib::StringException& e) {
        rethrowWithSuffix(e, pathContext(path));
    }
}

void saveTransformFile(const std::string& path, const TimeDomainTransform<double, 1>& transform,
                       int kind) {
    try {
        errno = 0;
        std::ofstream file(path, std::ios_base::out | std::ios_base::trunc | std::ios_base::binary);
        // Keeps the decimal point a '.' in the text form whatever the global locale is.
        file.imbue(std::locale::classic());
        transform.validate();
        writeTransform(kind, transform, file);
        // The last bytes reach the disk only here; a failure now would
        // otherwise lose them without a word.
        file.close();
        // failbit stays set once raised, so an open or write that failed earlier is also caught
        // here if the writer has not already thrown.
        if (file.fail()) {
            throw slib::OperatingSystemErrnoException("Failed to write a transform to a file.");
        }
    } catch (const slib::StringException& e) {
        rethrowWithSuffix(e, pathContext(path));
    }
}

template void readTransform<float>(std::istream&, TimeDomainTransform<float, 1>&);
template void readTransform<double>(std::istream&, TimeDomainTransform<double, 1>&);
template void loadTransformFile<float>(const std::string&, TimeDomainTransform<float, 1>&);
template void loadTransformFile<double>(const std::string&, TimeDomainTransform<double, 1>&);

}  // namespace vell3::strans
