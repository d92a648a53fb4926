/*
 * Assembles data-file records and the fields inside them. buildRecord lays out a record from an
 * identifier made by buildIdentifier and a block made by environmentInfo, then has recordHmac seal
 * it. Reading uses recordHmac again to compare hashes, so both sides must feed it the same bytes
 * in the same order.
 */
#include "Interfaces/SecureStore/impl/vystqwdl_record.hpp"

#include <sys/utsname.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <ctime>

#include "Interfaces/SecureStore/impl/vystqwdl_format.hpp"
#include "Interfaces/SecureStore/impl/vystqwdl_keys.hpp"
#include "Interfaces/SecureStore/impl/vystqwdl_secret.hpp"
#include "kardo/src/flat/zemstr.h"
#include "kardo/src/krn/ha/haxxhmac.h"
#include "kardo/src/krn/thr/thrtsd.h"

namespace vystqwdl {
namespace impl {

// The layout is 8 bytes of big-endian time, 24 for the user and 24 for the host, 56 in all.
void environmentInfo(unsigned char out[VYSTQWDL_ENVINFO_SIZE]) {
  putBE64(out, static_cast<std::int64_t>(std::time(nullptr)));
  const struct passwd* pw = ThrTs_getpwuid(::getuid());
  if (pw != nullptr && pw->pw_name != nullptr) {
    strfcpy(reinterpret_cast<char*>(out + 8), pw->pw_name, 24);
  } else {
    char uid[24];
    std::snprintf(uid, sizeof(uid), "%lu", static_cast<unsigned long>(::getuid()));
    strfcpy(reinterpret_cast<char*>(out + 8), uid, 24);
  }
  struct utsname un;
  char host[24];
  if (::uname(&un) == 0) {
    // At most 23 characters are taken, which leaves room for the terminator in the 24-byte buffer.
    std::snprintf(host, sizeof(host), "%.23s", un.nodename);
  } else {
    std::snprintf(host, sizeof(host), "%s", "<Determination failed>");
  }
  strfcpy(reinterpret_cast<char*>(out + 32), host, 24);
}

void buildIdentifier(const char* key, unsigned char out[64]) {
  std::memset(out, ' ', 64);
  // "ZYR/A" becomes 5 characters and 59 blanks. Keys that agree in their first 64 bytes, or differ
  // only in trailing blanks, get the same identifier and so name the same record.
  const std::size_t n = key == nullptr ? 0 : ::strnlen(key, 64);
  Tesk_UcnToA7n(reinterpret_cast<char*>(out), key == nullptr ? "" : key, n);
}

std::string identifierText(const unsigned char* identifier) {
  char text[65];
  strzcpy(text, reinterpret_cast<const char*>(identifier), 64);
  return text;
}

std::string keyText(const char* key) {
  std::string text(key == nullptr ? "" : key);
  for (char& c : text) {
    // Replacement works per byte, so a two-byte UTF-8 character shows up as "##".
    if (static_cast<unsigned char>(c) >= 0x80) c = '#';
  }
  while (!text.empty() && text.back() == ' ') text.pop_back();
  return text;
}

void recordHmac(const unsigned char* dataHeader, const unsigned char* payload, std::size_t n, unsigned char out[20]) {
  unsigned char key[VYSTQWDL_HASH_KEY_SIZE];
  clearHashKey(key);
  haxx_CTX ctx;
  haHMACInit(HA_ALG_SHA1, key, sizeof(key), &ctx);
  // The context has taken in the key by now, so the local copy can go before any data is hashed.
  wipe(key, sizeof(key));
  haHMACUpdate(dataHeader, kHashed, &ctx);
  if (n > 0) haHMACUpdate(payload, static_cast<unsigned int>(n), &ctx);
  haHMACFinal(0, 0, &ctx);
  std::memcpy(out, ctx.digest, 20);
  wipe(&ctx, sizeof(ctx));
}

void buildRecord(const unsigned char* identifier, const unsigned char* envInfo, unsigned char isPlain,
                 unsigned char isBinary, const unsigned char* payload, std::size_t n, Secret& out) {
  // Wiped first because assign may reallocate and release the old bytes without overwriting them.
  out.clear();
  out.bytes.assign(VYSTQWDL_RECORD_OVERHEAD + n, 0);
  unsigned char* r = out.bytes.data();
  std::memcpy(r, kDataPreamble, 12);
  // The stored length counts the overhead as well as the payload; payloadLength() subtracts it
  // again on reading.
  putBE32(r + 12, static_cast<std::uint32_t>(VYSTQWDL_RECORD_OVERHEAD + n));
  r[16] = 1;
  unsigned char* dh = r + VYSTQWDL_RECORD_HEADER_SIZE;
  std::memcpy(dh + kIdentifier, identifier, 64);
  std::memcpy(dh + kEnvironment, envInfo, VYSTQWDL_ENVINFO_SIZE);
  dh[kIsDeleted] = 0;
  dh[kIsPlain] = isPlain;
  dh[kIsBinary] = isBinary;
  if (n > 0) std::memcpy(r + VYSTQWDL_RECORD_OVERHEAD, payload, n);
  // Must come last: the hash covers header fields and payload, which have to be in place, and is
  // itself stored just behind the hashed header bytes.
  recordHmac(dh, r + VYSTQWDL_RECORD_OVERHEAD, n, dh + kHashed);
}

}  // namespace impl
}  // namespace vystqwdl
