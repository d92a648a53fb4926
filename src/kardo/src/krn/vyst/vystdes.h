#pragma once
// DES (FIPS 46-3) and two-key triple DES over byte buffers, in place.
//
// Single DES runs in CBC mode with a zero initial chain. A tail of r (1..7)
// bytes after the full blocks is XORed with the first r bytes of the
// encryption of the last full ciphertext block (of the zero block when there
// is none), so the output is as long as the input and nothing is padded.
// Keys longer than 8 bytes are cut to 8, shorter ones filled with zeros; the
// parity bits are ignored.
//
// The two-key functions take K1 from bytes 0-7 and K2 from bytes 8-15 of the
// key (each zero-filled when the key is shorter). The outer-chaining forms
// (...oC) chain over the whole triple operation; the inner-chaining forms
// (...iC) run three complete single-DES passes. The two are not
// interchangeable.
//
// The tables are built once, thread-safely; otherwise nothing keeps state.

#include "kardo/src/krn/zemtypes.h"

#ifdef __cplusplus
extern "C" {
#endif

void vystebv1__encode_block_v1(const ZEM_RAW* key, unsigned short key_len, ZEM_RAW* buf,
                               unsigned int len);
void vystdbv1__decode_block_v1(const ZEM_RAW* key, unsigned short key_len, ZEM_RAW* buf,
                               unsigned int len);

// E(K1), D(K2), E(K1) per block, with CBC over the triple operation.
void vystte__t_encryptoC(const ZEM_RAW* key, unsigned short key_len, ZEM_RAW* buf,
                         unsigned int len);
void vysttd__t_decryptoC(const ZEM_RAW* key, unsigned short key_len, ZEM_RAW* buf,
                         unsigned int len);

// Single-DES passes: encode K1, decode K2, encode K1 (and the inverse).
void vystte__t_encryptiC(const ZEM_RAW* key, unsigned short key_len, ZEM_RAW* buf,
                         unsigned int len);
void vysttd__t_decryptiC(const ZEM_RAW* key, unsigned short key_len, ZEM_RAW* buf,
                         unsigned int len);

#ifdef __cplusplus
}
#endif
