#pragma once
// TROBIX::LOBTranslator: the translator of CLOB, NCLOB, BLOB,
// LOCATOR, NLOCATOR, TEXT and BINTEXT columns and parameters. It never
// converts a whole value at once. On output it turns the row's LOB
// descriptor into a read state (createReadLOB) and then either hands the
// application a LOB handle (the LOB host types) or streams the content into
// its character or binary buffer piece by piece through the read state. On
// input it makes the writer that reserves the LOB's field in the execute
// request and sends the data later (createWriteLOB), or an empty handle the
// application writes through; the direct inputs write nothing.
//
// What it creates goes to the LOB hosts of the item's LOB item
// (TranslatorItem::getLOBItem), in memory from that item's allocator; the
// translator itself keeps nothing and takes no lock.

#include <cstdint>

#include "Interfaces/TROBIX/impl/conversion/Translator.hpp"

namespace TROBIX {

class LOBTranslator : public Conversion::Translator {
 public:
  using Conversion::Translator::Translator;

  // The LOB kind a writer announces for this parameter bound as `hosttype`.
  Communication::Protocol::DataTypeCodeEnum getLOBTypeCode(TROBIX_HostType hosttype) const;

  // ---- Output ----

  // Reads the option byte of the descriptor only.
  bool isNull(const unsigned char* readdata, Conversion::TranslatorItem& citem) const override;
  using Conversion::Translator::isNull;
  // Null, with no error, when the part holds no value for the column; an
  // error left by the descriptor also gives null, but for a contradictory
  // one (ReadLOB::isBroken()), which comes back for the caller to refuse.
  ReadLOB* createReadLOB(Conversion::ResultColumnSource& part, std::int32_t clientconnectionid, Conversion::TranslatorItem& citem,
                         std::int64_t row) const override;

  // A new read handle in `lob`, of the reader's row (row dataoffset + 1
  // without a reader), registered with the LOB item's read host. Indicator
  // -7 moves it onto the connection (the host's setKeepAlive; its result).
  TROBIX_Retcode translateBinaryLOBOutput(const unsigned char* readdata, LOBData& lob, TROBIX_Length* lengthindicator,
                                          Conversion::TranslatorItem& citem, TROBIX_Length dataoffset,
                                          ReadLOB* readlob) const override;
  TROBIX_Retcode translateAsciiLOBOutput(const unsigned char* readdata, LOBData& lob, TROBIX_Length* lengthindicator,
                                         Conversion::TranslatorItem& citem, TROBIX_Length dataoffset,
                                         ReadLOB* readlob) const override;
  TROBIX_Retcode translateUCS2LOBOutput(const unsigned char* readdata, LOBData& lob, bool littleendian,
                                        TROBIX_Length* lengthindicator, Conversion::TranslatorItem& citem,
                                        TROBIX_Length dataoffset, ReadLOB* readlob) const override;
  TROBIX_Retcode translateUTF8LOBOutput(const unsigned char* readdata, LOBData& lob, TROBIX_Length* lengthindicator,
                                        Conversion::TranslatorItem& citem, TROBIX_Length dataoffset,
                                        ReadLOB* readlob) const override;

