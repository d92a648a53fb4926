#pragma once
// SHA-512 (FIPS 180-2), with the same rules as SHA-1 (haxxsha1.h).

#include <stdint.h>

#include "kardo/src/krn/ha/haxxdefs.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef struct {
  uint64_t Intermediate_Hash[8];
  uint64_t Length_Low;   // message length in bits
  uint64_t Length_High;
  int Message_Block_Index;
  unsigned char Message_Block[128];
  int Computed;
  int Corrupted;
} haSHA512Context;

int haSHA512Reset(haSHA512Context* context);
int haSHA512Input(haSHA512Context* context, const unsigned char* bytes, unsigned int length);
int haSHA512Result(haSHA512Context* context, unsigned char digest[64]);

#ifdef __cplusplus
}
#endif
