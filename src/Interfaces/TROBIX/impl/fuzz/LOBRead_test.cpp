#include "Interfaces/TROBIX/impl/fuzz/LOBRead.hpp"

#include <gtest/gtest.h>

#include <vector>

#include "testsupport/Mutations.hpp"

namespace TROBIX {
namespace {

TEST(LOBReadFuzz, SeedsAndMutationsStayInsideTheirBuffers) {
  // Type, target, buffer size, row length, row, then answers.
  const std::vector<::testsupport::Input> seeds = {
      // a CLOB of 6 units with 4 row bytes ("a" and half a pair) into UTF-8
      {1, 2, 5, 36, 2, 2, 0, 0, 6, 0, 0, 0, 0, 0, 0, 0, 12, 0, 0, 0, 0, 0, 0, 0, 1, 2, 3, 4, 5, 6, 7, 8, 4, 0, 0, 0,
       'a', 0xED, 0xA0, 0xBD, 3, 0xED, 0xB8, 0x80, 4, 'b', 'c', 'd', 'e'},
      // a BLOB of 10 bytes without row data into 4 bytes
      {0, 0, 4, 32, 1, 0, 0, 0, 10, 0, 0, 0, 0, 0, 0, 0, 10, 0, 0, 0, 0, 0, 0, 0, 1, 2, 3, 4, 5, 6, 7, 8, 0, 0, 0, 0,
       4, 1, 2, 3, 4, 4, 5, 6, 7, 8, 2, 9, 10},
      // an NCLOB into UCS-2 answered with nothing
      {2, 3, 9, 32, 3, 0, 0, 0, 3, 0, 0, 0, 0, 0, 0, 0, 3, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 1, 1, 1, 1, 0, 0, 0, 0, 0},
  };
  // An NCLOB read as bytes, answered with a chunk of two-byte characters:
  // the copy once read past the chunk's bytes (found by the fuzzer).
  const ::testsupport::Input kCharactersAsBytes = {38, 0, 4, 32, 1, 0, 0, 0, 0, 0, 3, 0, 0, 0, 0, 1, 2, 0, 0, 0, 0, 0, 0, 3, 0, 0, 4, 0, 0, 96, 254, 0, 0, 0, 0, 1, 2, 3, 4, 3, 132, 4, 5, 6, 7, 8, 2, 9, 10};
  EXPECT_TRUE(fuzz::exerciseLOBRead(kCharactersAsBytes.data(), kCharactersAsBytes.size()));
  int broken = 0;
  ::testsupport::forMutations(seeds, 400, [&](const unsigned char* data, std::size_t size) {
    if (!fuzz::exerciseLOBRead(data, size)) ++broken;
  });
  EXPECT_EQ(0, broken);
}

}  // namespace
}  // namespace TROBIX
