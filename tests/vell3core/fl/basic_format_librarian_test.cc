// ctest-label: threads
#include "vell3core/fl/basic_format_librarian.h"
#include "support/messages.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "slib/exceptions.h"
#include "slib/sxml.h"
#include "vell3core/aspace/acoustic_factory.h"
#include "vell3core/fl/memory_librarian.h"
#include "vell3core/encoding/fsa_scheme.h"

namespace {

using vell3::fl::BasicFormatLibrarian;
using vell3::fl::Conversion;
using vell3::fl::ConversionTag;
using vell3::fl::DoubleTransform;
using vell3::fl::FloatTransform;
using vell3::fl::Format;
using vell3::fl::Method;
using vell3::fl::SampleRateVector;
using vell3::fl::TransformStatus;
using vell3::fl::testing::MemoryLibrarian;

// A first-order FSA format, a stereo layout with its speaker set, one method
// and one conversion with a 48000 Hz entry, in the indented style.
const char kLibraryDocument[] =
    "<FormatLibrary Tag=\"std\">\n"
    "  <Format ChannelCount=\"4\" FormatFamily=\"Unknown\" IsLayout=\"False\" IsPreset=\"False\" "
    "KELDAFormat=\"a1\" Name=\"FSA 1\" Tag=\"fsa1\">\n"
    "    <Acoustic>\n"
    "      <FSAScheme Order=\"1\"/>\n"
    "    </Acoustic>\n"
    "  </Format>\n"
    "  <Format ChannelCount=\"2\" FormatFamily=\"Stereo\" IsLayout=\"True\" IsPreset=\"True\" "
    "Name=\"Stereo\" Tag=\"stereo\">\n"
    "    <SpeakerSet AudienceArrangement=\"Forward\" DiscardDistance=\"False\">\n"
    "      <Speaker Label=\"Left\" Role=\"FrontLeft\" Type=\"Normal\">\n"
    "        <Location X=\"0.866025\" Y=\"0.5\" Z=\"0\"/>\n"
    "      </Speaker>\n"
    "      <Speaker Label=\"Right\" Role=\"FrontRight\" Type=\"Normal\">\n"
    "        <Location X=\"0.866025\" Y=\"-0.5\" Z=\"0\"/>\n"
    "      </Speaker>\n"
    "    </SpeakerSet>\n"
    "  </Format>\n"
    "  <Method Name=\"Basic\" Tag=\"basic\" Writeup=\"Plain &amp; simple\"/>\n"
    "  <Conversion FromFormat=\"fsa1\" InformationLoss=\"True\" Method=\"basic\" "
    "Priority=\"High\" ToFormat=\"stereo\">\n"
    "    <TransformSet>\n"
    "      <Transform Generated=\"False\" NeedsGeneration=\"False\" Possible=\"True\" "
    "SampleRate=\"48000\" StorageKey=\"fsa1_stereo_basic_48000\"/>\n"
    "    </TransformSet>\n"
    "  </Conversion>\n"
    "</FormatLibrary>\n";

// Renders through the indented style, the layout kLibraryDocument is typed in, so a result can be
// compared with it byte by byte. writeXml hands over a node that the caller must free, which the
// unique_ptr does even if toText throws.
std::string written(MemoryLibrarian& librarian) {
    std::unique_ptr<slib::SXMLNode> root(librarian.writeXml());
    return root->toText(slib::SXMLNode::styleIndented);
}

// The factory and the parsed node are both gone when this returns, so whatever the librarian keeps
// from them must stand on its own; tests go on using the Acoustic object of a format afterwards.
// Exceptions from parsing or reading pass through to the caller, and several tests rely on that.
void load(MemoryLibrarian& librarian, const std::string& text) {
    vell3::aspace::BasicAcousticFactory factory;
    librarian.readXml(slib::SXMLNode(text), factory);
}

using qvtest::messageOf;

// A KELDA ID of 0 is what a format without the attribute reads as, so formats made with the
// default are found by findKELDAFormat(0).
Format makeFormat(const std::string& tag, const std::string& name, std::uint32_t channels,
                  std::uint32_t kelda = 0) {
    Format f;
    f.Tag = tag;
    f.Name = name;
    f.ChannelCount = channels;
    f.KELDAFormat = kelda;
    return f;
}

Method makeMethod(const std::string& tag, const std::string& name) {
    Method m;
    m.Tag = tag;
    m.Name = name;
    m.Writeup = "w";
    return m;
}

// The argument order is from, to, method, the same as in the texts describe produces:
// makeTag("two", "three", "m") is reported as 'two->three(m)'.
ConversionTag makeTag(const std::string& from, const std::string& to, const std::string& method) {
    ConversionTag t;
    t.FromFormat = from;
    t.ToFormat = to;
    t.Method = method;
    return t;
}

Conversion makeConversion(const std::string& from, const std::string& to,
                          const std::string& method) {
    Conversion c;
    // Assigns just the ConversionTag part of the object. Priority, gain, loss flag and chain keep
    // the defaults of a fresh Conversion, which is why messages about such a conversion show no
    // priority.
    static_cast<ConversionTag&>(c) = makeTag(from, to, method);
    return c;
}

// rows x cols gain matrix at the rate, every gain g.
DoubleTransform makeTransform(double rate, std::uint32_t rows, std::uint32_t cols, double g = 0.5) {
    DoubleTransform t;
    t.sampleRate = rate;
    t.start = 0;
    t.width = 1;
    t.filters.resize(rows, cols);
    // Each filter holds one value because width is 1. The two must agree: a transform whose width
    // is changed to 2 without longer filters is refused by storeTransform.
    for (auto& filter : t.filters) {
        filter.resize(1);
        filter[0] = g;
    }
    return t;
}

// The arguments go possible, generated, needs generation. Of the eight combinations, possible
// without generated but with needs generation is treated as invalid by both storing and status
// reading.
TransformStatus status(bool possible, bool generated, bool needs) {
    TransformStatus s;
    s.Possible = possible;
    s.Generated = generated;
    s.NeedsGeneration = needs;
    return s;
}

// The two kinds of stored entry. Base data is possible and not generated; generated data is
// derived from it, so a change of base data drops the generated entries of the same conversion.
const TransformStatus kBase = status(true, false, false);
const TransformStatus kGenerated = status(true, true, false);

const ConversionTag kConv = makeTag("two", "three", "m");

// Formats "two" (2 channels) and "three" (3), method "m", conversion
// two -> three by m without transforms; then the flag is cleared.
void prepare(MemoryLibrarian& lib) {
    lib.setFormat(makeFormat("two", "Two Channels", 2));
    lib.setFormat(makeFormat("three", "Three Channels", 3));
    lib.setMethod(makeMethod("m", "Mix"));
    // Must follow the two formats and the method, because setConversion looks up their tags and
    // throws on an unknown one.
    lib.setConversion(makeConversion("two", "three", "m"));
    // Clears the pending flag that the four calls above have set, so a later hasPendingChanges()
    // reports what the test itself did.
    lib.save();
}

// Order matters to callers, since they compare the whole vector. Throws if the conversion is
// missing, so an empty result means a conversion that exists without transforms.
std::vector<int> ratesOf(MemoryLibrarian& lib) {
    SampleRateVector out;
    lib.getSampleRates(lib.findConversion(kConv), out);
    return std::vector<int>(out.begin(), out.end());
}

// Gives the conversion entries at the rates; generated[i] chooses the kind
// of each. Clears the recorded calls and the flag.
void fillEntries(MemoryLibrarian& lib, const std::vector<int>& rateList,
                 const std::vector<bool>& generated) {
    // Base rates have to come before generated ones in the list, because storing base data purges
    // the generated entries already there. With {44100, 48000} and {false, true} both entries
    // remain; with {true, false} just the second would.
    for (std::size_t i = 0; i < rateList.size(); ++i) {
        lib.storeTransform(kConv, generated[i] ? kGenerated : kBase,
                           makeTransform(rateList[i], 2, 3));
    }
    // Drops the "store" calls made while filling, so the recorded list starts empty for the action
    // under test.
    lib.calls.clear();
    lib.save();
}

// Each test gets its own fixture object and therefore its own librarian, prepared with formats at
// indices 0 and 1, one method and one conversion at index 0. Tests state these indices directly,
// so adding to prepare() would shift their expectations.
class Librarian : public ::testing::Test {
protected:
    void SetUp() override { prepare(lib); }
    std::vector<int> rates() { return ratesOf(lib); }
    void fill(const std::vector<int>& rateList, const std::vector<bool>& generated) {
        fillEntries(lib, rateList, generated);
    }

