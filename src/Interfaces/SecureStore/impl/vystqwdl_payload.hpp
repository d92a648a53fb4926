#pragma once
// A value and the payload that stores it: in plain, or as one block
// encrypted under the store key (layout in vystqwdl_format.hpp). Reading
// tries the keys a record may have been written with. Callers hold the
// engine's mutex.

#include <cstddef>

#include "Interfaces/SecureStore/impl/vystqwdl_copy.hpp"
#include "Interfaces/SecureStore/impl/vystqwdl_secret.hpp"

namespace vystqwdl {
namespace impl {

// The n bytes of `value` as an encrypted block under `key`, with fresh
// random bytes. SEE_TRACE_FILE when the random number generator fails.
vyst_qwdl_rc encryptValue(const unsigned char* key, const unsigned char* value, std::size_t n, Secret& out);

// A value as read from a record.
struct Decoded {
  Secret value;
  bool binary = false;
  bool plain = false;
  vystqwdlKeySource keySource = VYSTQWDL_KEYSOURCE_DEFAULT;
};

// The value of a record's payload (`total` bytes) under its data header. An
// encrypted block is tried with the current key, the default key, then
// `migration` and `newKey` where not null (24 bytes each). INCORRECT_KEY
// when none opens it; FILE_CORRUPTION for a block of impossible length.
vyst_qwdl_rc decodePayload(const unsigned char* dataHeader, const unsigned char* payload, std::size_t total,
                           const unsigned char* current, const unsigned char* migration, const unsigned char* newKey,
                           Decoded& out);

}  // namespace impl
}  // namespace vystqwdl
