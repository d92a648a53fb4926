#pragma once
// TROBIX::Conversion::Translator: the converter of one column or parameter
// between its wire form (a value in a row, or a field of a request's
// parameters part) and a host variable of any TROBIX_HostType.
//
// The base holds the value's metadata, names, position and parameter mode,
// and declares one virtual conversion per host-type family and direction.
// Each base conversion converts nothing: it records client error 8
// (conversion not supported; 71 for the piecewise reads) in the item's error
// list and returns TROBIX_NOT_OK, so every pairing no translator implements
// fails alike. Concrete translators override what their wire type supports.
//
// A translator never changes after construction and takes no lock; it keeps
// no pointer to its connection: every operation is handed the item
// (TranslatorItem) that receives its errors. Converting allocates nothing.
//
// Return codes: TROBIX_OK; TROBIX_DATA_TRUNC (text cut or digits dropped);
// TROBIX_OVERFLOW (the value does not fit); TROBIX_BUFFER_FULL (no room in
// the parameters part, nothing written, no error); TROBIX_NOT_OK after
// recording exactly one error. Nothing is thrown out of a conversion.

#include <cstddef>
#include <cstdint>

#include "Interfaces/TROBIX/impl/conversion/DataTypes.hpp"
#include "Interfaces/TROBIX/impl/conversion/ValueMetaData.hpp"
#include "Interfaces/TROBIX/impl/support/CharIterators.hpp"
#include "Interfaces/TROBIX/impl/support/EncodedString.hpp"
#include "Interfaces/TROBIX/impl/support/TrobixTypes.hpp"
#include "api/Communication/Protocol/Enumerations.hpp"
#include "api/Communication/Protocol/MetadataParts.hpp"

namespace TROBIX {
class Decimal;
namespace Conversion {
namespace DataConversion {
struct DatabaseValue;
struct HostValue;
struct ConversionOptions;
}  // namespace DataConversion
}  // namespace Conversion
}  // namespace TROBIX

namespace Communication {
namespace Protocol {
class ParametersPart;
class WriteLOBRequestPart;
class StreamDataPart;
}  // namespace Protocol
}  // namespace Communication

// A decimal float host value: 8 or 16 bytes, its length given separately.
struct TROBIX_DecFloat;

namespace viz {
class allocator;
}  // namespace viz

namespace TROBIX {

class Error;
struct Parameter;
struct LOBData;
class KuvoStreamHandle;
class ReadLOB;
class WriteLOB;

namespace Conversion {

class TranslatorItem;
class ResultColumnSource;
namespace impl {
struct InputBinding;
}  // namespace impl

// The bytes of one name in a metadata part (no name: null or length 0).
struct NameBytes {
  const unsigned char* data = nullptr;
  unsigned length = 0;
};

// The four names of a result column.
struct ColumnNames {
  NameBytes table;
  NameBytes schema;
  NameBytes column;
  NameBytes label;
};

class Translator : public ValueMetaData {
 public:
  typedef Communication::Protocol::ParametersPart ParametersPart;

  // Column variant: `index` is the 1-based column number; the names are
  // copied (UTF-8). Raises viz::bad_alloc when a name cannot be stored.
  Translator(unsigned int index, const Communication::Protocol::RawResultSetMetaData& entry,
             const ColumnNames& names, TranslatorItem& citem);
  // Parameter variant: `outputindex` numbers the output and input/output
  // parameters (equal to `index` for input parameters).
  Translator(unsigned int index, unsigned int outputindex,
             const Communication::Protocol::RawParameterMetaData& entry, const NameBytes& name,
             TranslatorItem& citem);
  Translator(const Translator&) = delete;
  Translator& operator=(const Translator&) = delete;
  virtual ~Translator();

  // Destroys a translator that makeTranslator (lob/TranslatorFactory.hpp)
  // made from the connection's allocator and returns its memory there.
  static void destroy(Translator* translator, viz::allocator& allocator) noexcept;

  // ---- Metadata ----
  bool isNullable() const { return m_nullable; }
  bool isInput() const {
    return m_mode == Communication::Protocol::ParameterMode_input ||
           m_mode == Communication::Protocol::ParameterMode_inoutput;
  }
  bool isOutput() const {
    return m_mode == Communication::Protocol::ParameterMode_output ||
           m_mode == Communication::Protocol::ParameterMode_inoutput;
  }
  unsigned int getIndex() const { return m_index; }
  unsigned int getOutputIndex() const { return m_outputindex; }
  bool isLOBType() const { return m_islobtype; }
  bool isIdentity() const { return m_identity; }

  // The names, zero-terminated in `encoding`: TROBIX_OK with the byte length
  // in *bufferLength; TROBIX_DATA_TRUNC with the full length when the buffer
  // is short; TROBIX_NOT_OK when the text cannot be converted.
  TROBIX_Retcode getColumnName(char* buffer, TROBIX_StringEncoding encoding, TROBIX_Length bufferSize,
                               TROBIX_Length* bufferLength, const CodePage* codePage) const;
  TROBIX_Retcode getTableName(char* buffer, TROBIX_StringEncoding encoding, TROBIX_Length bufferSize,
                              TROBIX_Length* bufferLength, const CodePage* codePage) const;
  TROBIX_Retcode getSchemaName(char* buffer, TROBIX_StringEncoding encoding, TROBIX_Length bufferSize,
                               TROBIX_Length* bufferLength, const CodePage* codePage) const;
  TROBIX_Retcode getColumnLabelName(char* buffer, TROBIX_StringEncoding encoding, TROBIX_Length bufferSize,
                                    TROBIX_Length* bufferLength, const CodePage* codePage) const;
  // Always TROBIX_NOT_OK; writes nothing.
  TROBIX_Retcode getTableLiteralName(char*, TROBIX_StringEncoding, TROBIX_Length, TROBIX_Length*,
                                     const CodePage*) const {
    return TROBIX_NOT_OK;
  }

