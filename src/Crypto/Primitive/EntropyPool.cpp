/*
 * Collects seed material under one mutex and serves random bytes from a SHA1PRNG seeded with it.
 * The public methods take the lock and leave the work to the Locked variants, which expect it to
 * be held; std::mutex is not recursive, so those must not call back into the public ones. A read
 * seeds the generator first if that has not happened yet.
 */
#include "Crypto/Primitive/EntropyPool.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cstring>
#include <ctime>
#include <new>

#include "Crypto/Common/Allocator.hpp"

namespace Crypto {
namespace Primitive {

namespace {

// The pool is built on first use and never destroyed, so no exit-time
// destructor races a late reader.
alignas(EntropyPool) unsigned char s_PoolSpace[sizeof(EntropyPool)];

}  // namespace

EntropyPool::EntropyPool()
    : fdDevRandom(-1), Context(getAllocator()), PRNG(getAllocator()), isInitialized(false) {}

EntropyPool& EntropyPool::getInstance() {
  // The language runs this initialiser once even when several threads arrive together, so the
  // placement new needs no lock of its own.
  static EntropyPool* const s_pPool = new (s_PoolSpace) EntropyPool();
  return *s_pPool;
}

bool EntropyPool::initialize() {
  std::lock_guard<std::mutex> guard(m_Lock);
  return initializeLocked();
}

bool EntropyPool::isInitializedPool() const {
  // The cast is needed because m_Lock is not mutable and this method is const.
  std::lock_guard<std::mutex> guard(const_cast<std::mutex&>(m_Lock));
  return isInitialized;
}

bool EntropyPool::initializeLocked() {
  if (isInitialized) return true;
  // O_NONBLOCK keeps the later read from waiting for the device while the pool's lock is held.
  fdDevRandom = ::open("/dev/random", O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  std::uint32_t seed[5];
  gatherEntropyLocked(seed);
  PRNG.setSeed(seed, sizeof seed);
  explicit_bzero(seed, sizeof seed);
  isInitialized = true;
  return true;
}

bool EntropyPool::read(void* output, std::size_t length) {
  std::lock_guard<std::mutex> guard(m_Lock);
  initializeLocked();
  return PRNG.read(output, length);
}

bool EntropyPool::gatherEntropy(std::uint32_t out[5]) {
  std::lock_guard<std::mutex> guard(m_Lock);
  return gatherEntropyLocked(out);
}

bool EntropyPool::gatherEntropyLocked(std::uint32_t out[5]) {
  Context.initialize();
  if (fdDevRandom >= 0) {
    std::uint8_t device[20];
    const ssize_t n = ::read(fdDevRandom, device, sizeof device);
    // A short read is fine: only the n bytes received are hashed, not the unset rest of the
    // buffer.
    if (n > 0) Context.update(device, static_cast<std::size_t>(n));
    explicit_bzero(device, sizeof device);
  }
  const std::int32_t pid = static_cast<std::int32_t>(::getpid());
  const std::uint32_t uid = static_cast<std::uint32_t>(::getuid());
  const std::int64_t now = static_cast<std::int64_t>(::time(nullptr));
  Context.update(&pid, sizeof pid);
  Context.update(&uid, sizeof uid);
  Context.update(&now, sizeof now);
  // 20 bytes is the SHA-1 digest length and fills the five 32-bit words exactly.
  Context.final(out, 20);
  return true;
}

}  // namespace Primitive
}  // namespace Crypto
