#pragma once
// Steps the TLS engines over the closed crypto library share in both its
// interfaces, whose tables name these calls alike: draining the write
// buffer of a connection and copying the cipher suite's name.

#include <cstddef>
#include <cstring>

#include "viz/base/allocator.hpp"

namespace Crypto {
namespace SSL {

// Reads everything `bio` holds into `buffer`, growing it (from `allocator`)
// when a handshake flight is longer than it; nothing may stay behind in the
// library. Sets the output to the buffer when there were bytes.
template <class Api>
void drainWriteBio(Api& api, void* bio, viz::allocator& allocator, unsigned char*& buffer, std::size_t& capacity,
                   const void*& outputData, std::size_t& outputLength) {
  std::size_t length = 0;
  for (;;) {
    if (length == capacity) {
      const std::size_t grownCapacity = capacity * 2;
      auto* grown = static_cast<unsigned char*>(allocator.allocate(grownCapacity));
      std::memcpy(grown, buffer, length);
      allocator.deallocate(buffer);
      buffer = grown;
      capacity = grownCapacity;
    }
    const int n = api.BIO_read(bio, buffer + length, static_cast<int>(capacity - length));
    if (n <= 0) break;
    length += static_cast<std::size_t>(n);
  }
  if (length > 0) {
    outputData = buffer;
    outputLength = length;
  }
}

// The name of the suite the connection uses, zero-terminated from
// `allocator` (the caller frees it), or null.
template <class Api>
char* cipherSuiteName(Api& api, void* connection, viz::allocator& allocator) {
  if (connection == nullptr) return nullptr;
  void* suite = nullptr;
  const char* name = nullptr;
  if (api.SSL_get_cipher_suite_used(connection, &suite) != 1 ||
      api.SSL_CIPHER_SUITE_get_name_info(suite, &name) != 1 || name == nullptr) {
    return nullptr;
  }
  const std::size_t length = std::strlen(name) + 1;
  auto* copy = static_cast<char*>(allocator.allocate(length));
  std::memcpy(copy, name, length);
  return copy;
}

}  // namespace SSL
}  // namespace Crypto
