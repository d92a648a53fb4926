#pragma once
// The DNS names of a certificate as the providers that hand out raw
// subject alternative names give them to the host check.

#include <cstddef>

#include "viz/base/allocator.hpp"
#include "viz/base/vector.hpp"

namespace Crypto {
namespace X509 {

// Appends to `names` a zero-terminated copy, taken from `allocator`, of the
// name of `length` bytes at `bytes` (null: an empty name). A zero byte
// inside is written as "\0": cut there, the name would pass for the
// shorter one it starts with; so it names no host. On an exception nothing
// was appended and nothing is left allocated.
void appendDnsName(viz::allocator& allocator, viz::vector<char*>& names, const unsigned char* bytes,
                   std::size_t length);

}  // namespace X509
}  // namespace Crypto
