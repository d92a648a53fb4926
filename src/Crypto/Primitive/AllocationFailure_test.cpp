// Every allocating path of the primitives with each of its allocations
// failing in turn: each run raises viz::bad_alloc and leaves nothing behind.

#include <cstring>
#include <string>

#include <gtest/gtest.h>

#include "Crypto/Primitive/HMAC.hpp"
#include "Crypto/Primitive/MAC.hpp"
#include "Crypto/Primitive/RNG.hpp"
#include "Crypto/Primitive/SCRAM.hpp"
#include "testsupport/AllocationFailures.hpp"
#include "testsupport/Hex.hpp"

namespace Crypto {
namespace Primitive {
namespace {

using testsupport::stepAllocationFailures;

// Each type gets a fresh counting allocator, so blocks left by one type can't be mistaken for
// those of another. The lower bound of 1 keeps the test from passing when no allocation was made
// to fail.
TEST(CryptoAllocationFailure, HashesAndKeyedHashes) {
  for (MAC::Type type : {MAC::TypeMD5, MAC::TypeSHA1, MAC::TypeSHA256}) {
    viz::testing::BlockCountingAllocator alloc;
    EXPECT_LE(1, stepAllocationFailures(alloc, [&] {
                MAC* mac = MAC::create(type, alloc);
                mac->update("abc", 3);
                // Sized for SHA-256, the longest digest here; final is asked for just the length
                // of the current type.
                unsigned char out[32];
                mac->final(out, mac->getLength());
                MAC::destroy(mac);
                return true;
              }));
  }
  for (HMAC::Type type : {HMAC::TypeMD5, HMAC::TypeSHA1, HMAC::TypeSHA256}) {
    viz::testing::BlockCountingAllocator alloc;
    EXPECT_LE(1, stepAllocationFailures(alloc, [&] {
                // The digests are members of the HMAC object, so creating it is the step that can
                // run out of memory. When create throws, the rest of the body is skipped and there
                // is nothing to destroy.
                HMAC* hmac = HMAC::create(type, alloc);
                hmac->initialize("key", 3);
                hmac->update("abc", 3);
                unsigned char out[32];
                hmac->final(out, hmac->getLength());
                HMAC::destroy(hmac);
                return true;
              }));
  }
}

TEST(CryptoAllocationFailure, Generators) {
  for (RNG::Type type : {RNG::TypeSysRNG, RNG::TypeSHA1PRNG, RNG::TypeSimplePRNG}) {
    viz::testing::BlockCountingAllocator alloc;
    EXPECT_LE(1, stepAllocationFailures(alloc, [&] {
                RNG* rng = RNG::create(type, alloc);
                unsigned char out[16];
                // The result is kept in a local so that the generator is destroyed before the body
                // returns, whether or not the read succeeded.
                const bool read = rng->read(out, sizeof out);
                RNG::destroy(rng);
                return read;
              }));
  }
}

TEST(CryptoAllocationFailure, Scram) {
  for (SCRAM::HashType type : {SCRAM::TypeMD5, SCRAM::TypeSHA1, SCRAM::TypeSHA256}) {
    viz::testing::BlockCountingAllocator alloc;
    // Lives outside the body because the body runs repeatedly: the first run to get through sets
    // it and later ones are compared with it. It does not draw on the counted allocator.
    std::string expected;
    EXPECT_LE(1, stepAllocationFailures(alloc, [&] {
                SCRAM* s = SCRAM::create(type, alloc);
                unsigned char cv[32], sv[32];
                s->generateVerifier(cv, sv, "salt", 4, "password", 8, nullptr);
                const std::string verifier = testsupport::toHex(cv, s->getHashSize());
                SCRAM::destroy(s);
                // A run that got through computed the same verifier.
                if (expected.empty()) expected = verifier;
                EXPECT_EQ(expected, verifier);
                return true;
              }));
  }
}

}  // namespace
}  // namespace Primitive
}  // namespace Crypto
