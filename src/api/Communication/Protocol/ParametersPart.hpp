#pragma once
// `ParametersPart`: rows of parameter values of an execute request, filled
// row by row and field by field by the translators.
//
// A field is a type-code byte, for variable-length types a length indicator,
// then the value:
//   value of n <= 245 bytes   code | n (1 byte)            | value   header 2
//   n <= 65535                code | F6 | n (2 bytes)      | value   header 4
//   longer, or for expansion  code | F7 | n (4 bytes)      | value   header 6
//   fixed-size types          code | value                          header 1
// Which codes take a length indicator and the fixed sizes of the others
// (INT 4, DECIMAL 16, CLOB 9, ...) are the parameter column of the type
// code table (DataTypeCodeFacts.hpp).
// Example, a row with INT 5 and VARCHAR "ab":
//   03 05 00 00 00 | 09 02 61 62
//
// Row cursor: committed rows occupy the buffer length; the row being built
// lies right after it, m_rowOffset of its bytes written so far. A field is
// opened by addParameter (header written, value to be written by the caller
// at getCurrentFieldData), completed by commitCurrentField, and the row by
// commitCurrentRow. The translators use the cursor members directly.

#include <cstdint>

#include "api/Communication/Protocol/DataTypeCode.hpp"
#include "api/Communication/Protocol/Part.hpp"

namespace Communication {
namespace Protocol {

class ParametersPart : public Part {
 public:
  ParametersPart() noexcept = default;
  explicit ParametersPart(RawPart* raw) noexcept : Part(raw) {}
  explicit ParametersPart(const Part& part) noexcept : Part(part) {}

  // True for the type codes whose values carry a length indicator
  // (DataTypeCodeFacts.hpp holds which).
  static bool isVariableLength(std::uint8_t typecode) noexcept;
  // The value size reserved for a fixed-size type code (from the same table).
  static unsigned fixedValueSize(std::uint8_t typecode) noexcept;

  // Opens a field of `typecode` for a value of `valuelength` bytes (used for
  // variable-length types only). PI_NOT_OK while a field is open;
  // PI_BUFFER_FULL, nothing written and the field cleared, when m_rowOffset +
  // header + value size exceed the free bytes. isDataAtExecute has no effect.
  PI_Retcode addParameter(const DataTypeCodeType& typecode, unsigned valuelength, bool forExpansion,
                          bool isDataAtExecute) noexcept;
  // Where the open field's value goes.
  unsigned char* getCurrentFieldData() const noexcept;
  // Adds the open field to the row: m_rowOffset += header + value size.
  void commitCurrentField() noexcept;
  // Adds the row to the buffer length and starts a new row; an open field
  // is not committed by it. PI_BUFFER_FULL (nothing changed) when the row
  // exceeds the free bytes.
  PI_Retcode commitCurrentRow() noexcept;
  // Appends bytes at the current row position and adds them to the row;
  // clears the open field. PI_BUFFER_FULL, nothing written, without room.
  PI_Retcode addRawData(const void* bytes, unsigned length) noexcept;

  // The row cursor; the translators read and write it directly.
  unsigned m_fielddataoffset = 0;     // header size of the open field, 0 when none
  unsigned m_fieldsize = 0;           // value size of the open field, 0 when none
  unsigned m_rowOffset = 0;           // bytes of the current row written so far
  unsigned m_previousrowoffset = 0;   // row offset of the last field opened by character input
  unsigned m_previouslength = 0;      // that field's data length so far
};

}  // namespace Protocol
}  // namespace Communication
