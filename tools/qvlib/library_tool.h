#pragma once
// The commands of the library tool. Each takes its arguments already split
// from the command line, writes its results to out and throws an slib
// exception (or UsageError) on failure.

#include <ostream>
#include <stdexcept>
#include <string>
#include <vector>

namespace qvlib {

// A command line that the tool cannot understand; main prints the usage.
class UsageError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The usage text.
std::string usage();

// Runs a whole command line (without the program name). Returns normally on
// success.
void run(const std::vector<std::string>& arguments, std::ostream& out);

}  // namespace qvlib
