#pragma once
// Crypto::Primitive::SHA1: SHA-1 (FIPS 180). A length below 20 given to final
// truncates the digest; after more than 2^64 - 1 bits of input the object is
// corrupted and final writes nothing.
// A fresh object is zeroed: initialize() must precede the first update.

#include <cstddef>

#include "Crypto/Primitive/MAC.hpp"
#include "kardo/src/krn/ha/haxxsha1.h"

namespace Crypto {
namespace Primitive {

class SHA1 : public MAC {
 public:
  explicit SHA1(viz::allocator& alloc) : MAC(TypeSHA1, alloc) { reset(); }
  ~SHA1() override { reset(); }

  std::size_t getLength() override { return 20; }
  void initialize() override;
  void update(const void* data, std::size_t length) override;
  void final(void* output, std::size_t length) override;

  // Sets the whole state to zero.
  void reset();

 private:
  haSHA1Context m_Context;
};

}  // namespace Primitive
}  // namespace Crypto
