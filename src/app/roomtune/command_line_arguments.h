#pragma once
// The program's arguments as narrow strings, with a classic argument array
// beside them for slib::parseCommandLine.

#include <cstdint>
#include <string>
#include <vector>

#include <wx/chartype.h>

namespace roomtune {

class CommandLineArguments {
public:
    explicit CommandLineArguments(std::vector<std::string> strings);
    CommandLineArguments(const CommandLineArguments& other);
    CommandLineArguments& operator=(const CommandLineArguments& other);

    // One string per argument, argument 0 (the program path) first.
    const std::vector<std::string>& strings() const noexcept { return strings_; }
    // The argument count and array: a pointer to each string's characters,
    // then a null pointer. Valid while this object lives unchanged.
    std::int32_t count() const noexcept { return static_cast<std::int32_t>(strings_.size()); }
    const char* const* argv() const noexcept { return pointers_.data(); }

private:
    void point();
    std::vector<std::string> strings_;
    std::vector<const char*> pointers_;
};

// The GUI framework's argument list as narrow strings: a null entry becomes
// the empty string, every other entry is converted with slib::fromWxString.
CommandLineArguments commandLineArguments(std::int32_t count, const wxChar* const* arguments);

}  // namespace roomtune