  // The next piece from read position `offset` (0: where the last piece
  // ended) into the buffer at `dataoffset`; the reader's transfer result.
  // `offset` becomes the reader's position, or 1 after a failure.
  TROBIX_Retcode appendBinaryOutput(const unsigned char* readdata, char* data, TROBIX_Length datalength,
                                    TROBIX_Length* lengthindicator, Conversion::TranslatorItem& citem, TROBIX_Length& dataoffset,
                                    TROBIX_Length& offset, ReadLOB* readlob) const override;
  TROBIX_Retcode appendAsciiOutput(const unsigned char* readdata, char* data, TROBIX_Length datalength,
                                   TROBIX_Length* lengthindicator, bool terminate, bool ascii7bit,
                                   Conversion::TranslatorItem& citem, TROBIX_Length& dataoffset, TROBIX_Length& offset,
                                   ReadLOB* readlob, unsigned int* mappedchars) const override;
  TROBIX_Retcode appendUTF8Output(const unsigned char* readdata, char* data, TROBIX_Length datalength,
                                  TROBIX_Length* lengthindicator, bool terminate, Conversion::TranslatorItem& citem,
                                  TROBIX_Length& dataoffset, TROBIX_Length& offset, ReadLOB* readlob) const override;
  TROBIX_Retcode appendUCS4LEOutput(const unsigned char* readdata, char* data, TROBIX_Length datalength,
                                    TROBIX_Length* lengthindicator, bool terminate, Conversion::TranslatorItem& citem,
                                    TROBIX_Length& dataoffset, TROBIX_Length& offset,
                                    ReadLOB* readlob) const override;
  TROBIX_Retcode appendUCS4BEOutput(const unsigned char* readdata, char* data, TROBIX_Length datalength,
                                    TROBIX_Length* lengthindicator, bool terminate, Conversion::TranslatorItem& citem,
                                    TROBIX_Length& dataoffset, TROBIX_Length& offset,
                                    ReadLOB* readlob) const override;
  TROBIX_Retcode appendUCS2Output(const unsigned char* readdata, char* data, bool littleendian,
                                  TROBIX_Length datalength, TROBIX_Length* lengthindicator, bool terminate,
                                  Conversion::TranslatorItem& citem, TROBIX_Length& dataoffset, TROBIX_Length& offset,
                                  ReadLOB* readlob) const override;

  // "SOURCE DATA: ***NOT IMPLEMENTED***": LOB contents never reach the trace.
  void traceReadData(const unsigned char* readdata, Conversion::TranslatorItem& citem) const override;

  // ---- Input ----

  // The writer of row `arrayoffset` (0-based) of `parameter`, its field put
  // into `datapart`; a copy writer for indicator -8. Null with `bufferfull`
  // when the row has no room (no writer left behind), null with the error
  // in `err` or on citem otherwise. The caller registers what it gets.
  WriteLOB* createWriteLOB(ParametersPart& datapart, const Parameter& parameter, Conversion::TranslatorItem& citem, Error& err,
                           TROBIX_Length arrayoffset, TROBIX_Length rowsize, bool& bufferfull) const override;

  // The writer carries the value: these write nothing.
  TROBIX_Retcode translateBinaryInput(ParametersPart& datapart, Conversion::TranslatorItem& citem, const unsigned char* data,
                                      const TROBIX_Length* lengthindicator, TROBIX_Length datalength) const override;
  TROBIX_Retcode translateAsciiInput(ParametersPart& datapart, Conversion::TranslatorItem& citem, const unsigned char* data,
                                     const TROBIX_Length* lengthindicator, TROBIX_Length datalength, bool terminate,
                                     bool force7bit) const override;
  TROBIX_Retcode translateUCS2BEInput(ParametersPart& datapart, Conversion::TranslatorItem& citem, const unsigned char* data,
                                      const TROBIX_Length* lengthindicator, TROBIX_Length datalength,
                                      bool terminate) const override;
  TROBIX_Retcode translateUCS2LEInput(ParametersPart& datapart, Conversion::TranslatorItem& citem, const unsigned char* data,
                                      const TROBIX_Length* lengthindicator, TROBIX_Length datalength,
                                      bool terminate) const override;
  TROBIX_Retcode translateUCS4LEInput(ParametersPart& datapart, Conversion::TranslatorItem& citem, const unsigned char* data,
                                      const TROBIX_Length* lengthindicator, TROBIX_Length datalength,
                                      bool terminate) const override;
  TROBIX_Retcode translateUCS4BEInput(ParametersPart& datapart, Conversion::TranslatorItem& citem, const unsigned char* data,
                                      const TROBIX_Length* lengthindicator, TROBIX_Length datalength,
                                      bool terminate) const override;
  TROBIX_Retcode translateUTF8Input(ParametersPart& datapart, Conversion::TranslatorItem& citem, const unsigned char* data,
                                    const TROBIX_Length* lengthindicator, TROBIX_Length datalength,
                                    bool terminate) const override;

