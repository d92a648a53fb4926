/*
 * Converts between UTF-16 and UTF-8 in two dialects. The exported converters encode each unit on
 * its own, so a surrogate pair becomes two three-byte sequences, and they decode leniently; the
 * nlsui_impl functions write a pair as four bytes and refuse lone surrogates and overlong forms.
 * Both dialects decode through decodeOne and storeValue. Failures show in the return value and
 * errno, and the checked and nlsui_impl forms also report through the u16_ functions.
 */
#include "kardo/src/flat/nlsui1.h"

#include <errno.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "kardo/src/flat/nlsui1i.h"
#include "kardo/src/flat/nlsui5prnt.h"

namespace {

// Serves both as the length meaning "up to the zero" and as the failure result.
constexpr size_t kAll = static_cast<size_t>(-1);

// Must agree with putUnit, since callers use this size to check the room before putUnit writes. A
// surrogate counts three bytes.
size_t unitSize(ZEM_UTF16 u) { return u < 0x80 ? 1 : u < 0x800 ? 2 : 3; }

// Checks no room and adds no terminator. 0x20AC becomes E2 82 AC: the top four bits, then six,
// then six.
size_t putUnit(char* d, ZEM_UTF16 u) {
  unsigned char* p = reinterpret_cast<unsigned char*>(d);
  if (u < 0x80) {
    p[0] = static_cast<unsigned char>(u);
    return 1;
  }
  if (u < 0x800) {
    p[0] = static_cast<unsigned char>(0xC0 | (u >> 6));
    p[1] = static_cast<unsigned char>(0x80 | (u & 0x3F));
    return 2;
  }
  p[0] = static_cast<unsigned char>(0xE0 | (u >> 12));
  p[1] = static_cast<unsigned char>(0x80 | ((u >> 6) & 0x3F));
  p[2] = static_cast<unsigned char>(0x80 | (u & 0x3F));
  return 3;
}

// Decodes one character from s with `avail` bytes available. False for
// invalid or incomplete input. Strict mode also refuses overlong forms and
// encoded surrogates.
bool decodeOne(const unsigned char* s, size_t avail, bool strict, uint32_t* value, size_t* used) {
  if (avail == 0) return false;
  const unsigned char b = s[0];
  size_t need;
  uint32_t v;
  // The smallest value that needs the chosen length. C0 80 decodes to 0, below 0x80, so strict
  // mode refuses it while lenient mode yields a zero.
  uint32_t minimum;
  if (b < 0x80) {
    *value = b;
    *used = 1;
    return true;
  } else if ((b & 0xE0) == 0xC0) {
    need = 1;
    v = b & 0x1F;
    minimum = 0x80;
  } else if ((b & 0xF0) == 0xE0) {
    need = 2;
    v = b & 0x0F;
    minimum = 0x800;
  } else if ((b & 0xF8) == 0xF0) {
    need = 3;
    v = b & 0x07;
    minimum = 0x10000;
  } else {
    return false;
  }
  // The character takes need + 1 bytes. With avail kAll this never triggers, and a text cut short
  // is caught by its zero byte in the loop below.
  if (need >= avail) return false;
  for (size_t k = 1; k <= need; ++k) {
    if ((s[k] & 0xC0) != 0x80) return false;  // also stops at a zero byte
    v = (v << 6) | (s[k] & 0x3F);
  }
  // Refused in both modes: F4 90 80 80 gives 0x110000, which no surrogate pair can express.
  if (v > 0x10FFFF) return false;
  if (strict && (v < minimum || (v >= 0xD800 && v <= 0xDFFF))) return false;
  *value = v;
  *used = need + 1;
  return true;
}

// Stores a decoded value; a supplementary value needs two units, and only
// the high surrogate is stored when one unit is left. Returns units stored.
size_t storeValue(ZEM_UTF16* dest, size_t room, uint32_t v) {
  if (v < 0x10000) {
    if (dest != nullptr) dest[0] = static_cast<ZEM_UTF16>(v);
    return 1;
  }
  // 0x1F600 becomes D83D DE00: 0xF600 >> 10 is 0x3D, and the low ten bits are 0x200. Subtracting
  // 0x10000 does not touch those low bits.
  if (dest != nullptr) dest[0] = static_cast<ZEM_UTF16>(0xD800 + ((v - 0x10000) >> 10));
  if (room < 2) return 1;
  if (dest != nullptr) dest[1] = static_cast<ZEM_UTF16>(0xDC00 + (v & 0x3FF));
  return 2;
}

// Returns the units stored without the terminator; a result equal to len means the buffer is full
// and has none. "ab" with len 2 returns 2 unterminated, with len 3 it returns 2 and ends in a
// zero. A null dest only counts.
size_t decodeString(ZEM_UTF16* dest, const char* src, size_t len, bool strict) {
  if (dest == nullptr) len = kAll;
  if (len == 0) return 0;
  const unsigned char* s = reinterpret_cast<const unsigned char*>(src);
  size_t count = 0;
  size_t i = 0;
  while (s[i] != 0) {
    // Input after a full buffer is not decoded, so invalid bytes there go unreported.
    if (count >= len) return len;
    uint32_t v;
    size_t used;
    if (!decodeOne(s + i, kAll, strict, &v, &used)) {
      errno = EILSEQ;
      return kAll;
    }
    count += storeValue(dest != nullptr ? dest + count : nullptr, len - count, v);
    i += used;
  }
  if (count >= len) return len;
  if (dest != nullptr) dest[count] = 0;
  return count;
}

}  // namespace

