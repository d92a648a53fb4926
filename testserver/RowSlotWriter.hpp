#pragma once
// The loopback server's writer of row-slot image records. One record per
// row: the head (body size, one variable group entry when the row has
// variable columns, no LOB entries) and the body: each fixed column's field
// at its field offset, then one variable slot that all variable columns
// share (8 bytes, then a 2-byte entry per variable column), then the
// group's data when it is 8 bytes or more (else inline in the slot, from
// its second byte). Everything little-endian.

#include <cstdint>
#include <vector>

namespace TestServer {

using Bytes = std::vector<unsigned char>;

struct SlotColumn {
  int code;               // wire type code
  std::int16_t length;    // precision of a DECIMAL
  std::uint16_t fraction; // 32767: floating DECIMAL
};

struct SlotValue {
  bool null = true;
  // Fixed types: the value in host order (a fixed-scale DECIMAL its digit
  // array: sign byte and the coefficient in k(precision) bytes, a floating
  // DECIMAL decimal128); variable types: the bytes.
  Bytes bytes;
};

// Whether the layout carries the type (variable-length non-LOB types and
// SMALLINT, INT, DECIMAL up to precision 20 or floating, REAL, DOUBLE,
// LONGDATE).
bool rowSlotCarries(const SlotColumn& column);
// The field offsets of the columns (the variable ones share their slot's).
std::vector<std::uint16_t> rowSlotFieldOffsets(const std::vector<SlotColumn>& columns);
// Appends the record of one row to `out`. A variable group of 16,384 bytes
// or more cannot be written: false.
bool writeRowSlotRecord(const std::vector<SlotColumn>& columns, const std::vector<SlotValue>& values, Bytes& out);

}  // namespace TestServer
