// The test every rows-affected part passes before a count of it is taken,
// against part bytes written out by hand.
#include "Interfaces/TROBIX/impl/statement/RowsAffectedCounts.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "api/Communication/Protocol/DataParts.hpp"

namespace TROBIX {
namespace {

namespace P = Communication::Protocol;

TEST(RowsAffectedCounts, OnlyCountsInsideTheDataThatMeanSomethingHold) {
  // Header: kind 12, attributes, 16-bit count, 32-bit count, length, size;
  // then the data, little-endian 4-byte counts.
  const struct Case {
    const char* name;
    std::vector<std::uint8_t> bytes;
    bool holds;
  } kCases[] = {
      {"one count of 7",
       {12, 0, 1, 0, 0, 0, 0, 0, 4, 0, 0, 0, 8, 0, 0, 0, 7, 0, 0, 0, 0, 0, 0, 0}, true},
      {"-1, -2 and -3",
       {12, 0, 3, 0, 0, 0, 0, 0, 12, 0, 0, 0, 16, 0, 0, 0,
        0xFF, 0xFF, 0xFF, 0xFF, 0xFE, 0xFF, 0xFF, 0xFF, 0xFD, 0xFF, 0xFF, 0xFF, 0, 0, 0, 0}, true},
      {"no counts", {12, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}, true},
      {"the largest count",
       {12, 0, 1, 0, 0, 0, 0, 0, 4, 0, 0, 0, 8, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0x7F, 0, 0, 0, 0}, true},
      {"-4", {12, 0, 1, 0, 0, 0, 0, 0, 4, 0, 0, 0, 8, 0, 0, 0, 0xFC, 0xFF, 0xFF, 0xFF, 0, 0, 0, 0}, false},
      {"the least int second",
       {12, 0, 2, 0, 0, 0, 0, 0, 8, 0, 0, 0, 8, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0x80}, false},
      // The padding behind the data is no count.
      {"two counts, one in the data",
       {12, 0, 2, 0, 0, 0, 0, 0, 4, 0, 0, 0, 8, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0}, false},
      {"a count cut short", {12, 0, 1, 0, 0, 0, 0, 0, 2, 0, 0, 0, 8, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0}, false},
      // 16-bit count -1: the 32-bit count holds it.
      {"big count of 2",
       {12, 0, 0xFF, 0xFF, 2, 0, 0, 0, 8, 0, 0, 0, 8, 0, 0, 0, 1, 0, 0, 0, 2, 0, 0, 0}, true},
      {"big count of 2, -5 second",
       {12, 0, 0xFF, 0xFF, 2, 0, 0, 0, 8, 0, 0, 0, 8, 0, 0, 0, 1, 0, 0, 0, 0xFB, 0xFF, 0xFF, 0xFF}, false},
      {"big count of 3 over two values",
       {12, 0, 0xFF, 0xFF, 3, 0, 0, 0, 8, 0, 0, 0, 8, 0, 0, 0, 1, 0, 0, 0, 2, 0, 0, 0}, false},
      {"16-bit count of -2", {12, 0, 0xFE, 0xFF, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}, false},
      {"negative big count",
       {12, 0, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 8, 0, 0, 0, 8, 0, 0, 0, 1, 0, 0, 0, 2, 0, 0, 0}, false},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    std::vector<std::uint8_t> bytes = c.bytes;
    const P::RowsAffectedPart part{P::Part(reinterpret_cast<P::RawPart*>(bytes.data()))};
    EXPECT_EQ(c.holds, impl::rowsAffectedCountsHold(part));
  }
}

}  // namespace
}  // namespace TROBIX
