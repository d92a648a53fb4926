#include "kardo/src/krn/ha/haxx.h"

#include <string.h>

#include "kardo/src/krn/ha/haxxenc.h"

namespace {

// Block and digest sizes of an algorithm; false for an unknown code.
bool algorithmSizes(haHashAlgorithm_et alg, unsigned int* blocksize, unsigned int* hashsize) {
  switch (alg) {
    case HA_ALG_MD5:
      *blocksize = 64;
      *hashsize = 16;
      return true;
    case HA_ALG_SHA1:
      *blocksize = 64;
      *hashsize = 20;
      return true;
    case HA_ALG_SHA256:
      *blocksize = 64;
      *hashsize = 32;
      return true;
    case HA_ALG_SHA384:
      *blocksize = 128;
      *hashsize = 48;
      return true;
    case HA_ALG_SHA512:
      *blocksize = 128;
      *hashsize = 64;
      return true;
    case HA_ALG_CRC32:
      *blocksize = 4;
      *hashsize = 4;
      return true;
    default:
      return false;
  }
}

inline char upper(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c; }

// True when name[pos..length) spells text exactly (letters in either case).
bool restEquals(const char* name, unsigned int pos, unsigned int length, const char* text) {
  const size_t n = strlen(text);
  if (length - pos != n) return false;
  for (size_t i = 0; i < n; ++i) {
    if (upper(name[pos + i]) != text[i]) return false;
  }
  return true;
}

const char kHexDigits[] = "0123456789ABCDEF";

}  // namespace

