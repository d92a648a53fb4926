#pragma once
// String functions of the basis layer: ASCII-only case folding, a list
// matcher for configuration values, and bounded copy, append and print that
// always terminate their destination. No state; any thread may call them.
// Invalid arguments named below raise Diagnose::AssertError.

#include <cstdarg>
#include <cstddef>

namespace Basis {

enum ListScanFlags { LSFLAG_IGNORECASE = 1, LSFLAG_WILDCARD = 2 };

// 0 when the texts are equal ignoring the case of A-Z/a-z (nothing else is
// folded); otherwise not 0. Only equality is significant.
int strcasecmp(const char* a, const char* b);
// The C library's functions of the same names.
int strncasecmp(const char* a, const char* b, std::size_t n);
int strncmp(const char* a, const char* b, std::size_t n);
int strcmp(const char* a, const char* b);

// Whether `value` is selected by the comma-separated `list` (null: false).
// An entry must equal the whole value: the first such entry decides. With
// LSFLAG_WILDCARD an entry "!x" is negative (a match answers false) and an
// entry "x*" matches every value starting with x: a negative one answers
// false at once, a positive one is remembered while scanning goes on, and
// decides when no entry matched the whole value. LSFLAG_IGNORECASE folds
// ASCII case.
bool listscan(const char* list, const char* value, int flags);

// Appends at most size - L - 1 characters of src to dest (L = strlen(dest))
// and terminates dest at size - 1 at the latest. L >= size raises
// ("Basis::strncat: invalid destSize"). Returns dest.
char* strncat(char* dest, const char* src, std::size_t size);
// Copies min(strlen(src), size - 1) characters and a NUL; a null src gives
// an empty dest; size 0 writes nothing. Returns the characters copied.
std::size_t strncpy(char* dest, const char* src, std::size_t size);
// Formats into buf, cutting to size - 1 characters; returns the number of
// characters in buf (0 after a formatting error). A null buf, size 0 or a
// null format raises.
std::size_t vsnprintf(char* buf, std::size_t size, const char* format, va_list args);
std::size_t snprintf(char* buf, std::size_t size, const char* format, ...)
    __attribute__((format(printf, 3, 4)));

}  // namespace Basis
