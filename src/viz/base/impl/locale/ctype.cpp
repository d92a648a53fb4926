/*
 * Classifies characters and maps their case through tables indexed by byte value. The char facet
 * classifies with the table it was built with, but takes case mappings from the C library's tables
 * for the calling thread. The wchar_t facet uses the C library's tables for everything and only
 * for codes 0 to 255; any other code has no class and keeps its case. Ranges run from low up to
 * but not including high, and a scan that finds nothing returns high.
 */
#include "viz/base/ctype.hpp"

#include <ctype.h>

namespace viz {

namespace {

typedef ctype_base::mask mask;

// The C library's tables of the calling thread's current locale; each may be
// indexed from -128 to 255.
const mask* classTable() noexcept { return *__ctype_b_loc(); }
// The unsigned char parameter keeps the index within 0 to 255, where a signed char such as 0xE9
// would be negative.
int toUpperByte(unsigned char c) noexcept { return (*__ctype_toupper_loc())[c]; }
int toLowerByte(unsigned char c) noexcept { return (*__ctype_tolower_loc())[c]; }

// Must hold before a wide character is used as a table index. The lower bound matters because
// wchar_t can be signed.
bool inByteRange(wchar_t c) noexcept { return c >= 0 && c <= 255; }

}  // namespace

// ---- ctype<char> ----

ctype<char>::ctype(size_t refs)
    : locale::facet(refs), p_ma_(nullptr), ctype_table_(classic_table()) {}

// Takes over the table: the destructor gives it back to ma, so it must come from that allocator
// and must not be freed elsewhere.
ctype<char>::ctype(mask* table, size_t refs, allocator& ma)
    : locale::facet(refs), p_ma_(&ma), ctype_table_(table) {}

ctype<char>::~ctype() {
  // A null allocator marks the classic table, which belongs to the C library and must not be
  // freed.
  if (p_ma_ != nullptr) p_ma_->deallocate(const_cast<mask*>(ctype_table_));
}

const ctype_base::mask* ctype<char>::classic_table() noexcept { return classTable(); }

const char* ctype<char>::is(const char* low, const char* high, mask* vec) const {
  // Stores the full mask of each character, so vec needs room for high - low entries.
  for (; low < high; ++low, ++vec) *vec = ctype_table_[static_cast<unsigned char>(*low)];
  return high;
}

const char* ctype<char>::scan_is(mask m, const char* low, const char* high) const {
  const mask* t = ctype_table_;
  // Four at a time: the common case scans whole words of text.
  while (high - low >= 4) {
    // The four tests go in text order, so the first match is the one returned. One bit shared with
    // m is enough.
    if (t[static_cast<unsigned char>(low[0])] & m) return low;
    if (t[static_cast<unsigned char>(low[1])] & m) return low + 1;
    if (t[static_cast<unsigned char>(low[2])] & m) return low + 2;
    if (t[static_cast<unsigned char>(low[3])] & m) return low + 3;
    low += 4;
  }
  // At most three characters are left: ten characters take two rounds of four and then two steps
  // here.
  for (; low < high; ++low) {
    if (t[static_cast<unsigned char>(*low)] & m) return low;
  }
  return high;
}

const char* ctype<char>::scan_not(mask m, const char* low, const char* high) const {
  const mask* t = ctype_table_;
  while (high - low >= 4) {
    // Stops at a character that has none of the bits in m. If m combines two classes, a character
    // in either one is passed over.
    if (!(t[static_cast<unsigned char>(low[0])] & m)) return low;
    if (!(t[static_cast<unsigned char>(low[1])] & m)) return low + 1;
    if (!(t[static_cast<unsigned char>(low[2])] & m)) return low + 2;
    if (!(t[static_cast<unsigned char>(low[3])] & m)) return low + 3;
    low += 4;
  }
  for (; low < high; ++low) {
    if (!(t[static_cast<unsigned char>(*low)] & m)) return low;
  }
  return high;
}

const char* ctype<char>::widen(const char* low, const char* high, char* to) const {
  for (; low < high; ++low, ++to) *to = *low;
  return high;
}

const char* ctype<char>::narrow(const char* low, const char* high, char dfault, char* to) const {
  (void)dfault;
  // Each char is its own narrow form, so the default is never needed.
  for (; low < high; ++low, ++to) *to = *low;
  return high;
}

// The mapping does not consult ctype_table_, so a caller's own table changes classification but
// not case.
char ctype<char>::do_toupper(char c) const {
  return static_cast<char>(toUpperByte(static_cast<unsigned char>(c)));
}

char ctype<char>::do_tolower(char c) const {
  return static_cast<char>(toLowerByte(static_cast<unsigned char>(c)));
}

const char* ctype<char>::do_toupper(char* low, const char* high) const {
  for (; low < high; ++low) *low = static_cast<char>(toUpperByte(static_cast<unsigned char>(*low)));
  return high;
}

const char* ctype<char>::do_tolower(char* low, const char* high) const {
  for (; low < high; ++low) *low = static_cast<char>(toLowerByte(static_cast<unsigned char>(*low)));
  return high;
}

// ---- ctype<wchar_t> ----

ctype<wchar_t>::~ctype() {}

const char* ctype<wchar_t>::widen(const char* low, const char* high, wchar_t* to) const {
  for (; low < high; ++low, ++to) *to = widen(*low);
  return high;
}

char ctype<wchar_t>::narrow(wchar_t c, char dfault) const {
  // Code 0xE9 keeps its byte value. Code 0x141 gives dfault and is not cut to its low byte 0x41.
  return inByteRange(c) ? static_cast<char>(c) : dfault;
}

const wchar_t* ctype<wchar_t>::narrow(const wchar_t* low, const wchar_t* high, char dfault,
                                      char* to) const {
  for (; low < high; ++low, ++to) *to = narrow(*low, dfault);
  return high;
}

bool ctype<wchar_t>::do_is(mask m, wchar_t c) const {
  // The range test comes first and guards the table access after it.
  return inByteRange(c) && (classTable()[c] & m) != 0;
}

const wchar_t* ctype<wchar_t>::do_is(const wchar_t* low, const wchar_t* high, mask* vec) const {
  const mask* t = classTable();
  // A character outside the table gets an empty mask, so each entry of vec is still written.
  for (; low < high; ++low, ++vec) *vec = inByteRange(*low) ? t[*low] : 0;
  return high;
}

const wchar_t* ctype<wchar_t>::do_scan_is(mask m, const wchar_t* low, const wchar_t* high) const {
  const mask* t = classTable();
  for (; low < high; ++low) {
    if (inByteRange(*low) && (t[*low] & m)) return low;
  }
  return high;
}

const wchar_t* ctype<wchar_t>::do_scan_not(mask m, const wchar_t* low, const wchar_t* high) const {
  const mask* t = classTable();
  for (; low < high; ++low) {
    // A character outside the table is in no class, so it ends this scan, whereas do_scan_is
    // passes over it.
    if (!inByteRange(*low) || !(t[*low] & m)) return low;
  }
  return high;
}

wchar_t ctype<wchar_t>::do_toupper(wchar_t c) const {
  // After the range test the cast to unsigned char loses nothing. Other codes come back unchanged.
  return inByteRange(c) ? static_cast<wchar_t>(toUpperByte(static_cast<unsigned char>(c))) : c;
}

const wchar_t* ctype<wchar_t>::do_toupper(wchar_t* low, const wchar_t* high) const {
  for (; low < high; ++low) *low = do_toupper(*low);
  return high;
}

wchar_t ctype<wchar_t>::do_tolower(wchar_t c) const {
  return inByteRange(c) ? static_cast<wchar_t>(toLowerByte(static_cast<unsigned char>(c))) : c;
}

const wchar_t* ctype<wchar_t>::do_tolower(wchar_t* low, const wchar_t* high) const {
  // Works in place through the one-character form, so codes outside the table stay as they are
  // here too.
  for (; low < high; ++low) *low = do_tolower(*low);
  return high;
}

}  // namespace viz
