/*
 * Checks slib::parseCommandLine, which sorts arguments into single-letter options and plain
 * arguments, against flag letters that take no value and value letters that do. A table of cases
 * runs through parse(), which builds a C-style argv, and each outcome is compared either as a
 * parsed result or as the exact error text. Two further tests call the parser directly, for the
 * exception's base type and for the treatment of argument 0 and null entries.
 */
#include "slib/command_line.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

namespace {

// When error is set, the throw skips the comparison of options and arguments, so those stay empty
// in such rows.
struct Case {
    std::vector<std::string> args;  // without argument 0
    std::string flags;
    std::string values;
    // A flag maps to an empty string, just as a value option given "" does.
    std::map<char, std::string> options;
    std::vector<std::string> arguments;
    std::string error;  // empty: parses
};

// argv borrows the strings of c.args, so the case must outlive the call. The count leaves out the
// closing null: {"-x", "v"} gives four entries and a count of 3.
slib::CommandLine parse(const Case& c) {
    std::vector<const char*> argv{"/usr/bin/roomtune"};
    for (const std::string& a : c.args)
        argv.push_back(a.c_str());
    argv.push_back(nullptr);
    return slib::parseCommandLine(static_cast<std::int32_t>(argv.size() - 1), argv.data(), c.flags,
                                  c.values);
}

const std::string kMissingX = "An optional command-line parameter (-x) has not been given a value.";

TEST(ParseCommandLine, Table) {
    // A value letter takes the rest of its argument, or else the next one: "-rxv" sets r and gives
    // x the value "v". One trailing carriage return is dropped, not two.
    const Case cases[] = {
        {{}, "r", "", {}, {}, ""},
        {{"layout.txt", "other"}, "r", "", {}, {"layout.txt", "other"}, ""},
        {{"-r"}, "r", "", {{'r', ""}}, {}, ""},
        {{"-rr"}, "r", "", {{'r', ""}}, {}, ""},
        {{"-r", "-r"}, "r", "", {{'r', ""}}, {}, ""},
        {{"-x"}, "r", "", {}, {}, "Unknown parameter '-x'."},
        {{"-rx"}, "r", "", {}, {}, "Unknown parameter '-x'."},
        {{"--"}, "r", "", {}, {}, "Unknown parameter '--'."},
        {{"-R"}, "r", "", {}, {}, "Unknown parameter '-R'."},
        {{"-"}, "r", "", {}, {}, ""},
        {{"a", "-", "b"}, "r", "", {}, {"a", "b"}, ""},
        {{"file\r"}, "r", "", {}, {"file"}, ""},
        {{"file\r\r"}, "r", "", {}, {"file\r"}, ""},
        {{"\r"}, "r", "", {}, {""}, ""},
        {{"-xv"}, "r", "x", {{'x', "v"}}, {}, ""},
        {{"-x", "v"}, "r", "x", {{'x', "v"}}, {}, ""},
        {{"-x", "v\r"}, "r", "x", {{'x', "v"}}, {}, ""},
        {{"-xv\r"}, "r", "x", {{'x', "v"}}, {}, ""},
        {{"-rxv"}, "r", "x", {{'r', ""}, {'x', "v"}}, {}, ""},
        {{"-rx", "v", "plain"}, "r", "x", {{'r', ""}, {'x', "v"}}, {"plain"}, ""},
        {{"-xr"}, "r", "x", {{'x', "r"}}, {}, ""},
        {{"-x", "a", "-x", "b"}, "r", "x", {{'x', "b"}}, {}, ""},
        {{"-x", "-r"}, "r", "x", {}, {}, kMissingX},
        {{"-x"}, "r", "x", {}, {}, kMissingX},
        {{"-r", "-x"}, "r", "x", {}, {}, kMissingX},
        {{"-x", "-"}, "r", "x", {}, {}, kMissingX},
        {{"-x", ""}, "r", "x", {{'x', ""}}, {}, ""},
        // A letter that is both: the flag wins.
        {{"-x", "v"}, "x", "x", {{'x', ""}}, {"v"}, ""},
    };
    for (const Case& c : cases) {
        // Brackets keep empty arguments visible in a failure: {"-x", ""} shows as [-x][].
        std::string joined;
        for (const std::string& a : c.args)
            joined += "[" + a + "]";
        SCOPED_TRACE(joined + " flags " + c.flags + " values " + c.values);
        try {
            const slib::CommandLine line = parse(c);
            // Reached only without a throw, so a row that expects an error fails here.
            EXPECT_EQ(c.error, "") << "parsed";
            EXPECT_EQ(line.options, c.options);
            EXPECT_EQ(line.arguments, c.arguments);
        } catch (const slib::BadCommandLineException& e) {
            EXPECT_EQ(e.what(), c.error);
        }
    }
}

TEST(ParseCommandLine, FailureIsABadParameterException) {
    const char* argv[] = {"prog", "-q", nullptr};
    EXPECT_THROW(slib::parseCommandLine(2, argv, "r", ""), slib::BadParameterException);
}

TEST(ParseCommandLine, ArgumentZeroIsNeverParsedAndNullEntriesAreEmpty) {
    const char* argv[] = {"-x", nullptr, "b", nullptr};
    // Argument 0 would throw as an unknown option if it were parsed, since only r is a flag.
    const slib::CommandLine line = slib::parseCommandLine(3, argv, "r", "");
    EXPECT_TRUE(line.options.empty());
    EXPECT_EQ(line.arguments, (std::vector<std::string>{"", "b"}));
}

}  // namespace
