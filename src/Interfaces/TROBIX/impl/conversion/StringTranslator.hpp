#pragma once
// TROBIX::Conversion::StringTranslator: the translator of the character wire
// types (CHAR, VARCHAR, NCHAR, NVARCHAR, STRING, NSTRING, SHORTTEXT and
// ALPHANUM where it has no translator of its own). The wire carries CESU-8.
//
// Output (StringTranslatorOutput.cpp): a value read whole or piece by piece
// into text of every host encoding or into bytes. Positions count
// characters (a CESU-8 surrogate pair is one) for ASCII, UTF-8 and UCS-4,
// and UTF-16 code units for UCS-2; `offset` is the 1-based position still
// to deliver, advanced by what was delivered. Text that is no CESU-8 is an
// error, never a silent zero byte.
// Input (StringTranslatorInput.cpp): host text sent as STRING in CESU-8
// after the blank options; bytes sent unchanged under the column's type.
// Numbers, dates and times as text: StringTranslatorConversions.cpp.
//
// Like every translator it never changes after construction.

#include "Interfaces/TROBIX/impl/conversion/GenericTranslator.hpp"

namespace TROBIX {
namespace Conversion {

class StringTranslator : public GenericTranslator {
 public:
  StringTranslator(unsigned int index, const Communication::Protocol::RawResultSetMetaData& entry,
                   const ColumnNames& names, bool chopblanks, TranslatorItem& citem)
      : GenericTranslator(index, entry, names, citem),
        m_chopblanks(chopblanks),
        m_chopblanks_input(false),
        m_spaceoption(false) {}
  StringTranslator(unsigned int index, unsigned int outputindex,
                   const Communication::Protocol::RawParameterMetaData& entry, const NameBytes& name, bool chopblanks,
                   bool chopblanks_input, bool spaceoption, TranslatorItem& citem)
      : GenericTranslator(index, outputindex, entry, name, citem),
        m_chopblanks(chopblanks),
        m_chopblanks_input(chopblanks_input),
        m_spaceoption(spaceoption) {}

  // The first byte 0xFF marks NULL.
  bool isNull(const unsigned char* readdata, TranslatorItem& citem) const override;
  using Translator::isNull;

  // ---- Output ----
  TROBIX_Retcode translateBinaryOutput(const unsigned char* readdata, char* data, TROBIX_Length datalength,
                                       TROBIX_Length* lengthindicator, TranslatorItem& citem) const override;
  TROBIX_Retcode translateAsciiOutput(const unsigned char* readdata, char* data, TROBIX_Length datalength,
                                      TROBIX_Length* lengthindicator, bool terminate, bool force7bit,
                                      TranslatorItem& citem, unsigned int* mappedchars) const override;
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
  // `dataoffset` must be 0 (error 2 otherwise); `readlob` and `mappedchars`
  // are not used.
  TROBIX_Retcode appendBinaryOutput(const unsigned char* readdata, char* data, TROBIX_Length datalength,
                                    TROBIX_Length* lengthindicator, TranslatorItem& citem, TROBIX_Length& dataoffset,
                                    TROBIX_Length& offset, ReadLOB* readlob) const override;
  TROBIX_Retcode appendAsciiOutput(const unsigned char* readdata, char* data, TROBIX_Length datalength,
                                   TROBIX_Length* lengthindicator, bool terminate, bool ascii7bit,
                                   TranslatorItem& citem, TROBIX_Length& dataoffset, TROBIX_Length& offset,
                                   ReadLOB* readlob, unsigned int* mappedchars) const override;
  TROBIX_Retcode appendUTF8Output(const unsigned char* readdata, char* data, TROBIX_Length datalength,
                                  TROBIX_Length* lengthindicator, bool terminate, TranslatorItem& citem,
                                  TROBIX_Length& dataoffset, TROBIX_Length& offset, ReadLOB* readlob) const override;
  TROBIX_Retcode appendUCS4LEOutput(const unsigned char* readdata, char* data, TROBIX_Length datalength,
                                    TROBIX_Length* lengthindicator, bool terminate, TranslatorItem& citem,
                                    TROBIX_Length& dataoffset, TROBIX_Length& offset, ReadLOB* readlob) const override;
  TROBIX_Retcode appendUCS4BEOutput(const unsigned char* readdata, char* data, TROBIX_Length datalength,
                                    TROBIX_Length* lengthindicator, bool terminate, TranslatorItem& citem,
                                    TROBIX_Length& dataoffset, TROBIX_Length& offset, ReadLOB* readlob) const override;
  TROBIX_Retcode appendUCS2Output(const unsigned char* readdata, char* data, bool littleendian,
                                  TROBIX_Length datalength, TROBIX_Length* lengthindicator, bool terminate,
                                  TranslatorItem& citem, TROBIX_Length& dataoffset, TROBIX_Length& offset,
                                  ReadLOB* readlob) const override;

