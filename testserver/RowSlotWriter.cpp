/*
 * Encodes one row of column values as a row-slot image record and appends it to a caller's buffer.
 * The type code decides whether a value goes to a fixed field or to the variable group, and one
 * size rule drives the support check, the offsets and the writer, so the three agree. The writer
 * fills a zeroed body and a separate group, joins them, and touches the output only after the
 * group's size limit has been checked. Nothing is kept between calls.
 */
#include "RowSlotWriter.hpp"

#include <cmath>
#include <cstring>

#include "api/Communication/Protocol/DataTypeCode.hpp"
#include "api/Communication/Protocol/DataTypeCodeFacts.hpp"

namespace TestServer {

namespace P = Communication::Protocol;

namespace {

// A value kept in the record's variable group (VARCHAR, NVARCHAR, ...), as
// the client's table of type codes says.
bool isVariable(int code) {
  const P::DataTypeCodeFacts* facts = P::findTypeCodeFacts(code);
  return facts != nullptr && facts->slot == P::SlotForm::kVariable;
}

// The bytes of a fixed field; 0 for a type the layout does not carry.
std::size_t fieldSize(const SlotColumn& c) {
  switch (c.code) {
    case P::TypeCode_SMALLINT:
      return 3;  // the value and the byte its NULL test reads
    case P::TypeCode_INT:
      return 5;
    case P::TypeCode_REAL:
      return 4;
    case P::TypeCode_DOUBLE:
    case P::TypeCode_LONGDATE:
      return 8;
    case P::TypeCode_DECIMAL: {
      if (c.fraction == 32767) return 16;
      if (c.length < 0 || c.length > 20) return 0;
      // A sign byte and the bytes of the largest coefficient of the
      // precision: ceil(ceil(p log2 10) / 8).
      const double bits = std::ceil(c.length * std::log2(10.0) - 1e-9);
      // Precision 18 needs 59.8 bits, rounded up to 60 and then to 8 bytes, so the field takes 9
      // bytes with the sign byte.
      return 1 + static_cast<std::size_t>(std::ceil(bits / 8));
    }
    default:
      return 0;
  }
}

void put16(unsigned char* p, std::uint32_t v) {
  p[0] = static_cast<unsigned char>(v);
  p[1] = static_cast<unsigned char>(v >> 8);
}

}  // namespace

bool rowSlotCarries(const SlotColumn& column) { return isVariable(column.code) || fieldSize(column) != 0; }

std::vector<std::uint16_t> rowSlotFieldOffsets(const std::vector<SlotColumn>& columns) {
  std::vector<std::uint16_t> offsets;
  std::size_t at = 0;
  bool variable = false;
  for (const SlotColumn& c : columns) {
    // For a variable column this is only a placeholder, replaced below once the end of the fixed
    // fields is known. INT, VARCHAR, DOUBLE first give 0, 5, 5 and end as 0, 13, 5.
    offsets.push_back(static_cast<std::uint16_t>(at));
    if (isVariable(c.code)) {
      variable = true;
    } else {
      at += fieldSize(c);
    }
  }
  // The variable slot follows the fixed fields.
  for (std::size_t i = 0; i < columns.size() && variable; ++i)
    if (isVariable(columns[i].code)) offsets[i] = static_cast<std::uint16_t>(at);
  return offsets;
}

bool writeRowSlotRecord(const std::vector<SlotColumn>& columns, const std::vector<SlotValue>& values, Bytes& out) {
  const std::vector<std::uint16_t> offsets = rowSlotFieldOffsets(columns);
  std::size_t fixedEnd = 0;
  std::size_t variables = 0;
  std::uint16_t slot = 0;
  for (std::size_t i = 0; i < columns.size(); ++i) {
    if (isVariable(columns[i].code)) {
      slot = offsets[i];
      ++variables;
    } else {
      // Offsets of fixed columns never decrease, so the last one assigned is the end of the whole
      // fixed area.
      fixedEnd = offsets[i] + fieldSize(columns[i]);
    }
  }
  const std::size_t slotSize = variables == 0 ? 0 : 8 + 2 * variables;
  const std::size_t fixedSlot = variables == 0 ? fixedEnd : slot + slotSize;
  Bytes body(fixedSlot, 0);
  Bytes group;
  std::size_t v = 0;
  for (std::size_t i = 0; i < columns.size(); ++i) {
    const SlotValue& value = values[i];
    unsigned char* field = body.data() + offsets[i];
    if (isVariable(columns[i].code)) {
      unsigned char* entry = body.data() + slot + 8 + 2 * v++;
      std::uint32_t e;
      if (value.null) {
        e = static_cast<std::uint32_t>(group.size());  // kind 00 keeps the end
      } else if (value.bytes.size() == 1) {
        entry[0] = value.bytes[0];
        entry[1] = 0x40;  // kind 01: the byte itself
        continue;
      } else {
        group.insert(group.end(), value.bytes.begin(), value.bytes.end());
        // An end of 0x4000 would run into the kind bits. `out` is still unchanged here.
        if (group.size() >= 0x4000) return false;
        // The top two bits are the kind, the low 14 the group's end after this value. The values
        // abc, NULL, x, de give 0xC003, 0x0003, the byte x with 0x40, and 0xC005.
        e = 0xC000 | static_cast<std::uint32_t>(group.size());
      }
      put16(entry, e);
      continue;
    }
    const std::size_t size = fieldSize(columns[i]);
    switch (columns[i].code) {
      case P::TypeCode_SMALLINT:
        if (value.null) {
          // NULL is the largest value with the third byte left 0 from the zeroed body; a real
          // 32767 differs by its 1 there.
          put16(field, 0x7FFF);
        } else {
          std::memcpy(field, value.bytes.data(), 2);
          field[2] = 1;
        }
        break;
      case P::TypeCode_INT:
        if (value.null) {
          put16(field, 0xFFFF);
          put16(field + 2, 0x7FFF);
        } else {
          std::memcpy(field, value.bytes.data(), 4);
          field[4] = 1;
        }
        break;
      case P::TypeCode_DECIMAL:
        if (value.null && columns[i].fraction == 32767) {
          field[15] = 0x70;
        } else if (value.null) {
          field[0] = 0x10;  // 1 in bits 4-6 of the sign byte
        } else {
          std::memcpy(field, value.bytes.data(), size);
        }
        break;
      case P::TypeCode_LONGDATE:
        if (!value.null) std::memcpy(field, value.bytes.data(), size);
        break;
      default:  // REAL, DOUBLE: all bits set for NULL
        if (value.null) {
          std::memset(field, 0xFF, size);
        } else {
          std::memcpy(field, value.bytes.data(), size);
        }
        break;
    }
  }
  // Taken before the group is appended, so it marks the group's first byte; with an inline group
  // it equals the body's end.
  const std::uint16_t groupOffset = static_cast<std::uint16_t>(body.size());
  if (group.size() < 8) {
    // At most 7 bytes, which fill the slot's bytes 1 to 7 and stop before the entries at byte 8.
    if (!group.empty()) std::memcpy(body.data() + slot + 1, group.data(), group.size());
  } else {
    body.insert(body.end(), group.begin(), group.end());
  }
  const std::size_t at = out.size();
  const std::size_t head = 12 + (variables == 0 ? 0 : 4);
  out.resize(at + head, 0);
  // Taken after the resize and not used after the insert below, as either may move the buffer.
  unsigned char* h = out.data() + at;
  const std::uint32_t r = static_cast<std::uint32_t>(body.size());
  std::memcpy(h, &r, 4);
  if (variables != 0) {
    put16(h + 4, 1);
    put16(h + 8, slot);
    put16(h + 10, groupOffset);
  }
  out.insert(out.end(), body.begin(), body.end());
  return true;
}

}  // namespace TestServer
