#pragma once
// One row of every fixed-size type a columnar image carries, written out by
// hand byte by byte: as the server's classic row, and as the columnar image
// a server that announced big-endian numbers sends for it (column IDs and
// stored offsets). The server's writer must produce exactly the image, and
// the client must read the values back from it. Header-only; tests only.

#include <vector>

namespace TestServer {
namespace images {

// The columns: SMALLINT, INTEGER, REAL, DOUBLE, DECIMAL(18,2), TIMESTAMP,
// VARCHAR(10); the row: -2, 1000, 2.5, -1.25, 12.34,
// 2024-02-29 13:14:15.5, "ab".
inline const std::vector<unsigned char>& classicRowEveryFixedType() {
  static const std::vector<unsigned char> k = {
      0x01, 0xFE, 0xFF,                                // SMALLINT -2 behind its marker
      0x01, 0xE8, 0x03, 0x00, 0x00,                    // INTEGER 1000 behind its marker
      0x00, 0x00, 0x20, 0x40,                          // REAL 2.5
      0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0xF4, 0xBF,  // DOUBLE -1.25
      0xD2, 0x04, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,  // DECIMAL: coefficient 1234,
      0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x3C, 0x30,  // exponent -2 (6174 biased)
      0xC1, 0xB8, 0x17, 0xA9, 0xBA, 0x3A, 0xDC, 0x08,  // TIMESTAMP: 100 ns ticks since 0001-01-01
                                                       // (Julian before 1582-10-15), plus 1
      0x02, 0x61, 0x62,                                // VARCHAR "ab"
  };
  return k;
}

inline const std::vector<unsigned char>& bigEndianImageEveryFixedType() {
  static const std::vector<unsigned char> k = {
      0x80, 0x07, 0x00, 0x00,  // 0: column IDs, offsets stored; 7 columns (always least significant first)
      0x00, 0x00, 0x00, 0x01,  // 4: 1 row
      0x00, 0x00, 0x00, 0x01,  // 8: column IDs 1 to 7
      0x00, 0x00, 0x00, 0x02,  //
      0x00, 0x00, 0x00, 0x03,  //
      0x00, 0x00, 0x00, 0x04,  //
      0x00, 0x00, 0x00, 0x05,  //
      0x00, 0x00, 0x00, 0x06,  //
      0x00, 0x00, 0x00, 0x07,  //
      0x00, 0x00, 0x00, 0x3D,  // 36: fixed part size 61
      0x00, 0x00, 0x00, 0x03,  // 40: INTEGER at 3 (before its alignment)
      0x00, 0x00, 0x00, 0x0A,  // 44: REAL at 10
      0x00, 0x00, 0x00, 0x0E,  // 48: DOUBLE at 14
      0x00, 0x00, 0x00, 0x1A,  // 52: DECIMAL at 26
      0x00, 0x00, 0x00, 0x32,  // 56: TIMESTAMP at 50
      0x00, 0x00, 0x00, 0x3A,  // 60: VARCHAR at 58
      0x52, 0x02,              // 64: storage matrix: raw bytes in place (no 2-byte class exists)
      0x49, 0x00,              // 66: int, fixed
      0x46, 0x00,              // 68: float, fixed
      0x64, 0x00,              // 70: double, fixed
      0xF2, 0x00,              // 72: fixed16, fixed
      0x40, 0x00,              // 74: longdate, fixed
      0x53, 0x02,              // 76: string in place
      0x02, 0xFF, 0xFE,                                // 78: fixed part: SMALLINT -2, behind its length
      0x00, 0x00, 0x00,                                // 81: padding to 4
      0x00, 0x00, 0x03, 0xE8,                          // 84: INTEGER 1000
      0x40, 0x20, 0x00, 0x00,                          // 88: REAL 2.5
      0x00, 0x00, 0x00, 0x00,                          // 92: padding to 8
      0xBF, 0xF4, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,  // 96: DOUBLE -1.25
      0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,  // 104: padding to 16
      0x30, 0x3C, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,  // 112: DECIMAL, all 16 bytes reversed
      0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x04, 0xD2,  //
      0x08, 0xDC, 0x3A, 0xBA, 0xA9, 0x17, 0xB8, 0xC1,  // 128: TIMESTAMP
      0x02, 0x61, 0x62,                                // 136: VARCHAR "ab", as it is
  };
  return k;
}

}  // namespace images
}  // namespace TestServer
