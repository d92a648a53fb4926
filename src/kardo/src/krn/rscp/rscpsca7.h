#pragma once
// Conversion between the library's text characters and 7-bit ASCII. Text is
// 8-bit in this build, so every conversion is a byte copy that checks or
// replaces bytes of 0x80 and above (the default substitute is '#').
//
// Only the single-character conversions count the non-ASCII characters they
// meet, in a process-wide counter that is not synchronised: its value is
// approximate while several threads convert. The string conversions keep no
// state and may run on any thread.

#include "kardo/src/krn/zemtypes.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef char ZEM_A7;
typedef unsigned char ZEM_B8;

// The character when its low byte is ASCII, else '#' (and the counter rises).
int B8ToA7(int a_char);
int UcToA7(int a_uc);
int UcsToA7s_ErrCnt(void);
void UcsToA7s_ErrReset(void);

// Copies the ASCII string and its terminator.
void A7sToUcs(ZEM_UC* uc_dst, const ZEM_A7* a7_src);
// Copies noof_char characters, zero bytes included, without a terminator.
void A7nToUcn(ZEM_UC* uc_dst, const ZEM_A7* a7_src, int noof_char);

// Copy up to the terminator; stop and terminate at the first non-ASCII
// character with result 1, else 0.
ZEMRETURN UcsToA7sCheck(ZEM_A7* a7_dst, const ZEM_UC* uc_src);
// Copy noof_char characters, no terminator; stop with 1 at the first non-ASCII.
ZEMRETURN UcnToA7nCheck(ZEM_A7* a7_dst, const ZEM_UC* uc_src, int noof_char);
// Copies replacing each non-ASCII character by the low byte of subst when that
// is ASCII, else by '#'.
void UcsToA7sSubst(ZEM_A7* a7_dst, const ZEM_UC* uc_src, int subst);
void UcnToA7nSubst(ZEM_A7* a7_dst, const ZEM_UC* uc_src, int noof_char, int subst);
void UcnToA7n(ZEM_A7* a7_dst, const ZEM_UC* uc_src, int noof_char);

#ifdef __cplusplus
}
#endif
