/*
 * Turns integer columns of a result row into host values and host values into parameter data. One
 * class template holds the output side for the four wire types, so a subclass adds little beyond
 * its C type; INT alone also overrides the input side. An output call starts from the indicator
 * byte and the value behind it, checks that the value fits the target and then fills the data and
 * the length indicator. State such as the error list and the decimal separator lives in the
 * TranslatorItem that each call receives, not in the translators.
 */
#pragma once
// The integer translators: TINYINT (1 unsigned byte), SMALLINT (2 bytes),
// INT (4 bytes) and BIGINT (8 bytes). In a row a value is an indicator byte
// (0 = NULL) and the little-endian value, unaligned:
//   INT 5:  01 05 00 00 00       NULL:  00
// Values go into every numeric host type with range checks (an out-of-range
// value is error 6 and TROBIX_OVERFLOW, nothing written) and into text in
// five encodings. IntTranslator also serves input parameters of TINYINT and
// SMALLINT: host ints travel as INT, text as STRING for the server to convert.

#include <cstdint>

#include "Interfaces/TROBIX/impl/conversion/GenericTranslator.hpp"

namespace TROBIX {
namespace Conversion {

namespace impl {
// What tells the four integer types apart.
template <class W>
struct IntegerWire;
}  // namespace impl

// The shared body of the four classes; W is the wire value's C type.
template <class W>
class IntegerTranslatorBase : public GenericTranslator {
 public:
  using GenericTranslator::GenericTranslator;

  // Looks at the row's indicator byte, so an INT 0 (01 00 00 00 00) is not NULL. Declaring this
  // override hides the base's other overloads of the name, which is why a using declaration
  // follows; the same holds for translateOutput and translateInput.
  bool isNull(const unsigned char* readdata, TranslatorItem& citem) const override;
  using GenericTranslator::isNull;
  // TINYINT is unsigned on the wire, so even this one-byte target can overflow: 200 is refused
  // because signed char ends at 127.
  TROBIX_Retcode translateOutput(const unsigned char* readdata, signed char& data, TROBIX_Length* lengthindicator,
                                 TranslatorItem& citem) const override;
  // INT -32768 still fits here, while 65535 overflows although it also has 16 bits.
  TROBIX_Retcode translateOutput(const unsigned char* readdata, short& data, TROBIX_Length* lengthindicator,
                                 TranslatorItem& citem) const override;
  TROBIX_Retcode translateOutput(const unsigned char* readdata, int& data, TROBIX_Length* lengthindicator,
                                 TranslatorItem& citem) const override;
  // The widest signed target: each value of the four wire types fits, so no overflow can arise
  // here.
  TROBIX_Retcode translateOutput(const unsigned char* readdata, std::int64_t& data, TROBIX_Length* lengthindicator,
                                 TranslatorItem& citem) const override;
  // Negative values and those above 255 overflow; a TINYINT always fits and sets the indicator to
  // 1.
  TROBIX_Retcode translateOutput(const unsigned char* readdata, unsigned char& data,
                                 TROBIX_Length* lengthindicator, TranslatorItem& citem) const override;
  TROBIX_Retcode translateOutput(const unsigned char* readdata, unsigned short& data,
                                 TROBIX_Length* lengthindicator, TranslatorItem& citem) const override;
  TROBIX_Retcode translateOutput(const unsigned char* readdata, unsigned int& data, TROBIX_Length* lengthindicator,
                                 TranslatorItem& citem) const override;
  // Only negative values are out of range. Without a sign check, -1 would arrive as
  // 18446744073709551615.
  TROBIX_Retcode translateOutput(const unsigned char* readdata, std::uint64_t& data,
                                 TROBIX_Length* lengthindicator, TranslatorItem& citem) const override;
  // A float has 24 significant bits, so large INT and BIGINT values can lose their low digits.
  TROBIX_Retcode translateOutput(const unsigned char* readdata, float& data, TROBIX_Length* lengthindicator,
                                 TranslatorItem& citem) const override;
  // Values beyond 53 bits are rounded and still return TROBIX_OK; a BIGINT 2^53+1 arrives as 2^53.
  TROBIX_Retcode translateOutput(const unsigned char* readdata, double& data, TROBIX_Length* lengthindicator,
                                 TranslatorItem& citem) const override;
  // Sign and magnitude are stored apart: SMALLINT -300 gives sign 0 and the bytes 2C 01, with
  // scale 0 and the precision of the column type, here 5.
  TROBIX_Retcode translateOutput(const unsigned char* readdata, SQL_NUMERIC_STRUCT& data,
                                 TROBIX_Length* lengthindicator, TranslatorItem& citem) const override;
  using GenericTranslator::translateOutput;

