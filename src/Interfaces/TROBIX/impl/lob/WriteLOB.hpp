#pragma once
// TROBIX::WriteLOB: writes the value of one LOB parameter of one
// parameter row, piece by piece: first into the execute request (a 10-byte
// field in the row, the data after all rows), then, once the server named
// the LOB, in WriteLOB request entries. Binary data goes byte for byte,
// character data is converted to CESU-8 on the way, straight into the part.
//
// Execute field, in the row (little-endian):
//   0 1 type code: 25 (CLOB; a BLOB is announced as 25 too) or 26 (NCLOB)
//   1 1 options: 0 until data is appended, then 2, or 6 for the last data
//   2 4 length: data bytes of this value in this part
//   6 4 position: offset in the part's data where the value's data starts
// WriteLOB request entry, entries back to back, counted per entry:
//   0 8 locator | 8 1 options 2 or 6 | 9 8 write offset -1 (append) |
//   17 4 chunk length | 21 data
// Example, an entry of the last two bytes 01 02:
//   L L L L L L L L | 06 | FF FF FF FF FF FF FF FF | 02 00 00 00 | 01 02
//
// Holds no buffer: it points into the caller's host memory, which must
// outlive the write, and into the request part being built, while it is
// built. Owned by its statement's list; used on that statement's thread.

#include <cstdint>
#include <vector>

#include "Interfaces/TROBIX/impl/lob/LocatorID.hpp"
#include "Interfaces/TROBIX/impl/support/CharacterEncoding.hpp"
#include "Interfaces/TROBIX/include/TROBIX_Types.hpp"
#include "api/Communication/Protocol/DataTypeCode.hpp"

namespace Communication {
namespace Protocol {
class ParametersPart;
class WriteLOBRequestPart;
}  // namespace Protocol
}  // namespace Communication

namespace TROBIX {

namespace Conversion {
class TranslatorItem;
}  // namespace Conversion

// The write offset that tells the server to append.
constexpr std::int64_t LOBWRITE_APPEND_OFFSET = -1;

class WriteLOB {
 public:
  static constexpr unsigned kExecuteFieldSize = 10;
  static constexpr unsigned kEntryHeaderSize = 21;
  // An entry is started only with room for its header and some data.
  static constexpr unsigned kMinEntryRoom = 24;

  // The value of parameter column (1-based) in row, from host memory at data
  // (datalength bytes, lengthindicator may be null). transactioncount is the
  // connection's transaction counter now. A length indicator of -1 makes
  // the value NULL and finished.
  WriteLOB(std::uint32_t column, std::int64_t row, Communication::Protocol::DataTypeCodeEnum typecode,
           TROBIX_HostType hosttype, const unsigned char* data, TROBIX_Length datalength,
           TROBIX_Length* lengthindicator, bool terminate, std::int64_t transactioncount);
  WriteLOB(const WriteLOB&) = delete;
  WriteLOB& operator=(const WriteLOB&) = delete;
  virtual ~WriteLOB();

  // Writes the type byte and a zeroed descriptor as a field of the row being
  // built. TROBIX_BUFFER_FULL (field state cleared) when the row has no room;
  // TROBIX_NOT_OK with TROBIX_ERR_INVALID_REQUESTPACKET while a field is
  // open. A NULL value writes nothing.
  TROBIX_Retcode putExecuteDescriptor(Communication::Protocol::ParametersPart& part, Conversion::TranslatorItem& citem);

  // Appends what fits of the current piece after the part's rows: TROBIX_OK
  // (all of it, options 6 with closeatend), TROBIX_DATA_TRUNC (more
  // remains), TROBIX_NEED_DATA (data at execute), TROBIX_NOT_OK.
  virtual TROBIX_Retcode transferStream(Communication::Protocol::ParametersPart& part, Conversion::TranslatorItem& citem,
                                        bool closeatend);
  // Appends this LOB's entry (or continues it) in a WriteLOB request part
  // and counts a new entry. An entry is started only when the empty last
  // piece, or some data, fits behind its header; otherwise
  // TROBIX_DATA_TRUNC and the part is unchanged. Data of a LOB host type is
  // written only through its handle (fordataoflob).
  virtual TROBIX_Retcode transferStream(Communication::Protocol::WriteLOBRequestPart& part, Conversion::TranslatorItem& citem,
                                        bool closeonend, bool fordataoflob);

  // Takes the next host piece; TROBIX_ERR_INVALID_LOB after the last piece,
  // or in WriteLOB mode without a locator.
  TROBIX_Retcode setData(const unsigned char* data, TROBIX_Length* lengthindicator, TROBIX_Length datalength,
                         bool terminate, Conversion::TranslatorItem& citem);
  TROBIX_Retcode setData(const unsigned char* data, TROBIX_Length* lengthindicator, TROBIX_Length datalength,
                         bool terminate, TROBIX_StringEncodingType::Encoding encoding, Conversion::TranslatorItem& citem);
  // An empty last piece in a new entry.
  TROBIX_Retcode setDataEnd(Communication::Protocol::WriteLOBRequestPart& part, Conversion::TranslatorItem& citem);
  // Marks the data written last (execute field, or the current entry).
  TROBIX_Retcode setLastData();
  TROBIX_Retcode setLastDataForLOBWrite();

