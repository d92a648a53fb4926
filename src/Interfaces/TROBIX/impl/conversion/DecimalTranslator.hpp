/*
 * Moves a DECIMAL field from a raw row pointer into the host variable the caller chose, and host
 * text into a parameter row. The public overloads fall into families by target: integers, floating
 * point, text encodings and decimal floats, with private workers declared at the end. Apart from
 * base class state, an object holds just the separator picked at construction; row data, target
 * and the item that collects errors come in with each call. The return code tells an exact result
 * from lost digits and from a value out of range.
 */
#pragma once
// TROBIX::Conversion::DecimalTranslator: the DECIMAL wire type, a 16-byte
// decimal128 BID value (TROBIX::Decimal) in rows, unaligned, without an
// indicator byte; the NULL pattern marks NULL. Values go into every numeric
// host type with range checks and into text: with the column's fixed scale,
// or in a floating format for a decimal without one. Text parameters travel
// as STRING with the connection's decimal separator turned into ".".

#include "Interfaces/TROBIX/impl/conversion/GenericTranslator.hpp"

namespace TROBIX {
namespace Conversion {

class DecimalTranslator : public GenericTranslator {
 public:
  // Column variant: the separator is always ".".
  DecimalTranslator(unsigned int index, const Communication::Protocol::RawResultSetMetaData& entry,
                    const ColumnNames& names, TranslatorItem& citem);
  // Parameter variant: the connection's separator.
  DecimalTranslator(unsigned int index, unsigned int outputindex,
                    const Communication::Protocol::RawParameterMetaData& entry, const NameBytes& name,
                    TranslatorItem& citem);

  // Infinity is not NULL: it passes this check and then overflows in an integer conversion.
  // Declaring the override hides base overloads of the same name, hence the using line that
  // follows.
  bool isNull(const unsigned char* readdata, TranslatorItem& citem) const override;
  using GenericTranslator::isNull;
  // Integer targets receive the whole part, cut toward zero: -0.5 gives 0 with TROBIX_DATA_TRUNC,
  // while 5.00 gives 5 with TROBIX_OK because only zeros are dropped. On overflow, as with 128
  // here, the target keeps its old value.
  TROBIX_Retcode translateOutput(const unsigned char* readdata, signed char& data, TROBIX_Length* lengthindicator,
                                 TranslatorItem& citem) const override;
  TROBIX_Retcode translateOutput(const unsigned char* readdata, short& data, TROBIX_Length* lengthindicator,
                                 TranslatorItem& citem) const override;
  TROBIX_Retcode translateOutput(const unsigned char* readdata, int& data, TROBIX_Length* lengthindicator,
                                 TranslatorItem& citem) const override;
  TROBIX_Retcode translateOutput(const unsigned char* readdata, std::int64_t& data, TROBIX_Length* lengthindicator,
                                 TranslatorItem& citem) const override;
  // For an unsigned target the sign counts before the cut: -0.5 overflows although its whole part
  // is 0, while negative zero is accepted as 0.
  TROBIX_Retcode translateOutput(const unsigned char* readdata, unsigned char& data,
                                 TROBIX_Length* lengthindicator, TranslatorItem& citem) const override;
  TROBIX_Retcode translateOutput(const unsigned char* readdata, unsigned short& data,
                                 TROBIX_Length* lengthindicator, TranslatorItem& citem) const override;
  TROBIX_Retcode translateOutput(const unsigned char* readdata, unsigned int& data, TROBIX_Length* lengthindicator,
                                 TranslatorItem& citem) const override;
  TROBIX_Retcode translateOutput(const unsigned char* readdata, std::uint64_t& data,
                                 TROBIX_Length* lengthindicator, TranslatorItem& citem) const override;
  // A non-zero value too small for a float, such as 1E-50, is refused with TROBIX_OVERFLOW. The
  // double overload below instead stores a zero and returns TROBIX_DATA_TRUNC when a value is too
  // small for it.
  TROBIX_Retcode translateOutput(const unsigned char* readdata, float& data, TROBIX_Length* lengthindicator,
                                 TranslatorItem& citem) const override;
  TROBIX_Retcode translateOutput(const unsigned char* readdata, double& data, TROBIX_Length* lengthindicator,
                                 TranslatorItem& citem) const override;
  // The coefficient is stored unscaled and the exponent becomes the scale: 150 × 10^-2 gives val
  // 150 with scale 2.
  TROBIX_Retcode translateOutput(const unsigned char* readdata, SQL_NUMERIC_STRUCT& data,
                                 TROBIX_Length* lengthindicator, TranslatorItem& citem) const override;
  using GenericTranslator::translateOutput;

