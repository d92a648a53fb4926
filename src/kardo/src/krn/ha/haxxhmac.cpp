/*
 * Computes HMACs in two ways over the same hashing context and derives PBKDF2 keys from them. The
 * public Init, Update and Final calls keep the padded key K0 inside the caller's context, because
 * the outer hash needs it only at the end. PBKDF2 instead hashes both padded keys once, keeps the
 * two resulting states, and copies them into a single work context for each HMAC. Errors travel as
 * return codes, and buffers that held key material are overwritten before they go out of scope on
 * the paths that filled them.
 */
#include "kardo/src/krn/ha/haxxhmac.h"

#include <string.h>

#include "kardo/src/krn/ha/haxxpbkdf2i.h"

namespace {

// haPBKDF2 writes the block number into only the low two bytes of the 4-byte index, so a larger
// limit would need that code changed as well.
constexpr unsigned int kMaxPbkdf2Blocks = 65535;

// Overwrites key material in a way the optimiser may not drop.
void wipe(void* p, size_t n) {
  volatile unsigned char* v = static_cast<volatile unsigned char*>(p);
  while (n-- > 0) *v++ = 0;
}

// K0: the key brought to block size, hashed first when it is longer.
int haIHMAC_DetermineKey0(haHashAlgorithm_et alg, const unsigned char* key, unsigned int key_len,
                          unsigned char key0[HA_MAX_BLOCK_SIZE]) {
  // A context of its own, since key0 points into the caller's context, which haHMACInit has just
  // prepared for the inner hash.
  haxx_CTX ctx;
  int rc = haInit(&ctx, alg);
  if (rc != haSuccess) return rc;
  // The whole buffer is cleared first, so whatever is copied in ends up padded with zeros. With
  // SHA-256 a 64-byte key is used as it is, while a 65-byte key becomes 32 digest bytes followed
  // by 32 zeros.
  memset(key0, 0, HA_MAX_BLOCK_SIZE);
  if (key_len <= ctx.blocksize) {
    memcpy(key0, key, key_len);
  } else {
    // The digest takes the key's place in the block, so it must not be longer than the block.
    if (ctx.blocksize < ctx.hashsize) return haHashBiggerThanBlock;
    rc = haUpdate(&ctx, key, key_len);
    if (rc == haSuccess) rc = haFinal(&ctx);
    if (rc == haSuccess) memcpy(key0, ctx.digest, ctx.hashsize);
  }
  wipe(&ctx, sizeof ctx);
  return rc;
}

// Runs the HMAC in a local context and copies hashsize bytes to out on success only; after a
// failure out is untouched. The caller must provide room for the full digest.
int hmacAllInto(haHashAlgorithm_et alg, const unsigned char* message, unsigned int message_len,
                const unsigned char* key, unsigned int key_len, unsigned char* out) {
  if (out == nullptr) return haNull;
  haxx_CTX ctx;
  const int rc = haHMACAll(alg, message, message_len, key, key_len, 0, 0, &ctx);
  if (rc == haSuccess) memcpy(out, ctx.digest, ctx.hashsize);
  wipe(&ctx, sizeof ctx);
  return rc;
}

// An HMAC key held as the two hash states after the padded key blocks, so
// that each message costs only its own compressions and the outer one.
struct HmacKeyed {
  haxx_CTX inner;  // after K0 XOR ipad
  haxx_CTX outer;  // after K0 XOR opad
};

// Lets haHMACInit build the inner state, which is also where a null or empty key is refused. On
// failure outer may be unset, so k must not be used, only wiped.
int hmacKey(haHashAlgorithm_et alg, const unsigned char* key, unsigned int key_len, HmacKeyed* k) {
  int rc = haHMACInit(alg, key, key_len, &k->inner);
  if (rc != haSuccess) return rc;
  unsigned char opad[HA_MAX_BLOCK_SIZE];
  const unsigned int blocksize = k->inner.blocksize;
  for (unsigned int i = 0; i < blocksize; ++i) opad[i] = k->inner.hmacKey0[i] ^ 0x5c;
  // From here on the two hash states replace K0. The wipe has to follow the loop above, which
  // still reads it.
  wipe(k->inner.hmacKey0, sizeof k->inner.hmacKey0);
  rc = haInit(&k->outer, alg);
  if (rc == haSuccess) rc = haUpdate(&k->outer, opad, blocksize);
  wipe(opad, sizeof opad);
  return rc;
}

// Copies only the fields a hash needs to go on, leaving the digest and hmacKey0 of work alone.
// Afterwards a context that was already finished accepts input again.
void restoreState(haxx_CTX* work, const haxx_CTX& keyed) {
  work->blocksize = keyed.blocksize;
  work->hashsize = keyed.hashsize;
  work->alg = keyed.alg;
  memcpy(&work->alg_ctx, &keyed.alg_ctx, sizeof keyed.alg_ctx);
}

// The HMAC of the message a then b into out (hashsize bytes), in work.
int hmacKeyed(const HmacKeyed& k, const unsigned char* a, unsigned int a_len, const unsigned char* b,
              unsigned int b_len, haxx_CTX* work, unsigned char* out) {
  // out may be the same buffer as a, as in the PBKDF2 rounds: a is fully consumed before out is
  // first written. Keep that order. In between, out carries the inner digest to the outer hash, so
  // after a late failure it does not hold an HMAC.
  restoreState(work, k.inner);
  int rc = haUpdate(work, a, a_len);
  if (rc == haSuccess) rc = haUpdate(work, b, b_len);
  if (rc == haSuccess) rc = haFinal(work);
  if (rc != haSuccess) return rc;
  const unsigned int hashsize = work->hashsize;
  memcpy(out, work->digest, hashsize);
  restoreState(work, k.outer);
  rc = haUpdate(work, out, hashsize);
  if (rc == haSuccess) rc = haFinal(work);
  if (rc == haSuccess) memcpy(out, work->digest, hashsize);
  return rc;
}

}  // namespace