    MemoryLibrarian lib;
    const ConversionTag conv = kConv;
};

TEST(BasicFormatLibrarianDocument, ReadsAndWritesTheLibraryByteForByte) {
    MemoryLibrarian lib;
    load(lib, kLibraryDocument);
    // Reading fills the tables through a path that does not count as a change, unlike the set
    // methods.
    EXPECT_FALSE(lib.hasPendingChanges());
    EXPECT_EQ(written(lib), kLibraryDocument);

    EXPECT_EQ(lib.getTag(), "std");
    ASSERT_EQ(lib.getFormatCount(), 2u);
    Format fsa;
    lib.getFormat(0, fsa);
    // The attribute text "a1" is hexadecimal: 10 * 16 + 1 = 161.
    EXPECT_EQ(fsa.KELDAFormat, 0xA1u);
    ASSERT_TRUE(fsa.Acoustic);
    EXPECT_EQ(fsa.Acoustic->getChannelCount(), 4u);
    Format stereo;
    lib.getFormat(lib.findFormat("stereo"), stereo);
    ASSERT_TRUE(stereo.SpeakerSet);
    EXPECT_EQ(stereo.SpeakerSet->getLength(), 2u);
    EXPECT_EQ(lib.findKELDAFormat(0xA1), 0u);
    // The stereo format has no KELDAFormat attribute and so holds 0. It is the first with that
    // value, since index 0 holds 0xA1.
    EXPECT_EQ(lib.findKELDAFormat(0), 1u);

    Method method;
    lib.getMethod(0, method);
    // The entity is decoded on reading and encoded again on writing; the byte comparison above
    // covers the second half.
    EXPECT_EQ(method.Writeup, "Plain & simple");

    const std::uint32_t c = lib.findConversion(makeTag("fsa1", "stereo", "basic"));
    Conversion conversion;
    lib.getConversion(c, conversion);
    EXPECT_EQ(Conversion::describe(conversion), "fsa1->stereo(basic,high,lossy)");
    // Starts with the opposite of the expected value in each of the three fields, so equality with
    // kBase proves that all of them were written.
    TransformStatus s = status(false, true, true);
    lib.getTransformStatus(c, 48000, s);
    EXPECT_EQ(s, kBase);
}

TEST(BasicFormatLibrarianDocument, TagIsOptionalAndWrittenOnlyWhenSet) {
    MemoryLibrarian lib;
    load(lib, "<FormatLibrary/>");
    EXPECT_EQ(lib.getTag(), "");
    EXPECT_EQ(written(lib), "<FormatLibrary/>\n");
    // An empty tag yields no attribute at all, so the round trip of a bare element stays bare
    // until a tag is set here.
    lib.setTag("x");
    EXPECT_TRUE(lib.hasPendingChanges());
    EXPECT_EQ(written(lib), "<FormatLibrary Tag=\"x\"/>\n");
}

TEST(BasicFormatLibrarianDocument, ReadingFailuresLeaveWhatWasRead) {
    MemoryLibrarian lib;
    EXPECT_EQ(messageOf<slib::BadXMLException>([&] { load(lib, "<Library/>"); }),
              "A label was 'Library', but 'FormatLibrary' was expected.");
    // Reading goes through the children in document order and stops at the unknown one. Tag "t"
    // and method "a" are in the tables by then, while method "b" after the bad element is not
    // reached.
    EXPECT_EQ(messageOf<slib::BadXMLException>([&] {
                  load(lib,
                       "<FormatLibrary Tag=\"t\"><Method Tag=\"a\" Name=\"A\" Writeup=\"\"/>"
                       "<Preset/><Method Tag=\"b\" Name=\"B\" Writeup=\"\"/></FormatLibrary>");
              }),
              "Unidentified format librarian configuration data was found ('Preset').");
    EXPECT_EQ(lib.getTag(), "t");
    EXPECT_EQ(lib.getMethodCount(), 1u);
    EXPECT_EQ(messageOf<slib::BadXMLException>([&] {
                  load(lib,
                       "<FormatLibrary><Conversion FromFormat=\"a\" ToFormat=\"b\" Method=\"m\" "
                       "Priority=\"Low\" InformationLoss=\"False\"/></FormatLibrary>");
              }),
              "Child 'TransformSet' not found in 'Conversion'.");
    // The method left by the previous failed load is gone, so a load empties the tables before it
    // reads. The conversion that lacks its TransformSet is not added half read.
    EXPECT_EQ(lib.getMethodCount(), 0u);
    EXPECT_EQ(lib.getConversionCount(), 0u);
}

// A document may hold what the set methods would refuse or merge. Lookups therefore have to cope
// with duplicate tags and with conversions whose formats and method are not in the tables.
TEST(BasicFormatLibrarianDocument, ReadingDoesNotCheckReferencesOrUniqueness) {
    MemoryLibrarian lib;
    load(lib,
         "<FormatLibrary><Method Tag=\"a\" Name=\"A\" Writeup=\"\"/>"
         "<Method Tag=\"a\" Name=\"Second\" Writeup=\"\"/>"
         "<Conversion FromFormat=\"x\" ToFormat=\"y\" Method=\"z\" Priority=\"Low\" "
         "InformationLoss=\"False\"><TransformSet/></Conversion></FormatLibrary>");
    EXPECT_EQ(lib.getMethodCount(), 2u);
    // With duplicates the first entry wins, so the one named "Second" can be reached by index but
    // not by tag.
    EXPECT_EQ(lib.findMethod("a"), 0u);
    EXPECT_TRUE(lib.hasConversion(makeTag("x", "y", "z")));
}

TEST_F(Librarian, LookupsAndTheirMessages) {
    EXPECT_EQ(messageOf<slib::BadDataException>([&] { lib.findFormat("four"); }),
              "Format tag 'four' is unknown.");
    EXPECT_EQ(messageOf<slib::BadDataException>([&] { lib.findMethod("n"); }),
              "Method tag 'n' is unknown.");
    EXPECT_EQ(messageOf<slib::BadDataException>([&] { lib.findKELDAFormat(7); }),
              "KELDA format ID unknown.");
    EXPECT_TRUE(lib.hasFormat("three"));
    // Tags are compared with regard to case.
    EXPECT_FALSE(lib.hasFormat("Three"));
    EXPECT_TRUE(lib.hasMethod("m"));
    EXPECT_FALSE(lib.hasKELDAFormat(7));

    lib.setFormat(makeFormat("k1", "K1", 1, 7));
    lib.setFormat(makeFormat("k2", "K2", 1, 7));
    // Both new formats carry ID 7, at indices 2 and 3, and the lower index is returned. The
    // formats from prepare() have ID 0, so the next lookup gives 0.
    EXPECT_EQ(lib.findKELDAFormat(7), 2u);
    EXPECT_EQ(lib.findKELDAFormat(0), 0u);
    EXPECT_TRUE(lib.hasKELDAFormat(7));

    lib.setFormat(makeFormat("surround51", "Surround 5.1", 6));
    // Index 4 follows from two, three, k1 and k2 taking 0 to 3.
    EXPECT_EQ(lib.findFormatByName("Surround 5.1"), 4u);
    // "three" is the tag of this format and not its name, which is "Three Channels". Lookup by
    // name accepts a tag as well.
    EXPECT_EQ(lib.findFormatByName("three"), 1u);
    EXPECT_EQ(messageOf<slib::BadDataException>([&] { lib.findFormatByName("Four"); }),
              "Format name 'Four' is unknown.");
}

// To print display names the failure path must look up both formats and the method. If one of
// those tags is unknown, its own lookup error replaces the conversion message, as the second and
// third cases show. hasConversion just answers false.
TEST_F(Librarian, MissingConversionIsNamedByDisplayNames) {
    EXPECT_EQ(messageOf<slib::BadDataException>(
                  [&] { lib.findConversion(makeTag("three", "two", "m")); }),
              "No conversion was available from 'Three Channels' to 'Two Channels' by 'Mix'.");
    EXPECT_EQ(messageOf<slib::BadDataException>(
                  [&] { lib.findConversion(makeTag("three", "two", "q")); }),
              "Method tag 'q' is unknown.");
    EXPECT_EQ(
        messageOf<slib::BadDataException>([&] { lib.findConversion(makeTag("two", "one", "m")); }),
        "Format tag 'one' is unknown.");
    EXPECT_FALSE(lib.hasConversion(makeTag("three", "two", "m")));
}

TEST_F(Librarian, IndicesBeyondTheTablesAreRefused) {
    Format f;
    Method m;
    Conversion c;
    SampleRateVector r;
    TransformStatus s;
    DoubleTransform t;
    // The first refused index equals the count: 2 for the two formats, 1 for the single method and
    // the single conversion. An index error is a BadParameterException, whereas an unknown tag is
    // a BadDataException.
    EXPECT_THROW(lib.getFormat(2, f), slib::BadParameterException);
    EXPECT_THROW(lib.getMethod(1, m), slib::BadParameterException);
    EXPECT_THROW(lib.getConversion(1, c), slib::BadParameterException);
    EXPECT_THROW(lib.getSampleRates(1, r), slib::BadParameterException);
    EXPECT_THROW(lib.getTransformStatus(1, 48000, s), slib::BadParameterException);
    EXPECT_THROW(lib.loadTransformDouble(1, 48000, t), slib::BadParameterException);
}

TEST_F(Librarian, FormatsAndMethodsAreReplacedInPlaceOrAppended) {
    // The tag decides between replacing and appending. "two" exists, so its slot 0 is reused and
    // the count stays 2; "four" below is new and goes to the end.
    lib.setFormat(makeFormat("two", "Renamed", 2));
    EXPECT_TRUE(lib.hasPendingChanges());
    EXPECT_EQ(lib.getFormatCount(), 2u);
    Format f;
    lib.getFormat(0, f);
    EXPECT_EQ(f.Name, "Renamed");
    lib.setFormat(makeFormat("four", "Four", 4));
    EXPECT_EQ(lib.findFormat("four"), 2u);

    lib.removeFormat("two");
    // Removal closes the gap, so later entries move down: three from 1 to 0 and four from 2 to 1.
    // An index obtained before a removal must be looked up again.
    EXPECT_EQ(lib.findFormat("three"), 0u);
    EXPECT_EQ(lib.findFormat("four"), 1u);
    // Conversions naming a removed format stay.
    EXPECT_TRUE(lib.hasConversion(conv));

    lib.setMethod(makeMethod("m", "Other"));
    Method m;
    lib.getMethod(0, m);
    EXPECT_EQ(m.Name, "Other");
    // Clears the flag so that the two failing removals below can be shown not to set it.
    lib.save();
    EXPECT_EQ(messageOf<slib::BadDataException>([&] { lib.removeFormat("two"); }),
              "Format 'two' was not found.");
    EXPECT_EQ(messageOf<slib::BadDataException>([&] { lib.removeMethod("x"); }),
              "Method 'x' was not found.");
    EXPECT_FALSE(lib.hasPendingChanges());
    // The conversion still names "m", yet the method can be removed; as with formats, no check for
    // users is made.
    lib.removeMethod("m");
    EXPECT_EQ(lib.getMethodCount(), 0u);
    EXPECT_TRUE(lib.hasPendingChanges());
}

// One refused conversion. The name labels the failing case in the output through SCOPED_TRACE.
struct SetConversionCase {
    const char* name;
    Conversion conversion;
    const char* message;
};

TEST_F(Librarian, SetConversionChecksBeforeChanging) {
    // The outer ends fit, two at the start and three at the finish, but the first link ends at x
    // and the second starts at y. The links' formats x and y are unknown too, and still it is the
    // gap that gets reported.
    Conversion broken = makeConversion("two", "three", "m");
    broken.CompositeChain.append() = makeTag("two", "x", "m");
    broken.CompositeChain.append() = makeTag("y", "three", "m");
    const SetConversionCase cases[] = {
        {"blank format", makeConversion("", "three", ""), "A conversion has a blank format."},
        {"blank method", makeConversion("two", "three", ""), "A conversion has a blank method."},
        {"chain", broken, "A format composite chain does not link up properly."},
        {"from", makeConversion("one", "three", "m"), "Format tag 'one' is unknown."},
        {"to", makeConversion("two", "one", "m"), "Format tag 'one' is unknown."},
        {"method", makeConversion("two", "three", "q"), "Method tag 'q' is unknown."},
    };
    // The cases follow the order of the checks: the conversion's own form first, then the lookups.
    // The first case has a blank method as well as a blank format, and the format is reported.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(messageOf<slib::BadDataException>([&] { lib.setConversion(c.conversion); }),
                  c.message);
    }
    // None of the refused conversions was appended and none marked the library as changed.
    EXPECT_EQ(lib.getConversionCount(), 1u);
    EXPECT_FALSE(lib.hasPendingChanges());
}

