/*
 * Splits an argument array into an option map and a list of plain arguments in one pass from left
 * to right. The only state carried from one argument to the next is a value letter still waiting
 * for its value. That wait ends with the next argument, or with an exception if there is none or
 * it looks like an option.
 */
#include "slib/command_line.h"

namespace slib {

BadCommandLineException::~BadCommandLineException() = default;

namespace {

std::string stripped(const std::string& text) {
    if (!text.empty() && text.back() == '\r')
        return text.substr(0, text.size() - 1);
    return text;
}

[[noreturn]] void throwMissingValue(char letter) {
    throw BadCommandLineException("An optional command-line parameter (-" + std::string(1, letter) +
                                  ") has not been given a value.");
}

}  // namespace

CommandLine parseCommandLine(std::int32_t count, const char* const* arguments,
                             const std::string& flagLetters, const std::string& valueLetters) {
    CommandLine result;
    bool pending = false;
    char pendingLetter = 0;
    for (std::int32_t i = 1; i < count; ++i) {
        const std::string argument = arguments[i] ? arguments[i] : "";
        const bool isOption = !argument.empty() && argument[0] == '-';
        // An empty argument does not count as an option, so it is accepted here as an empty value.
        if (pending) {
            if (isOption)
                throwMissingValue(pendingLetter);
            result.options[pendingLetter] = stripped(argument);
            pending = false;
            continue;
        }
        if (!isOption) {
            result.arguments.push_back(stripped(argument));
            continue;
        }
        // With flag v and value letter o, "-vofile" sets v to "" and o to "file"; "-vo" takes the
        // following argument instead.
        for (std::size_t k = 1; k < argument.size(); ++k) {
            const char letter = argument[k];
            if (flagLetters.find(letter) != std::string::npos) {
                result.options[letter] = "";
            } else if (valueLetters.find(letter) != std::string::npos) {
                if (k + 1 < argument.size()) {
                    // A value attached to its letter may begin with '-': "-o-5" stores "-5", while
                    // a separate "-5" is refused.
                    result.options[letter] = stripped(argument.substr(k + 1));
                } else {
                    pending = true;
                    pendingLetter = letter;
                }
                // The rest of the argument was the value, so its characters must not be read as
                // letters.
                break;
            } else {
                throw BadCommandLineException("Unknown parameter '-" + std::string(1, letter) +
                                              "'.");
            }
        }
    }
    if (pending)
        throwMissingValue(pendingLetter);
    return result;
}

}  // namespace slib
