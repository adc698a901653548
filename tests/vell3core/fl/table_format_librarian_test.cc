/*
 * Runs the table half of TableFormatLibrarian on small XML texts, with no transform storage behind
 * it. TablesOnly passes a text to readTables, and the tests then query the result through the
 * inherited find, has, get and count calls. A conversion's sample rates come from a plain
 * attribute read by RatesConversion. The failure tests compare whole exception messages, so a
 * change of wording in the library breaks them.
 */
#include "vell3core/fl/table_format_librarian.h"

#include <algorithm>
#include <map>
#include <string>

#include <gtest/gtest.h>

#include "slib/conversions.h"
#include "slib/exceptions.h"
#include "support/messages.h"
#include "vell3core/aspace/acoustic_factory.h"

namespace vell3::fl {
namespace {

// A conversion whose entries are just the rates listed in its "Rates"
// attribute, so the tables can be tested apart from any transform storage.
class RatesConversion : public Conversion {
public:
    // Hides the base read and calls it first, so the common conversion fields are filled before
    // the rates are added.
    static void read(const slib::SXMLNode& element, RatesConversion& data) {
        Conversion::read(element, data);
        const std::string rates = element.getAttribute("Rates");
        for (std::size_t start = 0; start < rates.size();) {
            // find returns npos for the last rate, and min turns that into the text's length. For
            // "48000 22050 44100" the ends are 5, 11 and 17; start then becomes 18 and the loop
            // stops. Rates must be parted by exactly one space, since a second one would hand an
            // empty string to parseInt.
            const std::size_t end = std::min(rates.find(' ', start), rates.size());
            data.Transforms[static_cast<int>(slib::parseInt(rates.substr(start, end - start)))] = 0;
            start = end + 1;
        }
    }

    // Keyed by sample rate, so iteration is in ascending order and a repeated rate collapses into
    // one entry. The mapped value is always 0; the key alone matters here.
    std::map<int, int> Transforms;
};

// Only the table reads are real; nothing else is reached by these tests.
class TablesOnly : public TableFormatLibrarian<RatesConversion> {
public:
    void load(const std::string& text) {
        // The inherited mutex is held for the whole read, until load returns or throws.
        slib::MutexLock lock(mutex);
        readTables(slib::SXMLNode(text), "Tables", factory);
    }

    void refresh() override { unused(); }
    void getTransformStatus(std::uint32_t, int, TransformStatus&) override { unused(); }
    void loadTransformDouble(std::uint32_t, int, DoubleTransform&) override { unused(); }
    void setTag(std::string) override { unused(); }
    void setFormat(const Format&) override { unused(); }
    void removeFormat(const std::string&) override { unused(); }
    void setMethod(const Method&) override { unused(); }
    void removeMethod(const std::string&) override { unused(); }
    void setConversion(const Conversion&) override { unused(); }
    void removeConversion(const ConversionTag&) override { unused(); }
    void storeTransform(const ConversionTag&, const TransformStatus&,
                        const DoubleTransform&) override {
        unused();
    }
    void eraseTransform(const ConversionTag&, int) override { unused(); }
    bool hasPendingChanges() override { unused(); }
    void save() override { unused(); }

private:
    // Being noreturn lets the bool override hasPendingChanges call this without a return
    // statement. A test that strays outside the tables gets an exception rather than a made-up
    // result.
    [[noreturn]] static void unused() { throw slib::BadStateException("not part of the tables"); }

