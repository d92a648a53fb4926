#pragma once
// MD5 (RFC 1321). Exported from the module. Null arguments are ignored; the
// final step wipes the whole context.

#ifdef __cplusplus
extern "C" {
#endif

typedef struct {
  unsigned int state[4];
  unsigned int count[2];  // message length in bits, low word first
  unsigned char buffer[64];
} haMD5_CTX;

void haMD5Init(haMD5_CTX* context);
void haMD5Update(haMD5_CTX* context, const unsigned char* bytes, unsigned int length);
// The digest (16 bytes, state words little-endian) comes first.
void haMD5Final(unsigned char digest[16], haMD5_CTX* context);

#ifdef __cplusplus
}
#endif
