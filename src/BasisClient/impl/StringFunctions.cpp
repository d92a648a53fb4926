/*
 * Bounded and case-insensitive string helpers, plus a matcher for comma-separated lists. The
 * copying and printing functions take the whole buffer size, cut what does not fit and terminate
 * the result; those that return a length count the characters stored. Broken preconditions in
 * strncat and vsnprintf leave through invalidArgument as a thrown AssertError, and snprintf passes
 * it on from vsnprintf.
 */
#include "BasisClient/StringFunctions.hpp"

#include <stdio.h>
#include <string.h>
#include <strings.h>

#include "BasisClient/Diagnose/Assert.hpp"
#include "viz/base/exception.hpp"

namespace Basis {

namespace {

constexpr const char kThisFile[] = "BasisClient/impl/StringFunctions";

// A caller's broken precondition: reported, never ending the host process.
[[noreturn]] void invalidArgument(int line, const char* message) {
  Diagnose::AssertError e(kThisFile, line, message, nullptr);
  viz::tThrow(e);
}

// Folds A to Z only and ignores the locale; bytes above 127 stay as they are.
char foldAscii(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

}  // namespace

int strcasecmp(const char* a, const char* b) {
  for (;; ++a, ++b) {
    const char ca = foldAscii(*a);
    const char cb = foldAscii(*b);
    // Compared as unsigned bytes, so that characters above 127 sort after ASCII even where char is
    // signed. A shorter text differs at its terminator: "ab" against "abc" gives 0 - 99.
    if (ca != cb) return static_cast<unsigned char>(ca) - static_cast<unsigned char>(cb);
    if (ca == 0) return 0;
  }
}

int strncasecmp(const char* a, const char* b, std::size_t n) { return ::strncasecmp(a, b, n); }
int strncmp(const char* a, const char* b, std::size_t n) { return ::strncmp(a, b, n); }
int strcmp(const char* a, const char* b) { return ::strcmp(a, b); }

// An exact entry decides at once, and so does a negated prefix; a plain prefix match is only
// remembered, because a later entry may still exclude the value. With wildcards, "a*,!ab*,x"
// accepts "a1" but rejects "abc". Blanks around entries are not trimmed.
bool listscan(const char* list, const char* value, int flags) {
  if (list == nullptr || value == nullptr) return false;
  const bool wildcard = (flags & LSFLAG_WILDCARD) != 0;
  // Both candidates take a length because an entry ends at its comma, not at a terminator.
  int (*const compare)(const char*, const char*, std::size_t) =
      (flags & LSFLAG_IGNORECASE) != 0 ? &::strncasecmp : &::strncmp;
  const std::size_t value_len = ::strlen(value);
  bool prefix_matched = false;
  const char* entry = list;
  for (;;) {
    const char* comma = ::strchr(entry, ',');
    const char* entry_end = comma != nullptr ? comma : entry + ::strlen(entry);
    const char* pattern = entry;
    bool negative = false;
    if (wildcard && pattern < entry_end && *pattern == '!') {
      negative = true;
      ++pattern;
    }
    const std::size_t len = static_cast<std::size_t>(entry_end - pattern);
    if (wildcard && len > 0 && pattern[len - 1] == '*') {
      const std::size_t prefix_len = len - 1;
      // A lone "*" has prefix length 0 and so matches every value, the empty one included.
      if (prefix_len <= value_len && compare(pattern, value, prefix_len) == 0) {
        if (negative) return false;
        prefix_matched = true;
      }
    } else if (len == value_len && compare(pattern, value, len) == 0) {
      return !negative;
    }
    // An empty list still passes through the loop once as a single empty entry, which equals an
    // empty value.
    if (comma == nullptr) return prefix_matched;
    entry = comma + 1;
  }
}

// Here size is the whole destination, not the room left as in the C function. With size 8 and
// "abc" inside, 8 - 3 - 1 = 4 more characters fit.
char* strncat(char* dest, const char* src, std::size_t size) {
  // A destination without a terminator inside its size is refused without
  // reading past its end.
  const std::size_t used = ::strnlen(dest, size);
  if (used >= size) invalidArgument(__LINE__, "Basis::strncat: invalid destSize");
  ::strncat(dest, src, size - used - 1);
  dest[size - 1] = 0;
  return dest;
}

std::size_t strncpy(char* dest, const char* src, std::size_t size) {
  if (size == 0) return 0;
  if (src == nullptr) {
    dest[0] = 0;
    return 0;
  }
  // Looks at no more than size - 1 bytes, so a longer source needs no terminator within reach.
  const std::size_t n = ::strnlen(src, size - 1);
  ::memcpy(dest, src, n);
  dest[n] = 0;
  return n;
}

std::size_t vsnprintf(char* buf, std::size_t size, const char* format, va_list args) {
  if (buf == nullptr) invalidArgument(__LINE__, "Basis::vsnprintf: invalid buffer");
  if (size == 0) invalidArgument(__LINE__, "Basis::vsnprintf: invalid buffer size");
  if (format == nullptr) invalidArgument(__LINE__, "Basis::vsnprintf: invalid format");
  const int r = ::vsnprintf(buf, size, format, args);
  if (r < 0) {
    buf[0] = 0;
    return 0;
  }
  // The C function reports the length it would have needed. Ten characters into a buffer of 4 give
  // r = 10, and the result becomes 3, the count stored.
  if (static_cast<std::size_t>(r) < size) return static_cast<std::size_t>(r);
  buf[size - 1] = 0;
  return size - 1;
}

std::size_t snprintf(char* buf, std::size_t size, const char* format, ...) {
  va_list args;
  va_start(args, format);
  std::size_t n;
  try {
    n = Basis::vsnprintf(buf, size, format, args);
  } catch (...) {
    // The argument checks in vsnprintf may throw, and va_end has to run on that path too.
    va_end(args);
    throw;
  }
  va_end(args);
  return n;
}

}  // namespace Basis
