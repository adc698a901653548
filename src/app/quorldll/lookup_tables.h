#pragma once
// The constant tables behind the extension, function-address and enum
// queries, and the extension texts of alcGetString and alGetString.
//
// Each table is an array ended by an entry whose name is null and is walked
// from the top. Enum and function names match case-sensitively, extension
// names ignoring ASCII case. Read-only; any thread, no lock.

#include <cstdint>

namespace quorl {

struct NamedValue {
    const char* name;
    std::int32_t value;
};

struct NamedFunction {
    const char* name;
    void* address;  // the exported function itself
};

extern const char* const kAlcExtensionTable[];
extern const char* const kAlExtensionTable[];
extern const NamedFunction kAlcFunctionTable[];
extern const NamedFunction kAlFunctionTable[];
extern const NamedValue kAlcEnumTable[];
extern const NamedValue kAlEnumTable[];

// The extension names of a table joined by single blanks.
const char* alcExtensionText();
const char* alExtensionText();

// Whether `name` (not null) equals one of the table's names, ignoring ASCII
// case.
bool findExtension(const char* const* table, const char* name) noexcept;
// The address for `name` (not null), or null.
void* findFunction(const NamedFunction* table, const char* name) noexcept;
// The entry for `name` (not null), or null.
const NamedValue* findEnum(const NamedValue* table, const char* name) noexcept;

// Entries before the null end.
int tableLength(const char* const* table) noexcept;
int tableLength(const NamedFunction* table) noexcept;
int tableLength(const NamedValue* table) noexcept;

}  // namespace quorl
