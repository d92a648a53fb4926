/*
 * Feeds hand-built record bytes to HeapRowSlotData and checks the answer for a column: a value,
 * NULL, a type the layout does not carry, or malformed data. Holder wraps the bytes as a part of
 * kind 66 and passes them to set; its read turns a getData result into text, so one string
 * comparison covers both outcome and bytes. Damage is expected to surface at two moments: set
 * reports records that do not fit or fill their part, while getData reports faults inside a record
 * that set accepted. The tests must therefore look at isCorrupt before they choose a row and read
 * a column.
 */
#include "Interfaces/TROBIX/impl/resultset/HeapRowSlotData.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>

#include "Interfaces/TROBIX/impl/conversion/ValueMetaData.hpp"
#include "api/Communication/Protocol/DataParts.hpp"
#include "testsupport/BlockCountingAllocator.hpp"
#include "testsupport/PartBytes.hpp"
#include "testsupport/RowSlotRecords.hpp"

namespace TROBIX {
namespace {

namespace P = Communication::Protocol;
using testsupport::Bytes;
using Lookup = HeapRowSlotData::Lookup;

// Member order matters: the allocator is built before data and destroyed after it, and types has
// to outlive data because set is given bare pointers to the codes.
struct Holder {
  Holder(const Bytes& records, std::int16_t count, std::vector<std::uint8_t> types)
      : types(std::move(types)), bytes(testsupport::partBytes(66, count, records)), data(allocator) {
    // The plain name types is the constructor's parameter, already moved from, so the member has
    // to be reached through this.
    data.set(3, P::ResultSetPart(reinterpret_cast<P::RawPart*>(bytes.data())), 4, this->types.data(),
             this->types.data() + this->types.size());
  }
  // Column c's value as text ("NULL", "<8>", "<10905>" or its bytes).
  std::string read(std::uint64_t c, std::uint8_t type, std::int32_t length = 10, std::int16_t fraction = 0,
                   std::uint16_t offset = 0) {
    const Conversion::ValueMetaData md(type, length, fraction, offset, 0, false);
    // Known starting outputs: a lookup that reports a value without setting them gives an empty
    // string, which matches no expected text, instead of reading through a wild pointer.
    const unsigned char* p = reinterpret_cast<const unsigned char*>("untouched");
    std::uint64_t n = 0;
    switch (data.getData(c, p, n, md)) {
      case HeapRowSlotData::LOOKUP_NULL:
        return "NULL";
      case HeapRowSlotData::LOOKUP_NOT_CARRIED:
        return "<8>";
      case HeapRowSlotData::LOOKUP_MALFORMED:
        return "<10905>";
      default:
        return std::string(reinterpret_cast<const char*>(p), n);
    }
  }
  viz::testing::BlockCountingAllocator allocator;
  std::vector<std::uint8_t> types;
  Bytes bytes;
  HeapRowSlotData data;
};

const std::vector<std::uint8_t> kFour = {P::TypeCode_INT, P::TypeCode_VARCHAR1, P::TypeCode_SMALLINT,
                                         P::TypeCode_NVARCHAR};

// The low n bytes of v, lowest first, as a fixed field stores them: le(5, 2) is 05 00.
std::string le(std::uint64_t v, int n) {
  std::string s;
  for (int i = 0; i < n; ++i) s.push_back(static_cast<char>(v >> (8 * i)));
  return s;
}

TEST(HeapRowSlotData, ReadsTheHandWrittenRecords) {
  Holder h(::testsupport::rowSlotTwoRecords(), 2, kFour);
  ASSERT_FALSE(h.data.isCorrupt());
  auto row = [&](bool falling) {
    std::string v[4];
    const std::uint8_t* t = kFour.data();
    // INT takes 4 bytes and its NULL byte, so SMALLINT starts at 5; its 2 + 1 bytes end at 8,
    // where the variable slot begins. Both text columns share that slot's offset and differ by
    // their entry in it.
    const std::uint16_t offsets[] = {0, 8, 5, 8};
    for (int k = 0; k < 4; ++k) {
      const int c = falling ? 3 - k : k;
      // Stored by column, not by reading order, so rising and falling reads compare with the same
      // row. Falling order asks for the second variable column before the first, whose end it
      // depends on.
      v[c] = h.read(static_cast<std::uint64_t>(c), t[c], 10, 0, offsets[c]);
    }
    return std::vector<std::string>(v, v + 4);
  };
  const std::vector<std::string> row0 = {le(7, 4), "hello world", "NULL", "x"};
  const std::vector<std::string> row1 = {"NULL", "ab", le(5, 2), "NULL"};
  EXPECT_EQ(row0, row(false));
  EXPECT_EQ(row0, row(true));
  // The new row is read backwards first, so nothing remembered from the previous record's columns
  // may leak into it.
  h.data.setRowOffset(1);
  EXPECT_EQ(row1, row(true));
  EXPECT_EQ(row1, row(false));
  // Back to the first record, then past the last: nothing changes there.
  h.data.setRowOffset(0);
  EXPECT_EQ(row0, row(false));
  h.data.setRowOffset(2);
  EXPECT_EQ(0u, h.data.getRowOffset());
  // One live block is expected after the row changes: moving between records must not allocate
  // more.
  EXPECT_EQ(0L, h.allocator.liveBlocks() - 1);
}

// A record with one fixed field of `field` bytes at offset 0.
Bytes oneField(const Bytes& field) {
  // With no groups and no LOBs the head is 12 bytes, so the field starts at byte 12. The length
  // goes into one byte, which limits the field to 255 bytes.
  Bytes r(12 + field.size(), 0);
  r[0] = static_cast<unsigned char>(field.size());
  std::copy(field.begin(), field.end(), r.begin() + 12);
  return r;
}

TEST(HeapRowSlotData, NullSentinelsBesideTheirNearestValues) {
  struct Case {
    std::uint8_t type;
    std::int16_t fraction;
    std::int32_t length;
    Bytes field;
    bool null;
  };
  // The byte behind a SMALLINT or INT matters just at the maximum: FF 7F 00 is NULL, FE 7F 00 is
  // 32766. For the digit array the sign bit is masked out: 0x90 & 0x70 is 0x10, hence NULL, but
  // 0x20 is not.
  const Case cases[] = {
      {P::TypeCode_SMALLINT, 0, 5, {0xFF, 0x7F, 0x00}, true},
      {P::TypeCode_SMALLINT, 0, 5, {0xFF, 0x7F, 0x01}, false},  // 32767
      {P::TypeCode_SMALLINT, 0, 5, {0xFE, 0x7F, 0x00}, false},
      {P::TypeCode_INT, 0, 10, {0xFF, 0xFF, 0xFF, 0x7F, 0x00}, true},
      {P::TypeCode_INT, 0, 10, {0xFF, 0xFF, 0xFF, 0x7F, 0x02}, false},
      {P::TypeCode_INT, 0, 10, {0xFE, 0xFF, 0xFF, 0x7F, 0x00}, false},
      {P::TypeCode_REAL, 0, 7, {0xFF, 0xFF, 0xFF, 0xFF}, true},
      {P::TypeCode_REAL, 0, 7, {0xFE, 0xFF, 0xFF, 0xFF}, false},
      {P::TypeCode_DOUBLE, 0, 15, Bytes(8, 0xFF), true},
      {P::TypeCode_DOUBLE, 0, 15, {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x7F}, false},
      {P::TypeCode_LONGDATE, 0, 27, Bytes(8, 0), true},
      {P::TypeCode_LONGDATE, 0, 27, {1, 0, 0, 0, 0, 0, 0, 0}, false},
      {P::TypeCode_LONGDATE, 0, 27, {0x01, 0xC0, 0x0A, 0x49, 0x08, 0x2A, 0xCA, 0x2B}, true},  // 3155380704000000001
      {P::TypeCode_LONGDATE, 0, 27, {0x02, 0xC0, 0x0A, 0x49, 0x08, 0x2A, 0xCA, 0x2B}, false},
      {P::TypeCode_DECIMAL, 32767, 38, {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0x70}, true},
      {P::TypeCode_DECIMAL, 32767, 38, {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0x40, 0x30}, false},
      // DECIMAL(18,2): sign byte and 8 coefficient bytes; 1 in bits 4-6 is NULL.
      {P::TypeCode_DECIMAL, 2, 18, {0x10, 0, 0, 0, 0, 0, 0, 0, 0}, true},
      {P::TypeCode_DECIMAL, 2, 18, {0x90, 0, 0, 0, 0, 0, 0, 0, 0}, true},
      {P::TypeCode_DECIMAL, 2, 18, {0x80, 0xD2, 0x04, 0, 0, 0, 0, 0, 0}, false},  // -12.34
      {P::TypeCode_DECIMAL, 2, 18, {0x20, 0, 0, 0, 0, 0, 0, 0, 0}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.field));
    Holder h(oneField(c.field), 1, {c.type});
    const std::string v = h.read(0, c.type, c.length, c.fraction, 0);
    // A value excludes the byte behind a SMALLINT or INT: FF 7F 01 comes back as FF 7F.
    if (c.null) {
      EXPECT_EQ("NULL", v);
    } else {
      // The digit array of DECIMAL(18,2) is 1 + 8 bytes; the others their width.
      const std::size_t width = c.type == P::TypeCode_SMALLINT ? 2 : c.type == P::TypeCode_INT ? 4 : c.field.size();
      EXPECT_EQ(std::string(c.field.begin(), c.field.begin() + static_cast<long>(width)), v);
    }
  }
}

TEST(HeapRowSlotData, TypesTheLayoutDoesNotCarry) {
  const std::uint8_t notCarried[] = {P::TypeCode_TINYINT, P::TypeCode_BIGINT, P::TypeCode_BOOLEAN,
                                     P::TypeCode_DATE, P::TypeCode_SECONDDATE};
  for (std::uint8_t type : notCarried) {
    Holder h(oneField(Bytes(8, 1)), 1, {type});
    EXPECT_EQ("<8>", h.read(0, type)) << int(type);
  }
  // A fixed-scale DECIMAL above precision 20 has no digit array.
  Holder h(oneField(Bytes(16, 1)), 1, {P::TypeCode_DECIMAL});
  EXPECT_EQ("<8>", h.read(0, P::TypeCode_DECIMAL, 21, 2));
}

Bytes withByte(Bytes b, std::size_t at, unsigned char v) {
  b.at(at) = v;
  return b;
}

// The first `n` bytes of `b`: a record whose body was made shorter ends
// where its part ends.
Bytes cut(const Bytes& b, std::size_t n) { return Bytes(b.begin(), b.begin() + static_cast<std::ptrdiff_t>(n)); }

TEST(HeapRowSlotData, RecordsThatDoNotHoldUp) {
  const Bytes& good = ::testsupport::rowSlotTwoRecords();
  // The first record alone (16 bytes of head, a body of 31).
  const Bytes first = cut(good, 47);
  struct Case {
    const char* name;
    Bytes records;
    std::int16_t count;
    // True when set must refuse the part; row and column are then not used.
    bool corruptAtSet;
    std::uint64_t row;
    int column;
  };
  // Byte positions count from the first record, and the second starts at 47. Bodies made shorter
  // are also cut, or set would refuse the leftover bytes before getData could see the fault. A
  // body of 3 cannot hold the INT. In the second record, inline data starts at the slot's second
  // byte, leaving 7 bytes, so an end of 8 is too far; entry C001 ends at 1, before the 2 of "ab".
  // Slot offset 9 matches no column at 8.
  const Case cases[] = {
      {"fewer records than counted", good, 3, true, 0, 0},
      {"a counted record with no room for its head", Bytes(good.begin(), good.begin() + 47 + 6), 2, true, 0, 0},
      {"body past the part", withByte(good, 0, 0x40), 2, true, 0, 0},
      {"variable table past the part", withByte(good, 4, 0xFF), 2, true, 0, 0},
      {"LOB table past the part", withByte(good, 12, 0xFF), 2, true, 0, 0},
      {"field past the body", cut(withByte(first, 0, 0x03), 16 + 3), 1, false, 0, 0},
      {"variable slot entries past the body", cut(withByte(good, 47, 0x11), 47 + 16 + 17), 2, false, 1, 1},
      {"group past the body", withByte(first, 10, 0x30), 1, false, 0, 1},
      {"entry past its group", withByte(first, 32, 0x0F), 1, false, 0, 1},
      {"inline entry past the slot", withByte(good, 47 + 32, 0x08), 2, false, 1, 1},
      {"entry ending before the previous end", withByte(withByte(good, 47 + 34, 0x01), 47 + 35, 0xC0), 2, false, 1, 3},
      {"no group for the column", withByte(first, 8, 0x09), 1, false, 0, 1},
  };
  const std::uint16_t offsets[] = {0, 8, 5, 8};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Holder h(c.records, c.count, kFour);
    EXPECT_EQ(c.corruptAtSet, h.data.isCorrupt());
    if (c.corruptAtSet) {
      EXPECT_EQ("<10905>", h.read(0, P::TypeCode_INT));
      continue;
    }
    h.data.setRowOffset(c.row);
    EXPECT_EQ("<10905>", h.read(static_cast<std::uint64_t>(c.column), kFour[static_cast<std::size_t>(c.column)], 10, 0,
                                offsets[c.column]));
  }
}

