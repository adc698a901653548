/*
 * Sorts command-line words and writes the answers to them, returning the exit status for the
 * tool's main to pass on. refuseOption only words the problem and hands it to refuseUsage, so both
 * refusals share one layout and status.
 */
#include "common/command_line.h"

#include <cstdio>
#include <string>

namespace qvtools {

bool asksForHelp(std::string_view argument) noexcept {
    return argument == "--help" || argument == "-h";
}

bool looksLikeOption(std::string_view argument) noexcept {
    if (argument.size() < 2 || argument[0] != '-')
        return false;
    const char next = argument[1];
    // A digit or point after the dash marks a number, so "-.5" is a value.
    return !((next >= '0' && next <= '9') || next == '.');
}

int showHelp(std::string_view usage) {
    std::fwrite(usage.data(), 1, usage.size(), stdout);
    std::fflush(stdout);
    return 0;
}

int refuseUsage(std::string_view tool, std::string_view problem, std::string_view usage) {
    const std::string line = std::string(tool) + ": " + std::string(problem) + "\n";
    std::fwrite(line.data(), 1, line.size(), stderr);
    std::fwrite(usage.data(), 1, usage.size(), stderr);
    return kUsageStatus;
}

int refuseOption(std::string_view tool, std::string_view option, std::string_view usage) {
    return refuseUsage(tool, "unknown option '" + std::string(option) + "'", usage);
}

}  // namespace qvtools