  // The server's name for the LOB; the rest goes in WriteLOB requests.
  void setLocatorID(const LocatorID& locator) { m_locatorid = locator; }
  void setInWriteLOB() { m_inwritelob = true; }
  // Bytes of the current piece already sent.
  TROBIX_Length getOffset() const { return m_data_end == nullptr ? 0 : m_data_pos - m_data; }
  // Points at the execute field again when the part moved (datastart is the
  // part's data start).
  void updateDescriptorPtr(unsigned char* datastart) { m_descriptor_ptr = datastart + m_descriptor_offset + 1; }
  // The row holding the execute field moved `shift` bytes toward the start
  // of the part whose data starts at `datastart` (a request of its own, the
  // rows before it sent): the field, and the position of the data written
  // behind the row, follow it. Only while the field is in the part.
  void moveExecuteField(unsigned char* datastart, std::int64_t shift);
  // Each new request starts a new entry.
  void clearDescriptorPointer() { m_descriptor_ptr = nullptr; }
  // The execute field (or entry) is in the part being built.
  bool hasDescriptor() const { return m_descriptor_ptr != nullptr; }

  std::uint32_t getColumn() const { return m_column; }
  std::int64_t getRow() const { return m_row; }
  bool isFinished() const { return m_finished; }
  bool isDataAtExecute() const { return m_dataatexecute; }
  bool isNull() const { return m_isnull; }
  bool isInWriteLOB() const { return m_inwritelob; }
  const LocatorID& getLocatorID() const { return m_locatorid; }
  ClientConnectionID getClientConnectionID() const { return m_locatorid.getClientConnectionID(); }
  bool isValidForTransaction(std::int64_t transactioncount) const { return transactioncount == m_transactioncount; }
  // A piece of the value reached its round trip and failed there: what the
  // server holds of the value is not what was written, so the value never
  // ends as stored.
  void markRefused() { m_refused = true; }
  bool isRefused() const { return m_refused; }
  static bool isLOBType(TROBIX_HostType hosttype);
  TROBIX_HostType getHostType() const { return m_hosttype; }
  // The data comes through the LOB object bound as the parameter (a LOB
  // host type not asked for at execute), not with the execute.
  bool isLOBObjectData() const;
  // The host type of the current piece, the LOB host types as their plain
  // types.
  TROBIX_HostType getDataHostType() const;
  ::support::UC::char_encoding getSourceEncoding() const;

 protected:
  // Computes the current piece's end from its length indicator; false with
  // an error on citem.
  bool computeDataEnd(Conversion::TranslatorItem& citem);
  bool isBinary() const;
  bool pieceDone() const { return m_data_pos == m_data_end; }

 private:
  bool dataAtExecute();
  // isLOBObjectData, and no piece of the object's is at hand.
  bool writtenThroughHandle() const;
  // Copies or converts the rest of the piece into room bytes at dest;
  // written and the result of the append (TROBIX_OK or TROBIX_DATA_TRUNC),
  // TROBIX_NOT_OK with an error when the text does not convert.
  TROBIX_Retcode appendData(unsigned char* dest, std::uint64_t room, std::uint64_t& written, Conversion::TranslatorItem& citem);
  void writeEntryHeader(unsigned char options, std::uint32_t chunklength);
  // Puts the bytes held back from the last piece in front of this one, and
  // holds back the start of a character that this piece ends with, so that
  // a character split between two pieces of a LOB object converts whole.
  void joinCarriedCharacter();
  void holdIncompleteCharacter();

  const std::uint32_t m_column;
  const std::int64_t m_row;
  LocatorID m_locatorid;
  const std::int64_t m_transactioncount;
  const TROBIX_HostType m_hosttype;
  const unsigned char* m_data;
  const unsigned char* m_data_end = nullptr;
  const unsigned char* m_data_pos = nullptr;
  TROBIX_Length m_datalength;
  TROBIX_Length* m_lengthindicator;
  bool m_terminate;
  Communication::Protocol::DataTypeCodeType m_typecode;
  unsigned char* m_descriptor_ptr = nullptr;
  std::int64_t m_descriptor_offset = 0;
  bool m_finished = false;
  bool m_dataatexecute = false;
  // The start of a character that the last piece ended with, and the piece
  // joined to it.
  // Up to the whole high half of a CESU-8 pair and the start of its low
  // half, or a UTF-16 high half and the first byte of the unit after it.
  unsigned char m_carry[6] = {};
  unsigned m_carrysize = 0;
  // The encoding of the piece the held bytes came from.
  ::support::UC::char_encoding m_carryencoding = ::support::UC::CHAR_ENCODING_CESU8;
  std::vector<unsigned char> m_joined;
  // How many bytes at the front of m_joined the last piece held back.
  unsigned m_joinedcarry = 0;
  bool m_piecejoined = false;
  // A piece was handed over: a value asked for at execute has data to send.
  bool m_pieceset = false;
  bool m_inwritelob = false;
  bool m_isnull = false;
  bool m_refused = false;
  TROBIX_HostType m_current_datahosttype = TROBIX_HOSTTYPE_PARAMETER_NOTSET;
  // The length indicator of the empty last piece.
  TROBIX_Length m_emptylength = 0;
};

}  // namespace TROBIX
