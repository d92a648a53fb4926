#pragma once
// TROBIX::HeapRowSlotData: the rows of a row-slot image part (kind 66)
// inside a fetch chunk: a copy of the part's bytes walked record by record.
// Every multi-byte number is little-endian. Offsets in the tables count
// from the start of the record body.
//
// | Offset in record | Size  | Field                                          |
// |------------------|-------|------------------------------------------------|
// | 0                | 4     | R: length of the record body                   |
// | 4                | 2     | V: variable group count                        |
// | 6                | 2     | not read                                       |
// | 8                | 4 V   | per group: varslot offset (2), group offset (2) |
// | 8 + 4V           | 2     | L: LOB count                                   |
// | 10 + 4V          | 2     | not read                                       |
// | 12 + 4V          | 4 L   | per LOB: field offset (2), data offset (2)     |
// | 12 + 4V + 4L     | R     | body: fixed slot, variable groups, LOB data    |
//
// Fixed fields lie at the column's field offset (NULL sentinels: SMALLINT
// 7FFF then 00, INT 7FFFFFFF then 00, REAL and DOUBLE all bits set,
// LONGDATE 0 or 3155380704000000001, fixed-scale DECIMAL a digit array of
// 1 + k(precision) bytes with 1 in bits 4-6 of its first byte, floating
// DECIMAL decimal128 with 0x70 in byte 15). A variable column's group has an
// 8-byte slot at the field offset (inline data from its second byte when the
// group is shorter than 8) and one 2-byte entry per variable column: top
// bits 00 NULL, 01 one byte (the entry's first), 11 the bytes from the
// previous end to this end (low 14 bits), 10 nothing.
//
// Nothing of the image is trusted: every record, table, field, entry and
// group must lie inside its part and record, or the data are malformed.
// Owned by its fetch chunk; one thread at a time.

#include <cstdint>

#include "Interfaces/TROBIX/impl/topology/ResultSetID.hpp"

namespace viz {
class allocator;
}  // namespace viz

namespace Communication {
namespace Protocol {
class Part;
}  // namespace Protocol
}  // namespace Communication

namespace TROBIX {
namespace Conversion {
class ValueMetaData;
}  // namespace Conversion

class HeapRowSlotData {
 public:
  // What getData found for a column.
  enum Lookup {
    LOOKUP_VALUE,        // data and length set
    LOOKUP_NULL,         // SQL NULL (also a kind-10 entry)
    LOOKUP_NOT_CARRIED,  // a type this layout does not carry: error 8
    LOOKUP_MALFORMED,    // the record does not hold up: -10905
  };

  // `allocator` must outlive the holder.
  explicit HeapRowSlotData(viz::allocator& allocator);
  HeapRowSlotData(const HeapRowSlotData&) = delete;
  HeapRowSlotData& operator=(const HeapRowSlotData&) = delete;
  ~HeapRowSlotData() { clearData(); }

  // Takes a part and checks that its counted records lie inside it and fill
  // it to its last byte (else isCorrupt()). The type codes [typesBegin, typesEnd), one per column,
  // must outlive the holder. Raises viz::bad_alloc, leaving it empty.
  void set(ClientConnectionID cstamp, const Communication::Protocol::Part& part, int dataformatversion,
           const std::uint8_t* typesBegin, const std::uint8_t* typesEnd);
  void clearData();
  // Makes record `row` (0-based) current; a row at or past the last
  // record changes nothing.
  void setRowOffset(std::uint64_t row);
  // Finds column `column` (0-based) of the current record; `metadata`
  // gives its type, precision, scale and field offset.
  Lookup getData(std::uint64_t column, const unsigned char*& data, std::uint64_t& length,
                 const Conversion::ValueMetaData& metadata);

  static bool isFixedLength(std::uint8_t typecode);
  static bool isLOBType(std::uint8_t typecode);

  bool hasData() const { return start != nullptr; }
  bool isCorrupt() const { return corrupt; }
  ClientConnectionID getClientConnectionID() const { return clientConnectionId; }
  std::uint64_t getRowOffset() const { return rowOffset; }
  std::uint64_t getRows() const { return rows; }

 private:
  // Reads the head of the record at `p` (checked by set).
  void parseData(const unsigned char* p);
  Lookup getFixedData(const Conversion::ValueMetaData& metadata, const unsigned char*& data, std::uint64_t& length);
  Lookup getVarData(std::uint16_t fieldOffset, const unsigned char*& data, std::uint64_t& length);
  Lookup getLOBData(std::uint16_t fieldOffset, const unsigned char*& data, std::uint64_t& length);
  std::uint16_t vargroupEntry(std::uint16_t i, int half) const;
  std::uint16_t lobEntry(std::uint16_t i, int half) const;

  viz::allocator& allocator;
  ClientConnectionID clientConnectionId;
  std::uint64_t rowOffset;
  std::uint64_t colOffset;
  const std::uint8_t* dataTypesBegin;
  const std::uint8_t* dataTypesEnd;
  unsigned char* start;
  std::uint64_t size;  // bytes of the copy
  std::uint64_t rows;
  bool corrupt;
  std::uint32_t recordSize;
  const unsigned char* vargroupOffsets;
  std::uint16_t vargroupOffsetCount;
  const unsigned char* lobOffsets;
  std::uint16_t lobOffsetCount;
  const unsigned char* fixedSlot;
  std::int32_t vcolCount;
};

}  // namespace TROBIX
