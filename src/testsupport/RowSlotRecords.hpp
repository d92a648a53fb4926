#pragma once
// Row-slot image records written out by hand for the columns (INT,
// VARCHAR, SMALLINT, NVARCHAR) with field offsets 0, 8, 5, 8 (the two
// variable columns share the slot at 8): the reader's tests read them and
// the loopback server's writer must produce exactly these bytes.
// Header-only; tests only.

#include <cstdint>
#include <vector>

namespace testsupport {

inline const std::vector<std::uint16_t>& rowSlotFieldOffsets() {
  static const std::vector<std::uint16_t> k = {0, 8, 5, 8};
  return k;
}

// (7, "hello world", NULL, "x"), then (NULL, "ab", 5, NULL).
inline const std::vector<unsigned char>& rowSlotTwoRecords() {
  static const std::vector<unsigned char> k = {
      // record 0
      0x1F, 0x00, 0x00, 0x00,        // body of 31 bytes
      0x01, 0x00, 0x00, 0x00,        // one variable group
      0x08, 0x00, 0x14, 0x00,        // its slot at 8, its data at 20
      0x00, 0x00, 0x00, 0x00,        // no LOBs
      0x07, 0x00, 0x00, 0x00, 0x01,  // body 0: INT 7, then a non-zero byte
      0xFF, 0x7F, 0x00,              // 5: SMALLINT NULL (7FFF, 00)
      0x00, 0x00, 0x00, 0x00,        // 8: variable slot, unused: the group
      0x00, 0x00, 0x00, 0x00,        //    is 8 bytes or more
      0x0B, 0xC0,                    // 16: VARCHAR ends at 11 (kind 11)
      0x78, 0x40,                    // 18: NVARCHAR "x" (kind 01)
      'h', 'e', 'l', 'l', 'o', ' ', 'w', 'o', 'r', 'l', 'd',  // 20: group data
      // record 1
      0x14, 0x00, 0x00, 0x00,        // body of 20 bytes
      0x01, 0x00, 0x00, 0x00,        // one variable group
      0x08, 0x00, 0x14, 0x00,        // slot at 8, data at 20 (none: inline)
      0x00, 0x00, 0x00, 0x00,        // no LOBs
      0xFF, 0xFF, 0xFF, 0x7F, 0x00,  // body 0: INT NULL (7FFFFFFF, 00)
      0x05, 0x00, 0x01,              // 5: SMALLINT 5
      0x00, 'a', 'b', 0x00,          // 8: slot, "ab" inline from its second byte
      0x00, 0x00, 0x00, 0x00,        //
      0x02, 0xC0,                    // 16: VARCHAR ends at 2
      0x02, 0x00,                    // 18: NVARCHAR NULL, end stays 2
  };
  return k;
}

}  // namespace testsupport
