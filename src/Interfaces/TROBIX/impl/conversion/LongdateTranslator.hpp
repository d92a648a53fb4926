/*
 * Moves one timestamp value between the wire and the variables an application binds, in both
 * directions. Output methods read the field at readdata and fill the host variable and its length
 * indicator; input methods append a field to datapart. The typed overloads have common helpers:
 * toInteger and fromInteger for integers, textInput and textOutput for the text encodings, and
 * addLongdateParameter for writing a finished stored value. Failures are recorded on the
 * TranslatorItem passed to the call and signalled by the return code.
 */
#pragma once
// The LONGDATE (61) translator: eight little-endian bytes of 100-nanosecond
// ticks since 0001-01-01 plus one, 0 and 3155380704000000001 being NULL.
// Integers carry the stored value itself; the ODBC structures travel through
// the day-number calendar. Text: the timestamp forms of the parser and the
// Kuvo digit forms in, formatTimestamp's text or Kuvo digits shaped by the
// buffer out (LongdateText.cpp). Packed decimals are Kuvo timestamps, in
// SQL mode ZEMKALO only.

#include <cstddef>
#include <cstdint>

#include "Interfaces/TROBIX/impl/conversion/Translator.hpp"
#include "Interfaces/TROBIX/impl/conversion/TranslatorItem.hpp"

namespace TROBIX {
namespace Conversion {

// Adds just two const flags to the base, and the conversion methods declared here are const, so a
// conversion leaves no trace in these flags; its effects go to the arguments, mainly the item and
// the parameter row.
class LongdateTranslator : public Translator {
 public:
  // For a result set column: takes the column's metadata entry and its names.
  LongdateTranslator(unsigned int index, const Communication::Protocol::RawResultSetMetaData& entry,
                     const ColumnNames& names, TranslatorItem& citem);
  // For a statement parameter: takes an output index besides the parameter index, and parameter
  // metadata in place of column metadata.
  LongdateTranslator(unsigned int index, unsigned int outputindex,
                     const Communication::Protocol::RawParameterMetaData& entry, const NameBytes& name,
                     TranslatorItem& citem);

  // Both ends of the range mean NULL: 0 and 3155380704000000001. The values next to them, 1 and
  // 3155380704000000000, are real instants, so a test for 0 alone would let the upper NULL through
  // as a date.
  bool isNull(const unsigned char* readdata, TranslatorItem& citem) const override;
  using Translator::isNull;

  // The stored value of a present-day date is about 6.4e17, so a signed char can take only the
  // first 127 stored values, the opening microseconds of year 1. The overload completes the set of
  // host types rather than serving real dates.
  TROBIX_Retcode translateOutput(const unsigned char* readdata, signed char& data, TROBIX_Length* lengthindicator,
                                 TranslatorItem& citem) const override;
  TROBIX_Retcode translateOutput(const unsigned char* readdata, short& data, TROBIX_Length* lengthindicator,
                                 TranslatorItem& citem) const override;
  // A value too large for the int gives TROBIX_OVERFLOW and leaves both data and the length
  // indicator as they were.
  TROBIX_Retcode translateOutput(const unsigned char* readdata, int& data, TROBIX_Length* lengthindicator,
                                 TranslatorItem& citem) const override;
  // The natural integer target: each stored value that is not NULL fits, and the length indicator
  // becomes 8.
  TROBIX_Retcode translateOutput(const unsigned char* readdata, std::int64_t& data, TROBIX_Length* lengthindicator,
                                 TranslatorItem& citem) const override;
  TROBIX_Retcode translateOutput(const unsigned char* readdata, unsigned char& data,
                                 TROBIX_Length* lengthindicator, TranslatorItem& citem) const override;
  TROBIX_Retcode translateOutput(const unsigned char* readdata, unsigned short& data,
                                 TROBIX_Length* lengthindicator, TranslatorItem& citem) const override;
  TROBIX_Retcode translateOutput(const unsigned char* readdata, unsigned int& data, TROBIX_Length* lengthindicator,
                                 TranslatorItem& citem) const override;
  // Fits as well, since stored values are positive and end near 3.2e18, far below the limit of
  // either 64-bit type.
  TROBIX_Retcode translateOutput(const unsigned char* readdata, std::uint64_t& data,
                                 TROBIX_Length* lengthindicator, TranslatorItem& citem) const override;
  // Keeps the calendar day and drops the time of day, which the structure cannot hold; the length
  // indicator becomes 6.
  TROBIX_Retcode translateOutput(const unsigned char* readdata, SQL_DATE_STRUCT& data,
                                 TROBIX_Length* lengthindicator, TranslatorItem& citem) const override;
  TROBIX_Retcode translateOutput(const unsigned char* readdata, SQL_TIME_STRUCT& data,
                                 TROBIX_Length* lengthindicator, TranslatorItem& citem) const override;
  // Stored value 1 is 0001-01-01 00:00:00, because the stored number is one more than the tick
  // count. The fraction is in nanoseconds while a tick is 100 of them, so its last two digits
  // carry no information.
  TROBIX_Retcode translateOutput(const unsigned char* readdata, SQL_TIMESTAMP_STRUCT& data,
                                 TROBIX_Length* lengthindicator, TranslatorItem& citem) const override;
  using Translator::translateOutput;