  // A LOB host variable: indicator -8 leaves it to the copy writer, -1 and
  // -5 give it no LOB, anything else an empty write handle of row
  // arrayoffset + 1 registered with the LOB item's write host. An item
  // without a write host is refused (error 96), `lob` unchanged.
  TROBIX_Retcode translateLOBInput(Conversion::TranslatorItem& citem, TROBIX_HostType lobhosttype, LOBData& lob,
                                   const TROBIX_Length* lengthindicator, TROBIX_Length arrayoffset) const;
  TROBIX_Retcode translateBinaryLOBInput(ParametersPart& datapart, Conversion::TranslatorItem& citem, LOBData& lob,
                                         const TROBIX_Length* lengthindicator, TROBIX_Length arrayoffset) const override;
  TROBIX_Retcode translateAsciiLOBInput(ParametersPart& datapart, Conversion::TranslatorItem& citem, LOBData& lob,
                                        const TROBIX_Length* lengthindicator, TROBIX_Length arrayoffset) const override;
  TROBIX_Retcode translateUCS2BELOBInput(ParametersPart& datapart, Conversion::TranslatorItem& citem, LOBData& lob,
                                         const TROBIX_Length* lengthindicator, TROBIX_Length arrayoffset) const override;
  TROBIX_Retcode translateUCS2LELOBInput(ParametersPart& datapart, Conversion::TranslatorItem& citem, LOBData& lob,
                                         const TROBIX_Length* lengthindicator, TROBIX_Length arrayoffset) const override;
  TROBIX_Retcode translateUTF8LOBInput(ParametersPart& datapart, Conversion::TranslatorItem& citem, LOBData& lob,
                                       const TROBIX_Length* lengthindicator, TROBIX_Length arrayoffset) const override;
  TROBIX_Retcode translateCESU8LOBInput(ParametersPart& datapart, Conversion::TranslatorItem& citem, LOBData& lob,
                                        const TROBIX_Length* lengthindicator, TROBIX_Length arrayoffset) const override;
  TROBIX_Retcode translateUTF16BELOBInput(ParametersPart& datapart, Conversion::TranslatorItem& citem, LOBData& lob,
                                          const TROBIX_Length* lengthindicator,
                                          TROBIX_Length arrayoffset) const override;
  TROBIX_Retcode translateUTF16LELOBInput(ParametersPart& datapart, Conversion::TranslatorItem& citem, LOBData& lob,
                                          const TROBIX_Length* lengthindicator,
                                          TROBIX_Length arrayoffset) const override;

