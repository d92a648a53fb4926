#pragma once
// The wire type codes: one byte in front of every typed value of an option,
// a parameter or a row. Their numbers are the wire format and never change;
// the NULL variant of a code is mostly the code plus 128.

#include <cstdint>

namespace Communication {
namespace Protocol {

enum DataTypeCodeEnum : int {
  TypeCode_NULL = 0,
  TypeCode_TINYINT = 1,
  TypeCode_SMALLINT = 2,
  TypeCode_INT = 3,
  TypeCode_BIGINT = 4,
  TypeCode_DECIMAL = 5,
  TypeCode_REAL = 6,
  TypeCode_DOUBLE = 7,
  TypeCode_CHAR = 8,
  TypeCode_VARCHAR1 = 9,
  TypeCode_NCHAR = 10,
  TypeCode_NVARCHAR = 11,
  TypeCode_BINARY = 12,
  TypeCode_VARBINARY = 13,
  TypeCode_DATE = 14,
  TypeCode_TIME = 15,
  TypeCode_TIMESTAMP = 16,
  TypeCode_CLOB = 25,
  TypeCode_NCLOB = 26,
  TypeCode_BLOB = 27,
  TypeCode_BOOLEAN = 28,
  TypeCode_STRING = 29,
  TypeCode_NSTRING = 30,
  TypeCode_LOCATOR = 31,
  TypeCode_NLOCATOR = 32,
  TypeCode_BSTRING = 33,
  TypeCode_VARCHAR2 = 35,
  TypeCode_TABLE = 45,
  TypeCode_KUVOSTREAM = 48,
  TypeCode_KUVOSTRUCT = 49,
  TypeCode_TEXT = 51,
  TypeCode_SHORTTEXT = 52,
  TypeCode_BINTEXT = 53,
  TypeCode_ALPHANUM = 55,
  TypeCode_LONGDATE = 61,
  TypeCode_SECONDDATE = 62,
  TypeCode_DAYDATE = 63,
  TypeCode_SECONDTIME = 64,
  TypeCode_ST_GEOMETRY = 74,
  TypeCode_ST_POINT = 75,
  TypeCode_KUVO_ITAB = 77,
  TypeCode_ST_POINTZ = 80,

  TypeCode_NULL_NULL = 128,
  TypeCode_TINYINT_NULL = 129,
  TypeCode_DECIMAL_NULL = 133,
  TypeCode_REAL_NULL = 134,
  TypeCode_DOUBLE_NULL = 135,
  TypeCode_BINARY_NULL = 140,
  TypeCode_DATE_NULL = 142,
  TypeCode_TIME_NULL = 143,
  TypeCode_TIMESTAMP_NULL = 144,
  TypeCode_CLOB_NULL = 153,
  TypeCode_NCLOB_NULL = 154,
  TypeCode_BLOB_NULL = 155,
  TypeCode_BOOLEAN_NULL = 156,
  TypeCode_KUVOSTRUCT_NULL = 177,
  TypeCode_TEXT_NULL = 179,
  TypeCode_ALPHANUM_NULL = 193,
  TypeCode_SHORTTEXT_NULL = 194,
};

// A type code as it travels: one byte. Any byte value can be held, since a
// reply may carry codes this client does not know.
class DataTypeCodeType {
 public:
  DataTypeCodeType() noexcept : m_value(TypeCode_NULL) {}
  DataTypeCodeType(DataTypeCodeEnum code) noexcept : m_value(static_cast<std::uint8_t>(code)) {}

  DataTypeCodeEnum getValue() const noexcept { return static_cast<DataTypeCodeEnum>(m_value); }
  std::uint8_t getByte() const noexcept { return m_value; }
  static DataTypeCodeType fromByte(std::uint8_t byte) noexcept {
    DataTypeCodeType t;
    t.m_value = byte;
    return t;
  }

  bool operator==(DataTypeCodeEnum code) const noexcept { return m_value == static_cast<std::uint8_t>(code); }
  bool operator!=(DataTypeCodeEnum code) const noexcept { return !(*this == code); }
  bool operator==(const DataTypeCodeType& o) const noexcept { return m_value == o.m_value; }
  bool operator!=(const DataTypeCodeType& o) const noexcept { return m_value != o.m_value; }

 private:
  std::uint8_t m_value;
};

}  // namespace Protocol
}  // namespace Communication
