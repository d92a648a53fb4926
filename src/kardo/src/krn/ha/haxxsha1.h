#pragma once
// SHA-1 (FIPS 180-1). Exported from the module; the secure user store calls it
// directly. Results are the codes of haxxdefs.h. Input after the result was
// taken marks the context corrupted with haStateError, which every later call
// returns until the next reset.

#include "kardo/src/krn/ha/haxxdefs.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef struct {
  unsigned int Intermediate_Hash[5];
  unsigned int Length_Low;   // message length in bits
  unsigned int Length_High;
  int Message_Block_Index;
  unsigned char Message_Block[64];
  int Computed;
  int Corrupted;
} haSHA1Context;

int haSHA1Reset(haSHA1Context* context);
int haSHA1Input(haSHA1Context* context, const unsigned char* bytes, unsigned int length);
// Every call, a repeated one too, writes the 20-byte digest.
int haSHA1Result(haSHA1Context* context, unsigned char digest[20]);

#ifdef __cplusplus
}
#endif