TEST_F(Librarian, ConversionIsOverwrittenOnlyWithoutTransforms) {
    lib.setConversion(makeConversion("three", "two", "m"));
    Conversion changed = makeConversion("two", "three", "m");
    changed.Priority = vell3::fl::High;
    // Allowed because two->three has no transforms yet. It keeps index 0, and the count of 2 comes
    // from three->two appended before it.
    lib.setConversion(changed);
    EXPECT_EQ(lib.getConversionCount(), 2u);
    Conversion read;
    lib.getConversion(0, read);
    EXPECT_EQ(read.Priority, vell3::fl::High);

    // Makes 44100 base data and 48000 generated data, and clears the flag that the two
    // setConversion calls have set.
    fill({44100, 48000}, {false, true});
    changed.Priority = vell3::fl::Low;
    // The text describes the conversion passed in, with its new low priority, and not the stored
    // one, which is high. The removal below takes a tag, so its message has no priority to show.
    EXPECT_EQ(messageOf<slib::BadDataException>([&] { lib.setConversion(changed); }),
              "A conversion ('two->three(m,low)') cannot be overwritten as it still has "
              "associated transforms.");
    EXPECT_EQ(messageOf<slib::BadDataException>([&] { lib.removeConversion(conv); }),
              "A conversion ('two->three(m)') cannot be deleted as it still has associated "
              "transforms.");
    EXPECT_FALSE(lib.hasPendingChanges());
    lib.eraseTransform(conv, 44100);  // base: the generated entry goes too
    EXPECT_TRUE(rates().empty());
    lib.setConversion(changed);
    lib.getConversion(0, read);
    EXPECT_EQ(read.Priority, vell3::fl::Low);

    lib.removeConversion(conv);
    EXPECT_EQ(lib.getConversionCount(), 1u);
    // three->two has moved from index 1 to 0 into the gap.
    EXPECT_EQ(lib.findConversion(makeTag("three", "two", "m")), 0u);
    // A removal that finds nothing gives this short text, unlike findConversion, which names
    // formats and method.
    EXPECT_EQ(messageOf<slib::BadDataException>([&] { lib.removeConversion(conv); }),
              "A conversion was not found.");
}

