#include "Interfaces/TROBIX/impl/statement/OutputValues.hpp"

#include <gtest/gtest.h>

namespace TROBIX {
namespace {

// Each step reads parameter `parameter` from `start` (-1: none given) after
// the last read moved the position to `movedTo` (0: it did not move).
struct SeekCase {
  const char* what;
  int parameter;
  TROBIX_Length start;
  TROBIX_Length expected;
  TROBIX_Length movedTo;
};

const SeekCase kSeekCases[] = {
    {"the first read starts at 1", 1, -1, 1, 6},
    {"the same parameter goes on", 1, -1, 6, 11},
    {"another parameter starts over", 2, -1, 1, 4},
    {"a given start wins", 2, 9, 9, 0},
    {"a start of 0 stands for 1", 2, 0, 1, 3},
    {"back to the first: over again", 1, -1, 1, 0},
    {"a given start for another parameter", 3, 5, 5, 0},
};

TEST(OutputValues, SeekPlacesTheNextPiece) {
  OutputValues output;
  for (const SeekCase& c : kSeekCases) {
    SCOPED_TRACE(c.what);
    const TROBIX_Length start = c.start;
    output.seek(c.parameter, c.start < 0 ? nullptr : &start);
    EXPECT_EQ(c.expected, output.position());
    if (c.movedTo != 0) output.position() = c.movedTo;
  }
}

TEST(OutputValues, ClearStartsOverForTheSameParameter) {
  OutputValues output;
  output.seek(4, nullptr);
  output.position() = 8;
  output.clear();
  EXPECT_EQ(1, output.position());
  EXPECT_FALSE(output.values().isValid());
  output.position() = 8;
  output.seek(4, nullptr);
  EXPECT_EQ(1, output.position());
}

}  // namespace
}  // namespace TROBIX