  // ---- Input ----
  TROBIX_Retcode translateBinaryInput(ParametersPart& datapart, TranslatorItem& citem, const unsigned char* data,
                                      const TROBIX_Length* lengthindicator, TROBIX_Length datalength) const override;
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
  // Pieces of a value given at execute; `offset` -1 extends the value
  // opened last. Only read, never changed.
  TROBIX_Retcode appendAsciiInput(ParametersPart& datapart, TranslatorItem& citem, const unsigned char* data,
                                  const TROBIX_Length* lengthindicator, TROBIX_Length datalength, bool terminate,
                                  bool force7bit, TROBIX_Length& offset, WriteLOB* writelob,
                                  bool isDataAtExecute) const override;
  TROBIX_Retcode appendUTF8Input(ParametersPart& datapart, TranslatorItem& citem, const unsigned char* data,
                                 const TROBIX_Length* lengthindicator, TROBIX_Length datalength, bool terminate,
                                 TROBIX_Length& offset, WriteLOB* writelob, bool isDataAtExecute) const override;
  TROBIX_Retcode appendUCS2BEInput(ParametersPart& datapart, TranslatorItem& citem, const unsigned char* data,
                                   const TROBIX_Length* lengthindicator, TROBIX_Length datalength, bool terminate,
                                   TROBIX_Length& offset, WriteLOB* writelob, bool isDataAtExecute) const override;
  TROBIX_Retcode appendUCS2LEInput(ParametersPart& datapart, TranslatorItem& citem, const unsigned char* data,
                                   const TROBIX_Length* lengthindicator, TROBIX_Length datalength, bool terminate,
                                   TROBIX_Length& offset, WriteLOB* writelob, bool isDataAtExecute) const override;
  using Translator::appendAsciiInput;
  using Translator::appendUCS2BEInput;
  using Translator::appendUCS2LEInput;
  using Translator::appendUTF8Input;

  // Text read as numbers, dates and times; date and time structures sent as
  // text (StringTranslatorConversions.cpp).
  TROBIX_Retcode translateOutput(const unsigned char* readdata, signed char& data, TROBIX_Length* lengthindicator,
                                 TranslatorItem& citem) const override;
  TROBIX_Retcode translateOutput(const unsigned char* readdata, short& data, TROBIX_Length* lengthindicator,
                                 TranslatorItem& citem) const override;
  TROBIX_Retcode translateOutput(const unsigned char* readdata, int& data, TROBIX_Length* lengthindicator,
                                 TranslatorItem& citem) const override;
  TROBIX_Retcode translateOutput(const unsigned char* readdata, std::int64_t& data, TROBIX_Length* lengthindicator,
                                 TranslatorItem& citem) const override;
  TROBIX_Retcode translateOutput(const unsigned char* readdata, unsigned char& data, TROBIX_Length* lengthindicator,
                                 TranslatorItem& citem) const override;
  TROBIX_Retcode translateOutput(const unsigned char* readdata, unsigned short& data, TROBIX_Length* lengthindicator,
                                 TranslatorItem& citem) const override;
  TROBIX_Retcode translateOutput(const unsigned char* readdata, unsigned int& data, TROBIX_Length* lengthindicator,
                                 TranslatorItem& citem) const override;
  TROBIX_Retcode translateOutput(const unsigned char* readdata, std::uint64_t& data, TROBIX_Length* lengthindicator,
                                 TranslatorItem& citem) const override;
  TROBIX_Retcode translateOutput(const unsigned char* readdata, SQL_NUMERIC_STRUCT& data,
                                 TROBIX_Length* lengthindicator, TranslatorItem& citem) const override;
  TROBIX_Retcode translateOutput(const unsigned char* readdata, SQL_DATE_STRUCT& data, TROBIX_Length* lengthindicator,
                                 TranslatorItem& citem) const override;
  TROBIX_Retcode translateOutput(const unsigned char* readdata, SQL_TIME_STRUCT& data, TROBIX_Length* lengthindicator,
                                 TranslatorItem& citem) const override;
  using GenericTranslator::translateOutput;
  TROBIX_Retcode translateDecimalOutput(const unsigned char* readdata, char* data, TROBIX_Length datalength,
                                        TROBIX_Length* lengthindicator, TranslatorItem& citem) const override;

