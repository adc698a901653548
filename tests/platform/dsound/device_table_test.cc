/*
 * Covers the text form of the device table, from a single line up to the table kept in the
 * settings. parseDeviceEntry turns key=value fields into a DeviceEntry, formatDeviceEntry writes
 * one back, and parseDeviceTable handles several lines. deviceGuidOf derives an identity from an
 * entry, and loadDeviceTable reads the stored table or supplies a default. Failures are reported
 * through a false return and an exact message.
 */
#include "platform/dsound/device_table.h"

#include <gtest/gtest.h>

#include <cstdio>

#include "platform/settings/settings_store.h"
#include "support/temp_dir.h"

namespace ds = platform::dsound;

TEST(DeviceTable, ParsesEveryKey) {
    ds::DeviceEntry e;
    std::string error;
    // Blanks around keys and values are dropped, as in " type = wav ", but the blank inside the
    // path must survive.
    ASSERT_TRUE(ds::parseDeviceEntry(
        " type = wav ; name=Capture; path=/tmp/a b.wav; clock=virtual; channels=8;"
        " rates=8000-96000; continuous=0; emulated=1; speakers=fixed",
        e, error))
        << error;
    EXPECT_EQ(e.kind, ds::BackendKind::Wav);
    EXPECT_EQ(e.description, "Capture");
    EXPECT_EQ(e.target, "/tmp/a b.wav");
    EXPECT_EQ(e.clock, ds::ClockKind::Virtual);
    EXPECT_EQ(e.channels, 8u);
    EXPECT_EQ(e.minRate, 8000u);
    EXPECT_EQ(e.maxRate, 96000u);
    EXPECT_FALSE(e.continuousRate);
    EXPECT_TRUE(e.emulated);
    EXPECT_TRUE(e.fixedSpeakers);

    // Formatting and parsing again must lose nothing. The entries are compared through their
    // formatted text, so a field that formatDeviceEntry left out would go unnoticed here.
    ds::DeviceEntry back;
    ASSERT_TRUE(ds::parseDeviceEntry(ds::formatDeviceEntry(e), back, error)) << error;
    EXPECT_EQ(ds::formatDeviceEntry(back), ds::formatDeviceEntry(e));
}

TEST(DeviceTable, DefaultsPerType) {
    ds::DeviceEntry e;
    std::string error;
    // Only type and name are given, so the remaining values checked here are defaults.
    ASSERT_TRUE(ds::parseDeviceEntry("type=alsa; name=Card", e, error));
    EXPECT_EQ(e.target, "default");
    EXPECT_EQ(e.clock, ds::ClockKind::Real);
    EXPECT_EQ(e.minRate, 100u);
    EXPECT_EQ(e.maxRate, 200000u);
    EXPECT_TRUE(e.continuousRate);
}

TEST(DeviceTable, RefusesBadLines) {
    // Each line has a single fault, so the expected message does not depend on the order in which
    // the parser checks things.
    struct Case {
        const char* line;
        const char* message;
    } cases[] = {
        {"name=X", "missing 'type'"},
        {"type=null", "missing 'name'"},
        {"type=wav; name=X", "a wav device needs 'path'"},
        {"type=pulse; name=X", "bad value 'pulse' for 'type'"},
        {"type=null; name=X; colour=red", "unknown key 'colour'"},
        {"type=null; name=X; channels=33", "bad value '33' for 'channels'"},
        {"type=null; name=X; channels=-1", "bad value '-1' for 'channels'"},
        {"type=null; name=X; rates=48000-8000", "bad value '48000-8000' for 'rates'"},
        {"type=null; name=X; rates=99999999999-1", "bad value '99999999999-1' for 'rates'"},
        {"type=null; name=X; clock=fast", "bad value 'fast' for 'clock'"},
        {"type=null; name", "field 'name' is not key=value"},
    };
    for (const Case& c : cases) {
        ds::DeviceEntry e;
        std::string error;
        EXPECT_FALSE(ds::parseDeviceEntry(c.line, e, error)) << c.line;
        EXPECT_EQ(error, c.message) << c.line;
    }
}