  // True when this column translator matches `entry` (type, length, scale
  // as stored), so it can serve a new result with that metadata.
  bool check(const Communication::Protocol::RawResultSetMetaData& entry) const;
  // True when this column translator carries exactly the names `names`
  // (bytes as the metadata part holds them): a column renamed since reads
  // as another column.
  bool namedAs(const ColumnNames& names) const;
  // False for character, binary and LOB values.
  bool isIntegralType() const;
  // The byte length and the data address of the value at `value` in a row
  // (length-prefixed types: 0 and null for NULL).
  TROBIX_Length getDataLength(const unsigned char* value) const;
  const unsigned char* getData(const unsigned char* value) const;

  // ---- Input dispatch ----

  // Appends row `arrayoffset` of `parameter` to `datapart` (`rowsize` 0:
  // column-wise binding, else row-wise with rows of `rowsize` bytes). NULL
  // is written here; DEFAULT fails (error 8); other values go to the
  // conversion of the binding's host type. `scale` goes to the numeric
  // structure conversion (64: the structure's own scale).
  TROBIX_Retcode translateInput(ParametersPart& datapart, const Parameter& parameter, TranslatorItem& citem,
                                TROBIX_Length arrayoffset, TROBIX_Length rowsize, unsigned int scale);
  // The same for a binding worked out once for a run of rows.
  TROBIX_Retcode translateInput(ParametersPart& datapart, const impl::InputBinding& binding, TranslatorItem& citem,
                                TROBIX_Length arrayoffset, unsigned int scale);
  // Appends the NULL value for the parameter's host type.
  TROBIX_Retcode translateNullInput(ParametersPart& datapart, const Parameter& parameter,
                                    TranslatorItem& citem) const;
  // Appends the Kuvo internal-table placeholder (one byte, 77).
  TROBIX_Retcode translateKuvoItabInput(ParametersPart& datapart, const Parameter& parameter,
                                        TranslatorItem& citem) const;
  // Append one INT (03 + 4 bytes LE) or BIGINT (04 + 8 bytes LE) value.
  TROBIX_Retcode addIntegerParameter(ParametersPart& datapart, TranslatorItem& citem, int value) const;
  TROBIX_Retcode addBigIntegerParameter(ParametersPart& datapart, TranslatorItem& citem, std::int64_t value) const;

  // ---- Piecewise input ----

  // Hands one data-at-execute piece of `parameter` to the part. Character
  // and binary pieces for a character, binary or LOB value go to the
  // append of their host type; any other value is converted whole, which
  // sets `integral`. A NULL or DEFAULT piece sets `nullordefault`; it is
  // refused for LOB host types (error 95) and once a piece has been given
  // (`offset` not 0: error 72). An empty LOB piece answers
  // TROBIX_NO_DATA_FOUND. The flags are only ever set to true.
  TROBIX_Retcode putData(ParametersPart& datapart, void* data, TROBIX_Length* lengthindicator,
                         const Parameter& parameter, TROBIX_Length& offset, bool& nullordefault, bool& integral,
                         TranslatorItem& citem, unsigned int scale, WriteLOB* writelob, bool isDataAtExecute);
  // Hands one piece of LOB data that follows the execute to the write-LOB
  // request's append of its host type (error 8 for other host types; 95
  // for NULL or DEFAULT). An empty piece answers TROBIX_NO_DATA_FOUND.
  TROBIX_Retcode putData(Communication::Protocol::WriteLOBRequestPart& datapart, void* data,
                         TROBIX_Length* lengthindicator, const Parameter& parameter, TROBIX_Length& offset,
                         TranslatorItem& citem, WriteLOB* writelob);

  // Appends into the parameters part. The base writes each piece as one
  // complete STRING value in CESU-8 (offset, writelob and isDataAtExecute
  // unused); the text and LOB translators continue a value instead. The
  // binary and UTF-8 appends fail in the base (error 8).
  virtual TROBIX_Retcode appendBinaryInput(ParametersPart& datapart, TranslatorItem& citem,
                                           const unsigned char* data, const TROBIX_Length* lengthindicator,
                                           TROBIX_Length datalength, TROBIX_Length& offset, WriteLOB* writelob,
                                           bool isDataAtExecute) const;
  virtual TROBIX_Retcode appendAsciiInput(ParametersPart& datapart, TranslatorItem& citem,
                                          const unsigned char* data, const TROBIX_Length* lengthindicator,
                                          TROBIX_Length datalength, bool terminate, bool force7bit,
                                          TROBIX_Length& offset, WriteLOB* writelob, bool isDataAtExecute) const;
  virtual TROBIX_Retcode appendUCS2BEInput(ParametersPart& datapart, TranslatorItem& citem,
                                           const unsigned char* data, const TROBIX_Length* lengthindicator,
                                           TROBIX_Length datalength, bool terminate, TROBIX_Length& offset,
                                           WriteLOB* writelob, bool isDataAtExecute) const;
  virtual TROBIX_Retcode appendUCS2LEInput(ParametersPart& datapart, TranslatorItem& citem,
                                           const unsigned char* data, const TROBIX_Length* lengthindicator,
                                           TROBIX_Length datalength, bool terminate, TROBIX_Length& offset,
                                           WriteLOB* writelob, bool isDataAtExecute) const;
  virtual TROBIX_Retcode appendUCS4LEInput(ParametersPart& datapart, TranslatorItem& citem,
                                           const unsigned char* data, const TROBIX_Length* lengthindicator,
                                           TROBIX_Length datalength, bool terminate, TROBIX_Length& offset,
                                           WriteLOB* writelob) const;
  virtual TROBIX_Retcode appendUCS4BEInput(ParametersPart& datapart, TranslatorItem& citem,
                                           const unsigned char* data, const TROBIX_Length* lengthindicator,
                                           TROBIX_Length datalength, bool terminate, TROBIX_Length& offset,
                                           WriteLOB* writelob) const;
  virtual TROBIX_Retcode appendUTF8Input(ParametersPart& datapart, TranslatorItem& citem,
                                         const unsigned char* data, const TROBIX_Length* lengthindicator,
                                         TROBIX_Length datalength, bool terminate, TROBIX_Length& offset,
                                         WriteLOB* writelob, bool isDataAtExecute) const;

