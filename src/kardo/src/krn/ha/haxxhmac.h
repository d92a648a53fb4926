#pragma once
// HMAC over any algorithm of the hashing context (haxx.h), and PBKDF2 on top
// of it. Results are the codes of haxxdefs.h. The secure user store uses
// haHMACInit, haHMACUpdate and haHMACFinal with SHA-1 and reads the result from
// context->digest.
//
// An HMAC runs Init, any number of Updates, Final. After Final the context
// holds a finished plain hash, so a further Update of a SHA HMAC gives
// haStateError; a new HMAC needs a new haHMACInit.

#include "kardo/src/krn/ha/haxx.h"

#ifdef __cplusplus
extern "C" {
#endif

// Null key or context, or an empty key: haNull.
int haHMACInit(haHashAlgorithm_et alg, const unsigned char* key, unsigned int key_len,
               haxx_CTX* context);
// Null bytes or context, or an empty message: haNull, and the HMAC is unchanged.
int haHMACUpdate(const unsigned char* bytes, unsigned int length, haxx_CTX* context);
// Finishes into context->digest; flags of 1 add the hexadecimal and Base64
// forms. The block-sized key is wiped.
int haHMACFinal(ZEM_BOOL hex, ZEM_BOOL base64, haxx_CTX* context);
// Init, Update and Final in one call.
int haHMACAll(haHashAlgorithm_et alg, const unsigned char* message, unsigned int message_len,
              const unsigned char* key, unsigned int key_len, ZEM_BOOL hex, ZEM_BOOL base64,
              haxx_CTX* context);

// One-call HMACs in a context of their own; on success the 16, 20, 32, 48 or
// 64 digest bytes are copied to out.
int haHMACAll_MD5(const unsigned char* message, unsigned int message_len,
                  const unsigned char* key, unsigned int key_len, unsigned char* out);
int haHMACAll_SHA1(const unsigned char* message, unsigned int message_len,
                   const unsigned char* key, unsigned int key_len, unsigned char* out);
int haHMACAll_SHA256(const unsigned char* message, unsigned int message_len,
                     const unsigned char* key, unsigned int key_len, unsigned char* out);
int haHMACAll_SHA384(const unsigned char* message, unsigned int message_len,
                     const unsigned char* key, unsigned int key_len, unsigned char* out);
int haHMACAll_SHA512(const unsigned char* message, unsigned int message_len,
                     const unsigned char* key, unsigned int key_len, unsigned char* out);

// PBKDF2 with HMAC over alg: derives key_len bytes into out. More than 65,535
// blocks of the digest size (and a key_len of 0) give haInputTooLong; an empty
// password or salt gives haNull. On failure out holds the blocks finished
// before.
int haPBKDF2(haHashAlgorithm_et alg, const unsigned char* password, unsigned int password_len,
             const unsigned char* salt, unsigned int salt_len, unsigned int iterations,
             unsigned int key_len, unsigned char* out);

#ifdef __cplusplus
}
#endif
