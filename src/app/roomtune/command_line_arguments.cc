/*
 * Keeps owned argument strings and a parallel pointer array in step: the constructors and the
 * assignment rebuild the pointers with point() after strings_ is set.
 */
#include "app/roomtune/command_line_arguments.h"

#include <utility>

#include <wx/string.h>

#include "gui/wx_string_conversion.h"

namespace roomtune {

CommandLineArguments::CommandLineArguments(std::vector<std::string> strings)
    : strings_(std::move(strings)) {
    point();
}

CommandLineArguments::CommandLineArguments(const CommandLineArguments& other)
    : strings_(other.strings_) {
    // Copying the other object's pointers_ would leave them aimed at its characters, so they are
    // taken from the new strings_.
    point();
}

CommandLineArguments& CommandLineArguments::operator=(const CommandLineArguments& other) {
    strings_ = other.strings_;
    point();
    return *this;
}

void CommandLineArguments::point() {
    pointers_.clear();
    for (const std::string& s : strings_)
        pointers_.push_back(s.c_str());
    // Two arguments give three entries, while count() still says 2.
    pointers_.push_back(nullptr);
}

CommandLineArguments commandLineArguments(std::int32_t count, const wxChar* const* arguments) {
    std::vector<std::string> strings;
    for (std::int32_t i = 0; i < count; ++i)
        strings.push_back(arguments[i] ? slib::fromWxString(wxString(arguments[i]))
                                       : std::string());
    return CommandLineArguments(std::move(strings));
}

}  // namespace roomtune