  // Appends into a write-LOB request: only the LOB translator offers them;
  // every base version fails (error 8).
  virtual TROBIX_Retcode appendBinaryInput(Communication::Protocol::WriteLOBRequestPart& datapart,
                                           TranslatorItem& citem, const unsigned char* data,
                                           const TROBIX_Length* lengthindicator, TROBIX_Length datalength,
                                           TROBIX_Length& offset, WriteLOB* writelob) const;
  virtual TROBIX_Retcode appendAsciiInput(Communication::Protocol::WriteLOBRequestPart& datapart,
                                          TranslatorItem& citem, const unsigned char* data,
                                          const TROBIX_Length* lengthindicator, TROBIX_Length datalength,
                                          bool terminate, bool force7bit, TROBIX_Length& offset,
                                          WriteLOB* writelob) const;
  virtual TROBIX_Retcode appendUCS2BEInput(Communication::Protocol::WriteLOBRequestPart& datapart,
                                           TranslatorItem& citem, const unsigned char* data,
                                           const TROBIX_Length* lengthindicator, TROBIX_Length datalength,
                                           bool terminate, TROBIX_Length& offset, WriteLOB* writelob) const;
  virtual TROBIX_Retcode appendUCS2LEInput(Communication::Protocol::WriteLOBRequestPart& datapart,
                                           TranslatorItem& citem, const unsigned char* data,
                                           const TROBIX_Length* lengthindicator, TROBIX_Length datalength,
                                           bool terminate, TROBIX_Length& offset, WriteLOB* writelob) const;
  virtual TROBIX_Retcode appendUCS4LEInput(Communication::Protocol::WriteLOBRequestPart& datapart,
                                           TranslatorItem& citem, const unsigned char* data,
                                           const TROBIX_Length* lengthindicator, TROBIX_Length datalength,
                                           bool terminate, TROBIX_Length& offset, WriteLOB* writelob) const;
  virtual TROBIX_Retcode appendUCS4BEInput(Communication::Protocol::WriteLOBRequestPart& datapart,
                                           TranslatorItem& citem, const unsigned char* data,
                                           const TROBIX_Length* lengthindicator, TROBIX_Length datalength,
                                           bool terminate, TROBIX_Length& offset, WriteLOB* writelob) const;
  virtual TROBIX_Retcode appendUTF8Input(Communication::Protocol::WriteLOBRequestPart& datapart,
                                         TranslatorItem& citem, const unsigned char* data,
                                         const TROBIX_Length* lengthindicator, TROBIX_Length datalength,
                                         bool terminate, TROBIX_Length& offset, WriteLOB* writelob) const;

  // The writer of a LOB parameter's value. The base records error 8 in
  // `err` (not in the item's list), clears `bufferfull` and returns null.
  virtual WriteLOB* createWriteLOB(ParametersPart& datapart, const Parameter& parameter, TranslatorItem& citem,
                                   Error& err, TROBIX_Length arrayoffset, TROBIX_Length rowsize,
                                   bool& bufferfull) const;
  // The read state of this column's LOB value in the current row of `part`,
  // received on session `clientconnectionid`, for row `row` (the absolute
  // row number, 1 for an output parameter), placed in memory from citem's
  // allocator; the caller owns it. Null after recording an error on citem
  // (the base records error 8 naming "LOB TYPE" as the target), or one
  // that isBroken() after recording error 51: its reply is a broken one.
  virtual ReadLOB* createReadLOB(ResultColumnSource& part, std::int32_t clientconnectionid, TranslatorItem& citem,
                                 std::int64_t row) const;
  // The Kuvo stream exchange; the base fails (error 8) and leaves the part
  // and `kuvo_rc` as they were.
  virtual TROBIX_Retcode putKuvoStream(Communication::Protocol::StreamDataPart& datapart, const Parameter& parameter,
                                       TranslatorItem& citem, const KuvoStreamHandle& streamhandle,
                                       std::size_t reserved_size) const;
  virtual TROBIX_Retcode getKuvoStream(Communication::Protocol::StreamDataPart& datapart, const Parameter& parameter,
                                       TranslatorItem& citem, const KuvoStreamHandle& streamhandle,
                                       int& kuvo_rc) const;

  // ---- Character input ----

  // Appends the host text [begin, end) of encoding N (Ascii, UCS-2 BE/LE,
  // UTF-8, UCS-4 BE/LE) as one CESU-8 value of wire type `type`: header of
  // 2, 4 or 6 bytes by the CESU-8 length (6 when `isDataAtExecute` opens it
  // for expansion). `commitfield` closes the value; otherwise it stays open.
  // `reusedIndex` appends the text as a further piece of the value opened
  // last (for expansion) in the row. Text that is no character (invalid
  // UTF-8, a code point above U+10FFFF, a cut code unit) is refused with
  // error 21; a value still open gives error 18; no room gives
  // TROBIX_BUFFER_FULL. On any failure the part is left as it was.
  template <int N>
  TROBIX_Retcode addCharacterData(ParametersPart& datapart, TranslatorItem& citem,
                                  Communication::Protocol::DataTypeCodeEnum type, const unsigned char* begin,
                                  const unsigned char* end, bool commitfield, bool reusedIndex,
                                  bool isDataAtExecute) const;