// Store and erase on a conversion with entries: initial rates and kinds, the
// action, the rates left and the storage calls made.
struct TransformSetCase {
    const char* name;
    std::vector<int> rates;
    std::vector<bool> generated;
    bool store;  // else erase
    int rate;
    // Read when store is true; the erase cases leave it false.
    bool generatedStore;
    std::vector<int> ratesLeft;
    std::vector<std::string> calls;
};

// The calls are compared as an ordered list. Replacing an entry erases the old data before storing
// the new, and purged generated data is erased after the store. For base over base at 44100 with
// generated 48000 this gives erase 44100, store 44100, erase 48000.
TEST(BasicFormatLibrarianTransforms, StoringAndErasingPurgeGeneratedDataAfterBaseChanges) {
    const std::string k = "two_three_m_";
    const TransformSetCase cases[] = {
        {"base store drops generated",
         {48000, 96000},
         {true, true},
         true,
         44100,
         false,
         {44100},
         {"store " + k + "44100", "erase " + k + "48000", "erase " + k + "96000"}},
        {"generated store keeps the rest",
         {44100, 48000},
         {false, true},
         true,
         96000,
         true,
         {44100, 48000, 96000},
         {"store " + k + "96000"}},
        {"generated replaces generated",
         {44100, 48000},
         {false, true},
         true,
         48000,
         true,
         {44100, 48000},
         {"erase " + k + "48000", "store " + k + "48000"}},
        {"base replaces base",
         {44100, 48000},
         {false, true},
         true,
         44100,
         false,
         {44100},
         {"erase " + k + "44100", "store " + k + "44100", "erase " + k + "48000"}},
        {"erase generated",
         {44100, 48000, 96000},
         {false, true, true},
         false,
         48000,
         false,
         {44100, 96000},
         {"erase " + k + "48000"}},
        {"erase base",
         {44100, 48000, 96000},
         {false, true, true},
         false,
         44100,
         false,
         {},
         {"erase " + k + "44100", "erase " + k + "48000", "erase " + k + "96000"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A new librarian for each case, because entries and recorded calls would otherwise carry
        // over into the next.
        MemoryLibrarian fresh;
        prepare(fresh);
        fillEntries(fresh, c.rates, c.generated);
        if (c.store) {
            fresh.storeTransform(kConv, c.generatedStore ? kGenerated : kBase,
                                 makeTransform(c.rate, 2, 3));
        } else {
            fresh.eraseTransform(kConv, c.rate);
        }
        EXPECT_EQ(ratesOf(fresh), c.ratesLeft);
        EXPECT_EQ(fresh.calls, c.calls);
        // Erasing counts as a change just as storing does.
        EXPECT_TRUE(fresh.hasPendingChanges());
    }
}

TEST_F(Librarian, GeneratedDataOverBaseDataIsRefusedUnchanged) {
    // The reverse of the "base replaces base" case: the entry at 44100 is base data, and a
    // generated transform may not take its place.
    fill({44100, 48000}, {false, true});
    EXPECT_EQ(messageOf<slib::BadParameterException>(
                  [&] { lib.storeTransform(conv, kGenerated, makeTransform(44100, 2, 3)); }),
              "Generated data cannot replace the base data of a conversion ('two->three(m)') "
              "at 44100 Hz.");
    EXPECT_EQ(rates(), (std::vector<int>{44100, 48000}));
    // The refusal comes before any storage call, so the stored data is untouched along with the
    // table.
    EXPECT_TRUE(lib.calls.empty());
    EXPECT_FALSE(lib.hasPendingChanges());
}

// A storeTransform call that must be refused, with the exact text. The cases in the table share
// BadDataException; failures of another class are tested after the loop.
struct StoreFailureCase {
    const char* name;
    ConversionTag tag;
    TransformStatus status;
    DoubleTransform transform;
    const char* message;
};

TEST_F(Librarian, StoreChecksInOrderAndChangesNothing) {
    fill({48000}, {false});
    // The matrix fits the formats and the filters hold one value each, so the width of 2 is the
    // sole mismatch.
    DoubleTransform longWindow = makeTransform(48000, 2, 3);
    longWindow.width = 2;
    // A chain from two through three back to two, which links up and starts and ends at the
    // conversion's own formats. It has the same format at both ends, so a 2 x 2 matrix fits it.
    Conversion composite = makeConversion("two", "two", "m");
    composite.CompositeChain.append() = makeTag("two", "three", "m");
    composite.CompositeChain.append() = makeTag("three", "two", "m");
    lib.setConversion(composite);
    // Clears the flag set by adding the composite, which the last expectation of this test needs.
    lib.save();
    const StoreFailureCase cases[] = {
        {"rows before columns", conv, kBase, makeTransform(48000, 3, 2),
         "There was a mismatch between the number of rows submitted in the transform (3) and "
         "the number of channels in the input format (2)."},
        {"columns", conv, kBase, makeTransform(48000, 2, 2),
         "There was a mismatch between the number of columns submitted in the transform (2) "
         "and the number of channels in the output format (3)."},
        {"unknown from", makeTag("one", "three", "m"), kBase, makeTransform(48000, 2, 3),
         "Format tag 'one' is unknown."},
        {"unknown method", makeTag("two", "three", "q"), kBase, makeTransform(48000, 2, 3),
         "Method tag 'q' is unknown."},
        {"impossible", conv, status(false, false, false), makeTransform(48000, 2, 3),
         "Storage of impossible transforms is not supported."},
        {"no conversion", makeTag("three", "two", "m"), kBase, makeTransform(48000, 3, 2),
         "A conversion was not found."},
        {"composite base", makeTag("two", "two", "m"), kBase, makeTransform(48000, 2, 2),
         "Only generated data can be stored for a composite conversion."},
    };
    // Each case breaks one rule, except the first: a 3 x 2 matrix for two->three is wrong both
    // ways, and the rows are reported. The three->two case has a fitting 3 x 2 matrix, so it gets
    // past the size check to the missing conversion.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(messageOf<slib::BadDataException>(
                      [&] { lib.storeTransform(c.tag, c.status, c.transform); }),
                  c.message);
    }
    // Possible and needing generation but not generated is a contradictory status, reported as a
    // bad state and not as bad data.
    EXPECT_THROW(lib.storeTransform(conv, status(true, false, true), makeTransform(48000, 2, 3)),
                 slib::BadStateException);
    EXPECT_THROW(lib.storeTransform(conv, kBase, longWindow), slib::BadDataException);
    EXPECT_EQ(rates(), std::vector<int>{48000});
    EXPECT_TRUE(lib.calls.empty());
    EXPECT_FALSE(lib.hasPendingChanges());
}

