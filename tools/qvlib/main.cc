// qvlib: inspects, loads from and converts format libraries.
//
// Exit status: 0 on success, 1 when a library operation fails (the message
// goes to the standard error stream), 2 for a command line it cannot use.

#include <cstdio>
#include <exception>
#include <iostream>
#include <string>
#include <vector>

#include "qvlib/library_tool.h"

int main(int argc, char** argv) {
    const std::vector<std::string> arguments(argv + 1, argv + argc);
    if (arguments.size() == 1 && (arguments[0] == "--help" || arguments[0] == "-h")) {
        std::cout << qvlib::usage();
        return 0;
    }
    try {
        qvlib::run(arguments, std::cout);
        std::cout.flush();
        return std::cout.fail() ? 1 : 0;
    } catch (const qvlib::UsageError& e) {
        std::cerr << "qvlib: " << e.what() << "\n" << qvlib::usage();
        return 2;
    } catch (const std::exception& e) {
        std::cerr << "qvlib: " << e.what() << "\n";
        return 1;
    }
}