  // A negative number or 0 is outside the stored range and is refused; 1 to 127 pass as the first
  // instants of year 1.
  TROBIX_Retcode translateInput(ParametersPart& datapart, TranslatorItem& citem, const signed char& value,
                                WriteLOB* writelob) const override;
  TROBIX_Retcode translateInput(ParametersPart& datapart, TranslatorItem& citem, const short& value,
                                WriteLOB* writelob) const override;
  TROBIX_Retcode translateInput(ParametersPart& datapart, TranslatorItem& citem, const int& value,
                                WriteLOB* writelob) const override;
  TROBIX_Retcode translateInput(ParametersPart& datapart, TranslatorItem& citem, const std::int64_t& value,
                                WriteLOB* writelob) const override;
  // Here 0 is the one value outside the range, as 255 lies far below the upper limit.
  TROBIX_Retcode translateInput(ParametersPart& datapart, TranslatorItem& citem, const unsigned char& value,
                                WriteLOB* writelob) const override;
  TROBIX_Retcode translateInput(ParametersPart& datapart, TranslatorItem& citem, const unsigned short& value,
                                WriteLOB* writelob) const override;
  TROBIX_Retcode translateInput(ParametersPart& datapart, TranslatorItem& citem, const unsigned int& value,
                                WriteLOB* writelob) const override;
  // Values from 2 to the power 63 upward do not fit the signed stored value, so the range has to
  // be judged on the unsigned number, before any conversion to std::int64_t.
  TROBIX_Retcode translateInput(ParametersPart& datapart, TranslatorItem& citem, const std::uint64_t& value,
                                WriteLOB* writelob) const override;
  // Writes a field with the date type code 14, not a LONGDATE field, so the row grows by 5 bytes
  // instead of 9. An invalid date is refused with error 9 and leaves the row as it was.
  TROBIX_Retcode translateInput(ParametersPart& datapart, TranslatorItem& citem, const SQL_DATE_STRUCT& value,
                                WriteLOB* writelob) const override;
  // Writes a field with the time type code 15, also 5 bytes long. 24:00:00 and 23:59:60 are
  // accepted; 24:00:01 and 12:00:60 are refused with error 10.
  TROBIX_Retcode translateInput(ParametersPart& datapart, TranslatorItem& citem, const SQL_TIME_STRUCT& value,
                                WriteLOB* writelob) const override;
  // Validation comes before writing, so a refused timestamp adds no bytes to the row. 24:00:00 is
  // accepted as the following midnight, except on 9999-12-31, where that midnight would be the
  // upper NULL value.
  TROBIX_Retcode translateInput(ParametersPart& datapart, TranslatorItem& citem, const SQL_TIMESTAMP_STRUCT& value,
                                WriteLOB* writelob) const override;
  using Translator::translateInput;

  TROBIX_Retcode translateDecimalInput(ParametersPart& datapart, TranslatorItem& citem, const unsigned char* data,
                                       const TROBIX_Length* lengthindicator, TROBIX_Length datalength,
                                       WriteLOB* writelob) const override;

  // The shared textInput has no parameter for force7bit, so the flag goes no further than this
  // method.
  TROBIX_Retcode translateAsciiInput(ParametersPart& datapart, TranslatorItem& citem, const unsigned char* data,
                                     const TROBIX_Length* lengthindicator, TROBIX_Length datalength, bool terminate,
                                     bool force7bit) const override;
  TROBIX_Retcode translateUTF8Input(ParametersPart& datapart, TranslatorItem& citem, const unsigned char* data,
                                    const TROBIX_Length* lengthindicator, TROBIX_Length datalength,
                                    bool terminate) const override;
  // The input side has one method for each byte order of UCS-2, while translateUCS2Output takes
  // the order as a flag.
  TROBIX_Retcode translateUCS2BEInput(ParametersPart& datapart, TranslatorItem& citem, const unsigned char* data,
                                      const TROBIX_Length* lengthindicator, TROBIX_Length datalength,
                                      bool terminate) const override;
  TROBIX_Retcode translateUCS2LEInput(ParametersPart& datapart, TranslatorItem& citem, const unsigned char* data,
                                      const TROBIX_Length* lengthindicator, TROBIX_Length datalength,
                                      bool terminate) const override;
  TROBIX_Retcode translateUCS4LEInput(ParametersPart& datapart, TranslatorItem& citem, const unsigned char* data,
                                      const TROBIX_Length* lengthindicator, TROBIX_Length datalength,
                                      bool terminate) const override;
  TROBIX_Retcode translateUCS4BEInput(ParametersPart& datapart, TranslatorItem& citem, const unsigned char* data,
                                      const TROBIX_Length* lengthindicator, TROBIX_Length datalength,
                                      bool terminate) const override;
  // As the UTF-8 input; the input dispatch refuses CESU-8 host text before.
  virtual TROBIX_Retcode translateCESU8Input(ParametersPart& datapart, TranslatorItem& citem,
                                             const unsigned char* data, const TROBIX_Length* lengthindicator,
                                             TROBIX_Length datalength, bool terminate) const;

