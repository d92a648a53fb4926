#pragma once
// Crypto::Primitive::EntropyPool: the process-wide seed source of the
// SHA1PRNG generators. It gathers a 20-byte seed once ("/dev/random" when it
// gives anything, the process id, the user id and the time, through SHA-1)
// and serves bytes from its own SHA1PRNG.
//
// The pool seeds itself on first use, so it never serves bytes from an
// unseeded generator. initialize and read take the pool's lock: any thread
// may call them. The pool lives until the process ends.

#include <cstddef>
#include <cstdint>
#include <mutex>

#include "Crypto/Primitive/RNG.hpp"
#include "Crypto/Primitive/SHA1.hpp"

namespace Crypto {
namespace Primitive {

class EntropyPool {
 public:
  EntropyPool(const EntropyPool&) = delete;
  EntropyPool& operator=(const EntropyPool&) = delete;

  static EntropyPool& getInstance();

  // Gathers the seed the first time; true.
  bool initialize();
  // Bytes from the pool's generator (initialising the pool first); true.
  bool read(void* output, std::size_t length);
  // Writes a fresh 20-byte seed; true.
  bool gatherEntropy(std::uint32_t out[5]);

  bool isInitializedPool() const;

 private:
  EntropyPool();
  ~EntropyPool() = default;  // never run: the pool lives until the process ends
  bool initializeLocked();
  bool gatherEntropyLocked(std::uint32_t out[5]);

  std::mutex m_Lock;  // guards everything below
  int fdDevRandom;
  SHA1 Context;
  SHA1PRNG PRNG;
  bool isInitialized;
};

}  // namespace Primitive
}  // namespace Crypto
