/*
 * Implements three random generators and the factory that builds them in allocator memory. SysRNG
 * keeps a device descriptor open between reads and drops it after a failure. SHA1PRNG holds a key
 * K and a chaining value V: seeding resets both and mixes the seed in, reading advances V for
 * output and then reworks both. SimplePRNG steps two integers under a modulus. The last two take
 * their state from setSeed or, if that was not called, from the entropy pool on the first read.
 */
#include "Crypto/Primitive/RNG.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cstring>
#include <new>

#include "Crypto/Primitive/EntropyPool.hpp"
#include "viz/base/allocator.hpp"
#include "viz/base/auto_ptr.hpp"

namespace Crypto {
namespace Primitive {

namespace {

template <class T>
RNG* construct(viz::allocator& alloc) {
  return viz::make_auto<T>(alloc, alloc).release();
}

constexpr std::size_t kSHA1Length = 20;
constexpr std::uint32_t kSimpleMaxValue = 0x3fffffff;

}  // namespace

RNG* RNG::create(Type type, viz::allocator& alloc) {
  switch (type) {
    case TypeSysRNG:
      return construct<SysRNG>(alloc);
    case TypeSHA1PRNG:
      return construct<SHA1PRNG>(alloc);
    case TypeSimplePRNG:
      return construct<SimplePRNG>(alloc);
  }
  return nullptr;
}

void RNG::destroy(RNG*& rng) {
  if (rng == nullptr) return;
  // Taken before the destructor ends the lifetime of the member that holds it.
  viz::allocator& alloc = rng->m_Allocator;
  rng->~RNG();
  alloc.deallocate(rng);
  rng = nullptr;
}

// ---- SysRNG ----

SysRNG::~SysRNG() {
  if (m_fdDevURandom >= 0) ::close(m_fdDevURandom);
}

bool SysRNG::read(void* output, std::size_t length) {
  if (m_fdDevURandom < 0) {
    m_fdDevURandom = ::open("/dev/urandom", O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (m_fdDevURandom < 0) return false;
  }
  const ssize_t n = ::read(m_fdDevURandom, output, length);
  // A zero-length read returns 0 and so counts as delivered.
  if (n >= 0 && static_cast<std::size_t>(n) == length) return true;
  ::close(m_fdDevURandom);
  // Marks the descriptor as gone, so the next read opens the device again and the destructor does
  // not close it twice.
  m_fdDevURandom = -1;
  return false;
}

bool SysRNG::setSeed(const void*, std::size_t) { return false; }

// ---- SHA1PRNG ----

SHA1PRNG::SHA1PRNG(viz::allocator& alloc)
    : RNG(alloc, TypeSHA1PRNG), Initialization(Uninitialized), K(), V(), Context(alloc) {}

SHA1PRNG::~SHA1PRNG() {
  explicit_bzero(K, sizeof K);
  explicit_bzero(V, sizeof V);
}

// The first HMAC replaces K, so the context must be keyed again before V is recomputed under the
// new K. The separator byte makes the two passes of addEntropy differ even for equal data.
void SHA1PRNG::step(std::uint8_t separator, const void* data, std::size_t length) {
  Context.initialize(K, kSHA1Length);
  Context.update(V, kSHA1Length);
  Context.update(&separator, 1);
  if (length != 0) Context.update(data, length);
  Context.final(K, kSHA1Length);
  Context.initialize(K, kSHA1Length);
  Context.update(V, kSHA1Length);
  Context.final(V, kSHA1Length);
}

void SHA1PRNG::addEntropy(const void* data, std::size_t length) {
  step(0x00, data, length);
  step(0x01, data, length);
}

void SHA1PRNG::initialize(const void* data, std::size_t length) {
  // Fixed starting values discard the earlier state, so equal seeds give equal streams.
  std::memset(V, 0x01, sizeof V);
  std::memset(K, 0x00, sizeof K);
  addEntropy(data, length);
}

bool SHA1PRNG::setSeed(const void* seed, std::size_t length) {
  Initialization = Seeded;
  initialize(seed, length);
  return true;
}

bool SHA1PRNG::read(void* output, std::size_t length) {
  if (Initialization == Uninitialized) {
    Initialization = EntropyPoolUsed;
    std::uint8_t block[kSHA1Length];
    EntropyPool::getInstance().read(block, sizeof block);
    initialize(block, sizeof block);
    explicit_bzero(block, sizeof block);
  }
  std::uint8_t* out = static_cast<std::uint8_t*>(output);
  while (length != 0) {
    // V is both the output and the input of the next round. A 45-byte request takes three rounds
    // of 20, 20 and 5 bytes.
    Context.initialize(K, kSHA1Length);
    Context.update(V, kSHA1Length);
    Context.final(V, kSHA1Length);
    const std::size_t n = length < kSHA1Length ? length : kSHA1Length;
    std::memcpy(out, V, n);
    out += n;
    length -= n;
  }
  // Moves K and V on after the output, so two reads of 20 bytes differ from one read of 40 after
  // the first 20.
  step(0x00, nullptr, 0);
  return true;
}

// ---- SimplePRNG ----

bool SimplePRNG::read(void* output, std::size_t length) {
  if (m_Initialization == Uninitialized) {
    EntropyPool& pool = EntropyPool::getInstance();
    pool.read(&m_Seed1, sizeof m_Seed1);
    pool.read(&m_Seed2, sizeof m_Seed2);
    // Must be set before the reductions below, as the constructor leaves the modulus at zero.
    m_maxValue = kSimpleMaxValue;
    m_Initialization = EntropyPoolUsed;
    m_Seed1 %= m_maxValue;
    m_Seed2 %= m_maxValue;
  }
  std::uint8_t* out = static_cast<std::uint8_t*>(output);
  for (std::size_t offset = 0; offset < length; offset += 4) {
    // Both seeds are below 0x3fffffff, so the sum is at most 4 * 0x3ffffffe = 0xfffffff8 and does
    // not wrap in 32 bits. The next line uses the seed just updated here.
    m_Seed1 = static_cast<std::uint32_t>(3u * m_Seed1 + m_Seed2) % m_maxValue;
    m_Seed2 = static_cast<std::uint32_t>(m_Seed1 + m_Seed2 + 33u) % m_maxValue;
    const std::size_t n = length - offset < 4 ? length - offset : 4;
    // Lowest byte first. Unused bytes of a last partial word are dropped, and the next read begins
    // with a new step.
    for (std::size_t i = 0; i < n; ++i) out[offset + i] = static_cast<std::uint8_t>(m_Seed1 >> (8 * i));
  }
  return true;
}

bool SimplePRNG::setSeed(const void* seed, std::size_t length) {
  const std::uint8_t* s = static_cast<const std::uint8_t*>(seed);
  m_Initialization = Seeded;
  m_maxValue = kSimpleMaxValue;
  std::uint8_t first[4] = {0, 0, 0, 0};
  for (std::size_t i = 0; i < 4 && i < length; ++i) first[i] = s[i];
  // The second word lies over the first word's bytes.
  std::uint8_t second[4] = {first[0], first[1], first[2], first[3]};
  // Bytes beyond the seed keep the first word's value: the seed 01 02 03 04 05 06 gives the second
  // word 05 06 03 04.
  for (std::size_t i = 0; i < 4 && 4 + i < length; ++i) second[i] = s[4 + i];
  std::uint32_t w1 = 0;
  std::uint32_t w2 = 0;
  for (int i = 3; i >= 0; --i) {
    w1 = (w1 << 8) | first[i];
    w2 = (w2 << 8) | second[i];
  }
  // Restores the bound that read relies on: 0xffffffff, for instance, becomes 3.
  m_Seed1 = w1 % m_maxValue;
  m_Seed2 = w2 % m_maxValue;
  return true;
}

}  // namespace Primitive
}  // namespace Crypto
