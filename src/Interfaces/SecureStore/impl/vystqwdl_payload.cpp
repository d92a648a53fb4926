/*
 * Turns a value into an encrypted block and back. encryptValue lays out 8 random bytes, the
 * length, a SHA-1 checksum, the value and random fill, then encrypts the whole under one key.
 * decodePayload returns a plain payload as it is; for an encrypted one it runs tryKey over the
 * candidate keys, and the checksum inside the block decides whether a key fits. That key also sets
 * the reported key source.
 */
#include "Interfaces/SecureStore/impl/vystqwdl_payload.hpp"

#include <cstdint>
#include <cstring>

#include "Interfaces/SecureStore/impl/vystqwdl_format.hpp"
#include "Interfaces/SecureStore/impl/vystqwdl_keys.hpp"
#include "Interfaces/SecureStore/impl/vystqwdl_messages.hpp"
#include "Interfaces/SecureStore/impl/vystqwdl_record.hpp"
#include "kardo/src/krn/ha/haxxsha1.h"
#include "kardo/src/krn/vyst/vyststoc.h"
#include "kardo/src/sec/rng/rngxx.h"

namespace vystqwdl {
namespace impl {
namespace {

// Hashes the random bytes, the length, the value and the fill, but skips bytes 12 to 31, where the
// checksum itself is stored. The caller must make sure that 32 + n does not exceed total.
void blockChecksum(const unsigned char* block, std::size_t n, std::size_t total, unsigned char out[20]) {
  haSHA1Context sha;
  haSHA1Reset(&sha);
  haSHA1Input(&sha, block, 8);
  haSHA1Input(&sha, block + 8, 4);
  if (n > 0) haSHA1Input(&sha, block + 32, static_cast<unsigned int>(n));
  if (total > 32 + n) haSHA1Input(&sha, block + 32 + n, static_cast<unsigned int>(total - 32 - n));
  haSHA1Result(&sha, out);
  wipe(&sha, sizeof(sha));
}

// Decrypts a copy with one key; true and the value when the block is right.
bool tryKey(const unsigned char* key, const unsigned char* payload, std::size_t total, Secret& value,
            std::uint32_t& n) {
  // Decryption works in place, so each key needs its own copy of the payload.
  Secret copy(total);
  std::memcpy(copy.bytes.data(), payload, total);
  VystPDecrypt(key, VYSTQWDL_KEY_SIZE, copy.bytes.data(), static_cast<unsigned short>(total), nullptr);
  const unsigned char* block = copy.bytes.data();
  n = getBE32(block + 8);
  // A wrong key yields an arbitrary length, so it is checked before the checksum reads that far.
  // The sum is 64-bit: in 32 bits a length of 4294967280 plus 32 would wrap to 16 and pass.
  if (std::uint64_t{n} + 32 > total) return false;
  unsigned char sum[20];
  blockChecksum(block, n, total, sum);
  if (std::memcmp(sum, block + 12, 20) != 0) return false;
  value.clear();
  value.bytes.assign(block + 32, block + 32 + n);
  return true;
}

}  // namespace

vyst_qwdl_rc encryptValue(const unsigned char* key, const unsigned char* value, std::size_t n, Secret& out) {
  // The smallest multiple of 128 that holds the 32-byte head and the value: n = 96 gives 128 with
  // no fill, n = 97 gives 256.
  const std::size_t total = ((n + 31) & ~std::size_t{127}) + 128;
  out.clear();
  out.bytes.resize(total);
  unsigned char* block = out.bytes.data();
  if (n > 0) std::memcpy(block + 32, value, n);
  int rc = Rng_PseudoRandomConvenience(block, 8);
  if (rc == 0 && total > 32 + n) rc = Rng_PseudoRandomConvenience(block + 32 + n, static_cast<unsigned int>(total - 32 - n));
  if (rc != 0) {
    out.clear();
    return VYSTQWDL_FAIL(VYST_QWDL_RC_SEE_TRACE_FILE, "Random number generator return code %d", rc);
  }
  // The checksum covers length and fill, so both must be in place first, and it must be written
  // before the block is encrypted.
  putBE32(block + 8, static_cast<std::uint32_t>(n));
  blockChecksum(block, n, total, block + 12);
  dump("Clear block", total);
  VystPEncrypt(key, VYSTQWDL_KEY_SIZE, block, static_cast<unsigned short>(total), nullptr);
  return VYST_QWDL_RC_OK;
}

vyst_qwdl_rc decodePayload(const unsigned char* dataHeader, const unsigned char* payload, std::size_t total,
                           const unsigned char* current, const unsigned char* migration, const unsigned char* newKey,
                           Decoded& out) {
  out.plain = dataHeader[kIsPlain] == 1;
  out.binary = dataHeader[kIsBinary] == 1;
  if (out.plain) {
    out.value.clear();
    out.value.bytes.assign(payload, payload + total);
    return VYST_QWDL_RC_OK;
  }
  if (total % 128 != 0) {
    return VYSTQWDL_FAIL(VYST_QWDL_RC_FILE_CORRUPTION, "Payload length of encrypted record is no multiple of 128");
  }
  if (total > kMaxEncryptedPayload) {
    // No block of an allowed value is this long, and the cipher takes 16-bit lengths.
    return VYSTQWDL_FAIL(VYST_QWDL_RC_FILE_CORRUPTION,
                         "Read data length %lu is bigger than the expected maximum value",
                         static_cast<unsigned long>(total - 32));
  }
  StoreKey defaultKey;
  clearDefaultKey(defaultKey.key);
  struct Candidate {
    const unsigned char* key;
    vystqwdlKeySource source;
  };
  // The current key is compared here, ahead of the null check in the loop, so it must not be null.
  // When it equals the default key it is reported as default.
  const Candidate candidates[] = {
      {current, std::memcmp(current, defaultKey.key, VYSTQWDL_KEY_SIZE) == 0 ? VYSTQWDL_KEYSOURCE_DEFAULT
                                                                               : VYSTQWDL_KEYSOURCE_FILE},
      {defaultKey.key, VYSTQWDL_KEYSOURCE_DEFAULT},
      {migration, VYSTQWDL_KEYSOURCE_EXPLICIT},
      {newKey, VYSTQWDL_KEYSOURCE_EXPLICIT}};
  for (const Candidate& c : candidates) {
    if (c.key == nullptr) continue;
    std::uint32_t n = 0;
    if (tryKey(c.key, payload, total, out.value, n)) {
      out.keySource = c.source;
      // The checksum matched, so this key is the right one; a length over the limit means a
      // damaged record, and no further key is tried.
      if (n > VYSTQWDL_MAX_VALUE_LENGTH) {
        out.value.clear();
        return VYSTQWDL_FAIL(VYST_QWDL_RC_FILE_CORRUPTION,
                             "Read data length %lu is bigger than the expected maximum value",
                             static_cast<unsigned long>(n));
      }
      return VYST_QWDL_RC_OK;
    }
  }
  return VYSTQWDL_FAIL(VYST_QWDL_RC_INCORRECT_KEY,
                       "Record \"%s\" was inserted with an encryption key that was different from the current one; "
                       "when you still know the old one, you can try the \"migrate\" operation of the \"vystqwdx\" "
                       "utility",
                       identifierText(dataHeader + kIdentifier).c_str());
}

}  // namespace impl
}  // namespace vystqwdl