extern "C" {

int haHMACInit(haHashAlgorithm_et alg, const unsigned char* key, unsigned int key_len,
               haxx_CTX* context) {
  if (key == nullptr || context == nullptr || key_len == 0) return haNull;
  // This must come before K0 is stored, because haInit clears the context, hmacKey0 included.
  int rc = haInit(context, alg);
  if (rc != haSuccess) return rc;
  rc = haIHMAC_DetermineKey0(alg, key, key_len, context->hmacKey0);
  if (rc != haSuccess) return rc;
  unsigned char ipad[HA_MAX_BLOCK_SIZE];
  for (unsigned int i = 0; i < context->blocksize; ++i) ipad[i] = context->hmacKey0[i] ^ 0x36;
  rc = haUpdate(context, ipad, context->blocksize);
  wipe(ipad, sizeof ipad);
  return rc;
}

// The arguments are checked before the context is touched, which is why a refused piece leaves a
// running HMAC usable.
int haHMACUpdate(const unsigned char* bytes, unsigned int length, haxx_CTX* context) {
  if (bytes == nullptr || context == nullptr || length == 0) return haNull;
  return haUpdate(context, bytes, length);
}

int haHMACFinal(ZEM_BOOL hex, ZEM_BOOL base64, haxx_CTX* context) {
  if (context == nullptr) return haNull;
  unsigned char inner[HA_MAX_DIGEST_SIZE];
  unsigned char opad[HA_MAX_BLOCK_SIZE];
  int rc = haFinal(context);
  if (rc == haSuccess) {
    // These three values, the inner digest and the outer pad are saved first, because the same
    // context is then initialised again for the outer hash.
    const haHashAlgorithm_et alg = context->alg;
    const unsigned int blocksize = context->blocksize;
    const unsigned int hashsize = context->hashsize;
    memcpy(inner, context->digest, hashsize);
    for (unsigned int i = 0; i < blocksize; ++i) opad[i] = context->hmacKey0[i] ^ 0x5c;
    // haInit clears the context, K0 with it; the outer pad keeps what is needed.
    rc = haInit(context, alg);
    if (rc == haSuccess) rc = haUpdate(context, opad, blocksize);
    if (rc == haSuccess) rc = haUpdate(context, inner, hashsize);
    if (rc == haSuccess) rc = haFinal(context);
    // Only the value 1 turns a text form on; other non-zero flags count as off.
    if (rc == haSuccess && hex == 1) rc = haHexEncodeDigest(context);
    if (rc == haSuccess && base64 == 1) rc = haBase64EncodeDigest(context);
  }
  wipe(opad, sizeof opad);
  wipe(inner, sizeof inner);
  // Also after a failure: the context cannot finish this HMAC any more, and
  // the caller's context must not keep the key behind.
  wipe(context->hmacKey0, sizeof context->hmacKey0);
  return rc;
}

int haHMACAll(haHashAlgorithm_et alg, const unsigned char* message, unsigned int message_len,
              const unsigned char* key, unsigned int key_len, ZEM_BOOL hex, ZEM_BOOL base64,
              haxx_CTX* context) {
  // The message is checked before the key is set up. Otherwise an empty one would be refused only
  // by haHMACUpdate, with K0 already in the context and haHMACFinal, which wipes it, never
  // reached.
  if (message == nullptr || key == nullptr || context == nullptr || message_len == 0 || key_len == 0) {
    return haNull;
  }
  int rc = haHMACInit(alg, key, key_len, context);
  if (rc == haSuccess) rc = haHMACUpdate(message, message_len, context);
  if (rc == haSuccess) rc = haHMACFinal(hex, base64, context);
  return rc;
}

int haHMACAll_MD5(const unsigned char* message, unsigned int message_len,
                  const unsigned char* key, unsigned int key_len, unsigned char* out) {
  return hmacAllInto(HA_ALG_MD5, message, message_len, key, key_len, out);
}

int haHMACAll_SHA1(const unsigned char* message, unsigned int message_len,
                   const unsigned char* key, unsigned int key_len, unsigned char* out) {
  return hmacAllInto(HA_ALG_SHA1, message, message_len, key, key_len, out);
}

int haHMACAll_SHA256(const unsigned char* message, unsigned int message_len,
                     const unsigned char* key, unsigned int key_len, unsigned char* out) {
  return hmacAllInto(HA_ALG_SHA256, message, message_len, key, key_len, out);
}

int haHMACAll_SHA384(const unsigned char* message, unsigned int message_len,
                     const unsigned char* key, unsigned int key_len, unsigned char* out) {
  return hmacAllInto(HA_ALG_SHA384, message, message_len, key, key_len, out);
}

int haHMACAll_SHA512(const unsigned char* message, unsigned int message_len,
                     const unsigned char* key, unsigned int key_len, unsigned char* out) {
  return hmacAllInto(HA_ALG_SHA512, message, message_len, key, key_len, out);
}

int haPBKDF2(haHashAlgorithm_et alg, const unsigned char* password, unsigned int password_len,
             const unsigned char* salt, unsigned int salt_len, unsigned int iterations,
             unsigned int key_len, unsigned char* out) {
  // First used only to learn the digest size, later as the work context of the HMACs. The returns
  // before hmacKey need no wiping, as the password has not been read yet.
  haxx_CTX ctx;
  int rc = haInit(&ctx, alg);
  if (rc != haSuccess) return rc;
  // The count below rounds up without overflowing near the 32-bit maximum, as key_len + hlen - 1
  // could. With a 20-byte digest, 40 bytes give 39 / 20 + 1 = 2 blocks and 41 give 3.
  const unsigned int hlen = ctx.hashsize;
  // A key_len of 0 wraps to a huge block count on purpose: it is refused too.
  const unsigned int blocks = (key_len - 1) / hlen + 1;
  if (blocks > kMaxPbkdf2Blocks) return haInputTooLong;
  if (out == nullptr) return haNull;

  HmacKeyed keyed;
  rc = hmacKey(alg, password, password_len, &keyed);
  // An empty salt is refused as the message piece of an HMAC update is.
  if (rc == haSuccess && (salt == nullptr || salt_len == 0)) rc = haNull;

  unsigned char collector[HA_MAX_DIGEST_SIZE];
  unsigned char chain[HA_MAX_DIGEST_SIZE];
  for (unsigned int i = 1; i <= blocks && rc == haSuccess; ++i) {
    // The block number counts from 1 and is big-endian: block 258 is 0, 0, 1, 2.
    const unsigned char index[4] = {0, 0, static_cast<unsigned char>(i >> 8), static_cast<unsigned char>(i)};
    rc = hmacKeyed(keyed, salt, salt_len, index, sizeof index, &ctx, chain);
    if (rc != haSuccess) break;
    // collector starts as the first HMAC, U1, and each further round XORs its result into it.
    memcpy(collector, chain, hlen);
    // Runs iterations - 1 rounds, and none for 0 or 1, so both counts give U1 itself.
    rc = impl::pbkdf2FurtherIterations(iterations, haSuccess, [&]() {
      const int round_rc = hmacKeyed(keyed, chain, hlen, nullptr, 0, &ctx, chain);
      if (round_rc == haSuccess) {
        for (unsigned int k = 0; k < hlen; ++k) collector[k] ^= chain[k];
      }
      return round_rc;
    });
    if (rc != haSuccess) break;
    // Blocks are full except perhaps the last: 95 bytes with a 32-byte digest leave 95 - 2 * 32 =
    // 31.
    const unsigned int piece = i < blocks ? hlen : key_len - (blocks - 1) * hlen;
    memcpy(out + static_cast<size_t>(i - 1) * hlen, collector, piece);
  }
  // The loop leaves by break, not by return, so that failures also reach these wipes.
  wipe(collector, sizeof collector);
  wipe(chain, sizeof chain);
  wipe(&ctx, sizeof ctx);
  wipe(&keyed, sizeof keyed);
  return rc;
}

}  // extern "C"
