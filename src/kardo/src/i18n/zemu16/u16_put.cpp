/*
 * Encodes UTF-16 units as UTF-8 bytes and puts them on a C stream. putUnit does the encoding for
 * all writers and works without locking, so the public locked forms take the stream's lock once
 * around a whole string or array. Failure travels up through its flag, which callers turn into -1
 * or a shorter item count.
 */
#include "kardo/src/i18n/zemu16/u16_put.h"

#include "kardo/src/i18n/zemu16/u16_str.h"

namespace {

// Writes one unit; returns the bytes written, and sets *failed when one of
// them did not go out.
size_t putUnit(utf16_t u, FILE* stream, bool* failed) {
  // Three bytes are enough because a unit has at most 16 bits, and 4 + 6 + 6 covers them.
  unsigned char bytes[3];
  size_t n;
  if (u < 0x80) {
    bytes[0] = static_cast<unsigned char>(u);
    n = 1;
  } else if (u < 0x800) {
    // For 0xE9 the top bits are 3 and the low six 0x29, giving C3 A9.
    bytes[0] = static_cast<unsigned char>(0xC0 | (u >> 6));
    bytes[1] = static_cast<unsigned char>(0x80 | (u & 0x3F));
    n = 2;
  } else {
    bytes[0] = static_cast<unsigned char>(0xE0 | (u >> 12));
    bytes[1] = static_cast<unsigned char>(0x80 | ((u >> 6) & 0x3F));
    bytes[2] = static_cast<unsigned char>(0x80 | (u & 0x3F));
    n = 3;
  }
  for (size_t i = 0; i < n; ++i) {
    if (putc_unlocked(bytes[i], stream) == EOF) {
      *failed = true;
      // The bytes of this unit that were accepted still count, even though the unit is incomplete.
      return i;
    }
  }
  *failed = false;
  return n;
}

// Writes len units; returns the bytes written or -1.
int putUnits(const utf16_t* s, size_t len, FILE* stream) {
  size_t bytes = 0;
  for (size_t i = 0; i < len; ++i) {
    bool failed;
    bytes += putUnit(s[i], stream, &failed);
    if (failed) return -1;
  }
  return static_cast<int>(bytes);
}

}  // namespace

extern "C" {

int fwrite_unlockedU16(const utf16_t* p, size_t s, size_t nn, FILE* stream, size_t* byte_cnt, int flPut) {
  size_t bytes = 0;
  size_t units = 0;
  // A product that overflows cannot describe a real buffer; write nothing.
  if (s != 0 && nn > static_cast<size_t>(-1) / s) {
    if (byte_cnt != nullptr) *byte_cnt = 0;
    return 0;
  }
  const size_t total = s * nn;
  for (; units < total; ++units) {
    bool failed;
    bytes += putUnit(p[units], stream, &failed);
    if (failed) {
      // Leaves before *byte_cnt is set, so the caller's variable keeps its old value in this case.
      if (flPut) return -1;
      break;
    }
  }
  if (byte_cnt != nullptr) *byte_cnt = bytes;
  // The test for 0 also keeps s == 0 out of the division. The division drops a partial item: 3
  // units written with s = 2 count as 1.
  return total == 0 ? 0 : static_cast<int>(units / s);
}

// size is in units, not bytes. Passing 0 for flPut rules out a result of -1, which the cast to
// size_t would turn into a huge count.
size_t u16_fwriteU16(const utf16_t* p, size_t size, size_t n, FILE* stream, size_t* byte_cnt) {
  flockfile(stream);
  const int items = fwrite_unlockedU16(p, size, n, stream, byte_cnt, 0);
  funlockfile(stream);
  return static_cast<size_t>(items);
}

size_t u16_fwriteU(const utf16_t* p, size_t size, size_t n, FILE* stream, size_t* byte_cnt) {
  return u16_fwriteU16(p, size, n, stream, byte_cnt);
}

size_t fwriteU16(const utf16_t* p, size_t size, size_t n, FILE* stream) {
  return u16_fwriteU16(p, size, n, stream, nullptr);
}

int putc_unlockedU16(int wc, FILE* stream) {
  bool failed;
  putUnit(static_cast<utf16_t>(wc), stream, &failed);
  return failed ? -1 : wc;
}

int fputcU16(int wc, FILE* stream) {
  flockfile(stream);
  const int rc = putc_unlockedU16(wc, stream);
  funlockfile(stream);
  return rc;
}

int fputsU16(const utf16_t* wcs, FILE* stream) {
  flockfile(stream);
  const int rc = putUnits(wcs, strlenU16(wcs), stream);
  funlockfile(stream);
  return rc;
}

int putsU16(const utf16_t* wcs) {
  static const utf16_t kNewline = '\n';
  // One lock spans both writes, so no other thread that honours it can print between the text and
  // its newline.
  flockfile(stdout);
  int rc = putUnits(wcs, strlenU16(wcs), stdout);
  if (rc >= 0) {
    const int nl = putUnits(&kNewline, 1, stdout);
    rc = nl < 0 ? -1 : rc + nl;
  }
  funlockfile(stdout);
  return rc;
}

int fputcU(int, FILE*) { return 0; }
int fputsU(const void*, FILE*) { return 0; }
int putsU(const void*) { return 0; }

}  // extern "C"
