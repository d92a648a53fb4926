/*
 * Writes strings and string concatenations to narrow output streams. Narrow text goes out in one
 * insertion by its size, while wide text is converted to UTF-8 one character at a time, with a
 * visible hex escape for values that cannot be encoded. Concatenations are first built into a
 * temporary string and then take the same two paths.
 */
#include "viz/base/string_output.hpp"

#include <cstdint>

#include "viz/base/unicode.hpp"

namespace viz {

namespace {

const char kHexUpper[] = "0123456789ABCDEF";

void insertChar(basic_ostream<char>& os, char c) { impl::ostreamInsert(os, &c, 1); }

// "@HH HH@" for 16-bit values, "@HHHH HHHH@" above; one padded insertion per
// character, so a pending width applies to the first '@' only.
void writeEscape(basic_ostream<char>& os, uint32_t v) {
  const int digits = v > 0xFFFF ? 8 : 4;
  insertChar(os, '@');
  for (int i = digits - 1; i >= 0; --i) {
    insertChar(os, kHexUpper[(v >> (4 * i)) & 15]);
    // The space falls after half the digits: 0xD800 gives "@D8 00@" and 0x110000 gives "@0011
    // 0000@".
    if (i == digits / 2) insertChar(os, ' ');
  }
  insertChar(os, '@');
}

}  // namespace

basic_ostream<char>& operator<<(basic_ostream<char>& os, const basic_string<char>& str) {
  return impl::ostreamWrite(os, str.c_str(), static_cast<streamsize>(str.size()));
}

basic_ostream<char>& operator<<(basic_ostream<char>& os, const basic_string<wchar_t>& str) {
  const wchar_t* p = str.c_str();
  for (size_t i = 0; i < str.size(); ++i) {
    const UC::ucs4 v = static_cast<UC::ucs4>(p[i]);
    // A high surrogate cannot stand alone; it is shown, not encoded.
    if (v >= 0xD800 && v <= 0xDBFF) {
      writeEscape(os, v);
      continue;
    }
    UC::utf8 bytes[6];
    const UC::ucs4* src_at = nullptr;
    UC::utf8* dest_at = nullptr;
    if (UC::convertFromUCS4(&v, &v + 1, src_at, bytes, bytes + sizeof bytes, dest_at) !=
        UC::Success) {
      writeEscape(os, v);
      continue;
    }
    // dest_at was set by the converter to one past the last byte written, so the difference is the
    // length of the sequence.
    impl::ostreamWrite(os, reinterpret_cast<const char*>(bytes),
                       static_cast<streamsize>(dest_at - bytes));
  }
  return os;
}

basic_ostream<char>& operator<<(basic_ostream<char>& os, const impl::StringAdd<char>& e) {
  const basic_string<char> tmp(e, impl::StringAddAllocator::get_allocator());
  return os << tmp;
}

basic_ostream<char>& operator<<(basic_ostream<char>& os, const impl::StringAdd<wchar_t>& e) {
  const basic_string<wchar_t> tmp(e, impl::StringAddAllocator::get_allocator());
  return os << tmp;
}

}  // namespace viz
