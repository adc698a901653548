// Extension, function-address and enum lookups.

#include <gtest/gtest.h>

#include <set>
#include <string>

#include "api_test_support.h"
#include "app/quorldll/lookup_tables.h"

namespace {

using apitest::clearErrors;

// Looks up names through the exported query functions and compares the answers with the driver's
// own tables and with fixed values. The tables are arrays that end at an entry with a null name,
// which is how the tests walk them. No context is current in these tests, so the lookups must work
// without one. A result of 0, null or false can be an answer or a refusal, so the error cell is
// read along with it, and the codes differ between the AL and ALC sides.
class Lookup : public ::testing::Test {
protected:
    // An error left by an earlier test would hide the first one raised here, so the cells are
    // emptied before and after.
    void SetUp() override {
        clearErrors();
        // None of these needs a context.
        ASSERT_EQ(alcGetCurrentContext(), nullptr);
    }
    void TearDown() override { clearErrors(); }
    qvtest::ScopedSettingsRoot root;
};

TEST_F(Lookup, TablesHoldTheAdvertisedNames) {
    EXPECT_EQ(quorl::tableLength(quorl::kAlcExtensionTable), 7);
    EXPECT_EQ(quorl::tableLength(quorl::kAlExtensionTable), 14);
    EXPECT_EQ(quorl::tableLength(quorl::kAlcFunctionTable), 21);
    EXPECT_EQ(quorl::tableLength(quorl::kAlFunctionTable), 109);
    EXPECT_EQ(quorl::tableLength(quorl::kAlcEnumTable), 30);
    // The standard table and the B-Format extension's two spellings of the
    // mu-law B-Format formats.
    EXPECT_EQ(quorl::tableLength(quorl::kAlEnumTable), 285);
    // The whole string is compared, so order and single spaces count as well. It holds seven
    // names, matching the length of the extension table above.
    EXPECT_STREQ(alcGetString(nullptr, ALC_EXTENSIONS),
                 "ALC_ENUMERATE_ALL_EXT ALC_ENUMERATION_EXT ALC_EXT_CAPTURE ALC_EXT_DEDICATED "
                 "ALC_EXT_DEFAULT_FILTER_ORDER ALC_EXT_EFX ALC_EXT_STATIC_BUFFER");
    // Names occur once in each table.
    for (const quorl::NamedValue* table : {quorl::kAlcEnumTable, quorl::kAlEnumTable}) {
        // insert() returns false in its second member for a name already present. Values may
        // repeat: AL_STEREO_ANGLES and AL_UNDETERMINED are both 0x1030.
        std::set<std::string> names;
        for (const quorl::NamedValue* e = table; e->name != nullptr; ++e)
            EXPECT_TRUE(names.insert(e->name).second) << e->name;
    }
}

TEST_F(Lookup, ExtensionsMatchIgnoringCaseOnly) {
    EXPECT_TRUE(alcIsExtensionPresent(nullptr, "alc_ext_efx"));
    // Letter case is ignored but a trailing space is not trimmed, and an AL extension is unknown
    // to the ALC query. An unknown name is a plain "no" without an error; only the null name sets
    // one.
    EXPECT_FALSE(alcIsExtensionPresent(nullptr, "ALC_EXT_EFX "));
    EXPECT_FALSE(alcIsExtensionPresent(nullptr, "AL_EXT_FOLDBACK"));
    EXPECT_EQ(alcGetError(nullptr), ALC_NO_ERROR);
    EXPECT_FALSE(alcIsExtensionPresent(nullptr, nullptr));
    EXPECT_EQ(alcGetError(nullptr), ALC_INVALID_VALUE);

    EXPECT_TRUE(alIsExtensionPresent("al_ext_foldback"));
    EXPECT_TRUE(alIsExtensionPresent("AL_EXT_STEREO_ANGLES"));
    // The mirror case: an ALC extension is unknown on the AL side, again without an error.
    EXPECT_FALSE(alIsExtensionPresent("ALC_EXT_EFX"));
    EXPECT_EQ(alGetError(), AL_NO_ERROR);
    EXPECT_FALSE(alIsExtensionPresent(nullptr));
    EXPECT_EQ(alGetError(), AL_INVALID_VALUE);
}

TEST_F(Lookup, FunctionTablesAreSeparate) {
    EXPECT_EQ(alcGetProcAddress(nullptr, "alGenSources"), nullptr);
    // The two sides treat an unknown name differently: the ALC lookup sets ALC_INVALID_VALUE,
    // while the AL lookup returns null and leaves the cell empty. A null name is an error on both.
    EXPECT_EQ(alcGetError(nullptr), ALC_INVALID_VALUE);
    EXPECT_EQ(alGetProcAddress("alcOpenDevice"), nullptr);
    EXPECT_EQ(alGetError(), AL_NO_ERROR);
    EXPECT_EQ(alcGetProcAddress(nullptr, nullptr), nullptr);
    EXPECT_EQ(alcGetError(nullptr), ALC_INVALID_VALUE);
    EXPECT_EQ(alGetProcAddress(nullptr), nullptr);
    EXPECT_EQ(alGetError(), AL_INVALID_VALUE);
    // Names are case-sensitive.
    EXPECT_EQ(alGetProcAddress("algensources"), nullptr);
    // This name is found through alcGetProcAddress instead, although it lacks the alc prefix.
    EXPECT_EQ(alGetProcAddress("qvsGetVersion"), nullptr);
}

TEST_F(Lookup, AddressesAreTheExportsThemselves) {
    EXPECT_EQ(alcGetProcAddress(nullptr, "alcOpenDevice"), reinterpret_cast<void*>(&alcOpenDevice));
    EXPECT_EQ(alGetProcAddress("alBufferData"), reinterpret_cast<void*>(&alBufferData));
    EXPECT_EQ(alGetProcAddress("alRequestFoldbackStart"),
              reinterpret_cast<void*>(&alRequestFoldbackStart));
    // Walks the whole table, so an entry hidden behind another of the same name but with a
    // different address would show up here.
    for (const quorl::NamedFunction* e = quorl::kAlFunctionTable; e->name != nullptr; ++e)
        EXPECT_EQ(alGetProcAddress(e->name), e->address) << e->name;
    for (const quorl::NamedFunction* e = quorl::kAlcFunctionTable; e->name != nullptr; ++e)
        EXPECT_EQ(alcGetProcAddress(nullptr, e->name), e->address) << e->name;
    EXPECT_EQ(alGetError(), AL_NO_ERROR);
    EXPECT_EQ(alcGetError(nullptr), ALC_NO_ERROR);

    using Version = void (*)(int*, int*, int*);
    // The table stores untyped addresses, so the caller has to cast back to the exact signature
    // before calling.
    Version version = reinterpret_cast<Version>(alcGetProcAddress(nullptr, "qvsGetVersion"));
    ASSERT_NE(version, nullptr);
    int major = 0, minor = 0, patch = 0;
    version(&major, &minor, &patch);
    // Packs the three parts into one number: 2 * 100 + 7 * 10 + 4 = 274.
    EXPECT_EQ(major * 100 + minor * 10 + patch, 274);
}

// Several exports with different parameter lists are served by one function, so equal addresses
// are expected. Code that compares addresses cannot tell these entries apart.
TEST_F(Lookup, SharedBodiesShareAnAddressAndBehaveAsEach) {
    void* disable = alGetProcAddress("alDisable");
    EXPECT_EQ(disable, alGetProcAddress("alListeneri"));
    EXPECT_EQ(disable, alGetProcAddress("alEnable"));
    EXPECT_EQ(alGetProcAddress("alBufferf"), alGetProcAddress("alBuffer3i"));
    EXPECT_EQ(alGetProcAddress("alBufferfv"), alGetProcAddress("alGetBufferfv"));
    EXPECT_EQ(alGetProcAddress("alGetBuffer3f"), alGetProcAddress("alGetBuffer3i"));
    // alGetBufferi does real work, such as reading AL_FREQUENCY, and so has a body of its own.
    EXPECT_NE(alGetProcAddress("alGetBufferi"), alGetProcAddress("alGetBufferf"));
    // With no context both forms are illegal calls.
    reinterpret_cast<void (*)(ALenum, ALint)>(disable)(AL_GAIN, 1);
    // The same address is called with two arguments, as alListeneri, and then with one, as
    // alDisable. The error is read in between so that the second call has to raise its own.
    EXPECT_EQ(alGetError(), AL_INVALID_OPERATION);
    reinterpret_cast<void (*)(ALenum)>(disable)(AL_GAIN);
    EXPECT_EQ(alGetError(), AL_INVALID_OPERATION);
}

TEST_F(Lookup, AlEnumValues) {
    struct Case {
        const char* name;
        ALenum value;
    };
    // Includes aliases that share a value, such as the BFORMAT3 and BFORMAT3D mu-law names at
    // 0x10032, and AL_INVALID, whose value of -1 is a valid result and not a failure.
    for (const Case c :
         {Case{"AL_GAIN", 0x100A}, Case{"AL_FORMAT_BFORMAT3_MULAW", 0x10032},
          Case{"AL_FORMAT_BFORMAT3D_MULAW", 0x10032}, Case{"AL_FORMAT_BFORMAT2D_MULAW", 0x10031},
          Case{"AL_STEREO_ANGLES", 0x1030}, Case{"AL_UNDETERMINED", 0x1030},
          Case{"AL_FORMAT_MONO32", 0x10010}, Case{"AL_FORMAT_MONO_FLOAT32", 0x10010},
          Case{"AL_INVALID", -1}, Case{"AL_EFFECT_EAXREVERB", 0x8000},
          Case{"AL_EAXREVERB_DECAY_HFLIMIT", 0x17}, Case{"AL_FOLDBACK_MODE_STEREO", 0x4102},
          Case{"AL_EFFECT_DEDICATED_DIALOGUE", 0x9001}, Case{"AL_METERS_PER_UNIT", 0x20004}}) {
        EXPECT_EQ(alGetEnumValue(c.name), c.value) << c.name;
        EXPECT_EQ(alGetError(), AL_NO_ERROR) << c.name;
    }
    for (const char* bad :
         {"al_gain", "AL_GAIN ", "ALC_FREQUENCY", "", static_cast<const char*>(nullptr)}) {
        // Enum names must match exactly, including case, unlike extension names. A failed lookup
        // returns 0, the same as AL_NONE, so only the error tells them apart.
        EXPECT_EQ(alGetEnumValue(bad), 0);
        EXPECT_EQ(alGetError(), AL_INVALID_VALUE) << (bad ? bad : "null");
    }
    // AL_NONE is 0 and found: no error.
    EXPECT_EQ(alGetEnumValue("AL_NONE"), 0);
    EXPECT_EQ(alGetError(), AL_NO_ERROR);
}

TEST_F(Lookup, AlcEnumValues) {
    EXPECT_EQ(alcGetEnumValue(nullptr, "ALC_DEFAULT_FILTER_ORDER"), 0x1100);
    EXPECT_EQ(alcGetEnumValue(nullptr, "ALC_MAX_AUXILIARY_SENDS"), 0x20003);
    EXPECT_EQ(alcGetEnumValue(nullptr, "ALC_CAPTURE_SAMPLES"), 0x312);
    EXPECT_EQ(alcGetError(nullptr), ALC_NO_ERROR);
    EXPECT_EQ(alcGetEnumValue(nullptr, "AL_GAIN"), 0);
    // An unknown or null name gives ALC_INVALID_ENUM here, whereas alGetEnumValue reports
    // AL_INVALID_VALUE for both.
    EXPECT_EQ(alcGetError(nullptr), ALC_INVALID_ENUM);
    EXPECT_EQ(alcGetEnumValue(nullptr, nullptr), 0);
    EXPECT_EQ(alcGetError(nullptr), ALC_INVALID_ENUM);
}

TEST_F(Lookup, EveryTableEntryResolvesToTheValueTheDriverUses) {
    for (const quorl::NamedValue* e = quorl::kAlEnumTable; e->name != nullptr; ++e)
        EXPECT_EQ(alGetEnumValue(e->name), e->value) << e->name;
    for (const quorl::NamedValue* e = quorl::kAlcEnumTable; e->name != nullptr; ++e)
        EXPECT_EQ(alcGetEnumValue(nullptr, e->name), e->value) << e->name;
    // A single read per side is enough after the loops, since the first error would still be
    // there. It also catches an entry of value 0 that was not found, which the value comparison
    // alone would accept.
    EXPECT_EQ(alGetError(), AL_NO_ERROR);
    EXPECT_EQ(alcGetError(nullptr), ALC_NO_ERROR);
}

}  // namespace
