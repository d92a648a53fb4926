#pragma once
// CRC-32 of ISO-HDLC (reflected polynomial 0xEDB88320, initial value and final
// XOR all ones), over a message given in pieces. Exported from the module.
// Null arguments are ignored by every function.

#include <stddef.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef struct {
  unsigned int Hash;  // the CRC of the bytes so far; 0 for no bytes
  int Computed;       // set by haCRC32Final
} haCRC32Context;

void haCRC32Init(haCRC32Context* context);
// Successive calls continue one CRC.
void haCRC32Update(haCRC32Context* context, const unsigned char* bytes,
                   unsigned int length);
// Writes the CRC big-endian into 4 bytes.
void haCRC32Final(haCRC32Context* context, unsigned char digest[4]);

#ifdef __cplusplus
}
#endif
