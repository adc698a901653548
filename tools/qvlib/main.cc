// qvlib: inspects, loads from and converts format libraries.
//
// Exit status: 0 on success, 1 when a library operation fails (the message
// goes to the standard error stream), 2 for a command line it cannot use.

#include <cstdio>
#include <exception>
#include <iostream>
#include <string>
#include <vector>

#include "common/command_line.h"
#include "qvlib/library_tool.h"

int main(int argc, char** argv) {
    const std::vector<std::string> arguments(argv + 1, argv + argc);
    for (const std::string& a : arguments) {
        if (qvtools::asksForHelp(a))
            return qvtools::showHelp(qvlib::usage());
    }
    try {
        qvlib::run(arguments, std::cout);
        std::cout.flush();
        return std::cout.fail() ? 1 : 0;
    } catch (const qvlib::UsageError& e) {
        std::cout.flush();
        return qvtools::refuseUsage("qvlib", e.what(), qvlib::usage());
    } catch (const std::exception& e) {
        std::cerr << "qvlib: " << e.what() << "\n";
        return 1;
    }
}
