#pragma once
// SHA-384 (FIPS 180-2): SHA-512 with its own initial values, cut to 48 bytes.

#include "kardo/src/krn/ha/haxxsha5.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef haSHA512Context haSHA384Context;

int haSHA384Reset(haSHA384Context* context);
int haSHA384Input(haSHA384Context* context, const unsigned char* bytes, unsigned int length);
int haSHA384Result(haSHA384Context* context, unsigned char digest[48]);

#ifdef __cplusplus
}
#endif
