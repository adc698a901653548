#pragma once
// The program's option parser: single-letter options after '-', grouped or
// separate, flag letters (no value) and value letters (a value in the rest
// of the same argument or in the next one). Everything else is a plain
// argument.
//
// A trailing carriage return (one, at most) is dropped from every stored
// value and plain argument: a command line written by a Windows tool may carry
// one.

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "slib/exceptions.h"

namespace slib {

// Every failure of parseCommandLine; carries only its message.
class BadCommandLineException : public BadParameterException {
public:
    using BadParameterException::BadParameterException;
    ~BadCommandLineException() override;
};

struct CommandLine {
    // Option letter -> value; a flag letter that was given maps to "".
    std::map<char, std::string> options;
    // The arguments that are neither options nor option values, in order.
    std::vector<std::string> arguments;
};

// Parses arguments 1 to count - 1 (argument 0, the program path, is skipped).
// flagLetters and valueLetters list the known letters; a letter in both is a
// flag. Throws BadCommandLineException:
//   "Unknown parameter '-<letter>'." for a letter in neither list;
//   "An optional command-line parameter (-<letter>) has not been given a
//   value." for a value letter followed by an argument that begins with '-'
//   or by nothing.
// A lone "-" is ignored; a repeated flag is harmless; a later value for a
// letter replaces an earlier one. Null entries count as empty arguments.
CommandLine parseCommandLine(std::int32_t count, const char* const* arguments,
                             const std::string& flagLetters, const std::string& valueLetters);

}  // namespace slib