  // One piece of the value to `writelob`, then as much as fits into the
  // part; `offset` takes the bytes of the piece sent after TROBIX_OK or
  // TROBIX_DATA_TRUNC. The writer's results pass unchanged; without a
  // writer error 89.
  TROBIX_Retcode appendBinaryInput(ParametersPart& datapart, Conversion::TranslatorItem& citem, const unsigned char* data,
                                   const TROBIX_Length* lengthindicator, TROBIX_Length datalength,
                                   TROBIX_Length& offset, WriteLOB* writelob, bool isDataAtExecute) const override;
  TROBIX_Retcode appendAsciiInput(ParametersPart& datapart, Conversion::TranslatorItem& citem, const unsigned char* data,
                                  const TROBIX_Length* lengthindicator, TROBIX_Length datalength, bool terminate,
                                  bool force7bit, TROBIX_Length& offset, WriteLOB* writelob,
                                  bool isDataAtExecute) const override;
  TROBIX_Retcode appendUCS2BEInput(ParametersPart& datapart, Conversion::TranslatorItem& citem, const unsigned char* data,
                                   const TROBIX_Length* lengthindicator, TROBIX_Length datalength, bool terminate,
                                   TROBIX_Length& offset, WriteLOB* writelob, bool isDataAtExecute) const override;
  TROBIX_Retcode appendUCS2LEInput(ParametersPart& datapart, Conversion::TranslatorItem& citem, const unsigned char* data,
                                   const TROBIX_Length* lengthindicator, TROBIX_Length datalength, bool terminate,
                                   TROBIX_Length& offset, WriteLOB* writelob, bool isDataAtExecute) const override;
  TROBIX_Retcode appendUCS4LEInput(ParametersPart& datapart, Conversion::TranslatorItem& citem, const unsigned char* data,
                                   const TROBIX_Length* lengthindicator, TROBIX_Length datalength, bool terminate,
                                   TROBIX_Length& offset, WriteLOB* writelob) const override;
  TROBIX_Retcode appendUTF8Input(ParametersPart& datapart, Conversion::TranslatorItem& citem, const unsigned char* data,
                                 const TROBIX_Length* lengthindicator, TROBIX_Length datalength, bool terminate,
                                 TROBIX_Length& offset, WriteLOB* writelob, bool isDataAtExecute) const override;
  TROBIX_Retcode appendBinaryInput(Communication::Protocol::WriteLOBRequestPart& datapart, Conversion::TranslatorItem& citem,
                                   const unsigned char* data, const TROBIX_Length* lengthindicator,
                                   TROBIX_Length datalength, TROBIX_Length& offset, WriteLOB* writelob) const override;
  TROBIX_Retcode appendAsciiInput(Communication::Protocol::WriteLOBRequestPart& datapart, Conversion::TranslatorItem& citem,
                                  const unsigned char* data, const TROBIX_Length* lengthindicator,
                                  TROBIX_Length datalength, bool terminate, bool force7bit, TROBIX_Length& offset,
                                  WriteLOB* writelob) const override;
  TROBIX_Retcode appendUCS2BEInput(Communication::Protocol::WriteLOBRequestPart& datapart, Conversion::TranslatorItem& citem,
                                   const unsigned char* data, const TROBIX_Length* lengthindicator,
                                   TROBIX_Length datalength, bool terminate, TROBIX_Length& offset,
                                   WriteLOB* writelob) const override;
  TROBIX_Retcode appendUCS2LEInput(Communication::Protocol::WriteLOBRequestPart& datapart, Conversion::TranslatorItem& citem,
                                   const unsigned char* data, const TROBIX_Length* lengthindicator,
                                   TROBIX_Length datalength, bool terminate, TROBIX_Length& offset,
                                   WriteLOB* writelob) const override;
  TROBIX_Retcode appendUCS4LEInput(Communication::Protocol::WriteLOBRequestPart& datapart, Conversion::TranslatorItem& citem,
                                   const unsigned char* data, const TROBIX_Length* lengthindicator,
                                   TROBIX_Length datalength, bool terminate, TROBIX_Length& offset,
                                   WriteLOB* writelob) const override;
  TROBIX_Retcode appendUTF8Input(Communication::Protocol::WriteLOBRequestPart& datapart, Conversion::TranslatorItem& citem,
                                 const unsigned char* data, const TROBIX_Length* lengthindicator,
                                 TROBIX_Length datalength, bool terminate, TROBIX_Length& offset,
                                 WriteLOB* writelob) const override;

 private:
  TROBIX_Retcode lobHandleOutput(LOBData& lob, TROBIX_HostType hosttype, TROBIX_Length* lengthindicator,
                                 Conversion::TranslatorItem& citem, TROBIX_Length dataoffset, ReadLOB* readlob,
                                 const char* tracename) const;
  TROBIX_Retcode pieceOutput(const unsigned char* readdata, char* data, TROBIX_Length datalength,
                             TROBIX_Length* lengthindicator, Conversion::TranslatorItem& citem, TROBIX_Length& dataoffset,
                             TROBIX_Length& offset, ReadLOB* readlob, TROBIX_StringEncodingType::Encoding encoding,
                             bool terminate, bool ascii7bit,
                             const char* tracename) const;
  template <class Part>
  TROBIX_Retcode pieceInput(Part& datapart, Conversion::TranslatorItem& citem, const unsigned char* data,
                            const TROBIX_Length* lengthindicator, TROBIX_Length datalength, bool terminate,
                            TROBIX_Length& offset, WriteLOB* writelob, const char* tracename) const;
};

}  // namespace TROBIX