// The counted records must fill their part: bytes after the last of them
// are rows the count leaves out, whatever they hold.
TEST(HeapRowSlotData, BytesAfterTheCountedRecords) {
  const Bytes& two = ::testsupport::rowSlotTwoRecords();
  Bytes plusOne = two;
  plusOne.push_back(0);
  Bytes plusEight = two;
  plusEight.insert(plusEight.end(), 8, 0);
  struct Case {
    const char* name;
    Bytes records;
    std::int16_t count;
    bool corrupt;
  };
  const Case cases[] = {
      {"both records counted", two, 2, false},
      {"the second record not counted", two, 1, true},
      {"no record counted", two, 0, true},
      {"one byte after the last record", plusOne, 2, true},
      {"eight zero bytes after the last record", plusEight, 2, true},
      {"no record and no byte", Bytes{}, 0, false},
      {"no record and one byte", Bytes{0}, 0, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Holder h(c.records, c.count, kFour);
    EXPECT_EQ(c.corrupt, h.data.isCorrupt());
    if (c.corrupt) {
      EXPECT_EQ("<10905>", h.read(0, P::TypeCode_INT));
    } else if (c.count > 0) {
      // An accepted part with a count of 0 has no record to read, so it is checked by isCorrupt
      // alone.
      EXPECT_EQ(le(7, 4), h.read(0, P::TypeCode_INT));
    }
  }
}

TEST(HeapRowSlotData, LobDescriptorsInsideTheBody) {
  // One BLOB column: the LOB table's entry points at a 32-byte descriptor.
  auto record = [](unsigned char options, std::uint32_t dataLength, std::size_t extra) {
    Bytes body(32 + extra, 0);
    body[1] = options;
    std::memcpy(body.data() + 28, &dataLength, 4);
    // No groups and one LOB: the count sits at byte 8, its entry (field offset 0, data offset 0)
    // at 12, and the body at 16.
    Bytes r = {static_cast<unsigned char>(body.size()), 0, 0, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0};
    r.insert(r.end(), body.begin(), body.end());
    return r;
  };
  struct Case {
    unsigned char options;
    std::uint32_t dataLength;
    std::size_t extra;
    std::string expect;  // the length, or a marker
  };
  // Option 1 means NULL; option 2 adds the data length to the 32 descriptor bytes, and without it
  // the 100 is ignored. With 99 bytes the body is one short. 0xFFFFFFFF + 32 would wrap to 31 in
  // 32 bits and seem to fit, so the sum or comparison must not wrap.
  const Case cases[] = {
      {1, 0, 0, "NULL"}, {0, 100, 0, "32"}, {2, 100, 100, "132"}, {2, 100, 99, "<10905>"}, {2, 0xFFFFFFFF, 0, "<10905>"},
  };
  for (const Case& c : cases) {
    Holder h(record(c.options, c.dataLength, c.extra), 1, {P::TypeCode_BLOB});
    const std::string v = h.read(0, P::TypeCode_BLOB, 2147483647, 0, 0);
    // Markers are shorter than 32 characters and a descriptor never is, so size tells them apart.
    EXPECT_EQ(c.expect, v.size() >= 32 ? std::to_string(v.size()) : v);
  }
}

}  // namespace
}  // namespace TROBIX
