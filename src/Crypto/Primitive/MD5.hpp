#pragma once
// Crypto::Primitive::MD5: MD5 (RFC 1321). A length below 16 given to final
// truncates the digest.
// A fresh object is zeroed: initialize() must precede the first update.

#include <cstddef>

#include "Crypto/Primitive/MAC.hpp"
#include "kardo/src/krn/ha/haxxmd5.h"

namespace Crypto {
namespace Primitive {

class MD5 : public MAC {
 public:
  explicit MD5(viz::allocator& alloc) : MAC(TypeMD5, alloc) { reset(); }
  ~MD5() override { reset(); }

  std::size_t getLength() override { return 16; }
  void initialize() override;
  void update(const void* data, std::size_t length) override;
  void final(void* output, std::size_t length) override;

  // Sets the whole state to zero.
  void reset();

 private:
  haMD5_CTX m_Context;
};

}  // namespace Primitive
}  // namespace Crypto
