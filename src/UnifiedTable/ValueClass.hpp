#pragma once
// The value classes of the data buffer with their sizes and alignments, the
// component's basic types and the column descriptors of the writing side.
// A value class is stored as one byte in a buffer; every byte value outside
// the table reads as "<invalid>" and is treated like VALUE_CLASS_MAX.

#include <cstdint>

namespace UnifiedTable {

typedef std::uint32_t ColumnID;
typedef std::int32_t RowPos;
typedef std::uint64_t RowID;
typedef std::uint32_t FragmentID;

// The largest alignment any value needs.
constexpr std::uint32_t MaxAlignment = 16;

enum ValueClass : std::uint32_t {
  VALUE_CLASS_UNKNOWN = 0,
  VALUE_CLASS_LONGDATE = 64,
  VALUE_CLASS_ALPHANUM = 65,
  VALUE_CLASS_FIXEDSTRING = 67,
  VALUE_CLASS_DATE = 68,
  VALUE_CLASS_UNITDECFLOAT = 69,
  VALUE_CLASS_FLOAT = 70,
  VALUE_CLASS_INT = 73,
  VALUE_CLASS_SDFLOAT = 76,
  VALUE_CLASS_DECFLOAT = 77,
  VALUE_CLASS_RAW = 82,
  VALUE_CLASS_STRING = 83,
  VALUE_CLASS_TEXT = 86,
  VALUE_CLASS_BLOB = 87,
  VALUE_CLASS_CLOB = 88,
  VALUE_CLASS_NCLOB = 89,
  VALUE_CLASS_LOB = 90,
  VALUE_CLASS_DOUBLE = 100,
  VALUE_CLASS_DAYDATE = 101,
  VALUE_CLASS_GEOMETRY = 103,
  VALUE_CLASS_POINT = 104,
  VALUE_CLASS_POINTZ = 105,
  VALUE_CLASS_SECONDDATE = 115,
  VALUE_CLASS_TIME = 116,
  VALUE_CLASS_SECONDTIME = 117,
  VALUE_CLASS_FIXED_8 = 240,
  VALUE_CLASS_FIXED_12 = 241,
  VALUE_CLASS_FIXED_16 = 242,
  VALUE_CLASS_MAX = 255,
};

bool isValidValueClass(ValueClass vc);
// "daytime" for VALUE_CLASS_DAYDATE: stored texts depend on that spelling.
const char* getValueClassString(ValueClass vc);
// Raise Diagnose::AssertError for classes without alignment or fixed size.
std::uint32_t getAlignment(ValueClass vc);
std::uint32_t getSizeForFixedType(ValueClass vc);
bool isNullPartOfDomain(ValueClass vc);

// Precision and scale of a column; "default" when the three digits are 0.
struct PersDataTypeDescriptor {
  std::uint8_t m_ValueClass = 0;
  std::uint8_t m_IntDigits = 0;
  std::uint8_t m_FractDigits = 0;
  std::uint8_t m_Reserved = 0;
};

// A column of a buffer to be written.
struct BufferColumnDescriptor {
  PersDataTypeDescriptor m_DataType;
  ColumnID m_ColumnID = 0;
  std::uint32_t m_maxVarLen = 0;  // the longest value in bytes; 0: not known
  bool m_useDict = false;
};

// A cell: its bytes and their number; a null pointer is NULL.
struct DbPtrSize {
  const unsigned char* ptr = nullptr;
  std::uint32_t size = 0;
};

}  // namespace UnifiedTable