namespace nlsui_impl {

size_t systemUtf8Length(const ZEM_UTF16* src) {
  size_t n = 0;
  for (size_t i = 0; src[i] != 0; ++i) {
    const ZEM_UTF16 u = src[i];
    // Reading src[i + 1] stays inside the text, because src[i] is not zero and the next unit is at
    // worst the terminator.
    if (u >= 0xD800 && u <= 0xDBFF && src[i + 1] >= 0xDC00 && src[i + 1] <= 0xDFFF) {
      n += 4;
      ++i;
    } else if (u >= 0xD800 && u <= 0xDFFF) {
      return kAll;
    } else {
      n += unitSize(u);
    }
  }
  return n;
}

// Measures the whole text before writing, so dest is untouched when the text is invalid or too
// long.
bool toSystemUtf8(char* dest, const ZEM_UTF16* src, size_t destLen, const char* funcId, const char* destName,
                  const char* lenName) {
  const size_t need = systemUtf8Length(src);
  if (need == kAll) {
    errno = EILSEQ;
    return false;
  }
  // need leaves out the terminator, so three bytes of text require a destLen of at least 4.
  if (need >= destLen) {
    u16_array_short(lenName, funcId, destName, __FILE__, __LINE__);
    errno = ENAMETOOLONG;
    return false;
  }
  unsigned char* d = reinterpret_cast<unsigned char*>(dest);
  for (size_t i = 0; src[i] != 0; ++i) {
    const ZEM_UTF16 u = src[i];
    // The length pass has refused lone surrogates, so a low one must follow here. D83D DE00 gives
    // 0x10000 + 0xF400 + 0x200 = 0x1F600.
    if (u >= 0xD800 && u <= 0xDBFF) {
      const uint32_t v = 0x10000 + ((static_cast<uint32_t>(u) - 0xD800) << 10) + (src[i + 1] - 0xDC00);
      *d++ = static_cast<unsigned char>(0xF0 | (v >> 18));
      *d++ = static_cast<unsigned char>(0x80 | ((v >> 12) & 0x3F));
      *d++ = static_cast<unsigned char>(0x80 | ((v >> 6) & 0x3F));
      *d++ = static_cast<unsigned char>(0x80 | (v & 0x3F));
      ++i;
    } else {
      d += putUnit(reinterpret_cast<char*>(d), u);
    }
  }
  *d = 0;
  return true;
}

size_t fromSystemUtf8(ZEM_UTF16* dest, const char* src, size_t len, const char* funcId) {
  const size_t r = decodeString(dest, src, len, true);
  if (r == kAll) {
    u16_utf8conv_error(dest, src, len, __FILE__, __LINE__, funcId);
    // Set again after the report, so the caller sees EILSEQ whatever the report did to errno.
    errno = EILSEQ;
  }
  return r;
}

}  // namespace nlsui_impl

