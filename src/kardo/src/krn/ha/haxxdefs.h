#pragma once
// Algorithm codes and result codes shared by the hash functions, the hashing
// context, HMAC and PBKDF2.

#ifdef __cplusplus
extern "C" {
#endif

typedef enum {
  HA_ALG_INVALID = 0,
  HA_ALG_MD5 = 0xA501,
  HA_ALG_SHA1 = 0xA502,
  HA_ALG_SHA256 = 0xA503,
  HA_ALG_SHA512 = 0xA504,
  HA_ALG_SHA384 = 0xA505,
  HA_ALG_CRC32 = 0xC320
} haHashAlgorithm_et;

enum {
  haSuccess = 0,
  haNull = 1,                 // a null argument
  haInputTooLong = 2,         // more input than the length counter can count
  haStateError = 3,           // input after the result was taken
  haAlgorithmUnknown = 4,
  haHashBiggerThanBlock = 5,
  haBase64EncodingError = 6
};

#ifdef __cplusplus
}
#endif
