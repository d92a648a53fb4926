#include "Interfaces/TROBIX/impl/errortrace/fuzz/TraceControl.hpp"

#include <gtest/gtest.h>

#include <vector>

#include "testsupport/Mutations.hpp"

namespace TROBIX {
namespace {

TEST(TraceControlFuzz, SeedsAndMutationsKeepTextsInsideTheirFields) {
  // Patches (count, then offset and 4 bytes each), then the script.
  const std::vector<::testsupport::Input> seeds = {
      // An invalid header; this process's text set, refreshed.
      {1, 8, 0, 5, 0, 0, 0, 0, 1, 0, 0, 0, 2, 'a', 'b', 5},
      // Part 0 owned by process id -1 with an unterminated text.
      {2, 0x00, 0x01, 0xFF, 0xFF, 0xFF, 0xFF, 0x08, 0x01, 'z', 'z', 'z', 'z', 3, 7, 0, 0, 0, 5, 1, 5},
      // A part of id 2^31, a global refresh, reads.
      {1, 0x08, 0x02, 0, 0, 0, 0x80, 4, 0, 0, 0, 0x80, 1, 5, 2, 5},
  };
  int broken = 0;
  ::testsupport::forMutations(seeds, 150, [&](const unsigned char* data, std::size_t size) {
    if (!fuzz::exerciseTraceControl(data, size)) ++broken;
  });
  EXPECT_EQ(0, broken);
}

}  // namespace
}  // namespace TROBIX