  // The indicator receives the full text length without terminator, even if the buffer is too
  // small: 123.45 into 4 terminated bytes stores 123 and reports 6.
  TROBIX_Retcode translateAsciiOutput(const unsigned char* readdata, char* data, TROBIX_Length datalength,
                                      TROBIX_Length* lengthindicator, bool terminate, bool force7bit,
                                      TranslatorItem& citem, unsigned int* mappedchars) const override;
  // Lengths are in bytes, so the text 1.23 reports 8 here and 16 in UCS-4. A buffer too small for
  // the requested terminator fails the call and leaves the indicator alone.
  TROBIX_Retcode translateUCS2Output(const unsigned char* readdata, char* data, bool littleendian,
                                     TROBIX_Length datalength, TROBIX_Length* lengthindicator, bool terminate,
                                     TranslatorItem& citem) const override;
  TROBIX_Retcode translateUTF8Output(const unsigned char* readdata, char* data, TROBIX_Length datalength,
                                     TROBIX_Length* lengthindicator, bool terminate,
                                     TranslatorItem& citem) const override;
  TROBIX_Retcode translateUCS4LEOutput(const unsigned char* readdata, char* data, TROBIX_Length datalength,
                                       TROBIX_Length* lengthindicator, bool terminate,
                                       TranslatorItem& citem) const override;
  TROBIX_Retcode translateUCS4BEOutput(const unsigned char* readdata, char* data, TROBIX_Length datalength,
                                       TROBIX_Length* lengthindicator, bool terminate,
                                       TranslatorItem& citem) const override;
  TROBIX_Retcode translateIBMDecFloatOutput(const unsigned char* readdata, TROBIX_DecFloat* data,
                                            TROBIX_Length datalength, TROBIX_Length* lengthindicator,
                                            TranslatorItem& citem) const override;
  // With datalength 16 the wire bytes come out unchanged, as both sides use the same encoding.
  // With 8 the range shrinks to that of decimal64, so 1E385 overflows.
  TROBIX_Retcode translateIntelDecFloatOutput(const unsigned char* readdata, TROBIX_DecFloat* data,
                                              TROBIX_Length datalength, TROBIX_Length* lengthindicator,
                                              TranslatorItem& citem) const override;
  // datalength is not a plain byte count here: the test passes 0x40000502 for a three-byte result,
  // and a bare 10 is rejected with an error.
  TROBIX_Retcode translateDecimalOutput(const unsigned char* readdata, char* data, TROBIX_Length datalength,
                                        TROBIX_Length* lengthindicator, TranslatorItem& citem) const override;

  // White space in front is dropped, a trailing blank is sent, and just the first separator
  // becomes a point: with a comma as separator, 1,2,3 goes out as 1.2,3. The host's buffer must
  // stay unchanged.
  TROBIX_Retcode translateAsciiInput(ParametersPart& datapart, TranslatorItem& citem, const unsigned char* data,
                                     const TROBIX_Length* lengthindicator, TROBIX_Length datalength, bool terminate,
                                     bool force7bit) const override;
  TROBIX_Retcode translateUTF8Input(ParametersPart& datapart, TranslatorItem& citem, const unsigned char* data,
                                    const TROBIX_Length* lengthindicator, TROBIX_Length datalength,
                                    bool terminate) const override;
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
  using GenericTranslator::translateInput;

  void traceReadData(const unsigned char* readdata, TranslatorItem& citem) const override;

  // The text of `value` in this column's format into `text` (128 bytes);
  // its length, or -1 when more digits stand before the point than the
  // precision holds. `lost` tells that non-zero digits beyond the scale were cut.
  long formatText(const unsigned char* readdata, char* text, bool& lost) const;

 private:
  template <class T>
  TROBIX_Retcode toInteger(const unsigned char* readdata, T& data, TROBIX_Length* lengthindicator,
                           TranslatorItem& citem, TROBIX_HostType hosttype, const char* tracename) const;
  TROBIX_Retcode toText(const unsigned char* readdata, char* data, TROBIX_Length datalength,
                        TROBIX_Length* lengthindicator, bool terminate, int unit, TranslatorItem& citem,
                        const char* tracename) const;
  TROBIX_Retcode toDecFloat(const unsigned char* readdata, TROBIX_DecFloat* data, TROBIX_Length datalength,
                            TROBIX_Length* lengthindicator, TranslatorItem& citem, bool dpd) const;
  // Takes the raw value because the message quotes it, as digits after "0." with an exponent: 128
  // appears as '0.128E3' and infinity as 'inf'.
  TROBIX_Retcode overflow(TranslatorItem& citem, const unsigned char* readdata, TROBIX_HostType hosttype) const;
  template <int N>
  TROBIX_Retcode textInput(ParametersPart& datapart, TranslatorItem& citem, const unsigned char* data,
                           const TROBIX_Length* lengthindicator, TROBIX_Length datalength, bool terminate) const;

  // Fixed for the object's lifetime, so a later change of the connection's separator does not
  // reach an existing translator. Being const, it also rules out assignment between translators.
  const char m_decimalseparator;
};

}  // namespace Conversion
}  // namespace TROBIX
