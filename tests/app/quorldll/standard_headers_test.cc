// The driver's values and exported function types against the standard
// OpenAL, ALC and EFX headers of the system.

#include <gtest/gtest.h>

#include <string>
#include <typeinfo>

#include "app/quorldll/al_api.h"
#include "app/quorldll/lookup_tables.h"
#include "standard_headers.h"

namespace {

// Filled from the same name list as the standard side, so index i stands for the same name in both
// arrays.
struct Own {
    const char* name;
    long long value;
};

TEST(StandardHeaders, EveryValueAgrees) {
    // The list is expanded here with the driver's al_api.h in scope, while values() expands it
    // against the system headers in another unit.
    const Own own[] = {
#define QV_STANDARD_NAME(n) {#n, static_cast<long long>(n)},
#include "standard_value_names.inc"
#undef QV_STANDARD_NAME
    };
    const std::vector<standardheaders::NamedNumber> standard = standardheaders::values();
    ASSERT_EQ(standard.size(), std::size(own));
    for (std::size_t i = 0; i < standard.size(); ++i) {
        // Fatal, because once the two lists are out of step the value comparisons after it mean
        // nothing.
        ASSERT_STREQ(standard[i].name, own[i].name);
        EXPECT_EQ(standard[i].value, own[i].value) << own[i].name;
    }
}

TEST(StandardHeaders, EnumQueriesGiveTheStandardValues) {
    int found = 0;
    for (const standardheaders::NamedNumber& n : standardheaders::values()) {
        // rfind from position 0 can match only at the very start, so this is a prefix test that
        // picks the table and the query function.
        const bool alc = std::string(n.name).rfind("ALC_", 0) == 0;
        const quorl::NamedValue* entry =
            quorl::findEnum(alc ? quorl::kAlcEnumTable : quorl::kAlEnumTable, n.name);
        // A listed name that neither table holds is skipped; the count after the loop catches the
        // reverse, a table entry that no listed name reaches.
        if (entry == nullptr)
            continue;
        ++found;
        EXPECT_EQ(alc ? alcGetEnumValue(nullptr, n.name) : alGetEnumValue(n.name), n.value)
            << n.name;
    }
    // Every table name but the driver's own spellings is a standard one.
    EXPECT_EQ(found, quorl::tableLength(quorl::kAlEnumTable) +
                         quorl::tableLength(quorl::kAlcEnumTable) - 4);
    // None of the queries above may leave an error behind.
    EXPECT_EQ(alGetError(), AL_NO_ERROR);
    EXPECT_EQ(alcGetError(nullptr), ALC_NO_ERROR);
}

TEST(StandardHeaders, EveryFunctionTypeAgrees) {
    struct OwnType {
        const char* name;
        std::string type;
    };
    const OwnType own[] = {
#define QV_STANDARD_NAME(n) {#n, typeid(decltype(n)).name()},
#include "standard_function_names.inc"
#undef QV_STANDARD_NAME
    };
    const std::vector<standardheaders::NamedType> standard = standardheaders::functionTypes();
    ASSERT_EQ(standard.size(), std::size(own));
    EXPECT_EQ(standard.size(), 129u);  // every export but the version query
    for (std::size_t i = 0; i < standard.size(); ++i) {
        ASSERT_STREQ(standard[i].name, own[i].name);
        // The type text covers return and parameter types, so a changed parameter shows up as a
        // different string.
        EXPECT_EQ(standard[i].type, own[i].type) << own[i].name;
    }
}

TEST(StandardHeaders, TheTestIsNotRunningOnTheSystemLibrary) {
    // The calls below reach the driver linked into this program.
    EXPECT_STREQ(alGetString(AL_RENDERER), "Quenvaris v2.7.4zq");
    alGetError();
    EXPECT_STREQ(alcGetString(alcOpenDevice(nullptr), ALC_DEVICE_SPECIFIER), "Quenvaris");
}

}  // namespace
