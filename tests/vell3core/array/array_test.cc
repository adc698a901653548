/*
 * Checks loudspeaker channel arrays: their names, channel order and directions, the gains derived
 * from those directions, lookup in a set, and the XML text. Building an array fills in names and
 * directions, and prepare() then computes the gains and the is2D flag, so tests that look at gains
 * call prepare() first. The expected gains come from a separate spherical harmonic calculation in
 * referenceGain, which expectReferenceGains applies to all 36 terms up to degree 5. The kStandard
 * table supplies the expected contents for several tests, and messageOf turns a failure into text
 * that can be compared.
 */
#include "vell3core/array/array.h"

#include <gtest/gtest.h>

#include "support/messages.h"

#include <cmath>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "slib/exceptions.h"

namespace {

using vell3::array::Array;
using vell3::array::ArraySet;
using vell3::array::ArrayType;
using vell3::array::Channel;

constexpr double kPi = 3.141592653589793;

using qvtest::messageOf;

// The line number is part of the reported text, so the callers' 177 and 293 are expected output
// and do not follow the layout of the sources. The doubled backslashes stand for single ones in
// the message.
std::string integrityMessage(int line) {
    return "There was an assertion failure on line " + std::to_string(line) +
           " of file '..\\src\\vell3core\\array'. The assertion was: Line should never be "
           "reached.";
}

// Reference: 4*pi times the orthonormal real spherical harmonic of degree l
// and order m (Condon-Shortley phase) at the unit direction (x, y, z), from
// the associated Legendre functions of the standard library (which leave the
// (-1)^m phase out).
double referenceGain(int l, int m, double x, double y, double z) {
    // The Legendre function takes a non-negative order, so the sign of m is only used further
    // down, to choose between cosine and sine.
    const int am = std::abs(m);
    // Rounding can push z slightly past 1 after normalising, and acos would then return NaN; the
    // clamp prevents that.
    const double theta = std::acos(std::fmax(-1.0, std::fmin(1.0, z)));
    // Straight up or down this is atan2(0, 0), which gives 0. The angle does not matter there,
    // because every term with m other than 0 vanishes on the z axis.
    const double phi = std::atan2(y, x);
    // tgamma(n + 1) is n factorial, so this is (l - |m|)! / (l + |m|)!. For l = 1 and m = 1 it is
    // 0! / 2! = 0.5.
    const double ratio = std::tgamma(l - am + 1.0) / std::tgamma(l + am + 1.0);
    const double norm = std::sqrt((2 * l + 1) / (4 * kPi) * ratio);
    const double legendre = std::assoc_legendre(l, am, std::cos(theta));
    const double phase = (am % 2 == 0) ? 1.0 : -1.0;
    double y_lm;
    // The factor sqrt(2) keeps the real cosine and sine forms at unit norm; m = 0 has no such pair
    // and goes without it.
    if (m == 0)
        y_lm = norm * legendre;
    else if (m > 0)
        y_lm = std::sqrt(2.0) * norm * phase * legendre * std::cos(am * phi);
    else
        y_lm = std::sqrt(2.0) * norm * phase * legendre * std::sin(am * phi);
    // For l = 0 the harmonic is about 0.28209, which gives 3.5449, the first gain of every
    // channel. For l = 1, m = 1 straight ahead it is -0.48860, which gives -6.13996.
    return 4 * kPi * y_lm;
}

// The direction is scaled to unit length here, so channels of any length can be checked, but a
// zero direction would divide by zero. Omnidirectional channels must be checked in another way.
void expectReferenceGains(const Channel& channel) {
    const hcml::Vect3D& v = channel.direction;
    const double d = std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z);
    for (int l = 0; l <= 5; ++l) {
        for (int m = -l; m <= l; ++m) {
            // Terms are stored degree by degree: degree 1 takes indices 1 to 3 and degree 5 takes
            // 25 to 35.
            const int acn = l * (l + 1) + m;
            EXPECT_NEAR(channel.gains[acn], referenceGain(l, m, v.x / d, v.y / d, v.z / d), 1e-5)
                << channel.name << " acn " << acn;
        }
    }
}

