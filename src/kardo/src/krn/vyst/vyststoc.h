#pragma once
// The secure store's entry points of the kernel: three-key triple DES in
// place, the single-DES transform under a built-in key, and an in-place
// Base64 coder. The built-in keys are assembled at run time and never leave
// this module.

#include "kardo/src/krn/zemtypes.h"

#ifdef __cplusplus
extern "C" {
#endif

// Triple DES in place: encode under K1, decode under K2, encode under K3 (each
// a full single-DES pass, see vystdes.h). The key is split by its length:
// below 8 bytes K1 = the bytes, K2 = K3 = 0; 8-15: K1 = bytes 0-7, K2 = the
// rest, K3 = 0; 16-23: K1, K2 = bytes 8-15, K3 = the rest; 24 or more: three
// full pieces. A key whose bytes (at most 24) are all zero selects the
// built-in default key. sup_info, when not null, is 5 bytes that alter the
// three keys.
void VystPEncrypt(const ZEM_RAW* key, unsigned short key_len, ZEM_RAW* buf, unsigned short len,
                  const ZEM_RAW* sup_info);
// The inverse: decode under K3, encode under K2, decode under K1.
void VystPDecrypt(const ZEM_RAW* key, unsigned short key_len, ZEM_RAW* buf, unsigned short len,
                  const ZEM_RAW* sup_info);

// Single DES in place under the built-in default-v1 key: 1 (buffer left
// alone) below 8 bytes, else 0.
int vystedv1_encode_default_v1(ZEM_RAW* buf, unsigned int len);
int vystddv1_decode_default_v1(ZEM_RAW* buf, unsigned int len);

// 4 * ceil(n / 3): 0 success, 1 for n = 0, 2 for a null out_len, 3 when the
// length does not fit 32 bits.
int vysteb64l_encbase64_length(unsigned int in_len, unsigned int* out_len);
// n - n / 4, less one per "=" among the last two characters: 0 success, 1 for
// fewer than 4 characters, 2 for a null input, 3 for a null out_len.
int vystdb64l_decbase64_length(unsigned int in_len, const ZEM_RAW* in, unsigned int* out_len);

// Encodes the first in_len bytes of buf in place as standard Base64 with
// padding (no terminator). 1: null buffer or capacity below 4; 2: in_len 0 or
// capacity below in_len; 3: capacity below the encoded length; 4: the length
// could not be computed (null out_len).
int vysteb64_encode_base64(ZEM_RAW* buf, unsigned int in_len, unsigned int capacity,
                           unsigned int* out_len);
// Decodes in_len characters in place; "=" ends decoding; whitespace is not
// allowed. 1: null buffer or fewer than 4 characters; 2: null out_len; 3: a
// character outside the alphabet, or a last group of fewer than 4. *out_len is
// the number of bytes decoded.
int vystdb64_decode_base64(ZEM_RAW* buf, unsigned int in_len, unsigned int* out_len);

#ifdef __cplusplus
}
#endif