extern "C" {

int haInit(haxx_CTX* context, haHashAlgorithm_et alg) {
  if (context == nullptr) return haNull;
  memset(context, 0, sizeof *context);
  unsigned int blocksize = 0;
  unsigned int hashsize = 0;
  if (!algorithmSizes(alg, &blocksize, &hashsize)) return haAlgorithmUnknown;
  context->blocksize = blocksize;
  context->hashsize = hashsize;
  int rc = haSuccess;
  switch (alg) {
    case HA_ALG_MD5:
      haMD5Init(&context->alg_ctx.md5);
      break;
    case HA_ALG_SHA1:
      rc = haSHA1Reset(&context->alg_ctx.sha1);
      break;
    case HA_ALG_SHA256:
      rc = haSHA256Reset(&context->alg_ctx.sha256);
      break;
    case HA_ALG_SHA384:
      rc = haSHA384Reset(&context->alg_ctx.sha384);
      break;
    case HA_ALG_SHA512:
      rc = haSHA512Reset(&context->alg_ctx.sha512);
      break;
    default:
      haCRC32Init(&context->alg_ctx.crc32);
      break;
  }
  if (rc == haSuccess) context->alg = alg;
  return rc;
}

int haUpdate(haxx_CTX* context, const unsigned char* bytes, unsigned int length) {
  if (length == 0) return haSuccess;
  if (context == nullptr || bytes == nullptr) return haNull;
  switch (context->alg) {
    case HA_ALG_MD5:
      haMD5Update(&context->alg_ctx.md5, bytes, length);
      return haSuccess;
    case HA_ALG_SHA1:
      return haSHA1Input(&context->alg_ctx.sha1, bytes, length);
    case HA_ALG_SHA256:
      return haSHA256Input(&context->alg_ctx.sha256, bytes, length);
    case HA_ALG_SHA384:
      return haSHA384Input(&context->alg_ctx.sha384, bytes, length);
    case HA_ALG_SHA512:
      return haSHA512Input(&context->alg_ctx.sha512, bytes, length);
    case HA_ALG_CRC32:
      haCRC32Update(&context->alg_ctx.crc32, bytes, length);
      return haSuccess;
    default:
      return haAlgorithmUnknown;
  }
}

int haFinal(haxx_CTX* context) {
  if (context == nullptr) return haNull;
  if (!algorithmSizes(context->alg, &context->blocksize, &context->hashsize)) return haAlgorithmUnknown;
  switch (context->alg) {
    case HA_ALG_MD5:
      haMD5Final(context->digest, &context->alg_ctx.md5);
      return haSuccess;
    case HA_ALG_SHA1:
      return haSHA1Result(&context->alg_ctx.sha1, context->digest);
    case HA_ALG_SHA256:
      return haSHA256Result(&context->alg_ctx.sha256, context->digest);
    case HA_ALG_SHA384:
      return haSHA384Result(&context->alg_ctx.sha384, context->digest);
    case HA_ALG_SHA512:
      return haSHA512Result(&context->alg_ctx.sha512, context->digest);
    default:
      haCRC32Final(&context->alg_ctx.crc32, context->digest);
      return haSuccess;
  }
}

int haHashAll(haxx_CTX* context, const unsigned char* bytes, unsigned int length,
              haHashAlgorithm_et alg, ZEM_BOOL hex, ZEM_BOOL base64) {
  int rc = haInit(context, alg);
  if (rc != haSuccess) return rc;
  rc = haUpdate(context, bytes, length);
  if (rc != haSuccess) return rc;
  rc = haFinal(context);
  if (rc != haSuccess) return rc;
  if (hex == 1) {
    rc = haHexEncodeDigest(context);
    if (rc != haSuccess) return rc;
  }
  if (base64 == 1) rc = haBase64EncodeDigest(context);
  return rc;
}

int haHexEncodeDigest(haxx_CTX* context) {
  if (context == nullptr) return haNull;
  if (!algorithmSizes(context->alg, &context->blocksize, &context->hashsize)) return haAlgorithmUnknown;
  const unsigned int n = haHexEncodeBlob(context->digest, context->hashsize, context->hex_encoded_digest, 0);
  context->hex_encoded_digest[n] = '\0';
  context->hex_encoded_len = n;
  return haSuccess;
}

int haBase64EncodeDigest(haxx_CTX* context) {
  if (context == nullptr) return haNull;
  memset(context->base64_encoded_digest, 0, sizeof context->base64_encoded_digest);
  context->base64_encoded_len = 0;
  size_t outlen = 0;
  // One character stays free for the terminator.
  const int rc = haEncBase64UC(context->digest, context->hashsize, ALPHABET_UC_BASE64, 0, nullptr,
                               context->base64_encoded_digest,
                               sizeof context->base64_encoded_digest - 1, &outlen);
  if (rc != 0) return haBase64EncodingError;
  context->base64_encoded_len = static_cast<unsigned int>(outlen);
  return haSuccess;
}

unsigned int haHexEncodeBlob(const unsigned char* bytes, unsigned int length, char* out,
                             unsigned int spacing) {
  if (bytes == nullptr || out == nullptr) return 0;
  unsigned int w = 0;
  for (unsigned int i = 0; i < length; ++i) {
    out[w++] = kHexDigits[bytes[i] >> 4];
    out[w++] = kHexDigits[bytes[i] & 0x0F];
    if (spacing > 0 && (i + 1) % spacing == 0) out[w++] = ' ';
  }
  return w;
}

const char* haGetAlgorithmName(haHashAlgorithm_et alg) {
  switch (alg) {
    case HA_ALG_MD5:
      return "MD5";
    case HA_ALG_SHA1:
      return "SHA1";
    case HA_ALG_SHA256:
      return "SHA256";
    case HA_ALG_SHA384:
      return "SHA384";
    case HA_ALG_SHA512:
      return "SHA512";
    case HA_ALG_CRC32:
      return "CRC32";
    default:
      return nullptr;
  }
}

haHashAlgorithm_et haGetAlgorithm(const char* name, unsigned int length) {
  if (name == nullptr || name[0] == '\0' || length < 3) return HA_ALG_INVALID;
  // The given length must not run past the text's own end.
  for (unsigned int i = 0; i < length; ++i) {
    if (name[i] == '\0') return HA_ALG_INVALID;
  }
  const char* family;
  switch (upper(name[0])) {
    case 'M':
      family = "MD";
      break;
    case 'S':
      family = "SHA";
      break;
    case 'C':
      family = "CRC";
      break;
    default:
      return HA_ALG_INVALID;
  }
  const unsigned int letters = static_cast<unsigned int>(strlen(family));
  if (length < letters) return HA_ALG_INVALID;
  for (unsigned int i = 1; i < letters; ++i) {
    if (upper(name[i]) != family[i]) return HA_ALG_INVALID;
  }
  unsigned int pos = letters;
  if (pos < length && name[pos] == '-') ++pos;
  if (family[0] == 'M') return restEquals(name, pos, length, "5") ? HA_ALG_MD5 : HA_ALG_INVALID;
  if (family[0] == 'C') return restEquals(name, pos, length, "32") ? HA_ALG_CRC32 : HA_ALG_INVALID;
  if (restEquals(name, pos, length, "1")) return HA_ALG_SHA1;
  if (restEquals(name, pos, length, "256")) return HA_ALG_SHA256;
  if (restEquals(name, pos, length, "384")) return HA_ALG_SHA384;
  if (restEquals(name, pos, length, "512")) return HA_ALG_SHA512;
  return HA_ALG_INVALID;
}

}  // extern "C"
