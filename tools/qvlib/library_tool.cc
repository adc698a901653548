/*
 * Runs one command on a format library, given as a list of words. The words are first split into
 * options and operands; then the command's operand count is checked, the library is opened and the
 * work is handed to the function for that command. Listing and loading go through a librarian
 * stack that is told whether it is read-only, while converting opens its source directly and
 * writes a new library whose kind follows from the target's extension. Bad arguments are reported
 * by throwing UsageError, and exceptions from the library calls reach the caller.
 */
#include "qvlib/library_tool.h"

#include <cstdint>
#include <cstdio>
#include <map>
#include <memory>
#include <sstream>

#include "slib/conversions.h"
#include "slib/exceptions.h"
#include "slib/files.h"
#include "slib/standard_format.h"
#include "vell3core/aspace/acoustic_factory.h"
#include "vell3core/fl/directory_based_format_librarian.h"
#include "vell3core/fl/librarian_factory.h"
#include "vell3core/fl/library_scrambling.h"
#include "vell3core/fl/pak_library_writer.h"
#include "vell3core/strans/transform_files.h"

namespace qvlib {

namespace fl = vell3::fl;
namespace strans = vell3::strans;

namespace {

struct Options {
    bool readOnly = false;
    // Matches the documented default, trn4. Only convert uses it, and there only for a .pfl
    // target.
    int kind = strans::Binary32;
    std::vector<std::string> words;  // command and its operands
};

// The names must match exactly, including their case, so "TRN4" is refused. A new form has to be
// added here and in the text of usage().
int parseKind(const std::string& text) {
    static const std::map<std::string, int> kinds = {
        {"trn8", strans::Binary64},     {"trn4", strans::Binary32},
        {"packed8", strans::Packed8},   {"packed12", strans::Packed12},
        {"packed16", strans::Packed16}, {"packed20", strans::Packed20},
        {"packed24", strans::Packed24}};
    const auto found = kinds.find(text);
    if (found == kinds.end())
        throw UsageError("Unknown transform form '" + text + "'.");
    return found->second;
}

// Options may stand before, between or after the words, and a repeated --kind takes the last
// value. --kind consumes the next argument whatever it looks like. On return words has at least
// one entry, which run relies on when it reads the command.
Options parse(const std::vector<std::string>& arguments) {
    Options options;
    for (std::size_t i = 0; i < arguments.size(); ++i) {
        const std::string& a = arguments[i];
        if (a == "--read-only") {
            options.readOnly = true;
        } else if (a == "--kind") {
            if (i + 1 == arguments.size())
                throw UsageError("--kind needs a value.");
            // The increment skips the value, which would otherwise be taken as a word on the next
            // pass.
            options.kind = parseKind(arguments[++i]);
        } else if (a.size() > 1 && a[0] == '-') {
            throw UsageError("unknown option '" + a + "'");
        } else {
            options.words.push_back(a);
        }
    }
    if (options.words.empty())
        throw UsageError("No command given.");
    return options;
}

// Upper-cased so that convert can compare without regard to case: "out.pfl" and "out.PFL" both
// give "PFL".
std::string extensionOf(const std::string& path) {
    std::string directory, base, extension;
    slib::splitPath(path, directory, base, extension);
    return slib::toUpperCase(extension);
}

// The order of the tests matters: Generated is consulted only for a transform that is possible and
// not still waiting to be generated, so "base" and "generated" describe entries that hold data.
std::string statusText(const fl::TransformStatus& s) {
    if (!s.Possible)
        return "impossible";
    if (s.NeedsGeneration)
        return "to generate";
    return s.Generated ? "generated" : "base";
}

// Prints only descriptions and states. It asks for the status of each transform but loads none, so
// a missing one is shown as "to generate" by this function and not requested.
void list(fl::FormatLibrarian& library, const std::string& path, std::ostream& out) {
    out << "Library '" << library.getTag() << "' (" << path << ")\n";
    out << "Formats (" << library.getFormatCount() << "):\n";
    for (std::uint32_t i = 0; i < library.getFormatCount(); ++i) {
        fl::Format f;
        library.getFormat(i, f);
        out << "  " << f.Tag << "  \"" << f.Name << "\"  "
            << slib::standardFormatName(f.FormatFamily) << ", " << f.ChannelCount
            << (f.ChannelCount == 1 ? " channel" : " channels") << (f.IsLayout ? ", layout" : "")
            << (f.IsPreset ? ", preset" : "") << (f.Acoustic ? ", acoustic model" : "")
            << (f.SpeakerSet ? ", speakers" : "") << "\n";
    }
    out << "Methods (" << library.getMethodCount() << "):\n";
    for (std::uint32_t i = 0; i < library.getMethodCount(); ++i) {
        fl::Method m;
        library.getMethod(i, m);
        out << "  " << m.Tag << "  \"" << m.Name << "\""
            << (m.Writeup.empty() ? "" : "  " + m.Writeup) << "\n";
    }
    out << "Conversions (" << library.getConversionCount() << "):\n";
    for (std::uint32_t i = 0; i < library.getConversionCount(); ++i) {
        fl::Conversion c;
        library.getConversion(i, c);
        out << "  " << fl::Conversion::describe(c);
        // Only a conversion composed of others has a chain; its links are printed in order,
        // followed by the overall gain.
        if (c.CompositeChain.getLength() > 0) {
            out << "  via";
            for (std::uint32_t k = 0; k < c.CompositeChain.getLength(); ++k) {
                const fl::ConversionTag& link = c.CompositeChain[k];
                out << " " << link.FromFormat << "->" << link.ToFormat << "(" << link.Method << ")";
            }
            out << " gain " << slib::toString<double>(c.Gain);
        }
        out << "\n    rates:";
        fl::SampleRateVector rates;
        library.getSampleRates(i, rates);
        if (rates.getLength() == 0)
            out << " none";
        for (std::uint32_t r = 0; r < rates.getLength(); ++r) {
            fl::TransformStatus s;
            library.getTransformStatus(i, rates[r], s);
            out << (r == 0 ? " " : ", ") << rates[r] << " (" << statusText(s) << ")";
        }
        out << "\n";
    }
}

// Turns a parse failure into a UsageError, so a mistyped rate is reported like other argument
// mistakes.
int parseRate(const std::string& text) {
    std::int64_t rate = 0;
    try {
        rate = slib::parseInt(text);
    } catch (const std::exception&) {
        throw UsageError("The sample rate '" + text + "' is not a number.");
    }
    // Checked while the value still has 64 bits, so the cast below cannot cut off a large number:
    // 10000000 passes and 10000001 is refused.
    if (rate <= 0 || rate > 10000000)
        throw UsageError("The sample rate '" + text + "' is out of range.");
    return static_cast<int>(rate);
}

// words still starts with the command and the library's path, so the operands begin at index 2.
// run has already checked that there are exactly 6 words, which makes the indexing valid.
void load(fl::FormatLibrarian& library, const std::vector<std::string>& words, std::ostream& out) {
    fl::ConversionTag tag;
    tag.FromFormat = words[2];
    tag.ToFormat = words[3];
    tag.Method = words[4];
    const int rate = parseRate(words[5]);
    const std::uint32_t index = library.findConversion(tag);
    fl::DoubleTransform transform;
    library.loadTransformDouble(index, rate, transform);
    // A separate stream with the classic locale keeps the decimal point and digit grouping
    // independent of the locale set on out. It also means that out receives nothing if writing the
    // transform throws.
    std::ostringstream text;
    text.imbue(std::locale::classic());
    strans::writeTransform(strans::Text, transform, text);
    out << text.str();
}

// Copies every format, method and conversion of source into a new plain or
// scrambled library at target, with every transform that holds data (base
// data first, since storing base data drops generated entries).
void writeDirectoryLibrary(fl::FormatLibrarian& source, const std::string& target, bool scrambled,
                           vell3::aspace::AcousticFactory& factory) {
    // The librarian below is given a path, so an empty library is put there first. In the
    // scrambled form only the XML text is scrambled; the marker AFL1 goes in front of it
    // unchanged.
    std::string empty = "<FormatLibrary/>\n";
    if (scrambled) {
        fl::scrambleLibraryText(empty);
        slib::writeWholeFile(target, "AFL1" + empty);
    } else {
        slib::writeTextFile(target, empty);
    }
    try {
        fl::DirectoryBasedFormatLibrarian library(target, std::string(), &factory, false,
                                                  scrambled);
        library.setTag(source.getTag());
        for (std::uint32_t i = 0; i < source.getFormatCount(); ++i) {
            fl::Format f;
            source.getFormat(i, f);
            library.setFormat(f);
        }
        for (std::uint32_t i = 0; i < source.getMethodCount(); ++i) {
            fl::Method m;
            source.getMethod(i, m);
            library.setMethod(m);
        }
        // Conversions come after the formats and methods, whose tags they refer to.
        for (std::uint32_t i = 0; i < source.getConversionCount(); ++i) {
            fl::Conversion c;
            source.getConversion(i, c);
            library.setConversion(c);
        }
        // Goes through all conversions and rates twice, first for base and then for generated
        // transforms. If a conversion has 44100 as base and 48000 as generated, 44100 is stored in
        // the first pass and 48000 in the second; in a single pass, a later base entry could drop
        // a generated one already copied.
        for (const bool generatedPass : {false, true}) {
            for (std::uint32_t i = 0; i < source.getConversionCount(); ++i) {
                fl::Conversion c;
                source.getConversion(i, c);
                fl::SampleRateVector rates;
                source.getSampleRates(i, rates);
                for (std::uint32_t r = 0; r < rates.getLength(); ++r) {
                    fl::TransformStatus s;
                    source.getTransformStatus(i, rates[r], s);
                    // Leaves out transforms without data, so copying does not set off the
                    // generation of missing ones. The new library can hold fewer rates than the
                    // source lists.
                    if (!s.Possible || s.NeedsGeneration || s.Generated != generatedPass)
                        continue;
                    fl::DoubleTransform t;
                    source.loadTransformDouble(i, rates[r], t);
                    library.storeTransform(c, s, t);
                }
            }
        }
        // Comes last, so the library is saved only after every copy has succeeded.
        library.save();
    } catch (...) {
        // The librarian is local to the try block and is already destroyed here, so it no longer
        // works on the file being deleted. convert refuses existing targets, so this does not
        // delete a library that was there before.
        std::remove(target.c_str());
        throw;
    }
}

// Checks the extension and then that the target is free before anything is written; an existing
// library is never overwritten.
void convert(fl::FormatLibrarian& source, const std::string& target, int kind, std::ostream& out) {
    const std::string extension = extensionOf(target);
    if (extension != "DFL" && extension != "AFL" && extension != "PFL")
        throw UsageError("The target '" + target + "' must end in .dfl, .afl or .pfl.");
    if (slib::fileExists(target))
        throw slib::BadParameterException("The target library '" + target + "' already exists.");
    vell3::aspace::BasicAcousticFactory factory;
    // kind reaches only this writer. The directory writer passes on the transforms in double
    // precision, so --kind has no effect on a .dfl or .afl target.
    if (extension == "PFL")
        fl::writePakLibrary(source, target, kind);
    else
        writeDirectoryLibrary(source, target, extension == "AFL", factory);
    out << "Wrote " << target << "\n";
}

}  // namespace

// The commands and forms here are plain text, to be kept in step with run and parseKind by hand.
std::string usage() {
    return "Usage: qvlib [--read-only] [--kind FORM] COMMAND ...\n"
           "  list LIBRARY                          formats, methods, conversions and their rates\n"
           "  load LIBRARY FROM TO METHOD RATE      the transform of a conversion at RATE Hz as text,\n"
           "                                        generated (and stored, unless --read-only) when missing\n"
           "  convert SOURCE TARGET                 writes SOURCE as a new .dfl, .afl or .pfl library\n"
           "Options:\n"
           "  --read-only   nothing is stored or saved in the library\n"
           "  --kind FORM   transform form inside a .pfl: trn8, trn4 (default), packed8 ... packed24\n";
}

void run(const std::vector<std::string>& arguments, std::ostream& out) {
    const Options options = parse(arguments);
    const std::string& command = options.words[0];
    // Counts the command word itself, so "list LIBRARY" is 2. The exact match below is what allows
    // the code after it to index words without further checks.
    std::size_t operands = 0;
    if (command == "list")
        operands = 2;
    else if (command == "load")
        operands = 6;
    else if (command == "convert")
        operands = 3;
    else
        throw UsageError("Unknown command '" + command + "'.");
    if (options.words.size() != operands)
        throw UsageError("Wrong number of operands for '" + command + "'.");

    const std::string& path = options.words[1];
    // The factory and the log are passed by pointer to the librarians created below. Declared
    // first, they are destroyed last and outlive them; keep this order.
    vell3::aspace::BasicAcousticFactory factory;
    slib::Log errors;  // generation problems go to the standard error stream
    // Handled before the librarian stack is created, so a conversion works on the plain source
    // librarian and --read-only makes no difference to it.
    if (command == "convert") {
        // The source is only read.
        std::unique_ptr<fl::FormatLibrarian> source(
            fl::createFormatLibrarian(path, &factory, &errors, false));
        convert(*source, options.words[2], options.kind, out);
        return;
    }
    std::unique_ptr<fl::ProcessingFormatLibrarian> library(
        fl::createLibrarianStack(path, &factory, &errors, options.readOnly));
    if (command == "list")
        list(*library, path, out);
    else
        load(*library, options.words, out);
}

}  // namespace qvlib
