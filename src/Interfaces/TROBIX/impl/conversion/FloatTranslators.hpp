/*
 * Reads a floating-point value from the raw bytes of a row and delivers it to the host variable in
 * whichever type the caller binds. One class template overrides the output virtuals of the generic
 * translator, and its private helpers take as parameters what differs between related targets,
 * such as the host type, the trace name or the decimal encoding. The template is declared here for
 * double and float, and two thin classes give those instances their names. Each output call gets
 * the row bytes, the destination, a length indicator and the item that collects errors.
 */
#pragma once
// The binary floating-point translators: DOUBLE (8 bytes) and REAL (4 bytes),
// IEEE 754 little-endian in rows, unaligned, no indicator byte; all bytes
// 0xFF is NULL (any other NaN is a value). Values go into every numeric host
// type (integers with exact range checks, a dropped fraction reported as
// TROBIX_DATA_TRUNC) and into text in five encodings; text parameters
// travel as STRING (the generic translator's text inputs).

#include "Interfaces/TROBIX/impl/conversion/GenericTranslator.hpp"

namespace TROBIX {
namespace Conversion {

// The shared body of the two classes; F is the wire value's C type.
template <class F>
class FloatingTranslatorBase : public GenericTranslator {
 public:
  using GenericTranslator::GenericTranslator;

  // The NULL pattern is itself a NaN bit pattern, so it has to be recognised by its bytes and not
  // by a NaN test. The using-declaration after the override keeps the base overloads visible,
  // which the override would otherwise hide; the same holds for translateOutput.
  bool isNull(const unsigned char* readdata, TranslatorItem& citem) const override;
  using GenericTranslator::isNull;
  // Integer targets check the value before its fraction is dropped. For example, 255.5 overflows
  // an unsigned char although 255 would fit, while -3.99 into a short gives -3 with
  // TROBIX_DATA_TRUNC.
  TROBIX_Retcode translateOutput(const unsigned char* readdata, signed char& data, TROBIX_Length* lengthindicator,
                                 TranslatorItem& citem) const override;
  TROBIX_Retcode translateOutput(const unsigned char* readdata, short& data, TROBIX_Length* lengthindicator,
                                 TranslatorItem& citem) const override;
  TROBIX_Retcode translateOutput(const unsigned char* readdata, int& data, TROBIX_Length* lengthindicator,
                                 TranslatorItem& citem) const override;
  TROBIX_Retcode translateOutput(const unsigned char* readdata, std::int64_t& data, TROBIX_Length* lengthindicator,
                                 TranslatorItem& citem) const override;
  TROBIX_Retcode translateOutput(const unsigned char* readdata, unsigned char& data,
                                 TROBIX_Length* lengthindicator, TranslatorItem& citem) const override;
  TROBIX_Retcode translateOutput(const unsigned char* readdata, unsigned short& data,
                                 TROBIX_Length* lengthindicator, TranslatorItem& citem) const override;
  TROBIX_Retcode translateOutput(const unsigned char* readdata, unsigned int& data, TROBIX_Length* lengthindicator,
                                 TranslatorItem& citem) const override;
  TROBIX_Retcode translateOutput(const unsigned char* readdata, std::uint64_t& data,
                                 TROBIX_Length* lengthindicator, TranslatorItem& citem) const override;
  // A DOUBLE beyond the float range, such as 1e39, is an overflow and leaves data as it was. 1e-50
  // becomes 0 with TROBIX_DATA_TRUNC, but the ordinary rounding of 0.1 to the nearest float is
  // TROBIX_OK.
  TROBIX_Retcode translateOutput(const unsigned char* readdata, float& data, TROBIX_Length* lengthindicator,
                                 TranslatorItem& citem) const override;
  TROBIX_Retcode translateOutput(const unsigned char* readdata, double& data, TROBIX_Length* lengthindicator,
                                 TranslatorItem& citem) const override;
  using GenericTranslator::translateOutput;

  // The indicator gets the full text length without the terminator, even when the text is cut:
  // 0.25 into 3 bytes gives "0." and a terminator, with 4 in the indicator.
  TROBIX_Retcode translateAsciiOutput(const unsigned char* readdata, char* data, TROBIX_Length datalength,
                                      TROBIX_Length* lengthindicator, bool terminate, bool force7bit,
                                      TranslatorItem& citem, unsigned int* mappedchars) const override;
  // Both datalength and the indicator count bytes, not characters: 0.25 with its terminator needs
  // 10 bytes, and the indicator gets 8.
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
  // datalength selects the 8-byte or the 16-byte form. A NaN is refused with TROBIX_NOT_OK.
  TROBIX_Retcode translateIBMDecFloatOutput(const unsigned char* readdata, TROBIX_DecFloat* data,
                                            TROBIX_Length datalength, TROBIX_Length* lengthindicator,
                                            TranslatorItem& citem) const override;
  TROBIX_Retcode translateIntelDecFloatOutput(const unsigned char* readdata, TROBIX_DecFloat* data,
                                              TROBIX_Length datalength, TROBIX_Length* lengthindicator,
                                              TranslatorItem& citem) const override;
  // datalength is no plain byte count here but carries precision and scale: 0x40000502 means
  // DECIMAL(5,2), with the precision in the second lowest byte and the scale in the lowest.
  TROBIX_Retcode translateDecimalOutput(const unsigned char* readdata, char* data, TROBIX_Length datalength,
                                        TROBIX_Length* lengthindicator, TranslatorItem& citem) const override;
  void traceReadData(const unsigned char* readdata, TranslatorItem& citem) const override;

  // The value's text as the text outputs write it ("%.15G" or trimmed
  // "%.15f" for DOUBLE, "%G" or trimmed "%.15f" for REAL) into `text`
  // (128 bytes); returns its length.
  static std::size_t valueText(F value, char* text);

 private:
  template <class T>
  TROBIX_Retcode toInteger(const unsigned char* readdata, T& data, TROBIX_Length* lengthindicator,
                           TranslatorItem& citem, TROBIX_HostType hosttype, const char* tracename) const;
  TROBIX_Retcode toText(const unsigned char* readdata, char* data, TROBIX_Length datalength,
                        TROBIX_Length* lengthindicator, bool terminate, int unit, TranslatorItem& citem,
                        const char* tracename) const;
  // dpd tells the two decimal encodings apart: DPD for the IBM host type, BID for the Intel one.
  TROBIX_Retcode toDecFloat(const unsigned char* readdata, TROBIX_DecFloat* data, TROBIX_Length datalength,
                            TROBIX_Length* lengthindicator, TranslatorItem& citem, bool dpd) const;
  // Takes the value as well as the host type because the overflow message quotes both, as in
  // "target type INT8, value '1E+20'".
  TROBIX_Retcode overflow(TranslatorItem& citem, F value, TROBIX_HostType hosttype) const;
};

// Keeps including units from instantiating the members, so exactly one source file has to hold the
// matching explicit instantiations. Another F would need a pair of its own.
extern template class FloatingTranslatorBase<double>;
extern template class FloatingTranslatorBase<float>;

class DoubleTranslator : public FloatingTranslatorBase<double> {
 public:
  using FloatingTranslatorBase::FloatingTranslatorBase;
};

class RealTranslator : public FloatingTranslatorBase<float> {
 public:
  using FloatingTranslatorBase::FloatingTranslatorBase;
};

}  // namespace Conversion
}  // namespace TROBIX
