/*
 * Gives string code one set of character operations for both widths, so the same template can
 * fill, copy, search and compare without knowing the character size. The functions are static and
 * keep no state, and counts are in characters, not bytes. The two specialisations differ mainly in
 * how they order characters and in the integer type that holds a character or the end marker.
 */
#pragma once
// Character traits of the toolkit string (char and the 4-byte wchar_t).
//
// Block operations on char go through the module's own memcpy, memmove and
// memset; on wchar_t through the C library's wmem* routines. Every function
// here accepts a count of 0 with any pointer, null included.

#include <cstddef>
#include <cstring>
#include <cwchar>

namespace viz {

// Declared without a body, so a character type other than the two below fails to compile.
template <class C>
struct char_traits;

template <>
struct char_traits<char> {
  typedef char char_type;
  typedef int int_type;

  static bool eq(char a, char b) { return a == b; }
  // Ordered as unsigned to agree with memcmp in compare(): byte 0xE9 ranks above 'z', 233 against
  // 122, even where char is signed.
  static bool lt(char a, char b) {
    return static_cast<unsigned char>(a) < static_cast<unsigned char>(b);
  }
  static void assign(char& dst, char ch) { dst = ch; }
  static char* assign(char* dst, size_t n, char ch) {
    // The guard keeps a null pointer with count 0 away from the C library, which does not accept
    // null even then.
    if (n != 0) ::memset(dst, static_cast<unsigned char>(ch), n);
    return dst;
  }
  static char* copy(char* dst, const char* src, size_t n) {
    if (n != 0) ::memcpy(dst, src, n);
    return dst;
  }
  // The ranges may overlap here; copy() requires that they do not.
  static char* move(char* dst, const char* src, size_t n) {
    if (n != 0) ::memmove(dst, src, n);
    return dst;
  }
  static int compare(const char* a, const char* b, size_t n) {
    return n == 0 ? 0 : ::memcmp(a, b, n);
  }
  static size_t length(const char* s) { return s == nullptr ? 0 : ::strlen(s); }
  static const char* find(const char* s, size_t n, char ch) {
    return n == 0 ? nullptr : static_cast<const char*>(::memchr(s, static_cast<unsigned char>(ch), n));
  }
  static int_type eof() { return -1; }
  // Turns the end marker into 0, so the result never equals eof().
  static int_type not_eof(int_type c) { return c == eof() ? 0 : c; }
  static char to_char_type(int_type c) { return static_cast<char>(c); }
  // Going through unsigned char keeps byte 0xFF at 255; sign-extended it would be -1 and pass for
  // eof().
  static int_type to_int_type(char c) { return static_cast<unsigned char>(c); }
  static bool eq_int_type(int_type a, int_type b) { return a == b; }
};

template <>
struct char_traits<wchar_t> {
  typedef wchar_t char_type;
  typedef wint_t int_type;

  static bool eq(wchar_t a, wchar_t b) { return a == b; }
  static bool lt(wchar_t a, wchar_t b) { return a < b; }
  static void assign(wchar_t& dst, wchar_t ch) { dst = ch; }
  static wchar_t* assign(wchar_t* dst, size_t n, wchar_t ch) {
    if (n != 0) ::wmemset(dst, ch, n);
    return dst;
  }
  static wchar_t* copy(wchar_t* dst, const wchar_t* src, size_t n) {
    if (n != 0) ::wmemcpy(dst, src, n);
    return dst;
  }
  static wchar_t* move(wchar_t* dst, const wchar_t* src, size_t n) {
    if (n != 0) ::wmemmove(dst, src, n);
    return dst;
  }
  // Compares as values, not as the bytes wmemcmp might look at.
  static int compare(const wchar_t* a, const wchar_t* b, size_t n) {
    // The first difference decides. 0x0100 against 0x0001 gives 1, where comparing bytes on a
    // little-endian machine would meet 00 against 01 and answer the opposite.
    for (size_t i = 0; i < n; ++i) {
      if (a[i] != b[i]) return a[i] < b[i] ? -1 : 1;
    }
    return 0;
  }
  static size_t length(const wchar_t* s) { return s == nullptr ? 0 : ::wcslen(s); }
  static const wchar_t* find(const wchar_t* s, size_t n, wchar_t ch) {
    return n == 0 ? nullptr : ::wmemchr(s, ch, n);
  }
  static int_type eof() { return WEOF; }
  static int_type not_eof(int_type c) { return c == eof() ? 0 : c; }
  static wchar_t to_char_type(int_type c) { return static_cast<wchar_t>(c); }
  static int_type to_int_type(wchar_t c) { return static_cast<int_type>(c); }
  static bool eq_int_type(int_type a, int_type b) { return a == b; }
};

}  // namespace viz
