#pragma once
// Crypto::Primitive::RNG: random generators behind one interface, with a
// factory by type.
//
// - SysRNG reads "/dev/urandom" (opened on the first read); the first choice.
// - SHA1PRNG is a deterministic HMAC-SHA1 generator (simplified HMAC_DRBG);
//   seeded by setSeed, or else from the entropy pool on its first read.
//   Callers fall back to it when SysRNG fails.
// - SimplePRNG is a small arithmetic generator, not for cryptography.
// A generator belongs to one caller and one thread at a time.

#include <cstddef>
#include <cstdint>

#include "Crypto/Primitive/HMAC.hpp"

namespace viz {
class allocator;
}  // namespace viz

namespace Crypto {
namespace Primitive {

class RNG {
 public:
  enum Type { TypeSysRNG = 1, TypeSHA1PRNG = 2, TypeSimplePRNG = 3 };

  RNG(const RNG&) = delete;
  RNG& operator=(const RNG&) = delete;

  // Null for an unknown type; throws viz::bad_alloc when memory runs out.
  static RNG* create(Type type, viz::allocator& alloc);
  // Null is left alone; otherwise destroys, frees and nulls the pointer.
  static void destroy(RNG*& rng);

  // Fills length bytes; true when all of them were delivered.
  virtual bool read(void* output, std::size_t length) = 0;
  // Seeds deterministically; true when the generator accepts seeds.
  virtual bool setSeed(const void* seed, std::size_t length) = 0;
  virtual ~RNG() {}

  Type getType() const { return m_Type; }

 protected:
  RNG(viz::allocator& alloc, Type type) : m_Allocator(alloc), m_Type(type) {}

  viz::allocator& m_Allocator;
  Type m_Type;
};

class SysRNG : public RNG {
 public:
  explicit SysRNG(viz::allocator& alloc) : RNG(alloc, TypeSysRNG), m_fdDevURandom(-1) {}
  ~SysRNG() override;

  // One read of the device; a failed or short read closes it and answers
  // false (the next call opens it again).
  bool read(void* output, std::size_t length) override;
  // Ignored; false.
  bool setSeed(const void* seed, std::size_t length) override;

 private:
  int m_fdDevURandom;
};

class SHA1PRNG : public RNG {
 public:
  enum InitializationType { Uninitialized = 0, Seeded = 1, EntropyPoolUsed = 2 };

  explicit SHA1PRNG(viz::allocator& alloc);
  ~SHA1PRNG() override;

  // Never fails.
  bool read(void* output, std::size_t length) override;
  // Restarts the generator from the seed; true.
  bool setSeed(const void* seed, std::size_t length) override;

  InitializationType getInitialization() const { return Initialization; }

 private:
  void initialize(const void* data, std::size_t length);
  void addEntropy(const void* data, std::size_t length);
  // K = HMAC(K; V | separator | data), then V = HMAC(K; V).
  void step(std::uint8_t separator, const void* data, std::size_t length);

  InitializationType Initialization;
  std::uint32_t K[5];  // the HMAC key, as 20 bytes in memory order
  std::uint32_t V[5];  // the chaining value, as 20 bytes in memory order
  HMACSHA1 Context;
};

class SimplePRNG : public RNG {
 public:
  enum InitializationType { Uninitialized = 0, Seeded = 1, EntropyPoolUsed = 2 };

  explicit SimplePRNG(viz::allocator& alloc)
      : RNG(alloc, TypeSimplePRNG),
        m_Initialization(Uninitialized),
        m_Seed1(0),
        m_Seed2(0),
        m_maxValue(0) {}

  bool read(void* output, std::size_t length) override;
  // Seeds of 8 bytes or more are the defined case; true.
  bool setSeed(const void* seed, std::size_t length) override;

 private:
  InitializationType m_Initialization;
  std::uint32_t m_Seed1;
  std::uint32_t m_Seed2;
  std::uint32_t m_maxValue;
};

}  // namespace Primitive
}  // namespace Crypto