TEST_F(Librarian, RateIsRoundedToWholeHertz) {
    // 47999.6 is listed as 48000. The whole number is what lookups, keys and duplicates go by, so
    // two rates that round alike share one entry.
    lib.storeTransform(conv, kBase, makeTransform(47999.6, 2, 3));
    EXPECT_EQ(rates(), std::vector<int>{48000});
    // 3e9 is above 2147483647, the largest signed 32-bit value, and is refused instead of being
    // wrapped or cut.
    EXPECT_THROW(lib.storeTransform(conv, kBase, makeTransform(3e9, 2, 3)), slib::BadDataException);
}

TEST_F(Librarian, FailedStorageKeepsTheOldEntry) {
    fill({48000}, {false});
    // Makes the in-memory storage throw from its store call, which stands for a failing medium.
    lib.failStores = true;
    EXPECT_THROW(lib.storeTransform(conv, kBase, makeTransform(48000, 2, 3)),
                 slib::BadStateException);
    // The table and the flag are updated after the storage call has succeeded, so its exception
    // leaves both as they were.
    EXPECT_EQ(rates(), std::vector<int>{48000});
    EXPECT_FALSE(lib.hasPendingChanges());
}

// Two different things can be missing. If the conversion exists but the rate does not, the message
// names the conversion; if the conversion itself is missing, the short text is used.
TEST_F(Librarian, EraseOfAMissingRateNamesTheConversion) {
    fill({48000}, {false});
    EXPECT_EQ(messageOf<slib::BadDataException>([&] { lib.eraseTransform(conv, 44100); }),
              "The expected sample rate was not found for a particular conversion (while "
              "looking for 'two->three(m)').");
    EXPECT_EQ(messageOf<slib::BadDataException>(
                  [&] { lib.eraseTransform(makeTag("three", "two", "m"), 48000); }),
              "A conversion was not found.");
    EXPECT_FALSE(lib.hasPendingChanges());
}

