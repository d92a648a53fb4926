/*
 * Converts between 8-bit text and 7-bit ASCII by copying bytes and testing the top bit of each
 * byte on the way to ASCII. The single-character functions share one counter of replaced
 * characters; the string functions either stop at the first non-ASCII byte or substitute it, and
 * leave the counter alone. Destinations carry no size, so the caller must provide room for the
 * whole result.
 */
#include "kardo/src/krn/rscp/rscpsca7.h"

namespace {

constexpr unsigned char kSubstitute = '#';

// Plain long as the interface has it; counting is approximate across threads
// by design, but done with relaxed atomics so that it stays defined.
long h_ToA7_err_cnt = 0;

bool isAscii(unsigned char c) { return (c & 0x80) == 0; }

int toA7Counted(int c) {
  // Only the low byte is looked at: 0x141 counts as ASCII 0x41, while 0xE4 gives '#' and raises
  // the counter.
  const unsigned char low = static_cast<unsigned char>(c);
  if (isAscii(low)) return low;
  __atomic_add_fetch(&h_ToA7_err_cnt, 1, __ATOMIC_RELAXED);
  return kSubstitute;
}

// Zero is ASCII too, so a subst of 0 is accepted and writes zero bytes into the result.
char substOf(int subst) {
  const unsigned char low = static_cast<unsigned char>(subst);
  return static_cast<char>(isAscii(low) ? low : kSubstitute);
}

}  // namespace

extern "C" {

int B8ToA7(int a_char) { return toA7Counted(a_char); }

int UcToA7(int a_uc) { return toA7Counted(a_uc); }

int UcsToA7s_ErrCnt(void) {
  return static_cast<int>(__atomic_load_n(&h_ToA7_err_cnt, __ATOMIC_RELAXED));
}

void UcsToA7s_ErrReset(void) { __atomic_store_n(&h_ToA7_err_cnt, 0, __ATOMIC_RELAXED); }

void A7sToUcs(ZEM_UC* uc_dst, const ZEM_A7* a7_src) {
  while ((*uc_dst++ = *a7_src++) != 0) {
  }
}

void A7nToUcn(ZEM_UC* uc_dst, const ZEM_A7* a7_src, int noof_char) {
  // A count of zero or less copies nothing.
  for (int i = 0; i < noof_char; ++i) uc_dst[i] = a7_src[i];
}

ZEMRETURN UcsToA7sCheck(ZEM_A7* a7_dst, const ZEM_UC* uc_src) {
  for (;; ++a7_dst, ++uc_src) {
    const unsigned char c = static_cast<unsigned char>(*uc_src);
    // The bytes before the offending one stay in place: 'a', 'b', 0xE4 leaves "ab" and gives 1.
    if (!isAscii(c)) {
      *a7_dst = 0;
      return 1;
    }
    *a7_dst = static_cast<char>(c);
    if (c == 0) return 0;
  }
}

ZEMRETURN UcnToA7nCheck(ZEM_A7* a7_dst, const ZEM_UC* uc_src, int noof_char) {
  for (int i = 0; i < noof_char; ++i) {
    const unsigned char c = static_cast<unsigned char>(uc_src[i]);
    // What was copied so far remains, the rest of the destination is untouched, and no terminator
    // is written.
    if (!isAscii(c)) return 1;
    a7_dst[i] = static_cast<char>(c);
  }
  return 0;
}

void UcsToA7sSubst(ZEM_A7* a7_dst, const ZEM_UC* uc_src, int subst) {
  const char s = substOf(subst);
  for (;; ++a7_dst, ++uc_src) {
    const unsigned char c = static_cast<unsigned char>(*uc_src);
    *a7_dst = isAscii(c) ? static_cast<char>(c) : s;
    // Tests the source byte, not the one written, so a substitute of 0 does not end the copy
    // early.
    if (c == 0) return;
  }
}

void UcnToA7nSubst(ZEM_A7* a7_dst, const ZEM_UC* uc_src, int noof_char, int subst) {
  const char s = substOf(subst);
  for (int i = 0; i < noof_char; ++i) {
    const unsigned char c = static_cast<unsigned char>(uc_src[i]);
    a7_dst[i] = isAscii(c) ? static_cast<char>(c) : s;
  }
}

void UcnToA7n(ZEM_A7* a7_dst, const ZEM_UC* uc_src, int noof_char) {
  UcnToA7nSubst(a7_dst, uc_src, noof_char, kSubstitute);
}

}  // extern "C"
