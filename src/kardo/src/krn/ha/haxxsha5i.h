#pragma once
// The SHA-512 engine shared by SHA-512 and SHA-384: the two differ only in
// their initial values and in how many digest bytes they write.

#include "kardo/src/krn/ha/haxxsha5.h"

int haISHA512Input(haSHA512Context* context, const unsigned char* bytes, unsigned int length);
// Writes the first digest_len (at most 64) bytes of the digest.
int haISHA512Result(haSHA512Context* context, unsigned char* digest, int digest_len);