  // ---- Kuvo date and time digits ----

  // Append the digit text of `it` (encoding N, read to its end) as one
  // legacy value: HHMMSS as TIME, YYYYMMDD as DATE, YYYYMMDDHHMMSS with up
  // to six fraction digits (a blank or U+0000 there counts as 0, only the
  // milliseconds reach the wire) as TIMESTAMP. Trailing blanks are allowed.
  // The all-zero date and timestamp go out as the zero DAYDATE and LONGDATE.
  // Text that is no such form, or whose fields name no date or time, gives
  // error 10, 9 or 11; an open field error 18 naming `hosttype`; no room
  // TROBIX_BUFFER_FULL. The text is checked before the part is touched, so
  // on any failure the part is as it was.
  template <int N>
  TROBIX_Retcode addKuvoTimeParameter(ParametersPart& datapart, TROBIX_HostType hosttype, TranslatorItem& citem,
                                      ::support::UC::char_iterator<N> it) const;
  template <int N>
  TROBIX_Retcode addKuvoDateParameter(ParametersPart& datapart, TROBIX_HostType hosttype, TranslatorItem& citem,
                                      ::support::UC::char_iterator<N> it) const;
  template <int N>
  TROBIX_Retcode addKuvoTimestampParameter(ParametersPart& datapart, TROBIX_HostType hosttype,
                                           TranslatorItem& citem, ::support::UC::char_iterator<N> it) const;

  // ---- Output dispatch ----

  // Reads the value of this column (of column m_outputindex for an output
  // parameter) in the current row of `part` into the host buffer `data` of
  // `datalength` bytes (-1: the parameter's bytes length) by the host type
  // of `parameter`. `offset` is the 1-based position a piecewise read starts
  // at (1 for a first read); `dataoffset` the position in the buffer. A
  // null `part` continues a LOB read without locating the value. A NULL
  // value sets the indicator to -1 and, for text, writes a terminator.
  TROBIX_Retcode getData(ResultColumnSource* part, void* data, TROBIX_Length* lengthindicator,
                         TROBIX_Length datalength, const Parameter& parameter, TROBIX_Length& offset,
                         TROBIX_Length& dataoffset, TranslatorItem& citem, ReadLOB* readlob) const;
  // The host-type dispatch of one wire value: whole-value conversions for
  // integral values (or `integralParameter` host types on non-LOB values, or
  // LOB host types), piecewise ones otherwise. A host type without a
  // conversion on the chosen road records error 43.
  TROBIX_Retcode translateOutput(bool integralParameter, bool lobParameter, const unsigned char* readdata,
                                 void* data, TROBIX_Length datalength, TROBIX_Length* lengthindicator,
                                 TranslatorItem& citem, bool parameter_term, TROBIX_HostType parameter_ht,
                                 ReadLOB* readlob, TROBIX_Length& offset, TROBIX_Length& dataoffset) const;
  // The output converters' road: one wire value into one host value.
  TROBIX_Retcode translateOutput(const DataConversion::DatabaseValue& databaseValue, TROBIX_HostType hostType,
                                 const DataConversion::HostValue& hostValue,
                                 const DataConversion::ConversionOptions& options, TranslatorItem& citem) const;
  // Fills row `rowoffset` of an output parameter's binding from `part`.
  TROBIX_Retcode translateOutput(ResultColumnSource& part, const Parameter& parameter, TROBIX_Length rowoffset,
                                 TROBIX_Length rowsize, TranslatorItem& citem) const;
  // Sets *lengthindicator (when given) to -1 when the value of column
  // m_outputindex in `part` (the column getData reads) is NULL; always TROBIX_OK.
  TROBIX_Retcode isNull(ResultColumnSource& part, TROBIX_Length* lengthindicator, TranslatorItem& citem) const;

  // ---- Virtual conversions ----

  virtual bool isNull(const unsigned char* readdata, TranslatorItem& citem) const;

  virtual TROBIX_Retcode translateOutput(const unsigned char* readdata, signed char& data,
                                         TROBIX_Length* lengthindicator, TranslatorItem& citem) const;
  virtual TROBIX_Retcode translateOutput(const unsigned char* readdata, short& data, TROBIX_Length* lengthindicator,
                                         TranslatorItem& citem) const;
  virtual TROBIX_Retcode translateOutput(const unsigned char* readdata, int& data, TROBIX_Length* lengthindicator,
                                         TranslatorItem& citem) const;
  virtual TROBIX_Retcode translateOutput(const unsigned char* readdata, std::int64_t& data,
                                         TROBIX_Length* lengthindicator, TranslatorItem& citem) const;
  virtual TROBIX_Retcode translateOutput(const unsigned char* readdata, unsigned char& data,
                                         TROBIX_Length* lengthindicator, TranslatorItem& citem) const;
  virtual TROBIX_Retcode translateOutput(const unsigned char* readdata, unsigned short& data,
                                         TROBIX_Length* lengthindicator, TranslatorItem& citem) const;
  virtual TROBIX_Retcode translateOutput(const unsigned char* readdata, unsigned int& data,
                                         TROBIX_Length* lengthindicator, TranslatorItem& citem) const;
  virtual TROBIX_Retcode translateOutput(const unsigned char* readdata, std::uint64_t& data,
                                         TROBIX_Length* lengthindicator, TranslatorItem& citem) const;
  virtual TROBIX_Retcode translateOutput(const unsigned char* readdata, float& data, TROBIX_Length* lengthindicator,
                                         TranslatorItem& citem) const;
  virtual TROBIX_Retcode translateOutput(const unsigned char* readdata, double& data, TROBIX_Length* lengthindicator,
                                         TranslatorItem& citem) const;
  virtual TROBIX_Retcode translateOutput(const unsigned char* readdata, SQL_DATE_STRUCT& data,
                                         TROBIX_Length* lengthindicator, TranslatorItem& citem) const;
  virtual TROBIX_Retcode translateOutput(const unsigned char* readdata, SQL_TIME_STRUCT& data,
                                         TROBIX_Length* lengthindicator, TranslatorItem& citem) const;
  virtual TROBIX_Retcode translateOutput(const unsigned char* readdata, SQL_TIMESTAMP_STRUCT& data,
                                         TROBIX_Length* lengthindicator, TranslatorItem& citem) const;
  virtual TROBIX_Retcode translateOutput(const unsigned char* readdata, SQL_NUMERIC_STRUCT& data,
                                         TROBIX_Length* lengthindicator, TranslatorItem& citem) const;
  virtual TROBIX_Retcode translateOutput(const unsigned char* readdata, GUID& data, TROBIX_Length* lengthindicator,
                                         TranslatorItem& citem) const;

