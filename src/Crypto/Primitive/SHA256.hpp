#pragma once
// Crypto::Primitive::SHA256: SHA-256 (FIPS 180-2). final writes the 32-byte
// digest only when given a length of at least 32; with less it writes
// nothing and leaves the state as it was.
// A fresh object is zeroed: initialize() must precede the first update.

#include <cstddef>

#include "Crypto/Primitive/MAC.hpp"
#include "kardo/src/krn/ha/haxxsha2.h"

namespace Crypto {
namespace Primitive {

class SHA256 : public MAC {
 public:
  explicit SHA256(viz::allocator& alloc) : MAC(TypeSHA256, alloc) { reset(); }
  ~SHA256() override { reset(); }

  std::size_t getLength() override { return 32; }
  void initialize() override;
  void update(const void* data, std::size_t length) override;
  void final(void* output, std::size_t length) override;

  // Sets the whole state to zero.
  void reset();

 private:
  haSHA256Context m_Context;
};

}  // namespace Primitive
}  // namespace Crypto
