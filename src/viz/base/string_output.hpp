#pragma once
// Writing strings into the narrow output stream.
//
// A narrow string is written as it is (embedded zeros included) without
// padding; the stream's width is neither used nor reset. A wide string is
// written as UTF-8, one element (one whole code point) at a time. A lone
// high surrogate (0xD800-0xDBFF) is written as the escape "@HH HH@" of its
// value in upper-case hex, and a value that UTF-8 cannot carry (0x80000000
// and above) as "@HHHH HHHH@"; low surrogates and values above 0x10FFFF use
// the long UTF-8 forms. A concatenation expression is materialised into a
// temporary string first.

#include "viz/base/ostream.hpp"
#include "viz/base/string.hpp"
#include "viz/base/string_add.hpp"

namespace viz {

basic_ostream<char>& operator<<(basic_ostream<char>& os, const basic_string<char>& str);
basic_ostream<char>& operator<<(basic_ostream<char>& os, const basic_string<wchar_t>& str);
basic_ostream<char>& operator<<(basic_ostream<char>& os, const impl::StringAdd<char>& e);
basic_ostream<char>& operator<<(basic_ostream<char>& os, const impl::StringAdd<wchar_t>& e);

}  // namespace viz