// Without QV_TEST_DATA the expectation fails but the function goes on from the current folder,
// which avoids building a string from a null pointer. A file that cannot be opened yields an empty
// string, so the caller's comparison fails. Binary mode keeps line endings as stored.
std::string readFixture(const std::string& name) {
    const char* dir = std::getenv("QV_TEST_DATA");
    EXPECT_NE(dir, nullptr);
    std::ifstream in(std::string(dir ? dir : ".") + "/vell3core/" + name, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

struct StandardCase {
    ArrayType type;
    const char* token;
    const char* name;
    std::vector<std::string> channels;
};

const StandardCase kStandard[] = {
    {vell3::array::Mono, "mono", "Mono", {"Audio"}},
    {vell3::array::Front, "front", "Front", {"Front"}},
    {vell3::array::Stereo, "stereo", "Stereo", {"Left", "Right"}},
    {vell3::array::Surround51,
     "5.1",
     "5.1",
     {"Front Left", "Front Right", "Front Centre", "Bass", "Side Left", "Side Right"}},
    {vell3::array::Surround61,
     "6.1",
     "6.1",
     {"Front Left", "Front Right", "Front Centre", "Bass", "Side Left", "Side Right",
      "Back Centre"}},
    {vell3::array::Surround71,
     "7.1",
     "7.1",
     {"Front Left", "Front Right", "Front Centre", "Bass", "Back Left", "Back Right", "Side Left",
      "Side Right"}},
    {vell3::array::Quad, "quad", "Quad", {"Front Left", "Front Right", "Back Left", "Back Right"}},
    {vell3::array::Rear, "rear", "Rear", {"Back Left", "Back Right"}},
};

TEST(ChannelArrays, TypeTokens) {
    const char* const tokens[] = {"unknown", "bformat2d", "bformat3d", "mono", "front", "stereo",
                                  "5.1",     "6.1",       "7.1",       "quad", "rear"};
    for (int t = 0; t <= 10; ++t)
        EXPECT_EQ(vell3::array::typeName(t), tokens[t]);
    for (int t : {11, 12, -1, 1000})
        EXPECT_EQ(vell3::array::typeName(t), "???");
}

TEST(ChannelArrays, StandardArraysHaveTheirChannelsInOrder) {
    for (const StandardCase& c : kStandard) {
        Array array;
        vell3::array::makeStandardArray(c.type, array);
        EXPECT_EQ(array.name, c.name);
        EXPECT_EQ(vell3::array::typeName(c.type), c.token);
        // Must stop the test on a mismatch, because the loop uses the same index into both lists.
        ASSERT_EQ(array.channels.getCount(), c.channels.size()) << c.name;
        for (unsigned i = 0; i < array.channels.getCount(); ++i)
            EXPECT_EQ(array.channels[i].name, c.channels[i]) << c.name;
    }
}

TEST(ChannelArrays, StandardArraysReplacePreviousContents) {
    Array array;
    // Goes from eight channels to two, so channels left behind from the first call would show in
    // the count.
    vell3::array::makeStandardArray(vell3::array::Surround71, array);
    vell3::array::makeStandardArray(vell3::array::Stereo, array);
    EXPECT_EQ(array.name, "Stereo");
    ASSERT_EQ(array.channels.getCount(), 2u);
    EXPECT_EQ(array.channels[1].name, "Right");
}

// An azimuth a becomes (cos a, sin a, 0), with x to the front and y to the left. So -30 degrees
// gives about (0.866, -0.5, 0), which lies to the right.
TEST(ChannelArrays, AzimuthsRunFromTheFrontTowardsTheLeft) {
    const Channel left = vell3::array::makeAzimuthChannel("L", 90);
    // The cosine of 90 degrees comes out as a tiny non-zero number in floating point, hence the
    // tolerance.
    EXPECT_NEAR(left.direction.x, 0.0, 1e-15);
    EXPECT_EQ(left.direction.y, 1.0);
    EXPECT_EQ(left.direction.z, 0.0);
    const Channel back = vell3::array::makeAzimuthChannel("B", 180);
    EXPECT_EQ(back.direction.x, -1.0);
    const Channel right = vell3::array::makeAzimuthChannel("R", -30);
    EXPECT_NEAR(right.direction.x, std::sqrt(3.0) / 2, 1e-15);
    EXPECT_NEAR(right.direction.y, -0.5, 1e-15);
    // An omnidirectional channel is marked by a zero direction, not by a separate flag.
    const Channel omni = vell3::array::makeOmniChannel("O");
    EXPECT_EQ(omni.name, "O");
    EXPECT_EQ(omni.direction.x, 0.0);
    EXPECT_EQ(omni.direction.y, 0.0);
    EXPECT_EQ(omni.direction.z, 0.0);
}

TEST(ChannelArrays, TypesWithoutStandardArrayAreIntegrityFailures) {
    // Types 0 to 2 are valid but have no standard array; 11 and -1 lie outside the known types.
    // All of them must fail in the same way.
    for (int t : {0, 1, 2, 11, -1}) {
        Array array;
        EXPECT_EQ(
            messageOf([&] { vell3::array::makeStandardArray(static_cast<ArrayType>(t), array); }),
            integrityMessage(177))
            << t;
    }
    ArraySet set;
    // The set is filled first, so the failures below come from the type and not from a missing
    // entry.
    set.makeStandard();
    for (int t : {0, 2, 11})
        EXPECT_EQ(messageOf([&] { set.get(static_cast<ArrayType>(t)); }), integrityMessage(293))
            << t;
}

TEST(ChannelArrays, MissingArraysAreReported) {
    ArraySet empty;
    EXPECT_EQ(messageOf([&] { empty.get(vell3::array::Mono); }), "Array not present.");
    ArraySet set;
    set.makeStandard();
    // The entry is erased by name and then looked up by type, which shows that get() depends on
    // the name key. A known type without an entry gives this message and not an integrity failure,
    // and the other entries stay reachable.
    set.erase("Quad");
    EXPECT_EQ(messageOf([&] { set.get(vell3::array::Quad); }), "Array not present.");
    EXPECT_EQ(set.get(vell3::array::Rear).name, "Rear");
}

TEST(ChannelArrays, StandardSetIsOrderedByName) {
    ArraySet set;
    // An entry that was there before must be gone after makeStandard(), which replaces the
    // contents of the set.
    set.emplace("Leftover", Array());
    set.makeStandard();
    std::vector<std::string> names;
    for (const auto& entry : set) {
        names.push_back(entry.first);
        EXPECT_EQ(entry.second.name, entry.first);
    }
    // Plain character order, with digits before letters, so this differs from the numeric order of
    // the types.
    EXPECT_EQ(names, (std::vector<std::string>{"5.1", "6.1", "7.1", "Front", "Mono", "Quad", "Rear",
                                               "Stereo"}));
    for (const StandardCase& c : kStandard)
        EXPECT_EQ(set.get(c.type).name, c.name);
}

TEST(ChannelArrays, WritesTheGoldenArraySet) {
    ArraySet set;
    set.makeStandard();
    set.prepare();  // gains and is2D are not part of the text
    // The caller owns the node that toSXML() returns, so it goes straight into a unique_ptr.
    std::unique_ptr<slib::SXMLNode> node(set.toSXML());
    EXPECT_EQ(node->toText(slib::SXMLNode::styleIndented), readFixture("standard_array_set.sxml"));
}

TEST(ChannelArrays, EveryStandardArrayIsHorizontalWithReferenceGains) {
    ArraySet set;
    set.makeStandard();
    set.prepare();
    for (const auto& entry : set) {
        const Array& array = entry.second;
        EXPECT_TRUE(array.is2D) << array.name;
        for (unsigned i = 0; i < array.channels.getCount(); ++i) {
            const Channel& channel = array.channels[i];
            // These two channels have no direction, so only the first gain may be non-zero. They
            // also have to skip the reference check, which divides by the length of the direction.
            if (channel.name == "Bass" || channel.name == "Audio") {
                EXPECT_EQ(channel.gains[0], 3.5449078f);
                for (int g = 1; g < vell3::array::kGainCount; ++g)
                    EXPECT_EQ(channel.gains[g], 0.0f) << array.name << " " << g;
                continue;
            }
            expectReferenceGains(channel);
            // Nothing odd in z survives in the horizontal plane.
            for (int l = 1; l <= 5; ++l) {
                for (int m = -l; m <= l; ++m) {
                    // Terms with l + m odd change sign with z, so they are zero in the plane; l =
                    // 1, m = 0 at index 2 is the simplest. m starts at -l, so the sum is never
                    // negative and the remainder is 0 or 1. The zeros must be exact, not merely
                    // close.
                    if ((l + m) % 2 == 1) {
                        EXPECT_EQ(channel.gains[l * (l + 1) + m], 0.0f)
                            << array.name << " " << channel.name;
                    }
                }
            }
        }
    }
}

TEST(ChannelArrays, FrontCentreAndFrontLeftDegreeOneGains) {
    ArraySet set;
    set.makeStandard();
    set.prepare();
    const Channel& centre = set.get(vell3::array::Surround51).channels[2];
    ASSERT_EQ(centre.name, "Front Centre");
    EXPECT_NEAR(centre.gains[0], 3.5449078f, 1e-6);
    EXPECT_NEAR(centre.gains[1], 0.0f, 1e-6);
    EXPECT_NEAR(centre.gains[2], 0.0f, 1e-6);
    // Index 3 is the front-to-back term and index 1 the left-to-right term. Both carry the
    // negative sign of odd orders, so a channel at the front has a negative gain here.
    EXPECT_NEAR(centre.gains[3], -6.1399603f, 1e-5);

    const Channel& left = set.get(vell3::array::Stereo).channels[0];
    EXPECT_LT(left.gains[1], 0.0f);
    EXPECT_LT(left.gains[3], 0.0f);
    // Left stands at 30 degrees, so its y is sin 30 = 0.5 and the gain is half the full value,
    // about -3.07.
    EXPECT_NEAR(left.gains[1], -6.1399603 * 0.5, 1e-5);
}

TEST(ChannelArrays, HeightAndLengthOfTheDirection) {
    Array array;
    array.name = "Test";
    array.channels.resize(3);
    array.channels[0] = vell3::array::makeAzimuthChannel("Flat", 30);
    array.channels[1].name = "Up";
    // Length 2 on purpose: the gains may depend only on where the direction points. The tilted
    // channel below has length sqrt(50), about 7.07.
    array.channels[1].direction.z = 2.0;
    array.channels[2].name = "Tilted";
    array.channels[2].direction.x = 3.0;
    array.channels[2].direction.y = -4.0;
    array.channels[2].direction.z = 5.0;
    array.prepare();
    // The first channel lies in the plane, so a single channel outside it is enough to clear the
    // flag for the whole array.
    EXPECT_FALSE(array.is2D);
    expectReferenceGains(array.channels[0]);
    expectReferenceGains(array.channels[1]);
    expectReferenceGains(array.channels[2]);

    // The same upward direction at length 1 must give exactly equal gains, without a tolerance.
    Array unit;
    unit.channels.resize(1);
    unit.channels[0].direction.z = 1.0;
    unit.prepare();
    for (int g = 0; g < vell3::array::kGainCount; ++g)
        EXPECT_EQ(array.channels[1].gains[g], unit.channels[0].gains[g]) << g;

    // A z within 1e-9 of the plane still counts as horizontal.
    Array almostFlat;
    almostFlat.channels.resize(1);
    almostFlat.channels[0] = vell3::array::makeAzimuthChannel("F", 0);
    almostFlat.channels[0].direction.z = 0.5e-9;
    almostFlat.prepare();
    EXPECT_TRUE(almostFlat.is2D);
}

TEST(ChannelArrays, TinyDirectionsCountAsOmnidirectional) {
    Array array;
    array.channels.resize(1);
    // The length is about 0.7e-9. Scaling it to unit length would turn rounding noise into a
    // definite direction, so it has to count as none.
    array.channels[0].direction.x = 0.5e-9;
    array.channels[0].direction.y = -0.5e-9;
    array.prepare();
    EXPECT_EQ(array.channels[0].gains[0], 3.5449078f);
    for (int g = 1; g < vell3::array::kGainCount; ++g)
        EXPECT_EQ(array.channels[0].gains[g], 0.0f);
}

TEST(ChannelArrays, CopiesCarryNamesDirectionsGainsAndFlag) {
    ArraySet set;
    set.makeStandard();
    set.prepare();
    const Array& original = set.get(vell3::array::Quad);
    Array copy = original;
    EXPECT_EQ(copy.name, "Quad");
    EXPECT_TRUE(copy.is2D);
    ASSERT_EQ(copy.channels.getCount(), 4u);
    for (unsigned i = 0; i < 4; ++i) {
        EXPECT_EQ(copy.channels[i].name, original.channels[i].name);
        EXPECT_EQ(copy.channels[i].direction.y, original.channels[i].direction.y);
        for (int g = 0; g < vell3::array::kGainCount; ++g)
            EXPECT_EQ(copy.channels[i].gains[g], original.channels[i].gains[g]);
    }
    // The gains were equal a moment ago, so writing to the copy shows that it has its own channels
    // and does not share them with the array in the set.
    copy.channels[0].gains[5] = 99.0f;
    EXPECT_NE(original.channels[0].gains[5], 99.0f);
}

TEST(ChannelArrays, ChannelAndArrayElements) {
    Array array;
    vell3::array::makeStandardArray(vell3::array::Stereo, array);
    std::unique_ptr<slib::SXMLNode> node(array.toSXML());
    // Coordinates are written with up to ten decimals and without trailing zeros, so sqrt(3)/2
    // appears as 0.8660254038 while 0.5 and 0 stay short.
    EXPECT_EQ(node->toText(slib::SXMLNode::styleCompact),
              R"(<Array Name="Stereo"><Channel Name="Left" X="0.8660254038" Y="0.5" Z="0"/>)"
              R"(<Channel Name="Right" X="0.8660254038" Y="-0.5" Z="0"/></Array>)");
    std::unique_ptr<slib::SXMLNode> empty(ArraySet().toSXML());
    EXPECT_EQ(empty->toText(slib::SXMLNode::styleCompact), "<ArraySet/>");
}

TEST(ChannelArrays, DefaultChannelIsClear) {
    const Channel channel;
    EXPECT_EQ(channel.name, "");
    EXPECT_EQ(channel.direction.x, 0.0);
    EXPECT_EQ(channel.direction.y, 0.0);
    EXPECT_EQ(channel.direction.z, 0.0);
    // Gains start at zero even before prepare() has run, so a new channel never holds
    // indeterminate values.
    for (float g : channel.gains)
        EXPECT_EQ(g, 0.0f);
}

}  // namespace