  // On truncation the indicator still receives the full text length without terminator, so a
  // caller can size a second buffer. Digits and the minus sign are 7-bit characters, which leaves
  // force7bit nothing to change.
  TROBIX_Retcode translateAsciiOutput(const unsigned char* readdata, char* data, TROBIX_Length datalength,
                                      TROBIX_Length* lengthindicator, bool terminate, bool force7bit,
                                      TranslatorItem& citem, unsigned int* mappedchars) const override;
  // Lengths count bytes, not characters: 255 needs 6 bytes, and 2 more for the terminator.
  TROBIX_Retcode translateUCS2Output(const unsigned char* readdata, char* data, bool littleendian,
                                     TROBIX_Length datalength, TROBIX_Length* lengthindicator, bool terminate,
                                     TranslatorItem& citem) const override;
  TROBIX_Retcode translateUTF8Output(const unsigned char* readdata, char* data, TROBIX_Length datalength,
                                     TROBIX_Length* lengthindicator, bool terminate,
                                     TranslatorItem& citem) const override;
  // Each character takes 4 bytes. A buffer of 3 bytes holds not even the terminator, so it stays
  // untouched and the call returns TROBIX_DATA_TRUNC.
  TROBIX_Retcode translateUCS4LEOutput(const unsigned char* readdata, char* data, TROBIX_Length datalength,
                                       TROBIX_Length* lengthindicator, bool terminate,
                                       TranslatorItem& citem) const override;
  TROBIX_Retcode translateUCS4BEOutput(const unsigned char* readdata, char* data, TROBIX_Length datalength,
                                       TROBIX_Length* lengthindicator, bool terminate,
                                       TranslatorItem& citem) const override;
  // datalength selects the format, 8 or 16 bytes; a length such as 12 is an error.
  TROBIX_Retcode translateIBMDecFloatOutput(const unsigned char* readdata, TROBIX_DecFloat* data,
                                            TROBIX_Length datalength, TROBIX_Length* lengthindicator,
                                            TranslatorItem& citem) const override;
  TROBIX_Retcode translateIntelDecFloatOutput(const unsigned char* readdata, TROBIX_DecFloat* data,
                                              TROBIX_Length datalength, TROBIX_Length* lengthindicator,
                                              TranslatorItem& citem) const override;
  // The indicator can work in both directions: it may bring in the code for digits and scale, and
  // on success it returns the packed size in bytes. TINYINT takes the code from the indicator
  // alone, so a null indicator fails there.
  TROBIX_Retcode translateDecimalOutput(const unsigned char* readdata, char* data, TROBIX_Length datalength,
                                        TROBIX_Length* lengthindicator, TranslatorItem& citem) const override;
  void traceReadData(const unsigned char* readdata, TranslatorItem& citem) const override;

 private:
  // T is the host type and W the wire type, so the range check must hold across different widths
  // and signs. A plain comparison of a negative int with an unsigned limit would convert the
  // negative side first.
  template <class T>
  TROBIX_Retcode toInteger(const unsigned char* readdata, T& data, TROBIX_Length* lengthindicator,
                           TranslatorItem& citem, TROBIX_HostType hosttype, const char* tracename) const;
  // Has no force7bit or mappedchars parameter, since the text of an integer never needs a
  // character replaced.
  TROBIX_Retcode toText(const unsigned char* readdata, char* data, TROBIX_Length datalength,
                        TROBIX_Length* lengthindicator, bool terminate, int unit, TranslatorItem& citem,
                        const char* tracename) const;
  TROBIX_Retcode toDecFloat(const unsigned char* readdata, TROBIX_DecFloat* data, TROBIX_Length datalength,
                            TROBIX_Length* lengthindicator, TranslatorItem& citem, bool dpd) const;
};

// These declarations keep including files from instantiating the member functions, whose bodies
// are not in this header. A new wire type needs a line here and a matching explicit instantiation
// in one source file.
extern template class IntegerTranslatorBase<std::uint8_t>;
extern template class IntegerTranslatorBase<std::int16_t>;
extern template class IntegerTranslatorBase<std::int32_t>;
extern template class IntegerTranslatorBase<std::int64_t>;

// The wire type must stay unsigned: the byte C8 means 200, not -56.
class TinyIntTranslator : public IntegerTranslatorBase<std::uint8_t> {
 public:
  using IntegerTranslatorBase::IntegerTranslatorBase;
};

class SmallIntTranslator : public IntegerTranslatorBase<std::int16_t> {
 public:
  using IntegerTranslatorBase::IntegerTranslatorBase;
};

// The smallest value, -9223372036854775808, has no positive counterpart in int64_t, so code that
// needs its magnitude must use an unsigned type.
class BigIntTranslator : public IntegerTranslatorBase<std::int64_t> {
 public:
  using IntegerTranslatorBase::IntegerTranslatorBase;
};

class IntTranslator : public IntegerTranslatorBase<std::int32_t> {
 public:
  using IntegerTranslatorBase::IntegerTranslatorBase;

  // A host int travels as INT.
  TROBIX_Retcode translateInput(ParametersPart& datapart, TranslatorItem& citem, const int& value,
                                WriteLOB* writelob) const override;
  using IntegerTranslatorBase::translateInput;
  // Text travels as STRING, leading blanks dropped and a plain fraction cut
  // at the connection's decimal separator; a text with an exponent travels
  // whole. The server converts it and refuses what is no integer.
  TROBIX_Retcode translateAsciiInput(ParametersPart& datapart, TranslatorItem& citem, const unsigned char* data,
                                     const TROBIX_Length* lengthindicator, TROBIX_Length datalength, bool terminate,
                                     bool force7bit) const override;
  // The indicator gives the length in bytes, or -3 for a text that ends at its first zero
  // character or at datalength, whichever comes first.
  TROBIX_Retcode translateUTF8Input(ParametersPart& datapart, TranslatorItem& citem, const unsigned char* data,
                                    const TROBIX_Length* lengthindicator, TROBIX_Length datalength,
                                    bool terminate) const override;
  // The separator is compared as a whole 16-bit unit; U+012E contains the byte 2E but is an
  // ordinary character.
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

 private:
  // A fraction is cut only if its digits are all zeros: 42.0 travels as 42, while 12.7 is refused
  // with error -10802 and leaves the row empty, because cutting it would store a different number.
  template <int N>
  TROBIX_Retcode textInput(ParametersPart& datapart, TranslatorItem& citem, const unsigned char* data,
                           const TROBIX_Length* lengthindicator, TROBIX_Length datalength, bool terminate) const;
};

}  // namespace Conversion
}  // namespace TROBIX
