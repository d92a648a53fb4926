/*
 * Works on UTF-16 units with plain loops and sends the four bounded copies through boundedMove,
 * which checks the capacity before it writes. The other functions pass straight through to the C
 * library or return a constant.
 */
#include "kardo/src/i18n/zemu16/u16_mem.h"

#include <stdlib.h>
#include <string.h>

namespace {

// Capacity and count are in units of `unit` bytes. n equal to s1max still fits. With s1max 4 and n
// 5, all 4 units are cleared and nothing is copied, so no partial result remains.
int boundedMove(void* s1, size_t s1max, const void* s2, size_t n, size_t unit) {
  if (n > s1max) {
    memset(s1, 0, s1max * unit);
    return 34;
  }
  memmove(s1, s2, n * unit);
  return 0;
}

}  // namespace

extern "C" {

int memcmpU16(const utf16_t* s1, const utf16_t* s2, size_t n) {
  for (size_t i = 0; i < n; ++i)
    if (s1[i] != s2[i]) return static_cast<int>(s1[i]) - static_cast<int>(s2[i]);
  return 0;
}

utf16_t* memchrU16(const utf16_t* s, int c, size_t n) {
  // Drops the high bits: 0x1E000 searches for 0xE000.
  const utf16_t u = static_cast<utf16_t>(c);
  for (size_t i = 0; i < n; ++i)
    if (s[i] == u) return const_cast<utf16_t*>(s + i);
  return nullptr;
}

utf16_t* memsetU16(utf16_t* s, int c, size_t n) {
  const utf16_t u = static_cast<utf16_t>(c);
  for (size_t i = 0; i < n; ++i) s[i] = u;
  return s;
}

// A move is also a correct copy, so both share one body.
int memcpy_sU16(utf16_t* s1, size_t s1max, const utf16_t* s2, size_t n) {
  return boundedMove(s1, s1max, s2, n, sizeof(utf16_t));
}
int memmove_sU16(utf16_t* s1, size_t s1max, const utf16_t* s2, size_t n) {
  return boundedMove(s1, s1max, s2, n, sizeof(utf16_t));
}
int memcpy_sRFB(void* s1, size_t s1max, const void* s2, size_t n) { return boundedMove(s1, s1max, s2, n, 1); }
int memmove_sRFB(void* s1, size_t s1max, const void* s2, size_t n) { return boundedMove(s1, s1max, s2, n, 1); }

// As with memcpy, the areas must not overlap; memmoveU is the form for that.
void* memcpyU(void* d, const void* s, size_t n) { return memcpy(d, s, n); }
void* memmoveU(void* d, const void* s, size_t n) { return memmove(d, s, n); }
void* mallocU(size_t n) { return malloc(n); }
void* callocU(size_t n, size_t size) { return calloc(n, size); }
void* reallocU(void* p, size_t n) { return realloc(p, n); }

int memcmpU(const void*, const void*, size_t) { return 0; }
void* memchrU(const void*, int, size_t) { return nullptr; }
// Writes nothing and returns null, so it cannot stand in for memset.
void* memsetU(void*, int, size_t) { return nullptr; }

}  // extern "C"
