#pragma once
// The answers every command-line tool of the project gives the same way, so
// that a user (or a script) can rely on them from one tool to the next:
//   --help or -h      the usage on standard output, exit status 0;
//   an unknown option "<tool>: unknown option 'X'" and the usage on standard
//                     error, exit status 2;
//   any other misuse  "<tool>: <what is wrong>" and the usage on standard
//                     error, exit status 2.
// A tool's usage text ends with a line break.

#include <string_view>

namespace qvtools {

// Exit status of a command line the tool cannot use.
inline constexpr int kUsageStatus = 2;

// True for "--help" and "-h".
bool asksForHelp(std::string_view argument) noexcept;

// True for a word that reads as an option: "-" or "--" followed by more, but
// not a negative number ("-3", "-0.5"), which tools take as values.
bool looksLikeOption(std::string_view argument) noexcept;

// Prints usage on standard output; returns 0, the status for --help.
int showHelp(std::string_view usage);

// Prints "<tool>: <problem>" and usage on standard error; returns
// kUsageStatus.
int refuseUsage(std::string_view tool, std::string_view problem, std::string_view usage);

// refuseUsage with the problem "unknown option '<option>'".
int refuseOption(std::string_view tool, std::string_view option, std::string_view usage);

}  // namespace qvtools
