/*
 * Runs the fuzz harness in the ordinary test build, over stored seed inputs and over random
 * changes to them. The first test pins how far each seed gets, so a seed that no longer reaches
 * its acceptor is noticed; the second asks only for consistency, since a changed input may succeed
 * or fail.
 */
#include "Authentication/fuzz/AcceptorManager.hpp"

#include <cstdint>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace Authentication {
namespace {

using Bytes = std::vector<std::uint8_t>;

// A file that cannot be opened gives an empty result, not an error.
Bytes seed(const char* name) {
  const std::string path = std::string(AUTHENTICATION_FUZZ_CORPUS) + "/" + name;
  std::ifstream in(path, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

TEST(AcceptorFuzzHarness, SeedsReachTheirSteps) {
  struct Case {
    const char* name;
    bool first;
    bool connect;
  };
  // "pw" is the stored password; the seed's zero proof does not prove it.
  const Case kCases[] = {{"scram-first", true, false},
                         {"saml", true, true},
                         {"zemlogon", true, true},
                         {"session-cookie", false, false},  // no such cookie is stored
                         {"x509", false, false}};
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    const Bytes input = seed(c.name);
    ASSERT_FALSE(input.empty());
    const fuzz::AcceptorRun run = fuzz::exerciseAcceptor(input.data(), input.size());
    EXPECT_TRUE(run.firstAccepted);
    EXPECT_EQ(c.first, run.firstEvaluated);
    EXPECT_EQ(c.connect, run.connectEvaluated);
    EXPECT_TRUE(run.consistent);
  }
}

// One to three bytes changed, or the tail cut, over a fixed seed.
TEST(AcceptorFuzzHarness, MutatedSeedsKeepThePromises) {
  // A fixed seed makes a failing round repeatable.
  const unsigned kSeed = 20261212;
  std::mt19937 rng(kSeed);
  SCOPED_TRACE(kSeed);
  for (const char* name : {"scram-first", "saml", "zemlogon", "session-cookie", "x509"}) {
    const Bytes base = seed(name);
    for (int round = 0; round < 300; ++round) {
      Bytes input = base;
      if (round % 5 == 4) {
        // Every fifth round cuts the tail. The + 1 allows any length from 0 to the full size and
        // keeps the divisor above 0 for an empty input.
        input.resize(rng() % (input.size() + 1));
      } else {
        const int changes = 1 + static_cast<int>(rng() % 3);
        for (int i = 0; i < changes && !input.empty(); ++i) {
          // The same position may be drawn twice, or a byte replaced by its own value.
          input[rng() % input.size()] = static_cast<std::uint8_t>(rng());
        }
      }
      EXPECT_TRUE(fuzz::exerciseAcceptor(input.data(), input.size()).consistent)
          << name << " round " << round;
    }
  }
}

}  // namespace
}  // namespace Authentication
