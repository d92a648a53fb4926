#pragma once
// SHA-256 (FIPS 180-2), with the same rules as SHA-1 (haxxsha1.h).

#include "kardo/src/krn/ha/haxxdefs.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef struct {
  unsigned int Intermediate_Hash[8];
  unsigned int Length_Low;   // message length in bits
  unsigned int Length_High;
  int Message_Block_Index;
  unsigned char Message_Block[64];
  int Computed;
  int Corrupted;
} haSHA256Context;

int haSHA256Reset(haSHA256Context* context);
int haSHA256Input(haSHA256Context* context, const unsigned char* bytes, unsigned int length);
int haSHA256Result(haSHA256Context* context, unsigned char digest[32]);

#ifdef __cplusplus
}
#endif