TEST_F(Librarian, StatusesAndLoads) {
    lib.storeTransform(conv, kBase, makeTransform(44100, 2, 3, 0.25));
    // Stored after the base entry, as the other order would purge it. Generated data may be marked
    // as needing generation again, and then still holds its old gains.
    lib.storeTransform(conv, status(true, true, true), makeTransform(48000, 2, 3, 0.75));
    const std::uint32_t c = lib.findConversion(conv);

    TransformStatus s = status(true, true, true);
    lib.getTransformStatus(c, 32000, s);
    // For a rate without an entry the other two fields keep what the caller passed in, so they
    // mean nothing unless Possible is true.
    EXPECT_EQ(s, status(false, true, true));  // only Possible is written
    lib.getTransformStatus(c, 48000, s);
    EXPECT_EQ(s, status(true, true, true));

    DoubleTransform t;
    lib.calls.clear();
    lib.loadTransformDouble(c, 48000, t);  // needing generation does not matter
    EXPECT_EQ(t.filters[0][0], 0.75);
    EXPECT_EQ(lib.calls, std::vector<std::string>{"load two_three_m_48000"});
    FloatTransform f;
    lib.loadTransformFloat(c, 44100, f);
    // Index 5 is the last of the 2 * 3 = 6 filters. 0.25 and 0.75 have exact binary forms, so
    // plain equality holds in both precisions.
    EXPECT_EQ(f.filters[5][0], 0.25f);
    EXPECT_EQ(lib.calls.back(), "loadf two_three_m_44100");
    // Loading throws for a missing rate, where getTransformStatus would just report it as not
    // possible.
    EXPECT_EQ(messageOf<slib::BadDataException>([&] { lib.loadTransformDouble(c, 32000, t); }),
              "A transform was not present in a format library.");
    EXPECT_EQ(messageOf<slib::BadDataException>([&] { lib.loadTransformFloat(c, 32000, f); }),
              "A transform was not present in a format library.");
}

