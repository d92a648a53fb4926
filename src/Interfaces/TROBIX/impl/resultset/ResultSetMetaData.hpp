#pragma once
// TROBIX::ResultSetMetaData and TROBIX::ParameterMetaData: the column and
// parameter descriptions of a result or a prepared statement, answered from
// the translator of each column or parameter. An implementation (the fetch
// information of a result, the parse information of a statement) supplies
// the translators; these classes add the two connection-wide presentation
// choices fixed at construction: mapping newer type codes to older SQL
// types (COMPATIBLEMETADATA) and reporting the floating-decimal scale
// (REPORTDECFLOATSCALE).
//
// Indexes are 1-based; an index without a translator (0, negative, beyond
// the count) gets the operation's unknown answer. Nothing records an error,
// nothing allocates, nothing locks.

#include <cstddef>
#include <cstdint>

#include "Interfaces/TROBIX/impl/conversion/DataTypes.hpp"
#include "Interfaces/TROBIX/impl/support/EncodedString.hpp"
#include "Interfaces/TROBIX/impl/support/TrobixTypes.hpp"

namespace TROBIX {

namespace Conversion {
class Translator;
}  // namespace Conversion

// The two presentation choices of a connection.
struct MetaDataFlags {
  unsigned decfloatscale : 1;
  unsigned mapdatatypes : 1;
};

class ResultSetMetaData {
 public:
  enum ColumnNullBehavior { columnNoNulls = 0, columnNullable = 1, columnNullableUnknown = 2 };

  ResultSetMetaData(bool decfloatscale, bool mapdatatypes);
  virtual ~ResultSetMetaData() = default;

  virtual std::uint32_t getColumnCount() const = 0;
  // The translator of 1-based column `index`; null outside 1 .. count.
  virtual Conversion::Translator* getColumnTranslator(std::size_t index) const = 0;
  virtual const CodePage* getCodePage() const = 0;

  TROBIX_SQLType getColumnType(int column) const;
  // getColumnType and getScale of the column whose translator is `t`, for
  // a caller that asks several things of one column.
  TROBIX_SQLType typeOf(const Conversion::Translator& t) const;
  int scaleOf(const Conversion::Translator& t) const;
  ColumnNullBehavior isNullable(int column) const;
  bool isIdentity(int column) const;
  int getScale(int column) const;
  int getPrecision(int column) const;
  int getColumnLength(int column) const;
  int getPhysicalLength(int column) const;
  // The names, terminated in `encoding`: TROBIX_OK, TROBIX_DATA_TRUNC with
  // the full length in *bufferLength, TROBIX_NOT_OK without a translator.
  TROBIX_Retcode getColumnName(int column, char* buffer, TROBIX_StringEncoding encoding, TROBIX_Length bufferSize,
                               TROBIX_Length* bufferLength) const;
  TROBIX_Retcode getColumnLabelName(int column, char* buffer, TROBIX_StringEncoding encoding,
                                    TROBIX_Length bufferSize, TROBIX_Length* bufferLength) const;
  TROBIX_Retcode getSchemaName(int column, char* buffer, TROBIX_StringEncoding encoding, TROBIX_Length bufferSize,
                               TROBIX_Length* bufferLength) const;
  TROBIX_Retcode getTableName(int column, char* buffer, TROBIX_StringEncoding encoding, TROBIX_Length bufferSize,
                              TROBIX_Length* bufferLength) const;
  // Always TROBIX_NOT_OK: no translator offers a table literal name.
  TROBIX_Retcode getTableLiteralName(char* buffer, TROBIX_StringEncoding encoding, TROBIX_Length bufferSize,
                                     TROBIX_Length* bufferLength) const;

  static TROBIX_SQLType mapDataType(std::uint8_t typecode, bool mapdatatypes);
  // The two presentation choices as one number: equal numbers, equal choices.
  unsigned flagBits() const { return m_flags.decfloatscale | m_flags.mapdatatypes << 1; }

 protected:
  MetaDataFlags m_flags;

 private:
  // A signed caller index becomes the unsigned index the lookup refuses.
  Conversion::Translator* translatorAt(int column) const {
    return getColumnTranslator(static_cast<std::size_t>(static_cast<std::ptrdiff_t>(column)));
  }
};

class ParameterMetaData {
 public:
  enum ParameterNullBehavior { parameterNoNulls = 0, parameterNullable = 1, parameterNullableUnknown = 2 };
  enum ParameterMode { parameterModeUnknown = 0, parameterModeIn = 1, parameterModeInOut = 2, parameterModeOut = 4 };

  ParameterMetaData(bool decfloatscale, bool mapdatatypes);
  virtual ~ParameterMetaData() = default;

  virtual std::uint32_t getParameterCount() const = 0;
  // The translator of 1-based parameter `index`; null outside 1 .. count.
  virtual Conversion::Translator* getParameterTranslator(std::uint32_t index) const = 0;
  virtual const CodePage* getCodePage() const = 0;

  TROBIX_SQLType getParameterType(int param) const;
  ParameterNullBehavior isNullable(int param) const;
  bool isIdentity(int param) const;
  int getScale(int param) const;
  int getPrecision(int param) const;
  int getParameterLength(int param) const;
  int getPhysicalLength(int param) const;
  ParameterMode getParameterMode(int param) const;
  TROBIX_Retcode getParameterName(int param, char* buffer, TROBIX_StringEncoding encoding, TROBIX_Length bufferSize,
                                  TROBIX_Length* bufferLength) const;

  static TROBIX_SQLType mapDataType(std::uint8_t typecode, bool mapdatatypes);

 protected:
  MetaDataFlags m_flags;

 private:
  Conversion::Translator* translatorAt(int param) const {
    return getParameterTranslator(static_cast<std::uint32_t>(param));
  }
};

}  // namespace TROBIX
