#pragma once
// Crypto::Primitive::HMAC: HMAC (RFC 2104) over MD5, SHA-1 and SHA-256, all
// with the 64-byte block of their digest, with a factory by type.
//
// Use: create -> initialize(key) -> update* -> final -> initialize(key) ...
// final leaves both digests zeroed, so the object must be keyed again before
// every message. The key itself is not kept; the key block is wiped after
// use. One thread at a time; no heap memory.

#include <cstddef>

#include "Crypto/Primitive/MD5.hpp"
#include "Crypto/Primitive/SHA1.hpp"
#include "Crypto/Primitive/SHA256.hpp"

namespace viz {
class allocator;
}  // namespace viz

namespace Crypto {
namespace Primitive {

class HMAC {
 public:
  enum Type { TypeMD5 = 1, TypeSHA1 = 2, TypeSHA256 = 3 };

  HMAC(const HMAC&) = delete;
  HMAC& operator=(const HMAC&) = delete;

  // Null for an unknown type; throws viz::bad_alloc when memory runs out.
  static HMAC* create(Type type, viz::allocator& alloc);
  // Null is ignored.
  static void destroy(HMAC* hmac);

  virtual std::size_t getLength() = 0;
  // Keys the object; a key longer than 64 bytes is replaced by its digest.
  virtual void initialize(const void* key, std::size_t keyLength) = 0;
  virtual void update(const void* data, std::size_t length) = 0;
  // Writes min(length, getLength()) bytes of the HMAC.
  virtual void final(void* output, std::size_t length) = 0;
  // Accepted and ignored.
  virtual void precalc(void* data, std::size_t length) = 0;
  virtual void import(void* data, std::size_t length) = 0;
  virtual ~HMAC() {}

  Type getType() const { return m_Type; }

 protected:
  HMAC(viz::allocator& alloc, Type type) : m_Allocator(alloc), m_Type(type) {}

  viz::allocator& m_Allocator;
  Type m_Type;
};

namespace impl {

// The three HMACs differ only in their digest class D of digest length L.
template <class D, std::size_t L, HMAC::Type T>
class HMACOver : public HMAC {
 public:
  explicit HMACOver(viz::allocator& alloc)
      : HMAC(alloc, T), InnerContext(alloc), OuterContext(alloc) {}

  std::size_t getLength() override { return L; }
  void initialize(const void* key, std::size_t keyLength) override;
  void update(const void* data, std::size_t length) override {
    InnerContext.update(data, length);
  }
  void final(void* output, std::size_t length) override;
  void precalc(void*, std::size_t) override {}
  void import(void*, std::size_t) override {}

 protected:
  D InnerContext;  // key XOR ipad, then the message
  D OuterContext;  // key XOR opad
};

extern template class HMACOver<MD5, 16, HMAC::TypeMD5>;
extern template class HMACOver<SHA1, 20, HMAC::TypeSHA1>;
extern template class HMACOver<SHA256, 32, HMAC::TypeSHA256>;

}  // namespace impl

class HMACMD5 : public impl::HMACOver<MD5, 16, HMAC::TypeMD5> {
 public:
  explicit HMACMD5(viz::allocator& alloc) : HMACOver(alloc) {}
};

class HMACSHA1 : public impl::HMACOver<SHA1, 20, HMAC::TypeSHA1> {
 public:
  explicit HMACSHA1(viz::allocator& alloc) : HMACOver(alloc) {}
};

class HMACSHA256 : public impl::HMACOver<SHA256, 32, HMAC::TypeSHA256> {
 public:
  explicit HMACSHA256(viz::allocator& alloc) : HMACOver(alloc) {}
};

}  // namespace Primitive
}  // namespace Crypto
