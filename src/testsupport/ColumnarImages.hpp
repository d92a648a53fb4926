#pragma once
// Columnar data buffer images written out by hand, byte by byte: the
// reader's tests read them cell by cell and the loopback server's writer
// must produce exactly these bytes. Images must start 16-aligned:
// AlignedImage copies one into aligned memory. Header-only; tests only.

#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace testsupport {

// Three rows of INT, STRING (in place) and TEXT (external) with column IDs
// 0x11, 0x22, 0x33, extra type information on columns 0 and 2 and stored
// offsets. Rows: (7, "ab", "xyz"), (NULL, SAME, ""), (-1, "c", SAME).
inline const std::vector<unsigned char>& imageThreeColumnsStoredOffsets() {
  static const std::vector<unsigned char> k = {
      0xC0,                    // 0: flags: column IDs, extra type info, offsets stored
      0x03, 0x00, 0x00,        // 1: 3 columns
      0x03, 0x00, 0x00, 0x00,  // 4: 3 rows
      0x11, 0x00, 0x00, 0x00,  // 8: column ID 0x11
      0x22, 0x00, 0x00, 0x00,  // 12: column ID 0x22
      0x33, 0x00, 0x00, 0x00,  // 16: column ID 0x33
      0x05,                    // 20: extra type mask: columns 0 and 2
      0x0A, 0x00, 0x00,        // 21: column 0: 10 integer digits
      0x00, 0x00, 0x01,        // 24: column 2: reserved 1
      0x00,                    // 27: padding to 4
      0x10, 0x00, 0x00, 0x00,  // 28: fixed part size 16
      0x0B, 0x00, 0x00, 0x00,  // 32: column 1 at fixed offset 11
      0x00, 0x00, 0x00, 0x00,  // 36: column 2 at var offset 0
      0x49, 0x40, 0x00,        // 40: INT, FIXED; row 1 NULL
      0x53, 0x82, 0x00,        // 43: STRING, VARINPLACE; row 1 SAME
      0x56, 0x01, 0x02,        // 46: TEXT, VAREXT; row 2 SAME
      0x00, 0x00, 0x00,        // 49: fixed part; padding to INT alignment
      0x07, 0x00, 0x00, 0x00,  // 52: row 0: 7
      0xFF, 0xFF, 0xFF, 0xFF,  // 56: row 2: -1
      0x02, 0x61, 0x62,        // 60: row 0: "ab"
      0x01, 0x63,              // 63: row 2: "c"
      0x03, 0x78, 0x79, 0x7A,  // 65: var part; row 0: "xyz"
      0x00,                    // 69: row 1: ""
  };
  return k;
}

// The same rows with the offsets left to the reader (flag 0x20).
inline const std::vector<unsigned char>& imageThreeColumnsComputedOffsets() {
  static const std::vector<unsigned char> k = {
      0xE0,                    // 0: flags: IDs, extra type info, offsets not stored
      0x03, 0x00, 0x00,        // 1: 3 columns
      0x03, 0x00, 0x00, 0x00,  // 4: 3 rows
      0x11, 0x00, 0x00, 0x00,  // 8: column IDs
      0x22, 0x00, 0x00, 0x00,  //
      0x33, 0x00, 0x00, 0x00,  //
      0x05,                    // 20: extra type mask
      0x0A, 0x00, 0x00,        // 21: column 0
      0x00, 0x00, 0x01,        // 24: column 2
      0x00,                    // 27: padding
      0x49, 0x40, 0x00,        // 28: storage matrix
      0x53, 0x82, 0x00,        //
      0x56, 0x01, 0x02,        //
      0x00, 0x00, 0x00,        // 37: fixed part; padding to INT alignment
      0x07, 0x00, 0x00, 0x00,  // 40: 7
      0xFF, 0xFF, 0xFF, 0xFF,  // 44: -1
      0x02, 0x61, 0x62,        // 48: "ab"
      0x01, 0x63,              // 51: "c"
      0x03, 0x78, 0x79, 0x7A,  // 53: var part: "xyz"
      0x00,                    // 57: ""
  };
  return k;
}

// The stored-offsets image as a big-endian writer sends it: row count, IDs,
// offsets and the INT values swapped; all else unchanged.
inline const std::vector<unsigned char>& imageThreeColumnsBigEndian() {
  static const std::vector<unsigned char> k = {
      0xC0, 0x03, 0x00, 0x00,  // 0: flags; 3 columns (always least significant first)
      0x00, 0x00, 0x00, 0x03,  // 4: 3 rows
      0x00, 0x00, 0x00, 0x11,  // 8: column IDs
      0x00, 0x00, 0x00, 0x22,  //
      0x00, 0x00, 0x00, 0x33,  //
      0x05, 0x0A, 0x00, 0x00,  // 20: extra type information, unchanged
      0x00, 0x00, 0x01, 0x00,  //
      0x00, 0x00, 0x00, 0x10,  // 28: fixed part size 16
      0x00, 0x00, 0x00, 0x0B,  // 32: column 1 at 11
      0x00, 0x00, 0x00, 0x00,  // 36: column 2 at 0
      0x49, 0x40, 0x00,        // 40: storage matrix, unchanged
      0x53, 0x82, 0x00,        //
      0x56, 0x01, 0x02,        //
      0x00, 0x00, 0x00,        // 49: padding
      0x00, 0x00, 0x00, 0x07,  // 52: 7, big-endian
      0xFF, 0xFF, 0xFF, 0xFF,  // 56: -1
      0x02, 0x61, 0x62,        // 60: "ab"
      0x01, 0x63,              // 63: "c"
      0x03, 0x78, 0x79, 0x7A,  // 65: "xyz"
      0x00,                    // 69: ""
  };
  return k;
}

// A DOUBLE column after in-place strings whose data end unaligned:
// ("abc", 1.5), ("d", -2.0), offsets computed.
inline const std::vector<unsigned char>& imageFixedAfterUnalignedInPlace() {
  static const std::vector<unsigned char> k = {
      0x20, 0x02, 0x00, 0x00,              // 0: offsets not stored; 2 columns
      0x02, 0x00, 0x00, 0x00,              // 4: 2 rows
      0x53, 0x02,                          // 8: STRING, VARINPLACE
      0x64, 0x00,                          // 10: DOUBLE, FIXED
      0x03, 0x61, 0x62, 0x63,              // 12: fixed part: "abc"
      0x01, 0x64,                          // 16: "d"; ends at 18
      0x00, 0x00, 0x00, 0x00, 0x00, 0x00,  // 18: padding to 8
      0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0xF8, 0x3F,  // 24: 1.5
      0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0xC0,  // 32: -2.0
  };
  return k;
}

// Bytes copied into 16-aligned memory of their own, with room behind them
// left unmapped to the reader (exactly `size` bytes are the image).
class AlignedImage {
 public:
  explicit AlignedImage(const std::vector<unsigned char>& bytes, std::size_t shift = 0)
      : m_Size(bytes.size()) {
    m_Memory = static_cast<unsigned char*>(std::aligned_alloc(16, ((bytes.size() + shift) / 16 + 1) * 16));
    std::memcpy(m_Memory + shift, bytes.data(), bytes.size());
    m_Data = m_Memory + shift;
  }
  AlignedImage(const AlignedImage&) = delete;
  AlignedImage& operator=(const AlignedImage&) = delete;
  ~AlignedImage() { std::free(m_Memory); }
  unsigned char* data() { return m_Data; }
  std::size_t size() const { return m_Size; }

 private:
  unsigned char* m_Memory;
  unsigned char* m_Data;
  std::size_t m_Size;
};

}  // namespace testsupport