extern "C" {

size_t U2sToUtf8s(char* dest, const ZEM_UTF16* ucs, size_t len) {
  if (dest == nullptr) {
    size_t n = 0;
    for (; *ucs != 0; ++ucs) n += unitSize(*ucs);
    return n;
  }
  if (len == 0) return 0;
  size_t w = 0;
  for (; *ucs != 0; ++ucs) {
    const size_t k = unitSize(*ucs);
    // Characters are not split: with len 4, "ab" followed by a three-byte unit stops at 2 and
    // returns 2.
    if (w + k > len) {
      // w < len here, so the terminator still fits.
      dest[w] = '\0';
      return w;
    }
    w += putUnit(dest + w, *ucs);
    // Exactly full: the result equals len and no terminator is written, which the checked form
    // relies on.
    if (w >= len) return w;
  }
  dest[w] = '\0';
  return w;
}

// dest must have room for up to three bytes per unit. Zero units are converted like others, and no
// terminator is added.
size_t U2nToUtf8(char* dest, const ZEM_UTF16* ucs, size_t len) {
  if (dest == nullptr) return kAll;
  size_t w = 0;
  for (size_t i = 0; i < len; ++i) w += putUnit(dest + w, ucs[i]);
  return w;
}

// With src_len kAll the terminator is converted and counted too, so "ab" returns 3. A null dest or
// a dest_len of 0 only counts; 0 with ERANGE means the text did not fit.
size_t U2snToUtf8n(char* dest, size_t dest_len, const ZEM_UTF16* src, size_t src_len) {
  if (src_len == 0) return 0;
  const bool toZero = src_len == kAll;
  const bool countOnly = dest == nullptr || dest_len == 0;
  size_t w = 0;
  for (size_t i = 0;; ++i) {
    const ZEM_UTF16 u = src[i];
    const size_t k = unitSize(u);
    if (!countOnly && w + k > dest_len) {
      errno = ERANGE;
      return 0;
    }
    if (countOnly)
      w += k;
    else
      w += putUnit(dest + w, u);
    const bool done = toZero ? u == 0 : i + 1 == src_len;
    if (done) return w;
    if (!countOnly && w >= dest_len) {
      errno = ERANGE;
      return 0;
    }
  }
}

size_t Utf8sToU2s(ZEM_UTF16* dest, const char* src, size_t len) { return decodeString(dest, src, len, false); }

size_t Utf8snToU2n(ZEM_UTF16* dest, size_t dest_len, const char* src, size_t src_len, size_t* repl_count,
                   ZEM_UTF16 repl_char) {
  if (repl_count != nullptr) *repl_count = 0;
  const bool countOnly = dest == nullptr || dest_len == 0;
  const bool toZero = src_len == kAll;
  const unsigned char* s = reinterpret_cast<const unsigned char*>(src);
  size_t count = 0;
  size_t i = 0;
  while (toZero || i < src_len) {
    uint32_t v;
    size_t used;
    const size_t avail = toZero ? kAll : src_len - i;
    if (!decodeOne(s + i, avail, false, &v, &used)) {
      // Without a repl_count an invalid byte ends the conversion; with one, it is replaced and
      // counted.
      if (repl_count == nullptr) {
        if (!countOnly && count < dest_len) dest[count] = 0;
        errno = EILSEQ;
        return 0;
      }
      ++*repl_count;
      v = repl_char;
      // Only one byte is skipped, so E2 41 yields the replacement and then "A", and a zero after a
      // cut sequence still ends the text.
      used = 1;
    }
    const size_t room = countOnly ? kAll : dest_len - count;
    const size_t stored = storeValue(countOnly ? nullptr : dest + count, room, v);
    // A character that lost its low surrogate at the end of the buffer did
    // not fit: an overflow, not a shorter text.
    if (v >= 0x10000 && stored < 2) {
      errno = ERANGE;
      return 0;
    }
    count += stored;
    i += used;
    // Only a real zero byte ends the text. C0 80 also decodes to 0 but uses two bytes, and a
    // repl_char of 0 stands for a byte that is not zero. The terminator is part of the count.
    if (toZero && v == 0 && used == 1 && s[i - 1] == 0) return count;
    const bool more = toZero || i < src_len;
    if (!countOnly && count >= dest_len && more) {
      errno = ERANGE;
      return 0;
    }
  }
  return count;
}

size_t nlsui_U2sToUtf8s_checked(char* dest, const ZEM_UTF16* src, size_t destLen, const char* file, int line,
                                const char* funcId, const char* destName, const char* lenName) {
  const size_t r = U2sToUtf8s(dest, src, destLen);
  if (r == destLen) {
    u16_array_short(lenName, funcId, destName, file, line);
    errno = ENAMETOOLONG;
  }
  return r;
}

size_t nlsui_Utf8sToU2s_checked(ZEM_UTF16* dest, const char* src, size_t destLen, const char* file, int line,
                                const char* funcId, const char* destName, const char* lenName) {
  const size_t r = Utf8sToU2s(dest, src, destLen);
  // Tested first, because a destLen of kAll would equal the failure result as well.
  if (r == kAll) {
    u16_utf8conv_error(dest, src, destLen, file, line, funcId);
    errno = EILSEQ;
  } else if (r == destLen) {
    u16_array_short(lenName, funcId, destName, file, line);
    errno = ENAMETOOLONG;
  }
  return r;
}

ZEM_UTF16* nlsui_cast_raw2uc(void* addr, const ZEM_UTF16* file, int line) {
  if ((reinterpret_cast<uintptr_t>(addr) & 1) == 0) return static_cast<ZEM_UTF16*>(addr);
  char fileC[MAX_FILENAME_LN];
  // A result equal to the buffer size means no terminator was written, so the last byte is
  // overwritten with one.
  if (file == nullptr || U2sToUtf8s(fileC, file, sizeof fileC) == sizeof fileC) fileC[sizeof fileC - 1] = '\0';
  char msg[612];
  sprintf_sRFB(msg, sizeof msg, "ERROR: Casting an odd adress to ZEM_UTF16* in file %s, line %d\n",
               file != nullptr ? fileC : "", line);
  fputs(msg, stderr);
  const char* check = getenv("ZEMCASTRAW2UCCHK");
  // Exactly "0" in the environment lets the odd pointer through, though the message is still
  // printed.
  if (check != nullptr && strcmp(check, "0") == 0) return static_cast<ZEM_UTF16*>(addr);
  // The library never ends its host; an odd pointer is refused instead.
  errno = EINVAL;
  return nullptr;
}

void nlsui_traceFopen(const ZEM_UTF16* wpath, int fd, const char* funcId, const char* fileId, int line) {
  size_t n = 0;
  while (wpath[n] != 0) ++n;
  // Keeps the end of a long path, where the file name stands: 100 units are traced from unit 20
  // on. Each unit is then cut to its low byte.
  const ZEM_UTF16* start = n > 80 ? wpath + n - 80 : wpath;
  char narrow[81];
  size_t k = 0;
  for (; start[k] != 0; ++k) narrow[k] = static_cast<char>(start[k] & 0xFF);
  narrow[k] = '\0';
  u16_traceFopen(narrow, fd, funcId, fileId, line);
}

// This and the functions below pass their arguments on unchanged, giving callers the same
// reporting the converters above use.
void nlsui_malloc_error(const char* function_name, const char* file_name, int line) {
  u16_malloc_error(function_name, file_name, line);
}
void nlsui_utf8conv_error(ZEM_UTF16* dest, const char* src, size_t len, const char* fileId, int line,
                          const char* funcId) {
  u16_utf8conv_error(dest, src, len, fileId, line, funcId);
}
void nlsui_array_short(const char* constant, const char* function_name, const char* array_name,
                       const char* file_name, int line) {
  u16_array_short(constant, function_name, array_name, file_name, line);
}
void nlsui_internalErrorMsg(const char* fileId, int line) { u16_internalErrorMsg(fileId, line); }
void nlsui_set_trace(TRACE_FUNC_T p, NlsuiTraceLevel l) { u16_set_trace(p, l); }

}  // extern "C"