  virtual TROBIX_Retcode translateBinaryOutput(const unsigned char* readdata, char* data, TROBIX_Length datalength,
                                               TROBIX_Length* lengthindicator, TranslatorItem& citem) const;
  virtual TROBIX_Retcode translateAsciiOutput(const unsigned char* readdata, char* data, TROBIX_Length datalength,
                                              TROBIX_Length* lengthindicator, bool terminate, bool force7bit,
                                              TranslatorItem& citem, unsigned int* mappedchars) const;
  virtual TROBIX_Retcode translateUCS2Output(const unsigned char* readdata, char* data, bool littleendian,
                                             TROBIX_Length datalength, TROBIX_Length* lengthindicator,
                                             bool terminate, TranslatorItem& citem) const;
  virtual TROBIX_Retcode translateUTF8Output(const unsigned char* readdata, char* data, TROBIX_Length datalength,
                                             TROBIX_Length* lengthindicator, bool terminate,
                                             TranslatorItem& citem) const;
  virtual TROBIX_Retcode translateUCS4LEOutput(const unsigned char* readdata, char* data, TROBIX_Length datalength,
                                               TROBIX_Length* lengthindicator, bool terminate,
                                               TranslatorItem& citem) const;
  virtual TROBIX_Retcode translateUCS4BEOutput(const unsigned char* readdata, char* data, TROBIX_Length datalength,
                                               TROBIX_Length* lengthindicator, bool terminate,
                                               TranslatorItem& citem) const;
  // The value's bytes as "x'...'" in upper-case hexadecimal; for every translator.
  virtual TROBIX_Retcode translateRawHexOutput(const unsigned char* readdata, char* data, TROBIX_Length datalength,
                                               TROBIX_Length* lengthindicator, bool terminate,
                                               TranslatorItem& citem) const;
  virtual TROBIX_Retcode translateIBMDecFloatOutput(const unsigned char* readdata, TROBIX_DecFloat* data,
                                                    TROBIX_Length datalength, TROBIX_Length* lengthindicator,
                                                    TranslatorItem& citem) const;
  virtual TROBIX_Retcode translateIntelDecFloatOutput(const unsigned char* readdata, TROBIX_DecFloat* data,
                                                      TROBIX_Length datalength, TROBIX_Length* lengthindicator,
                                                      TranslatorItem& citem) const;
  virtual TROBIX_Retcode translateDecimalOutput(const unsigned char* readdata, char* data, TROBIX_Length datalength,
                                                TROBIX_Length* lengthindicator, TranslatorItem& citem) const;
  virtual TROBIX_Retcode translateQivTimestampOutput(const unsigned char* readdata, char* data,
                                                     TROBIX_Length datalength, TROBIX_Length* lengthindicator,
                                                     TranslatorItem& citem) const;
  virtual TROBIX_Retcode translateQivPacked_8_3_Output(const unsigned char* readdata, char* data,
                                                       TROBIX_Length datalength, TROBIX_Length* lengthindicator,
                                                       TranslatorItem& citem) const;
  virtual TROBIX_Retcode translateQivPacked_15_3_Output(const unsigned char* readdata, char* data,
                                                        TROBIX_Length datalength, TROBIX_Length* lengthindicator,
                                                        TranslatorItem& citem) const;

  // Piecewise reads: only character, binary and LOB translators offer them.
  virtual TROBIX_Retcode appendBinaryOutput(const unsigned char* readdata, char* data, TROBIX_Length datalength,
                                            TROBIX_Length* lengthindicator, TranslatorItem& citem,
                                            TROBIX_Length& dataoffset, TROBIX_Length& offset,
                                            ReadLOB* readlob) const;
  virtual TROBIX_Retcode appendAsciiOutput(const unsigned char* readdata, char* data, TROBIX_Length datalength,
                                           TROBIX_Length* lengthindicator, bool terminate, bool ascii7bit,
                                           TranslatorItem& citem, TROBIX_Length& dataoffset, TROBIX_Length& offset,
                                           ReadLOB* readlob, unsigned int* mappedchars) const;
  virtual TROBIX_Retcode appendUTF8Output(const unsigned char* readdata, char* data, TROBIX_Length datalength,
                                          TROBIX_Length* lengthindicator, bool terminate, TranslatorItem& citem,
                                          TROBIX_Length& dataoffset, TROBIX_Length& offset, ReadLOB* readlob) const;
  virtual TROBIX_Retcode appendUCS4LEOutput(const unsigned char* readdata, char* data, TROBIX_Length datalength,
                                            TROBIX_Length* lengthindicator, bool terminate, TranslatorItem& citem,
                                            TROBIX_Length& dataoffset, TROBIX_Length& offset,
                                            ReadLOB* readlob) const;
  virtual TROBIX_Retcode appendUCS4BEOutput(const unsigned char* readdata, char* data, TROBIX_Length datalength,
                                            TROBIX_Length* lengthindicator, bool terminate, TranslatorItem& citem,
                                            TROBIX_Length& dataoffset, TROBIX_Length& offset,
                                            ReadLOB* readlob) const;
  virtual TROBIX_Retcode appendUCS2Output(const unsigned char* readdata, char* data, bool littleendian,
                                          TROBIX_Length datalength, TROBIX_Length* lengthindicator, bool terminate,
                                          TranslatorItem& citem, TROBIX_Length& dataoffset, TROBIX_Length& offset,
                                          ReadLOB* readlob) const;

