/*
 * Runs the round-trip check on six seed texts and their mutations, counts the inputs that fail,
 * and expects none.
 */
#include "BasisClient/fuzz/Timestamp.hpp"

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "testsupport/Mutations.hpp"

namespace {

testsupport::Input textOf(const std::string& s) { return testsupport::Input(s.begin(), s.end()); }

TEST(TimestampFuzz, SeedsAndMutationsReadBackTheirOwnText) {
  const std::vector<testsupport::Input> seeds = {
      textOf("2023-11-14T22:13:20.5Z"), textOf("2023-11-14 23:13:20+01:00"), textOf("2023-11-14T221320Z"),
      textOf("2023-11-14T22:13:20-0130"), textOf("991231T235959Z"),        textOf("2023-11-14T2213.25"),
  };
  int broken = 0;
  testsupport::forMutations(seeds, 300, [&](const unsigned char* data, std::size_t size) {
    // Counting rather than asserting here lets the run go on past a broken input.
    if (!Basis::fuzz::exerciseTimestamp(data, size)) ++broken;
  });
  EXPECT_EQ(0, broken);
}

}  // namespace