    aspace::BasicAcousticFactory factory;
};

// Only the mono format carries a KELDAFormat, and the rates are deliberately out of order so that
// the sorting shows.
const char kTables[] =
    "<Tables Tag=\"t\">"
    "<Format ChannelCount=\"1\" FormatFamily=\"Mono\" IsLayout=\"True\" IsPreset=\"False\" "
    "KELDAFormat=\"7\" Name=\"Mono\" Tag=\"mono\"/>"
    "<Format ChannelCount=\"2\" FormatFamily=\"Stereo\" IsLayout=\"True\" IsPreset=\"False\" "
    "Name=\"Stereo\" Tag=\"stereo\"/>"
    "<Method Name=\"Basic\" Tag=\"basic\" Writeup=\"\"/>"
    "<Conversion FromFormat=\"mono\" InformationLoss=\"False\" Method=\"basic\" "
    "Priority=\"Normal\" ToFormat=\"stereo\" Rates=\"48000 22050 44100\"/>"
    "</Tables>";

ConversionTag tagOf(const std::string& from, const std::string& to) {
    ConversionTag t;
    t.FromFormat = from;
    t.ToFormat = to;
    t.Method = "basic";
    return t;
}

using qvtest::messageOf;

TEST(TableFormatLibrarian, ReadsTheTablesUnderTheGivenRootLabel) {
    TablesOnly lib;
    lib.load(kTables);
    EXPECT_EQ(lib.getTag(), "t");
    EXPECT_EQ(lib.getFormatCount(), 2u);
    // The find calls return positions in document order, counted separately for each kind of
    // record: stereo is the second Format, hence 1.
    EXPECT_EQ(lib.findFormat("stereo"), 1u);
    EXPECT_EQ(lib.findKELDAFormat(7), 0u);
    EXPECT_EQ(lib.findMethod("basic"), 0u);
    EXPECT_EQ(lib.findConversion(tagOf("mono", "stereo")), 0u);

    SampleRateVector rates;
    lib.getSampleRates(0, rates);
    ASSERT_EQ(rates.getLength(), 3u);
    EXPECT_EQ(rates[0], 22050);
    EXPECT_EQ(rates[1], 44100);
    EXPECT_EQ(rates[2], 48000);

    EXPECT_EQ(messageOf<slib::BadXMLException>([&] { lib.load("<FormatLibrary/>"); }),
              "A label was 'FormatLibrary', but 'Tables' was expected.");
    // Loading into a librarian already in use replaces its contents: the tag, formats and
    // conversions of the first load are gone afterwards.
    lib.load("<Tables/>");
    EXPECT_EQ(lib.getTag(), "");
    EXPECT_EQ(lib.getFormatCount(), 0u);
    EXPECT_EQ(lib.getConversionCount(), 0u);
}

TEST(TableFormatLibrarian, AFailedReadKeepsOnlyTheWholeRecordsBeforeIt) {
    TablesOnly lib;
    // Method "a" is complete and stays in the table. Method "b" fails on its missing Name and must
    // not leave a half-filled record behind.
    EXPECT_EQ(messageOf<slib::BadXMLException>([&] {
                  lib.load(
                      "<Tables><Method Tag=\"a\" Name=\"A\" Writeup=\"\"/>"
                      "<Method Tag=\"b\"/></Tables>");
              }),
              "Attribute 'Name' not found in 'Method'.");
    ASSERT_EQ(lib.getMethodCount(), 1u);
    EXPECT_FALSE(lib.hasMethod("b"));

    EXPECT_EQ(messageOf<slib::BadXMLException>([&] { lib.load("<Tables><Preset/></Tables>"); }),
              "Unidentified format librarian configuration data was found ('Preset').");
}

TEST(TableFormatLibrarian, IndicesBeyondATableAreRefused) {
    TablesOnly lib;
    lib.load(kTables);
    Format format;
    Method method;
    Conversion conversion;
    SampleRateVector rates;
    // The index equal to the count is the first one out of range, so 2 is tried against two
    // formats and 1 against the single method and conversion.
    EXPECT_EQ(messageOf<slib::BadParameterException>([&] { lib.getFormat(2, format); }),
              "A format index (2) is out of range (2 in the library).");
    EXPECT_EQ(messageOf<slib::BadParameterException>([&] { lib.getMethod(1, method); }),
              "A method index (1) is out of range (1 in the library).");
    EXPECT_EQ(messageOf<slib::BadParameterException>([&] { lib.getConversion(1, conversion); }),
              "A conversion index (1) is out of range (1 in the library).");
    EXPECT_EQ(messageOf<slib::BadParameterException>([&] { lib.getSampleRates(5, rates); }),
              "A conversion index (5) is out of range (1 in the library).");
}

TEST(TableFormatLibrarian, AMissingConversionIsNamedByItsDisplayNames) {
    TablesOnly lib;
    lib.load(kTables);
    EXPECT_FALSE(lib.hasConversion(tagOf("stereo", "mono")));
    // The reverse direction is not in the tables, but both formats and the method are, so their
    // tags can be turned into the names shown in the message.
    EXPECT_EQ(
        messageOf<slib::BadDataException>([&] { lib.findConversion(tagOf("stereo", "mono")); }),
        "No conversion was available from 'Stereo' to 'Mono' by 'Basic'.");
    // Here the source format has no record to take a name from, so the unknown tag is reported
    // instead of the missing conversion.
    EXPECT_EQ(messageOf<slib::BadDataException>([&] { lib.findConversion(tagOf("quad", "mono")); }),
              "Format tag 'quad' is unknown.");
}

}  // namespace
}  // namespace vell3::fl