  // LOB outputs: the base sets `lob` to no LOB of `citem`, then fails.
  virtual TROBIX_Retcode translateBinaryLOBOutput(const unsigned char* readdata, LOBData& lob,
                                                  TROBIX_Length* lengthindicator, TranslatorItem& citem,
                                                  TROBIX_Length dataoffset, ReadLOB* readlob) const;
  virtual TROBIX_Retcode translateAsciiLOBOutput(const unsigned char* readdata, LOBData& lob,
                                                 TROBIX_Length* lengthindicator, TranslatorItem& citem,
                                                 TROBIX_Length dataoffset, ReadLOB* readlob) const;
  virtual TROBIX_Retcode translateUCS2LOBOutput(const unsigned char* readdata, LOBData& lob, bool littleendian,
                                                TROBIX_Length* lengthindicator, TranslatorItem& citem,
                                                TROBIX_Length dataoffset, ReadLOB* readlob) const;
  virtual TROBIX_Retcode translateUTF8LOBOutput(const unsigned char* readdata, LOBData& lob,
                                                TROBIX_Length* lengthindicator, TranslatorItem& citem,
                                                TROBIX_Length dataoffset, ReadLOB* readlob) const;

  // Input of a row whose indicator is DEFAULT; no translator offers it.
  virtual TROBIX_Retcode translateDefaultInput(ParametersPart& datapart, const Parameter& parameter,
                                               TranslatorItem& citem) const;

  virtual TROBIX_Retcode translateBinaryInput(ParametersPart& datapart, TranslatorItem& citem,
                                              const unsigned char* data, const TROBIX_Length* lengthindicator,
                                              TROBIX_Length datalength) const;
  virtual TROBIX_Retcode translateAsciiInput(ParametersPart& datapart, TranslatorItem& citem,
                                             const unsigned char* data, const TROBIX_Length* lengthindicator,
                                             TROBIX_Length datalength, bool terminate, bool force7bit) const;
  virtual TROBIX_Retcode translateUCS2BEInput(ParametersPart& datapart, TranslatorItem& citem,
                                              const unsigned char* data, const TROBIX_Length* lengthindicator,
                                              TROBIX_Length datalength, bool terminate) const;
  virtual TROBIX_Retcode translateUCS2LEInput(ParametersPart& datapart, TranslatorItem& citem,
                                              const unsigned char* data, const TROBIX_Length* lengthindicator,
                                              TROBIX_Length datalength, bool terminate) const;
  virtual TROBIX_Retcode translateUCS4LEInput(ParametersPart& datapart, TranslatorItem& citem,
                                              const unsigned char* data, const TROBIX_Length* lengthindicator,
                                              TROBIX_Length datalength, bool terminate) const;
  virtual TROBIX_Retcode translateUCS4BEInput(ParametersPart& datapart, TranslatorItem& citem,
                                              const unsigned char* data, const TROBIX_Length* lengthindicator,
                                              TROBIX_Length datalength, bool terminate) const;
  virtual TROBIX_Retcode translateUTF8Input(ParametersPart& datapart, TranslatorItem& citem,
                                            const unsigned char* data, const TROBIX_Length* lengthindicator,
                                            TROBIX_Length datalength, bool terminate) const;

  virtual TROBIX_Retcode translateInput(ParametersPart& datapart, TranslatorItem& citem, const signed char& value,
                                        WriteLOB* writelob) const;
  virtual TROBIX_Retcode translateInput(ParametersPart& datapart, TranslatorItem& citem, const short& value,
                                        WriteLOB* writelob) const;
  virtual TROBIX_Retcode translateInput(ParametersPart& datapart, TranslatorItem& citem, const int& value,
                                        WriteLOB* writelob) const;
  virtual TROBIX_Retcode translateInput(ParametersPart& datapart, TranslatorItem& citem, const std::int64_t& value,
                                        WriteLOB* writelob) const;
  virtual TROBIX_Retcode translateInput(ParametersPart& datapart, TranslatorItem& citem, const unsigned char& value,
                                        WriteLOB* writelob) const;
  virtual TROBIX_Retcode translateInput(ParametersPart& datapart, TranslatorItem& citem,
                                        const unsigned short& value, WriteLOB* writelob) const;
  virtual TROBIX_Retcode translateInput(ParametersPart& datapart, TranslatorItem& citem, const unsigned int& value,
                                        WriteLOB* writelob) const;
  virtual TROBIX_Retcode translateInput(ParametersPart& datapart, TranslatorItem& citem,
                                        const std::uint64_t& value, WriteLOB* writelob) const;
  virtual TROBIX_Retcode translateInput(ParametersPart& datapart, TranslatorItem& citem, const double& value,
                                        WriteLOB* writelob) const;
  virtual TROBIX_Retcode translateInput(ParametersPart& datapart, TranslatorItem& citem, const float& value,
                                        WriteLOB* writelob) const;
  virtual TROBIX_Retcode translateInput(ParametersPart& datapart, TranslatorItem& citem,
                                        const SQL_DATE_STRUCT& value, WriteLOB* writelob) const;
  virtual TROBIX_Retcode translateInput(ParametersPart& datapart, TranslatorItem& citem,
                                        const SQL_TIME_STRUCT& value, WriteLOB* writelob) const;
  virtual TROBIX_Retcode translateInput(ParametersPart& datapart, TranslatorItem& citem,
                                        const SQL_TIMESTAMP_STRUCT& value, WriteLOB* writelob) const;
  virtual TROBIX_Retcode translateInput(ParametersPart& datapart, TranslatorItem& citem,
                                        const SQL_NUMERIC_STRUCT& value, unsigned int scale,
                                        WriteLOB* writelob) const;
  virtual TROBIX_Retcode translateInput(ParametersPart& datapart, TranslatorItem& citem, const GUID& value,
                                        WriteLOB* writelob) const;