TEST(DeviceTable, TableSkipsCommentsAndNamesTheBadLine) {
    std::vector<ds::DeviceEntry> entries;
    std::string error;
    // The comment and the empty line yield no entries, and a carriage return before the line feed
    // is accepted.
    ASSERT_TRUE(ds::parseDeviceTable("# devices\n\ntype=null; name=A\r\ntype=null; name=B\n",
                                     entries, error));
    ASSERT_EQ(entries.size(), 2u);
    EXPECT_EQ(entries[1].description, "B");
    EXPECT_FALSE(
        ds::parseDeviceTable("type=null; name=A\n# x\ntype=bad; name=B\n", entries, error));
    EXPECT_EQ(error, "line 3: bad value 'bad' for 'type'");
}

TEST(DeviceTable, GuidIsStableAndDistinguishesDevices) {
    ds::DeviceEntry a, b;
    std::string error;
    ASSERT_TRUE(ds::parseDeviceEntry("type=null; name=A", a, error));
    ASSERT_TRUE(ds::parseDeviceEntry("type=null; name=B", b, error));
    EXPECT_EQ(ds::deviceGuidOf(a), ds::deviceGuidOf(a));
    EXPECT_FALSE(ds::deviceGuidOf(a) == ds::deviceGuidOf(b));
    // A fixed value: the identity must not change between runs or builds.
    ds::DeviceGuid g = ds::deviceGuidOf(a);
    // Sixteen bytes as two hex digits each, plus the terminating null. Every snprintf call may
    // write three characters, and the next call overwrites its null.
    char hex[33];
    for (int i = 0; i < 16; ++i)
        std::snprintf(hex + 2 * i, 3, "%02x", g.bytes[i]);
    EXPECT_STREQ(hex, "bf96bfb8e3897129a895ba7f339a5564");
}

TEST(DeviceTable, LoadsStoredTableElseDefault) {
    // Must exist before the first load: in an empty private root no table is stored, so the
    // default is what gets loaded.
    qvtest::ScopedSettingsRoot root;
    std::vector<ds::DeviceEntry> entries;
    std::string error;
    ASSERT_TRUE(ds::loadDeviceTable(entries, error)) << error;
    // Only the two ends of the default are fixed, ALSA's "default" first and a null device last;
    // the number of entries between them is left open.
    ASSERT_GE(entries.size(), 2u);
    EXPECT_EQ(entries.front().kind, ds::BackendKind::Alsa);
    EXPECT_EQ(entries.front().target, "default");
    EXPECT_EQ(entries.back().kind, ds::BackendKind::Null);
    // A second load must give the same entries in the same order, whether or not the first one
    // stored anything.
    std::vector<ds::DeviceEntry> again;
    ASSERT_TRUE(ds::loadDeviceTable(again, error));
    ASSERT_EQ(again.size(), entries.size());
    for (std::size_t i = 0; i < entries.size(); ++i)
        EXPECT_EQ(ds::formatDeviceEntry(again[i]), ds::formatDeviceEntry(entries[i]));

    // A stored table replaces the default entirely, and the entries already in the vector do not
    // remain.
    platform::settings::writeValue(ds::kAudioSettingsKey, ds::kDeviceTableValue,
                                   "type=null; name=Only\n");
    ASSERT_TRUE(ds::loadDeviceTable(entries, error));
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries[0].description, "Only");

    // A stored table that cannot be parsed is an error and does not fall back to the default. The
    // message puts the settings location before the parser's own line number and text.
    platform::settings::writeValue(ds::kAudioSettingsKey, ds::kDeviceTableValue, "type=null\n");
    EXPECT_FALSE(ds::loadDeviceTable(entries, error));
    EXPECT_EQ(error,
              "bad device table in the settings (System/Audio/Devices), line 1: missing 'name'");
}