// The document is accepted although its entry has the combination that storeTransform refuses. The
// contradiction surfaces when that entry's status is asked for.
TEST(BasicFormatLibrarianStatus, InvalidStoredStatusIsReportedOnRead) {
    MemoryLibrarian lib;
    load(lib,
         "<FormatLibrary><Conversion FromFormat=\"a\" ToFormat=\"b\" Method=\"m\" "
         "Priority=\"Low\" InformationLoss=\"False\"><TransformSet><Transform Possible=\"True\" "
         "Generated=\"False\" NeedsGeneration=\"True\" SampleRate=\"48000\" StorageKey=\"k\"/>"
         "</TransformSet></Conversion></FormatLibrary>");
    TransformStatus s;
    EXPECT_THROW(lib.getTransformStatus(0, 48000, s), slib::BadStateException);
}

TEST_F(Librarian, ConcurrentChangesAndReadsStayConsistent) {
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        // Captures t by value, since the loop goes on changing it while the thread runs.
        threads.emplace_back([this, t] {
            for (int i = 0; i < 200; ++i) {
                // Each thread has ten tags of its own and sets each of them 20 times: the first
                // time appends, the other 19 replace in place.
                const std::string tag = "f" + std::to_string(t) + "_" + std::to_string(i % 10);
                lib.setFormat(makeFormat(tag, tag, 1));
                Format f;
                // The index is found in one call and used in another, and other threads may append
                // in between. That is harmless because appending moves no existing entry; a
                // concurrent removal could make the index stale.
                lib.getFormat(lib.findFormat(tag), f);
                EXPECT_EQ(f.Tag, tag);
            }
        });
    }
    // The joins must come before the final checks, and before the fixture's librarian is
    // destroyed.
    for (auto& thread : threads) {
        thread.join();
    }
    EXPECT_EQ(lib.findFormat("two"), 0u);
    // 2 formats from prepare() plus 4 threads with 10 tags each, 42 in total. A lost or doubled
    // append would change the sum.
    EXPECT_EQ(lib.getFormatCount(), 2u + 4u * 10u);
}

}  // namespace