  virtual TROBIX_Retcode translateDecimalInput(ParametersPart& datapart, TranslatorItem& citem,
                                               const unsigned char* data, const TROBIX_Length* lengthindicator,
                                               TROBIX_Length datalength, WriteLOB* writelob) const;
  virtual TROBIX_Retcode translateIBMDecFloatInput(ParametersPart& datapart, TranslatorItem& citem,
                                                   const TROBIX_DecFloat* data,
                                                   const TROBIX_Length* lengthindicator, TROBIX_Length datalength,
                                                   WriteLOB* writelob) const;
  virtual TROBIX_Retcode translateIntelDecFloatInput(ParametersPart& datapart, TranslatorItem& citem,
                                                     const TROBIX_DecFloat* data,
                                                     const TROBIX_Length* lengthindicator, TROBIX_Length datalength,
                                                     WriteLOB* writelob) const;
  virtual TROBIX_Retcode translateQivPacked_8_3_Input(ParametersPart& datapart, TranslatorItem& citem,
                                                      const unsigned char* data,
                                                      const TROBIX_Length* lengthindicator,
                                                      TROBIX_Length datalength, WriteLOB* writelob) const;
  virtual TROBIX_Retcode translateQivPacked_15_3_Input(ParametersPart& datapart, TranslatorItem& citem,
                                                       const unsigned char* data,
                                                       const TROBIX_Length* lengthindicator,
                                                       TROBIX_Length datalength, WriteLOB* writelob) const;
  virtual TROBIX_Retcode translateQivTimestampInput(ParametersPart& datapart, TranslatorItem& citem,
                                                    const unsigned char* data, const TROBIX_Length* lengthindicator,
                                                    TROBIX_Length datalength, WriteLOB* writelob) const;

  virtual TROBIX_Retcode translateBinaryLOBInput(ParametersPart& datapart, TranslatorItem& citem, LOBData& lob,
                                                 const TROBIX_Length* lengthindicator,
                                                 TROBIX_Length arrayoffset) const;
  virtual TROBIX_Retcode translateAsciiLOBInput(ParametersPart& datapart, TranslatorItem& citem, LOBData& lob,
                                                const TROBIX_Length* lengthindicator,
                                                TROBIX_Length arrayoffset) const;
  virtual TROBIX_Retcode translateUCS2BELOBInput(ParametersPart& datapart, TranslatorItem& citem, LOBData& lob,
                                                 const TROBIX_Length* lengthindicator,
                                                 TROBIX_Length arrayoffset) const;
  virtual TROBIX_Retcode translateUCS2LELOBInput(ParametersPart& datapart, TranslatorItem& citem, LOBData& lob,
                                                 const TROBIX_Length* lengthindicator,
                                                 TROBIX_Length arrayoffset) const;
  virtual TROBIX_Retcode translateUTF8LOBInput(ParametersPart& datapart, TranslatorItem& citem, LOBData& lob,
                                               const TROBIX_Length* lengthindicator,
                                               TROBIX_Length arrayoffset) const;
  virtual TROBIX_Retcode translateCESU8LOBInput(ParametersPart& datapart, TranslatorItem& citem, LOBData& lob,
                                                const TROBIX_Length* lengthindicator,
                                                TROBIX_Length arrayoffset) const;
  virtual TROBIX_Retcode translateUTF16BELOBInput(ParametersPart& datapart, TranslatorItem& citem, LOBData& lob,
                                                  const TROBIX_Length* lengthindicator,
                                                  TROBIX_Length arrayoffset) const;
  virtual TROBIX_Retcode translateUTF16LELOBInput(ParametersPart& datapart, TranslatorItem& citem, LOBData& lob,
                                                  const TROBIX_Length* lengthindicator,
                                                  TROBIX_Length arrayoffset) const;
  virtual TROBIX_Retcode translateKuvoStreamInput(ParametersPart& datapart, TranslatorItem& citem, void* data,
                                                  const TROBIX_Length* lengthindicator,
                                                  TROBIX_Length datalength) const;

  virtual unsigned int getAlignedStreamRowSize() const { return 0; }
  virtual bool isNullPointerForOutputParameterHandled() const { return false; }
  // Writes the value read from a row to the trace.
  virtual void traceReadData(const unsigned char* readdata, TranslatorItem& citem) const = 0;

