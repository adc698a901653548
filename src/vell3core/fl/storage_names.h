#pragma once
// Names taken from a library file (storage keys, library tags) become parts
// of file and folder names. A library may come from anywhere, so such a name
// must never be able to lead a path out of the library's own folder: only
// ASCII letters, digits, '_' and '-' are allowed, which rules out separators,
// drive colons, "." and ".." and hidden names.

#include <string>

namespace vell3::fl {

// Whether every byte of name is an ASCII letter, digit, '_' or '-'. The empty
// name passes (callers that need a name refuse the empty one themselves).
bool isSafeStorageName(const std::string& name) noexcept;

// Throws slib::BadDataException "The <what> '<name>' cannot name a file: only
// letters, digits, '_' and '-' are allowed." unless isSafeStorageName(name).
void checkStorageName(const std::string& name, const char* what);

}  // namespace vell3::fl
