#pragma once
// The base of the DAYDATE (63) and SECONDTIME (64) translators, whose wire
// value is one 4-byte little-endian integer: the day or second count plus
// one. A host integer is that stored integer itself, its offset included;
// on input it must be a value of the type (1 to the last non-NULL value),
// on output any value that fits the host type is given as it is.

#include <cstdint>

#include "Interfaces/TROBIX/impl/conversion/DateTimeTextInput.hpp"
#include "Interfaces/TROBIX/impl/conversion/Translator.hpp"
#include "Interfaces/TROBIX/impl/conversion/TranslatorItem.hpp"

namespace TROBIX {
namespace Conversion {

class IntegerDateTimeTranslator : public Translator {
 public:
  using Translator::Translator;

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
  using Translator::translateOutput;

  TROBIX_Retcode translateInput(ParametersPart& datapart, TranslatorItem& citem, const signed char& value,
                                WriteLOB* writelob) const override;
  TROBIX_Retcode translateInput(ParametersPart& datapart, TranslatorItem& citem, const short& value,
                                WriteLOB* writelob) const override;
  TROBIX_Retcode translateInput(ParametersPart& datapart, TranslatorItem& citem, const int& value,
                                WriteLOB* writelob) const override;
  TROBIX_Retcode translateInput(ParametersPart& datapart, TranslatorItem& citem, const std::int64_t& value,
                                WriteLOB* writelob) const override;
  TROBIX_Retcode translateInput(ParametersPart& datapart, TranslatorItem& citem, const unsigned char& value,
                                WriteLOB* writelob) const override;
  TROBIX_Retcode translateInput(ParametersPart& datapart, TranslatorItem& citem, const unsigned short& value,
                                WriteLOB* writelob) const override;
  TROBIX_Retcode translateInput(ParametersPart& datapart, TranslatorItem& citem, const unsigned int& value,
                                WriteLOB* writelob) const override;
  TROBIX_Retcode translateInput(ParametersPart& datapart, TranslatorItem& citem, const std::uint64_t& value,
                                WriteLOB* writelob) const override;
  using Translator::translateInput;

  // Text in: trailing blanks dropped, then the derived type's parser (or
  // for a date eight Kuvo digits); text out: the derived type's form.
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

  TROBIX_Retcode translateAsciiOutput(const unsigned char* readdata, char* data, TROBIX_Length datalength,
                                      TROBIX_Length* lengthindicator, bool terminate, bool force7bit,
                                      TranslatorItem& citem, unsigned int* mappedchars) const override;
  TROBIX_Retcode translateUTF8Output(const unsigned char* readdata, char* data, TROBIX_Length datalength,
                                     TROBIX_Length* lengthindicator, bool terminate,
                                     TranslatorItem& citem) const override;
  TROBIX_Retcode translateUCS2Output(const unsigned char* readdata, char* data, bool littleendian,
                                     TROBIX_Length datalength, TROBIX_Length* lengthindicator, bool terminate,
                                     TranslatorItem& citem) const override;
  TROBIX_Retcode translateUCS4LEOutput(const unsigned char* readdata, char* data, TROBIX_Length datalength,
                                       TROBIX_Length* lengthindicator, bool terminate,
                                       TranslatorItem& citem) const override;
  TROBIX_Retcode translateUCS4BEOutput(const unsigned char* readdata, char* data, TROBIX_Length datalength,
                                       TROBIX_Length* lengthindicator, bool terminate,
                                       TranslatorItem& citem) const override;

  void traceReadData(const unsigned char* readdata, TranslatorItem& citem) const override;

  // Appends one field of this translator's type code and the 4 bytes of
  // `value` (hides the base's INT writer): error 18 while a field is open,
  // TROBIX_BUFFER_FULL with nothing written without room.
  TROBIX_Retcode addIntegerParameter(ParametersPart& datapart, TranslatorItem& citem, std::int32_t value) const;

 protected:
  // What text input is read as: a date or a time.
  virtual DateTimeTextForm textForm() const = 0;
  // The text of the value at `readdata` for a host buffer of `datalength`
  // bytes in units of `w` bytes (`hosttype` names it in errors); its length,
  // or -1 after recording why the buffer cannot take it.
  virtual int formatText(const unsigned char* readdata, char (&text)[64], TROBIX_Length datalength,
                         TROBIX_Length w, TROBIX_HostType hosttype, TranslatorItem& citem) const = 0;

  // The last stored value that is no NULL value: 3652061 for DAYDATE, 86401
  // (24:00:00) for SECONDTIME.
  std::int32_t maxStoredValue() const;

 private:
  template <int N>
  TROBIX_Retcode textInput(ParametersPart& datapart, TranslatorItem& citem, const unsigned char* data,
                           const TROBIX_Length* lengthindicator, TROBIX_Length datalength, bool terminate,
                           TROBIX_HostType hosttype) const;
  TROBIX_Retcode textOutput(const unsigned char* readdata, char* data, TROBIX_Length datalength,
                            TROBIX_Length* lengthindicator, bool terminate, int unit, TROBIX_HostType hosttype,
                            TranslatorItem& citem) const;
  template <class T>
  TROBIX_Retcode toInteger(const unsigned char* readdata, T& data, TROBIX_Length* lengthindicator,
                           TranslatorItem& citem, TROBIX_HostType hosttype) const;
  template <class T>
  TROBIX_Retcode fromInteger(ParametersPart& datapart, TranslatorItem& citem, T value,
                             TROBIX_HostType hosttype) const;
};

}  // namespace Conversion
}  // namespace TROBIX