 protected:
  // Records error 8 naming the host type as the target (output) or the
  // source (input), within a trace frame named `tracename`.
  TROBIX_Retcode failOutput(TranslatorItem& citem, TROBIX_HostType hosttype, const char* tracename) const;
  TROBIX_Retcode failInput(TranslatorItem& citem, TROBIX_HostType hosttype, const char* tracename) const;
  // Writes "SOURCE DATA: " and the `size` bytes at `bytes` in hexadecimal
  // to the SQL trace, when it is on ("***EMPTY***" for no bytes).
  void traceSourceData(TranslatorItem& citem, const unsigned char* bytes, std::size_t size) const;
  // Records error 8 for a LOB output after setting `lob` to no LOB.
  TROBIX_Retcode failLOBOutput(LOBData& lob, TranslatorItem& citem, TROBIX_HostType hosttype,
                               const char* tracename) const;
  // Records error 71 within a trace frame named `tracename`.
  TROBIX_Retcode failPiecewiseRead(TranslatorItem& citem, const char* tracename) const;
  // The conversion of a whole value of the text, binary, C-type, structure,
  // decimal, packed and decimal-float host types into `rc`; false, with
  // nothing done, for every other host type.
  bool translateWholeValue(ParametersPart& datapart, TranslatorItem& citem, TROBIX_HostType hosttype,
                           const unsigned char* data, const TROBIX_Length* ind, TROBIX_Length len, bool terminate,
                           unsigned int scale, TROBIX_Retcode& rc) const;
  // translateWholeValue's C-type and structure host types but the numeric
  // structure: the value of type T at `data`.
  template <class T>
  TROBIX_Retcode translateFixed(ParametersPart& datapart, TranslatorItem& citem, const unsigned char* data) const;
  template <class T>
  TROBIX_Retcode translateCopied(ParametersPart& datapart, TranslatorItem& citem, const unsigned char* data) const;
  // The base append of one piece of encoding N as one STRING value.
  template <int N>
  TROBIX_Retcode appendPiece(ParametersPart& datapart, TranslatorItem& citem, const unsigned char* data,
                             const TROBIX_Length* lengthindicator, TROBIX_Length datalength, bool terminate,
                             bool force7bit, const char* tracename) const;
  // The precision and scale a packed-decimal length indicator carries;
  // false, with the error recorded, for no indicator or one without the
  // decimal marker.
  bool decimalLengthCode(TranslatorItem& citem, const TROBIX_Length* lengthindicator, int& precision,
                         int& scale) const;
  // The packed decimal of `precision` digits at `data` (`datalength`
  // bytes); false, with the error recorded, for a buffer too short or
  // bytes that are no packed decimal.
  bool readPackedDecimal(TranslatorItem& citem, const unsigned char* data, TROBIX_Length datalength, int precision,
                         int scale, Decimal& decimal) const;
  // A packed decimal of exactly fourteen significant digits written as the
  // Kuvo timestamp YYYYMMDDHHMMSS (a scale only with precision 15); the
  // caller has checked that its SQL mode accepts it.
  TROBIX_Retcode packedKuvoTimestampInput(ParametersPart& datapart, TranslatorItem& citem, const unsigned char* data,
                                          const TROBIX_Length* lengthindicator, TROBIX_Length datalength) const;
  // Records error 18 (a field is still open in the part), naming `hosttype`.
  TROBIX_Retcode failOpenField(TranslatorItem& citem, TROBIX_HostType hosttype) const;
  // Writes one fixed-size field (type byte and `size` value bytes) at the
  // part's row position: error 18 while a field is open, BUFFER_FULL
  // (nothing changed) without room.
  TROBIX_Retcode putFixedField(ParametersPart& datapart, TranslatorItem& citem, std::uint8_t typecode,
                               const void* value, unsigned size, TROBIX_HostType hosttype) const;

  EncodedString m_name;
  EncodedString m_tablename;
  EncodedString m_schemaname;
  EncodedString m_label;
  const unsigned int m_index;
  const unsigned int m_outputindex;
  const std::uint8_t m_mode;
  const bool m_nullable;
  const bool m_islobtype;
  const bool m_identity;
};

// The byte length of a UCS-4 text without its trailing `padchar` units;
// a trailing partial unit is not counted.
TROBIX_Length ucs4_padlength(const unsigned char* data, TROBIX_Length length, unsigned char padchar,
                             bool littleendian);

// The host encodings of character input, for its explicit instantiations.
#define TROBIX_CONVERSION_TEXT_ENCODINGS(X) X(1) X(2) X(3) X(4) X(8) X(9)
#define TROBIX_CONVERSION_CHARACTER_INPUT(N)                                                                     \
  extern template TROBIX_Retcode Translator::addCharacterData<N>(                                              \
      Translator::ParametersPart&, TranslatorItem&, Communication::Protocol::DataTypeCodeEnum,                 \
      const unsigned char*, const unsigned char*, bool, bool, bool) const;
TROBIX_CONVERSION_TEXT_ENCODINGS(TROBIX_CONVERSION_CHARACTER_INPUT)
#undef TROBIX_CONVERSION_CHARACTER_INPUT
#define TROBIX_CONVERSION_KUVO_DATETIME(N)                                                                      \
  extern template TROBIX_Retcode Translator::addKuvoTimeParameter<N>(                                          \
      Translator::ParametersPart&, TROBIX_HostType, TranslatorItem&, ::support::UC::char_iterator<N>) const;     \
  extern template TROBIX_Retcode Translator::addKuvoDateParameter<N>(                                          \
      Translator::ParametersPart&, TROBIX_HostType, TranslatorItem&, ::support::UC::char_iterator<N>) const;     \
  extern template TROBIX_Retcode Translator::addKuvoTimestampParameter<N>(                                     \
      Translator::ParametersPart&, TROBIX_HostType, TranslatorItem&, ::support::UC::char_iterator<N>) const;
TROBIX_CONVERSION_TEXT_ENCODINGS(TROBIX_CONVERSION_KUVO_DATETIME)
#undef TROBIX_CONVERSION_KUVO_DATETIME

}  // namespace Conversion
}  // namespace TROBIX
