#pragma once
// One hashing context for MD5, SHA-1, SHA-256, SHA-384, SHA-512 and CRC32,
// chosen by algorithm code or by name, fed in pieces, with the digest also as
// upper-case hexadecimal and as Base64 text. HMAC (haxxhmac.h) and the random
// generators hash through it. Nothing here allocates or throws; every
// operation returns one of the result codes of haxxdefs.h.
//
// Lifecycle: haInit, any number of haUpdate, haFinal. A SHA context refuses
// input after its result (haStateError) until the next haInit; haFinal may be
// repeated and gives the same SHA digest. MD5's final step wipes its state.

#include "kardo/src/krn/ha/haxxcrc32.h"
#include "kardo/src/krn/ha/haxxdefs.h"
#include "kardo/src/krn/ha/haxxmd5.h"
#include "kardo/src/krn/ha/haxxsha1.h"
#include "kardo/src/krn/ha/haxxsha2.h"
#include "kardo/src/krn/ha/haxxsha3.h"
#include "kardo/src/krn/ha/haxxsha5.h"
#include "kardo/src/krn/zemtypes.h"

#ifdef __cplusplus
extern "C" {
#endif

#define HA_MAX_DIGEST_SIZE 64
#define HA_MAX_BLOCK_SIZE 128

typedef struct {
  unsigned int blocksize;  // bytes
  unsigned int hashsize;   // bytes
  haHashAlgorithm_et alg;  // HA_ALG_INVALID until haInit succeeded
  union {
    haMD5_CTX md5;
    haSHA1Context sha1;
    haSHA256Context sha256;
    haSHA384Context sha384;
    haSHA512Context sha512;
    haCRC32Context crc32;
  } alg_ctx;
  unsigned char digest[HA_MAX_DIGEST_SIZE];  // first hashsize bytes after haFinal
  char hex_encoded_digest[2 * HA_MAX_DIGEST_SIZE + 1];
  unsigned int hex_encoded_len;
  unsigned char hmacKey0[HA_MAX_BLOCK_SIZE];  // the block-sized key during an HMAC
  char base64_encoded_digest[89];
  unsigned int base64_encoded_len;
} haxx_CTX;

// Clears the context and starts the algorithm; haAlgorithmUnknown leaves it
// cleared.
int haInit(haxx_CTX* context, haHashAlgorithm_et alg);
// A length of 0 succeeds before anything else is checked.
int haUpdate(haxx_CTX* context, const unsigned char* bytes, unsigned int length);
// Writes the digest into context->digest.
int haFinal(haxx_CTX* context);
// haInit, haUpdate, haFinal and, for flags of 1, the text forms.
int haHashAll(haxx_CTX* context, const unsigned char* bytes, unsigned int length,
              haHashAlgorithm_et alg, ZEM_BOOL hex, ZEM_BOOL base64);
// The digest as upper-case hexadecimal with a terminator.
int haHexEncodeDigest(haxx_CTX* context);
// The digest as standard Base64 with padding and a terminator.
int haBase64EncodeDigest(haxx_CTX* context);

// Two upper-case hex digits per byte; with spacing n > 0 a blank follows every
// n-th byte. out must hold 3 * length characters; no terminator is written.
// Returns the number of characters written.
unsigned int haHexEncodeBlob(const unsigned char* bytes, unsigned int length, char* out,
                             unsigned int spacing);

// "MD5", "SHA1", "SHA256", "SHA384", "SHA512", "CRC32"; null for other codes.
const char* haGetAlgorithmName(haHashAlgorithm_et alg);
// Names as above, in either case, optionally with a hyphen before the digits
// ("sha-256"); length must end exactly where the name ends.
haHashAlgorithm_et haGetAlgorithm(const char* name, unsigned int length);

#ifdef __cplusplus
}
#endif
