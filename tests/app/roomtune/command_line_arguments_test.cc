/*
 * Checks the conversion of a wide argument array to narrow strings and on to the option parser,
 * including that a copied result points into its own strings and not into those of its source.
 */
#include "app/roomtune/command_line_arguments.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "slib/command_line.h"

namespace roomtune {
namespace {

TEST(CommandLineArguments, NarrowStringsWithAClassicArgumentArray) {
    // The count of 4, not the first null, ends the input: the null at index 1 has to come out as
    // an empty string.
    const wxChar* argv[] = {L"/usr/bin/roomtune", nullptr, L"-r", L"caf\u00e9\r", nullptr};
    const CommandLineArguments args = commandLineArguments(4, argv);
    EXPECT_EQ(args.strings(),
              (std::vector<std::string>{"/usr/bin/roomtune", "", "-r", "caf\xe9\r"}));
    ASSERT_EQ(args.count(), 4);
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(args.argv()[i], args.strings()[static_cast<std::size_t>(i)]);
    EXPECT_EQ(args.argv()[4], nullptr);

    const slib::CommandLine line = slib::parseCommandLine(args.count(), args.argv(), "r", "");
    EXPECT_EQ(line.options.count('r'), 1u);
    // The parser leaves out the program name and drops the carriage return that args.strings()
    // still held.
    EXPECT_EQ(line.arguments, (std::vector<std::string>{"", "caf\xe9"}));
}

TEST(CommandLineArguments, CopiesPointAtTheirOwnStrings) {
    const wxChar* argv[] = {L"p", L"a", nullptr};
    CommandLineArguments copy = commandLineArguments(2, argv);
    {
        // original dies with this block, so a pointer shared with it would dangle.
        const CommandLineArguments original = commandLineArguments(2, argv);
        copy = original;
    }
    EXPECT_STREQ(copy.argv()[1], "a");
    const CommandLineArguments second(copy);
    EXPECT_NE(second.argv()[1], copy.argv()[1]);
    EXPECT_STREQ(second.argv()[1], "a");
}

TEST(CommandLineArguments, NoArgumentsAtAll) {
    const CommandLineArguments args = commandLineArguments(0, nullptr);
    EXPECT_EQ(args.count(), 0);
    EXPECT_EQ(args.argv()[0], nullptr);
}

}  // namespace
}  // namespace roomtune