  TROBIX_Retcode translateInput(ParametersPart& datapart, TranslatorItem& citem, const SQL_DATE_STRUCT& value,
                                WriteLOB* writelob) const override;
  TROBIX_Retcode translateInput(ParametersPart& datapart, TranslatorItem& citem, const SQL_TIME_STRUCT& value,
                                WriteLOB* writelob) const override;
  TROBIX_Retcode translateInput(ParametersPart& datapart, TranslatorItem& citem, const SQL_TIMESTAMP_STRUCT& value,
                                WriteLOB* writelob) const override;
  using GenericTranslator::translateInput;

  // The whole field, length prefix included, to the SQL trace.
  void traceReadData(const unsigned char* readdata, TranslatorItem& citem) const override;

  const bool m_chopblanks;
  const bool m_chopblanks_input;
  const bool m_spaceoption;

 protected:
  // The output of the CESU-8 text [text, end) from the 1-based character
  // position `offset` into ASCII (N 1), UTF-8 (4) or UCS-4 (8 big-, 9
  // little-endian): TROBIX_NO_DATA_FOUND when the position is not 1 and
  // the characters before it number `bound` or more.
  template <int N>
  TROBIX_Retcode appendTextOutput(const unsigned char* text, const unsigned char* end, TROBIX_Length bound, char* data,
                                  TROBIX_Length datalength, TROBIX_Length* lengthindicator, bool terminate,
                                  bool ascii7bit, TranslatorItem& citem, TROBIX_Length& offset) const;
  // The same into UCS-2 from the 1-based unit position `offset`, bounded by
  // the declared length.
  template <bool LittleEndian>
  TROBIX_Retcode appendUCS2Output(const unsigned char* text, const unsigned char* end, char* data,
                                  TROBIX_Length datalength, TROBIX_Length* lengthindicator, bool terminate,
                                  TranslatorItem& citem, TROBIX_Length& offset) const;
  // The end of the value's bytes at `readdata`; null for NULL.
  const unsigned char* fieldEnd(const unsigned char* readdata) const {
    const unsigned char* text = getData(readdata);
    return text == nullptr ? nullptr : text + getDataLength(readdata);
  }

 private:
  template <class T>
  TROBIX_Retcode toInteger(const unsigned char* readdata, T& data, TROBIX_Length* lengthindicator,
                           TranslatorItem& citem, TROBIX_HostType hosttype) const;
  TROBIX_Retcode sendText(ParametersPart& datapart, TranslatorItem& citem, const char* text, int length) const;

  // Error 18 (no message) or 19 naming the UCS-2 byte order; TROBIX_NOT_OK.
  template <bool LittleEndian>
  TROBIX_Retcode setConversionError(const char* message, TranslatorItem& citem) const;

  // Text of encoding N after the blank options: a whole value, or a piece
  // given at execute.
  template <int N>
  TROBIX_Retcode textInput(ParametersPart& datapart, TranslatorItem& citem, const unsigned char* data,
                           const TROBIX_Length* lengthindicator, TROBIX_Length datalength, bool terminate,
                           bool force7bit) const;
  template <int N>
  TROBIX_Retcode pieceInput(ParametersPart& datapart, TranslatorItem& citem, const unsigned char* data,
                            const TROBIX_Length* lengthindicator, TROBIX_Length datalength, bool terminate,
                            bool force7bit, const TROBIX_Length& offset, bool isDataAtExecute) const;
};

}  // namespace Conversion
}  // namespace TROBIX
