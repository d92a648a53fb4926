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
      // a BLOB of 10 bytes whose byte length's top byte is damaged
      {0, 0, 4, 32, 1, 0, 0, 0, 10, 0, 0, 0, 0, 0, 0, 0, 10, 0, 0, 0, 0, 0, 0, 1, 1, 2, 3, 4, 5, 6, 7, 8, 0, 0, 0, 0,
       4, 1, 2, 3, 4},
      // a CLOB of 4 characters, all in the row, whose byte length says more
      {1, 2, 5, 36, 2, 6, 0, 0, 4, 0, 0, 0, 0, 0, 0, 0, 4, 0, 0, 0, 0, 1, 0, 0, 1, 2, 3, 4, 5, 6, 7, 8, 4, 0, 0, 0,
       'a', 'b', 'c', 'd'},
      // a BLOB whose lengths were both lowered to the 4 bytes in the row,
      // which are not its last data; the server has 4 more
      {0, 0, 8, 36, 1, 2, 0, 0, 4, 0, 0, 0, 0, 0, 0, 0, 4, 0, 0, 0, 0, 0, 0, 0, 1, 2, 3, 4, 5, 6, 7, 8, 4, 0, 0, 0,
       1, 2, 3, 4, 4, 5, 6, 7, 8},
      // a BLOB of 10 bytes whose lengths were both lowered to 6, the row
      // holding 2: the answer reaching 6 is not the last data
      {0, 0, 8, 34, 1, 2, 0, 0, 6, 0, 0, 0, 0, 0, 0, 0, 6, 0, 0, 0, 0, 0, 0, 0, 1, 2, 3, 4, 5, 6, 7, 8, 2, 0, 0, 0,
       1, 2, 4, 3, 4, 5, 6, 4, 7, 8, 9, 10},
  };
  // Inputs the fuzzer found, each failing before its fault was mended.
  const ::testsupport::Input kFound[] = {
      // An NCLOB read as bytes, answered with a chunk of two-byte characters:
      // the copy read past the chunk's bytes.
      {38, 0, 4, 32, 1, 0, 0, 0, 0, 0, 3, 0, 0, 0, 0, 1, 2, 0, 0, 0, 0, 0, 0, 3, 0, 0, 4, 0, 0, 96, 254, 0, 0, 0, 0,
       1, 2, 3, 4, 3, 132, 4, 5, 6, 7, 8, 2, 9, 10},
      // A CLOB of 6 characters whose row chunk holds 10, read into UCS-2: the
      // read position passed the value's end.
      {0x01, 0x20, 0x08, 0x33, 0x02, 0x02, 0x00, 0x00, 0x06, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,
       0x0a, 0x00, 0x00, 0x00, 0x00, 0x06, 0x00, 0x00, 0x00, 0x60, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,
       0x0a, 0x00, 0x00, 0x00, 0x00, 0x00, 0x01, 0x02, 0x03, 0x00, 0x00, 0x00, 0x01, 0x02, 0x03, 0x05,
       0x05, 0x06, 0x07, 0x08, 0x04, 0x00, 0x00, 0x00, 0x62, 0x02, 0x64, 0x02},
      // An NCLOB of 10 characters read as bytes: the chunks are placed by
      // characters while the read moved on by bytes, past the value's end.
      {0xfa, 0x7e, 0x04, 0x20, 0x01, 0x00, 0x00, 0x00, 0x0a, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,
       0x0a, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x01, 0x02, 0x00, 0x01, 0x02, 0x02, 0x03, 0x04,
       0x04, 0xd3, 0xd3, 0xd3, 0x05, 0x06, 0x07, 0x09, 0x02, 0x09, 0x0a, 0x32, 0xff, 0xff, 0x32, 0x00, 0x00},
  };
  for (const ::testsupport::Input& input : kFound) {
    EXPECT_TRUE(fuzz::exerciseLOBRead(input.data(), input.size())) << input.size();
  }
  int broken = 0;
  ::testsupport::forMutations(seeds, 400, [&](const unsigned char* data, std::size_t size) {
    if (!fuzz::exerciseLOBRead(data, size)) ++broken;
  });
  EXPECT_EQ(0, broken);
}

}  // namespace
}  // namespace TROBIX