  // The full timestamp text is 29 characters, so 30 bytes hold it with its terminator. It consists
  // of ASCII digits and punctuation, and textOutput accordingly has no parameter for force7bit or
  // mappedchars.
  TROBIX_Retcode translateAsciiOutput(const unsigned char* readdata, char* data, TROBIX_Length datalength,
                                      TROBIX_Length* lengthindicator, bool terminate, bool force7bit,
                                      TranslatorItem& citem, unsigned int* mappedchars) const override;
  TROBIX_Retcode translateUTF8Output(const unsigned char* readdata, char* data, TROBIX_Length datalength,
                                     TROBIX_Length* lengthindicator, bool terminate,
                                     TranslatorItem& citem) const override;
  // Two bytes per character: the full text takes 58 bytes, or 60 with its terminator.
  TROBIX_Retcode translateUCS2Output(const unsigned char* readdata, char* data, bool littleendian,
                                     TROBIX_Length datalength, TROBIX_Length* lengthindicator, bool terminate,
                                     TranslatorItem& citem) const override;
  // Four bytes per character: the full text takes 116 bytes, or 120 with its terminator.
  TROBIX_Retcode translateUCS4LEOutput(const unsigned char* readdata, char* data, TROBIX_Length datalength,
                                       TROBIX_Length* lengthindicator, bool terminate,
                                       TranslatorItem& citem) const override;
  TROBIX_Retcode translateUCS4BEOutput(const unsigned char* readdata, char* data, TROBIX_Length datalength,
                                       TROBIX_Length* lengthindicator, bool terminate,
                                       TranslatorItem& citem) const override;

  void traceReadData(const unsigned char* readdata, TranslatorItem& citem) const override;

  // "YYYY-MM-DD HH:MM:SS.FFFFFFFFF" into `buffer`, cut to `size` bytes with
  // its terminator; the full length.
  virtual int formatTimestamp(char* buffer, std::size_t size, const SQL_TIMESTAMP_STRUCT& ts) const;

  // Appends one field of this translator's type code and the 8 bytes of
  // `value`.
  TROBIX_Retcode addLongdateParameter(ParametersPart& datapart, TranslatorItem& citem, std::int64_t value,
                                      TROBIX_HostType hosttype) const;

  // Both flags are const and therefore fixed at construction: a translator keeps the settings it
  // was built with, and a change of mode needs a new translator.
  const bool m_kuvotimeformat;
  const bool m_acceptdecimals;

 protected:
  // False, with error 11 recorded, for a timestamp that names no instant of
  // the years 1 to 9999 (the leap second 23:59:60 is the next second's).
  bool acceptTimestamp(TranslatorItem& citem, const SQL_TIMESTAMP_STRUCT& value) const;
  // The largest stored value that is no NULL value.
  std::int64_t maxStoredValue() const;

 private:
  // Only declared here, as are the two templates below: code that uses them needs the definition
  // in its own source file or an explicit instantiation elsewhere.
  template <int N>
  TROBIX_Retcode textInput(ParametersPart& datapart, TranslatorItem& citem, const unsigned char* data,
                           const TROBIX_Length* lengthindicator, TROBIX_Length datalength, bool terminate,
                           TROBIX_HostType hosttype) const;
  TROBIX_Retcode textOutput(const unsigned char* readdata, char* data, TROBIX_Length datalength,
                            TROBIX_Length* lengthindicator, bool terminate, int unit, TranslatorItem& citem) const;
  // The check against the range of T must precede the assignment, because on overflow the caller's
  // variable and length indicator stay unchanged.
  template <class T>
  TROBIX_Retcode toInteger(const unsigned char* readdata, T& data, TROBIX_Length* lengthindicator,
                           TranslatorItem& citem, TROBIX_HostType hosttype) const;
  // Takes the value in its own type T, so that a refusal can quote it as the application gave it:
  // the largest std::uint64_t must read 18446744073709551615, not -1.
  template <class T>
  TROBIX_Retcode fromInteger(ParametersPart& datapart, TranslatorItem& citem, T value,
                             TROBIX_HostType hosttype) const;
};

}  // namespace Conversion
}  // namespace TROBIX
