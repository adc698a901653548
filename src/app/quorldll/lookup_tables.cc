/*
 * Looks names up in tables by walking them to a null entry, which each table must therefore end
 * with. Extension names match in either letter case, function and enum names only exactly. The
 * joined extension texts are built from the same tables on first use and then kept.
 */
#include "app/quorldll/lookup_tables.h"

#include <cstring>
#include <string>

namespace quorl {

namespace {

char asciiLower(char c) noexcept {
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

// The loop ends with the shorter string, and the last comparison holds only if both ended there:
// "EFX" against "EFX_2" compares the terminator with '_' and fails.
bool equalsIgnoringCase(const char* a, const char* b) noexcept {
    for (; *a != '\0' && *b != '\0'; ++a, ++b) {
        if (asciiLower(*a) != asciiLower(*b))
            return false;
    }
    return *a == *b;
}

std::string joinNames(const char* const* table) {
    std::string text;
    for (const char* const* name = table; *name != nullptr; ++name) {
        if (!text.empty())
            text += ' ';
        text += *name;
    }
    return text;
}

}  // namespace

const char* alcExtensionText() {
    // The string is never freed, so the returned pointer stays valid during static destruction at
    // exit too. The language runs this initialiser once, even when threads arrive together.
    static const std::string* const text = new std::string(joinNames(kAlcExtensionTable));
    return text->c_str();
}

const char* alExtensionText() {
    static const std::string* const text = new std::string(joinNames(kAlExtensionTable));
    return text->c_str();
}

bool findExtension(const char* const* table, const char* name) noexcept {
    for (const char* const* entry = table; *entry != nullptr; ++entry) {
        if (equalsIgnoringCase(*entry, name))
            return true;
    }
    return false;
}

void* findFunction(const NamedFunction* table, const char* name) noexcept {
    for (const NamedFunction* entry = table; entry->name != nullptr; ++entry) {
        if (std::strcmp(entry->name, name) == 0)
            return entry->address;
    }
    return nullptr;
}

const NamedValue* findEnum(const NamedValue* table, const char* name) noexcept {
    for (const NamedValue* entry = table; entry->name != nullptr; ++entry) {
        if (std::strcmp(entry->name, name) == 0)
            return entry;
    }
    return nullptr;
}

// Counts the entries before the terminator, so a table holding only the terminator has length 0.
int tableLength(const char* const* table) noexcept {
    int n = 0;
    while (table[n] != nullptr)
        ++n;
    return n;
}

int tableLength(const NamedFunction* table) noexcept {
    int n = 0;
    while (table[n].name != nullptr)
        ++n;
    return n;
}

int tableLength(const NamedValue* table) noexcept {
    int n = 0;
    while (table[n].name != nullptr)
        ++n;
    return n;
}

}  // namespace quorl
