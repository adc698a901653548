#pragma once
// The layout program's allocation-failure handler: a failed allocation
// anywhere becomes an slib::OutOfMemoryException that the nearest handler
// shows, after a line on the standard error stream.

#include <cstddef>

namespace slib {

// Writes "The program has attempted to allocate too much memory." and a line
// end to the standard error stream, flushes it and throws
// OutOfMemoryException with the text "bad allocation". requested: the size
// that could not be had (not used).
[[noreturn]] void outOfMemoryHandler(std::size_t requested);

// Makes outOfMemoryHandler the runtime's handler for failed operator new.
void installOutOfMemoryHandler();

}  // namespace slib
