#include "slib/out_of_memory_handler.h"

#include <iostream>
#include <new>

#include "slib/exceptions.h"

namespace slib {

namespace {

// operator new calls its handler without the size.
void newHandler() { outOfMemoryHandler(0); }

}  // namespace

void outOfMemoryHandler(std::size_t) {
    std::cerr << "The program has attempted to allocate too much memory." << std::endl;
    throw OutOfMemoryException("bad allocation");
}

void installOutOfMemoryHandler() { std::set_new_handler(&newHandler); }

}  // namespace slib
