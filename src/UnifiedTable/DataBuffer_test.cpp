/*
 * Tests the reading side of the data buffer on images laid out byte by byte. A fresh buffer is
 * configured over an image and points into it, and readColumns walks the columns, turning pointers
 * into offsets from the image start that can be compared. The valid images cover stored and
 * computed offsets, big-endian metadata, the cell states and random access. The damaged ones,
 * mostly good images with bytes changed or cut off, go through configureAndReadAll, which returns
 * the error number and checks that no allocated block is left behind.
 */
#include "UnifiedTable/DataBuffer.hpp"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "BasisClient/Diagnose/Assert.hpp"
#include "UnifiedTable/UnifiedTableErrors.hpp"
#include "UnifiedTable/impl/DataBufferErrors.hpp"
#include "testsupport/BlockCountingAllocator.hpp"
#include "testsupport/ColumnarImages.hpp"
#include "viz/base/error_code.hpp"
#include "viz/base/exception.hpp"

namespace UnifiedTable {
namespace {

using testsupport::AlignedImage;
using Bytes = std::vector<unsigned char>;

// The buffer points into the image, so the tests declare image and allocator before this handle;
// destruction then takes the buffer first.
DataBufferHandle freshBuffer(viz::allocator& alloc) {
  DataBufferHandle h;
  new (h, alloc, sizeof(DataBuffer)) DataBuffer(alloc);
  return h;
}

// A cell as an offset from the image start and a size; -1 for NULL.
struct Cell {
  // A stored value of length 0 still has a real offset, which keeps it apart from NULL: {70, 0}
  // against {-1, 0}.
  long offset;
  std::uint32_t size;
  bool operator==(const Cell& o) const { return offset == o.offset && size == o.size; }
};
const Cell kNull{-1, 0};

std::ostream& operator<<(std::ostream& os, const Cell& c) { return os << "{" << c.offset << ", " << c.size << "}"; }

// Every cell through one ColumnReader per column, stepped row by row;
// cells[c][r].
std::vector<std::vector<Cell>> readColumns(const DataBuffer& buffer, const unsigned char* base) {
  std::vector<std::vector<Cell>> cells(buffer.getColumnCount());
  for (std::uint32_t c = 0; c < buffer.getColumnCount(); ++c) {
    DataBuffer::ColumnReader reader = buffer.getColumnBeginIterator(c);
    for (std::uint32_t r = 0; r < buffer.getRowCount(); ++r) {
      EXPECT_FALSE(reader.done());
      cells[c].push_back(reader.isNull() ? kNull : Cell{reader.getPtr() - base, reader.getSize()});
      ++reader;
    }
    // Past the last row a reader must report done, NULL and size 0, and a further step must change
    // nothing.
    EXPECT_TRUE(reader.done());
    EXPECT_TRUE(reader.isNull());
    ++reader;  // stays done
    EXPECT_TRUE(reader.done());
    EXPECT_EQ(0u, reader.getSize());
  }
  return cells;
}

// The error number an operation raises (0 without), and its `details`.
int raised(const std::function<void()>& f, std::string* details = nullptr) {
  try {
    f();
    return 0;
  } catch (viz::exception& e) {
    if (details != nullptr) *details = e.get_msgarg_by_name("details");
    e.mark_processed();
    return e.error_no();
  }
}

// ---- Golden images ----

TEST(DataBufferImage, OneIntColumnWithComputedOffsets) {
  // Bytes 8 and 9 are the matrix: INT (0x49), then 0x40, whose low four bits give the storage
  // class and whose bits 6 and 7 mark row 1 as NULL (01). Data begins at 10, but the INT is
  // aligned to 12, so 2 bytes of padding count towards the fixed size of 6.
  AlignedImage image({0x20, 0x01, 0x00, 0x00, 0x02, 0x00, 0x00, 0x00, 0x49, 0x40, 0x00, 0x00, 0x01, 0x00, 0x00, 0x00});
  viz::testing::BlockCountingAllocator alloc;
  DataBufferHandle b = freshBuffer(alloc);
  b->reconfigure(image.data(), image.size(), false);
  EXPECT_EQ(image.data() + 10, b->getBlock().getFixedDataArray());
  EXPECT_EQ(6u, b->getBlock().getFixedSize());
  const auto cells = readColumns(*b, image.data());
  EXPECT_EQ((std::vector<Cell>{{12, 4}, kNull}), cells[0]);
  EXPECT_EQ(VALUE_CLASS_INT, b->getValueClass(0));
  EXPECT_EQ(0u, b->getColumnID(0));
}

TEST(DataBufferImage, TextColumnWithSameRow) {
  // 0x81 is storage class 1 with row 1 as SAME (10). The length byte sits at 10 and the text at
  // 11; both rows return that one value, and the fixed part is empty.
  AlignedImage image({0x20, 0x01, 0x00, 0x00, 0x02, 0x00, 0x00, 0x00, 0x56, 0x81, 0x02, 0x61, 0x62});
  viz::testing::BlockCountingAllocator alloc;
  DataBufferHandle b = freshBuffer(alloc);
  b->reconfigure(image.data(), image.size(), false);
  EXPECT_EQ(0u, b->getBlock().getFixedSize());
  EXPECT_EQ((std::vector<Cell>{{11, 2}, {11, 2}}), readColumns(*b, image.data())[0]);
}

struct ThreeColumnCase {
  const char* name;
  const Bytes& bytes;
  bool bigEndian;
  std::vector<std::vector<Cell>> cells;
};

TEST(DataBufferImage, ThreeColumnsStoredComputedAndBigEndian) {
  const std::vector<std::vector<Cell>> stored = {
      {{52, 4}, kNull, {56, 4}}, {{61, 2}, {61, 2}, {64, 1}}, {{66, 3}, {70, 0}, {70, 0}}};
  const ThreeColumnCase cases[] = {
      {"stored", testsupport::imageThreeColumnsStoredOffsets(), false, stored},
      {"computed", testsupport::imageThreeColumnsComputedOffsets(), false,
       {{{40, 4}, kNull, {44, 4}}, {{49, 2}, {49, 2}, {52, 1}}, {{54, 3}, {58, 0}, {58, 0}}}},
      {"big-endian", testsupport::imageThreeColumnsBigEndian(), true, stored},
  };
  for (const ThreeColumnCase& c : cases) {
    SCOPED_TRACE(c.name);
    AlignedImage image(c.bytes);
    viz::testing::BlockCountingAllocator alloc;
    DataBufferHandle b = freshBuffer(alloc);
    b->reconfigure(image.data(), image.size(), c.bigEndian);
    ASSERT_EQ(3u, b->getColumnCount());
    ASSERT_EQ(3u, b->getRowCount());
    // In the stored image the data starts at 49. The INTs are aligned to 52 and end at 60, which
    // is offset 11; the strings end at 65, which gives the fixed size 16. Column 2 counts from the
    // start of the variable part, hence offset 0. Computed offsets have to reach the same figures.
    EXPECT_EQ(16u, b->getBlock().getFixedSize());
    EXPECT_EQ(11u, b->getBlock().getOffset(1));
    EXPECT_EQ(0u, b->getBlock().getOffset(2));
    EXPECT_EQ(0x11u, b->getColumnID(0));
    EXPECT_EQ(0x33u, b->getColumnID(2));
    PersDataTypeDescriptor d;
    b->fillExtraTypeInfo(0, d);
    EXPECT_EQ(10, d.m_IntDigits);
    // d still holds the 10 digits of column 0, so the zeros show that a column without extra type
    // info overwrites it too.
    b->fillExtraTypeInfo(1, d);
    EXPECT_EQ(0, d.m_IntDigits);
    EXPECT_EQ(0, d.m_Reserved);
    b->fillExtraTypeInfo(2, d);
    EXPECT_EQ(1, d.m_Reserved);
    EXPECT_EQ(c.cells, readColumns(*b, image.data()));
  }
}

TEST(DataBufferImage, ConversionTurnsOnlyMetadataToHostOrder) {
  AlignedImage image(testsupport::imageThreeColumnsBigEndian());
  viz::testing::BlockCountingAllocator alloc;
  DataBufferHandle b = freshBuffer(alloc);
  b->reconfigure(image.data(), image.size(), true);
  const Bytes& little = testsupport::imageThreeColumnsStoredOffsets();
  // Everything up to the INT values now reads as the little-endian image.
  EXPECT_EQ(0, std::memcmp(little.data(), image.data(), 52));
  // The values keep the writer's order; the value reading swaps them.
  EXPECT_EQ((Bytes{0x00, 0x00, 0x00, 0x07}), Bytes(image.data() + 52, image.data() + 56));
  // The second INT lies at 56 and keeps the writer's order as well, so this holds only because its
  // bytes read the same in both orders.
  EXPECT_EQ(0, std::memcmp(little.data() + 56, image.data() + 56, little.size() - 56));
}

TEST(DataBufferImage, FixedColumnAfterUnalignedInPlaceData) {
  AlignedImage image(testsupport::imageFixedAfterUnalignedInPlace());
  viz::testing::BlockCountingAllocator alloc;
  DataBufferHandle b = freshBuffer(alloc);
  b->reconfigure(image.data(), image.size(), false);
  // The recorded offset is the unaligned end of the strings; the reader
  // aligns it.
  EXPECT_EQ(6u, b->getBlock().getOffset(1));
  // The data starts at 12, so the strings end at 18 and the 8-byte values are aligned to 24. Two
  // of them end at 40, which makes 28 with the padding included.
  EXPECT_EQ(28u, b->getBlock().getFixedSize());
  const auto cells = readColumns(*b, image.data());
  EXPECT_EQ((std::vector<Cell>{{13, 3}, {17, 1}}), cells[0]);
  EXPECT_EQ((std::vector<Cell>{{24, 8}, {32, 8}}), cells[1]);
  double v = 0;
  std::memcpy(&v, image.data() + 32, 8);
  EXPECT_EQ(-2.0, v);
}

TEST(DataBufferImage, ZeroRowsAreDoneAtOnce) {
  // With no rows a column still has (0 + 5) / 4 + 1 = 2 matrix bytes, so the image ends with the
  // matrix and carries no data.
  AlignedImage image({0x20, 0x02, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x49, 0x00, 0x56, 0x01});
  viz::testing::BlockCountingAllocator alloc;
  DataBufferHandle b = freshBuffer(alloc);
  b->reconfigure(image.data(), image.size(), false);
  for (std::uint32_t c = 0; c < 2; ++c) {
    DataBuffer::ColumnReader r = b->getColumnBeginIterator(c);
    EXPECT_TRUE(r.done());
    EXPECT_TRUE(r.isNull());
  }
  EXPECT_EQ(6010029, raised([&] { b->getColumnBeginIterator(2); }));
}

TEST(DataBufferImage, SecondConfigurationIsRefused) {
  AlignedImage image(testsupport::imageFixedAfterUnalignedInPlace());
  viz::testing::BlockCountingAllocator alloc;
  DataBufferHandle b = freshBuffer(alloc);
  b->reconfigure(image.data(), image.size(), false);
  EXPECT_NE(0, raised([&] { b->reconfigure(image.data(), image.size(), false); }));
}

// ---- Cells per storage class ----

// Four rows: stored, SAME, NULL, both bits set; then past the end.
struct SequenceCase {
  const char* name;
  Bytes image;
  Cell first;
};

TEST(DataBufferReader, StoredSameNullBothBitsAndPastTheEnd) {
  // The 8 in 0x80, 0x82 and 0x81 marks row 1 as SAME. 0x0D holds row 2 as 01 (NULL) and row 3 as
  // 11, NULL and SAME at once, which reads as NULL. The matrix ends at 11, so the INT starts at 12
  // after a byte of padding and the texts at 12 after their length byte.
  const SequenceCase cases[] = {
      {"fixed", {0x20, 0x01, 0x00, 0x00, 0x04, 0x00, 0x00, 0x00, 0x49, 0x80, 0x0D, 0x00, 0x2A, 0x00, 0x00, 0x00},
       {12, 4}},
      {"in place", {0x20, 0x01, 0x00, 0x00, 0x04, 0x00, 0x00, 0x00, 0x53, 0x82, 0x0D, 0x02, 0x68, 0x69}, {12, 2}},
      {"external", {0x20, 0x01, 0x00, 0x00, 0x04, 0x00, 0x00, 0x00, 0x56, 0x81, 0x0D, 0x02, 0x68, 0x69}, {12, 2}},
      {"in place, empty value", {0x20, 0x01, 0x00, 0x00, 0x04, 0x00, 0x00, 0x00, 0x53, 0x82, 0x0D, 0x00}, {12, 0}},
  };
  for (const SequenceCase& c : cases) {
    SCOPED_TRACE(c.name);
    AlignedImage image(c.image);
    viz::testing::BlockCountingAllocator alloc;
    DataBufferHandle b = freshBuffer(alloc);
    b->reconfigure(image.data(), image.size(), false);
    EXPECT_EQ((std::vector<Cell>{c.first, c.first, kNull, kNull}), readColumns(*b, image.data())[0]);
    // A stored value of length 0 is not NULL.
    DataBuffer::ColumnReader r = b->getColumnBeginIterator(0);
    EXPECT_FALSE(r.isNull());
  }
}

// SAME refers to the row before, not to the last stored value: row 2 is NULL although row 0 holds
// 5, and row 3 takes the next value, at 16.
TEST(DataBufferReader, SameAfterNullRepeatsTheNull) {
  // INT rows: 5, NULL, SAME, 6.
  AlignedImage image({0x20, 0x01, 0x00, 0x00, 0x04, 0x00, 0x00, 0x00, 0x49, 0x40, 0x02, 0x00,
                      0x05, 0x00, 0x00, 0x00, 0x06, 0x00, 0x00, 0x00});
  viz::testing::BlockCountingAllocator alloc;
  DataBufferHandle b = freshBuffer(alloc);
  b->reconfigure(image.data(), image.size(), false);
  EXPECT_EQ((std::vector<Cell>{{12, 4}, kNull, kNull, {16, 4}}), readColumns(*b, image.data())[0]);
}

// An image of `rows` rows of an INT column (every third row NULL, every
// fifth SAME) and a TEXT column (values of growing length, every fourth
// row SAME, every seventh NULL), offsets computed.
Bytes patternImage(std::uint32_t rows) {
  // The row count goes into a single header byte and each text length into a one-byte prefix,
  // which reaches only to 127, so this works for up to 128 rows.
  const std::uint32_t perColumn = (rows + 5) / 4 + 1;
  Bytes out = {0x20, 0x02, 0x00, 0x00, static_cast<unsigned char>(rows), 0x00, 0x00, 0x00};
  Bytes matrix(2 * perColumn, 0);
  matrix[0] = 0x49;
  matrix[perColumn] = 0x56;
  matrix[perColumn + 1] = 0x01;
  auto setCell = [&](std::uint32_t col, std::uint32_t r, unsigned bits) {
    // Rows 0 and 1 share byte 1 with the storage class, from bit 4 up; later rows are packed four
    // to a byte. Row 9 lands in byte 2 + 7 / 4 = 3 at shift 2 * (7 % 4) = 6.
    const std::uint32_t byte = r < 2 ? 1 : 2 + (r - 2) / 4;
    const std::uint32_t shift = r < 2 ? 4 + 2 * r : 2 * ((r - 2) % 4);
    matrix[col * perColumn + byte] = static_cast<unsigned char>(matrix[col * perColumn + byte] | (bits << shift));
  };
  Bytes ints;
  Bytes texts;
  for (std::uint32_t r = 0; r < rows; ++r) {
    if (r % 3 == 1) {
      setCell(0, r, 1);
    } else if (r % 5 == 4 && r % 3 != 2) {
      // Reached only when r is also a multiple of 3, as in rows 9, 24 and 39. The row before then
      // has a stored value, so SAME in this column does not follow a NULL.
      setCell(0, r, 2);
    } else {
      for (int i = 0; i < 4; ++i) ints.push_back(static_cast<unsigned char>(r + i));
    }
    if (r % 7 == 6) {
      setCell(1, r, 1);
    } else if (r % 4 == 3) {
      // Here SAME can follow a NULL: row 7 repeats row 6. Row 0 is stored in both columns, as SAME
      // there would be refused.
      setCell(1, r, 2);
    } else {
      texts.push_back(static_cast<unsigned char>(r));
      for (std::uint32_t i = 0; i < r; ++i) texts.push_back(static_cast<unsigned char>('a' + i % 26));
    }
  }
  out.insert(out.end(), matrix.begin(), matrix.end());
  while (out.size() % 4 != 0) out.push_back(0);
  out.insert(out.end(), ints.begin(), ints.end());
  out.insert(out.end(), texts.begin(), texts.end());
  return out;
}

TEST(DataBufferReader, RandomAccessEqualsSequentialAboveEightRows) {
  // Eight rows get no random access table and nine do; 40 rows spread the cells over more matrix
  // bytes.
  for (std::uint32_t rows : {8u, 9u, 40u}) {
    SCOPED_TRACE(rows);
    AlignedImage image(patternImage(rows));
    viz::testing::BlockCountingAllocator alloc;
    DataBufferHandle b = freshBuffer(alloc);
    b->reconfigure(image.data(), image.size(), false);
    const auto cells = readColumns(*b, image.data());
    b->setupForRandomReadAccess();
    ASSERT_EQ(rows > 8, b->hasRandomReadAccess());
    if (rows <= 8) continue;
    for (std::uint32_t c = 0; c < 2; ++c) {
      for (std::uint32_t r = 0; r < rows; ++r) {
        const DbPtrSize p = b->getRandom(r, c);
        EXPECT_EQ(cells[c][r], p.ptr == nullptr ? kNull : (Cell{p.ptr - image.data(), p.size})) << c << "/" << r;
      }
    }
  }
}

// ---- Corrupt images ----

Bytes with(Bytes b, std::size_t at, std::initializer_list<unsigned char> v) {
  // Overwrites without growing b, so at plus the length of v must stay within it. b is a copy,
  // which leaves the shared image unchanged.
  std::copy(v.begin(), v.end(), b.begin() + static_cast<long>(at));
  return b;
}
Bytes cut(Bytes b, std::size_t size) {
  b.resize(size);
  return b;
}

struct CorruptCase {
  const char* name;
  Bytes image;
  int error;              // the number raised by configuring and reading all
  const char* details;    // corrupt data: the kind's text
  std::size_t shift = 0;  // start this many bytes after a 16-aligned address
};

const int kAssert = 1000;  // stands for any Diagnose::AssertError

// Configures a buffer over `bytes`, reads every cell and builds the random-
// access table: 0, kAssert or the number raised. Nothing may stay allocated.
int configureAndReadAll(const Bytes& bytes, bool convert, std::size_t shift, std::string& details) {
  AlignedImage image(bytes, shift);
  viz::testing::BlockCountingAllocator alloc;
  int error = 0;
  // Cleared at the start, so that a text from an earlier case cannot pass for this one's.
  details.clear();
  {
    DataBufferHandle b = freshBuffer(alloc);
    try {
      b->reconfigure(image.data(), image.size(), convert);
      readColumns(*b, image.data());
      b->setupForRandomReadAccess();
    } catch (Diagnose::AssertError& e) {
      e.mark_processed();
      // This handler stands before the one for viz::exception, so an assertion is reported as
      // kAssert and not by its own number.
      error = kAssert;
    } catch (viz::exception& e) {
      details = e.get_msgarg_by_name("details");
      e.mark_processed();
      error = e.error_no();
    }
  }
  // Counted after the inner scope, also when an exception was caught: a failed configuration has
  // to give back all it took.
  EXPECT_EQ(0L, alloc.liveBlocks());
  return error;
}

TEST(DataBufferCorrupt, Table) {
  // Layout of the stored image: header 0 to 7, column IDs 8 to 19, extra type mask at 20, offsets
  // 28 to 39 with the size of the fixed part in the first slot, matrix 40 to 48, fixed data 49 to
  // 64, variable data from 65. The computed image lacks the offsets, so what follows them lies 12
  // bytes lower.
  const Bytes& stored = testsupport::imageThreeColumnsStoredOffsets();
  const Bytes& computed = testsupport::imageThreeColumnsComputedOffsets();
  const char* meta = "Structural information inconsistent";
  // Several values just cross a limit: column start 0x11 = 17 against a fixed part of 16 bytes, or
  // length 5 at byte 65, a text from 66 to 71 where the data ends at 70. 255 rows would need 66
  // matrix bytes per column. In 0x60 bits 4 and 5 are 10, SAME in row 0, which has no row before
  // it. 0x0D sets mask bit 3, a fourth column.
  const CorruptCase cases[] = {
      {"eight bytes", cut(stored, 8), 6010088, meta},
      {"zero columns", with(stored, 1, {0, 0, 0}), 6010088, meta},
      {"zero columns, nine bytes", {0x20, 0, 0, 0, 1, 0, 0, 0, 0x49}, 6010088, meta},
      {"unaligned start", stored, 6010032, nullptr, 4},
      {"column IDs past the end", cut(stored, 14), 6010088, meta},
      {"extra type info past the end", cut(stored, 22), 6010088, meta},
      {"offsets past the end", cut(stored, 33), 6010088, meta},
      {"storage matrix past the end", with(stored, 4, {0xFF, 0x00, 0x00, 0x00}), 6010088, meta},
      {"fixed part larger than the data", with(stored, 28, {0x40, 0x00, 0x00, 0x00}), 6010088,
       "Read position for fix size data out of bounds"},
      {"in-place column start past the fixed part", with(stored, 32, {0x11, 0x00, 0x00, 0x00}), 6010088,
       "Read position for fix size data out of bounds"},
      {"in-place value past the fixed part", with(stored, 60, {0x09}), 6010088,
       "Read position for fix size data out of bounds"},
      {"invalid length prefix", with(stored, 65, {0x80}), 6010088, "Failed conversion utf8 -> ucs4"},
      {"invalid length prefix, computed", with(computed, 53, {0xFE}), 6010088, "Failed conversion utf8 -> ucs4"},
      {"cut length prefix", with(cut(stored, 70), 69, {0xC2}), 6010088, "Failed conversion utf8 -> ucs4"},
      {"value past the var part", with(stored, 65, {0x05}), 6010088, "Read position for var size data out of bounds"},
      {"var column start past the var part", with(stored, 36, {0x09, 0x00, 0x00, 0x00}), 6010088,
       "Read position for var size data out of bounds"},
      {"computed offsets run past the data", with(computed, 48, {0x40}), 6010088, "Column offset computation failed"},
      {"SAME in row 0, fixed", with(stored, 41, {0x60}), 6010088, meta},
      {"SAME in row 0, external", with(stored, 47, {0x21}), 6010088, meta},
      {"storage class VARDICT", with(stored, 44, {0x83}), 6010088, "Invalid column storage class"},
      {"storage class VARDICT, computed", with(computed, 32, {0x83}), 6010088, "Invalid column storage class"},
      {"extra type flag, empty mask", with(stored, 20, {0x00}), kAssert, nullptr},
      {"extra type mask bit past the columns", with(stored, 20, {0x0D}), kAssert, nullptr},
      {"value class without size", with(stored, 40, {0x45}), kAssert, nullptr},
  };
  for (const CorruptCase& c : cases) {
    SCOPED_TRACE(c.name);
    std::string details;
    EXPECT_EQ(c.error, configureAndReadAll(c.image, false, c.shift, details));
    if (c.details != nullptr) {
      EXPECT_EQ(c.details, details);
    }
  }
}

TEST(DataBufferCorrupt, BigEndianMetadataPastTheEnd) {
  const Bytes& big = testsupport::imageThreeColumnsBigEndian();
  std::string details;
  // The cuts fall in the column IDs (9 and 14), the extra type info (22) and the offsets (33).
  // Each has to be noticed although the metadata is also being turned to host order.
  for (std::size_t size : {9u, 14u, 22u, 33u}) {
    SCOPED_TRACE(size);
    EXPECT_EQ(6010088, configureAndReadAll(cut(big, size), true, 0, details));
    EXPECT_EQ("Structural information inconsistent", details);
  }
}

}  // namespace
}  // namespace UnifiedTable
