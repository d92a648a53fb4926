#pragma once
// TROBIX::ReadLOB: the read state of one LOB value received in a
// row or as an output parameter: where it lives on the server, its sizes,
// the chunk of its data at hand, where the next read starts and which chunk
// was asked for. Its host sends the read requests it fills and hands it the
// replies (update); the transfers copy its data into host buffers and ask
// for the next chunk with TROBIX_NEED_DATA.
//
// Positions are 1-based: bytes for a BLOB, characters for a CLOB or NCLOB,
// where a character is one UTF-16 code unit (one CESU-8 sequence; the halves
// of a surrogate pair are two). The data of a character LOB is CESU-8.
//
// Owned by the host that registered it; used on that host's thread only.
// The chunk buffer comes from the allocator of the item it was built with,
// which must outlive it.

#include <cstddef>
#include <cstdint>

#include "Interfaces/TROBIX/impl/lob/LOBReadSeries.hpp"
#include "Interfaces/TROBIX/impl/lob/LocatorID.hpp"
#include "Interfaces/TROBIX/impl/topology/ResultSetID.hpp"
#include "Interfaces/TROBIX/include/TROBIX_Types.hpp"
#include "api/Communication/Protocol/DataTypeCode.hpp"

namespace viz {
class allocator;
}  // namespace viz

namespace Communication {
namespace Protocol {
class ReadLOBRequestPart;
class FindLOBRequestPart;
}  // namespace Protocol
}  // namespace Communication

namespace TROBIX {

class Error;

namespace Conversion {
class TranslatorItem;
}  // namespace Conversion

class ReadLOB {
 public:
  enum DataStatus { NONE = 0, EXECUTE = 1, READLOB = 2, CLOSED = 3 };
  // The most a chunk request asks for: the server reads the length as a
  // signed 32-bit number.
  static constexpr std::uint32_t kMaxChunkBytes = 0x7FFFFFFF;
  // The longest value a descriptor may announce, so that every length
  // computed from it (up to four bytes a character) stays a number.
  static constexpr std::uint64_t kMaxValueSize = 0x7FFFFFFFFFFFFFFFull / 8;
  // Why the session of a reply whose LOB value isBroken() ends.
  static constexpr const char* kBrokenLengths = "Protocol error: a LOB value's lengths contradict its descriptor";
  // The most characters a character read asks for at once.
  static constexpr std::uint32_t kMaxChunkCharacters = 0x1F000;

  // From the LOB value at resultdata, whose extent in the row the caller has
  // checked (2 bytes for a NULL, 32 plus the included chunk otherwise). With
  // storedata the included chunk is copied. A NULL value of a declared type
  // that holds no LOB records TROBIX_ERR_LOB_INVALID_I on citem; sizes above
  // kMaxValueSize, lengths that contradict each other (a BLOB's characters
  // other than its bytes, a text's bytes fewer than its characters or more
  // than six a character) or the included chunk that ends the value, an
  // included chunk longer than the value, or one that holds the whole value
  // while more data is said to follow, record
  // TROBIX_ERR_INVALID_REPLYPACKET, isBroken() is true and every read of
  // the value fails. Raises viz::bad_alloc.
  ReadLOB(int column, std::int64_t row, Communication::Protocol::DataTypeCodeEnum locatortype,
          const unsigned char* resultdata, ClientConnectionID clientconnectionid, bool storedata,
          Conversion::TranslatorItem& citem);
  // Keep-alive copy of source for the item citem: column 1, row lobindex,
  // its own copy of the chunk, absolute offsets. Raises viz::bad_alloc.
  ReadLOB(std::int64_t lobindex, Conversion::TranslatorItem& citem, const ReadLOB& source, const ResultSetID& resultsetid);
  ReadLOB(const ReadLOB&) = delete;
  ReadLOB& operator=(const ReadLOB&) = delete;
  ~ReadLOB();

  // A keep-alive copy placed in memory from newitem's allocator, which the
  // caller releases with viz::destroy on that allocator; switches this
  // ReadLOB to absolute offsets. Raises viz::bad_alloc.
  ReadLOB* cloneForKeepAlive(std::int64_t lobindex, Conversion::TranslatorItem& newitem, const ResultSetID& resultsetid);

  // Records the chunk to ask for: room bytes of buffer from position on.
  // Binary reads (encoding Unknown) ask for room bytes, character reads for
  // that many characters (half for UCS-2 targets), capped; never 0.
  void requestLOBChunk(std::int64_t position, std::uint64_t room, TROBIX_StringEncodingType::Encoding encoding);
  // Appends the read request entry of the recorded chunk; TROBIX_BUFFER_FULL
  // when the part has no room for it.
  TROBIX_Retcode addReadLOBDescriptor(Communication::Protocol::ReadLOBRequestPart& part) const;
  // Takes in the reply chunk of length bytes at data. A chunk nobody asked
  // for, one that would take the value past its size, one that brings no
  // character before the value's end, or one whose last-data option says
  // otherwise than where it ends records TROBIX_ERR_INVALID_REPLYPACKET
  // and returns TROBIX_NOT_OK; the state is then unchanged. Raises
  // viz::bad_alloc.
  TROBIX_Retcode update(unsigned char options, std::uint32_t length, const unsigned char* data,
                        Conversion::TranslatorItem& citem);
  // The chunk at hand from characteroffset characters (bytes) on: in the row
  // at readdata while it came with the row, else the own copy; null without
  // data.
  const unsigned char* getReadData(const unsigned char* readdata, TROBIX_Length characteroffset) const;

  // Search requests: the pattern (converted to CESU-8 for a CLOB) from the
  // 1-based searchposition. A pattern over 256 bytes records
  // TROBIX_ERR_INVALID_LOB_SEARCH_PATTERN and returns TROBIX_NOT_OK.
  TROBIX_Retcode addFindBLOBRequest(Communication::Protocol::FindLOBRequestPart& part, const unsigned char* pattern,
                                    TROBIX_Length patternLength, TROBIX_Length searchposition, Conversion::TranslatorItem& citem);
  TROBIX_Retcode addFindCLOBRequest(Communication::Protocol::FindLOBRequestPart& part, const unsigned char* pattern,
                                    TROBIX_Length patternLength, TROBIX_StringEncodingType::Encoding patternEncoding,
                                    TROBIX_Length searchposition, Conversion::TranslatorItem& citem);

  // Copies the chunk at hand into the host buffer: part of a read that the
  // caller repeats with the same buffer and the grown offset while the result
  // is TROBIX_NEED_DATA (after applying the reply to the recorded request).
  // TROBIX_OK, TROBIX_DATA_TRUNC, TROBIX_NO_DATA_FOUND (the read position is
  // past the value), TROBIX_NEED_DATA, or TROBIX_NOT_OK with an error on citem.
  // The length indicator is written while it holds 0. A character LOB read
  // this way gives the CESU-8 bytes of whole characters and keeps its
  // position in characters. It fills the buffer: a character that does not
  // fit whole is cut, and the next read of the series (continueAt) goes on
  // inside it. Its length indicator is the byte size from position 1, else
  // -4 (no total yet).
  TROBIX_Retcode transferBinaryStream(const unsigned char* readdata, char* data, TROBIX_Length datalength,
                                      TROBIX_Length* lengthindicator, TROBIX_Length& offset, Conversion::TranslatorItem& citem);
  // As transferBinaryStream, converting into encoding; with terminate the
  // target's terminator follows the data; ascii7bit refuses non-ASCII output.
  // Pieces hold whole characters of the target: a UTF-16 unit for UCS-2 (so
  // the halves of a pair may go to two pieces, each its own position), a
  // code point for UTF-8 and UCS-4. A piece that stops short of the usable
  // room is followed by zero bytes up to it, in whole units of the target.
  // A buffer with room that takes not even the next character records
  // TROBIX_ERR_OUTPUT_BUFFER_TOO_SHORT_ISSII and returns TROBIX_NOT_OK, so
  // that a series of reads ends; under a OneRead it answers
  // TROBIX_DATA_TRUNC with the rest's length instead. The UCS-4
  // length indicator counts code points; where the rest of the value is not
  // at hand it is -4 (no total yet), as for UTF-8.
  TROBIX_Retcode transferStream(const unsigned char* readdata, char* data, TROBIX_Length datalength,
                                TROBIX_Length* lengthindicator, TROBIX_Length& offset,
                                TROBIX_StringEncodingType::Encoding encoding, bool terminate, bool ascii7bit,
                                Conversion::TranslatorItem& citem);

  // While one lives, a binary chunk that a transfer of the ReadLOB asks for
  // is taken from the reply straight into the host buffer, at the place the
  // transfer would copy it to, when it fits there: no copy of it is kept.
  // For a caller that repeats the transfer with the same buffer and the grown
  // offset after each applied reply. Its end forgets a chunk so placed and
  // not yet taken by a transfer.
  class DirectChunks {
   public:
    explicit DirectChunks(ReadLOB& lob) : m_lob(lob) { lob.m_direct = true; }
    ~DirectChunks() {
      m_lob.m_direct = false;
      m_lob.forgetLanding();
    }
    DirectChunks(const DirectChunks&) = delete;
    DirectChunks& operator=(const DirectChunks&) = delete;

   private:
    ReadLOB& m_lob;
  };

  // While one lives, the reads of the ReadLOB are each the only read of the
  // value into its buffer (a bound column's or output parameter's fill), no
  // piece of a series: a buffer with room for not even the first character
  // reports the truncation with the rest's length, as a single read of a
  // character column does, where a series would end with an error.
  class OneRead {
   public:
    explicit OneRead(ReadLOB& lob) : m_lob(lob) { lob.m_oneread = true; }
    ~OneRead() { m_lob.m_oneread = false; }
    OneRead(const OneRead&) = delete;
    OneRead& operator=(const OneRead&) = delete;

   private:
    ReadLOB& m_lob;
  };

  // Frees the own chunk copy and forgets a chunk placed in a host buffer;
  // nothing else changes.
  void clearData() noexcept;
  // clearData, then CLOSED; the ReadLOB stays registered.
  TROBIX_Retcode close() noexcept;

  int getColumn() const { return m_column; }
  std::int64_t getRow() const { return m_row; }
  const LocatorID& getLocatorID() const { return m_locatorid; }
  ClientConnectionID getClientConnectionID() const { return m_locatorid.getClientConnectionID(); }
  const ResultSetID& getResultSetID() const { return m_resultsetid; }
  // The transaction count of the item that received the value (0 for an
  // item that keeps none): the server's locators end with the transaction.
  std::int64_t getFetchedIn() const { return m_fetchedin; }
  std::int64_t getReadOffset() const { return m_readoffset; }
  // The next read starts at `offset`, at the start of its character. Every
  // read that does not carry its own series on starts so.
  void setReadOffset(std::int64_t offset) {
    m_readoffset = offset;
    m_charbytes = 0;
  }
  // The next read of a series goes on at `offset`: where the previous read
  // of the series left off, inside a character a binary read cut, when that
  // is the position it stopped at; elsewhere as setReadOffset.
  void continueAt(std::int64_t offset) {
    if (offset != m_readoffset) setReadOffset(offset);
  }
  // A binary read stopped inside the character at the read offset: only a
  // binary read can go on from there.
  bool isInsideCharacter() const { return m_charbytes != 0; }
  void setUseAbsoluteOffset() { m_useabsoluteoffset = true; }
  // Where getObject of the value stands: it lives as long as the value's
  // read state, which a move of the cursor or an execute lets go.
  LOBReadSeries& reads() { return m_reads; }
  std::uint64_t getCharacterSize() const { return m_charactersize; }
  std::uint64_t getByteSize() const { return m_bytesize; }
  bool isClosed() const { return m_datastatus == CLOSED; }
  // Made from a descriptor that contradicts itself (see the constructor):
  // the reply it came in is a broken one.
  bool isBroken() const { return m_broken; }
  bool isKeepAlive() const { return m_keepalive; }
  Communication::Protocol::DataTypeCodeEnum getSourceType() const { return m_sourcetype; }
  unsigned char getStatus() const { return m_status; }
  DataStatus getDataStatus() const { return m_datastatus; }
  bool isChunkRequested() const { return m_nextchunk_requested; }
  std::int64_t getRequestedPosition() const { return m_nextchunk_pos; }
  std::uint32_t getRequestedSize() const { return m_nextchunk_size; }
  std::int64_t getChunkPosition() const { return m_chunkpos; }
  std::uint32_t getChunkSize() const { return m_chunksize; }
  std::int64_t getChunkCharacters() const { return m_chunksize_characters; }

 private:
  LOBReadSeries m_reads;
  bool isBinary() const { return m_sourcetype == Communication::Protocol::TypeCode_BLOB; }
  bool hasOption(int bit) const { return (m_status >> bit & 1) != 0; }
  // The transfers' shared opening: a chunk to ask for first, a NULL value, a
  // request that was never answered. TROBIX_OK when the transfer goes on.
  TROBIX_Retcode checkReadable(std::uint64_t room, TROBIX_StringEncodingType::Encoding encoding,
                               Conversion::TranslatorItem& citem);
  // A descriptor that contradicts itself: TROBIX_ERR_INVALID_REPLYPACKET on
  // citem, and every read of the value fails as one of a broken value.
  void markBroken(Conversion::TranslatorItem& citem);
  // Whether the lengths taken from a descriptor (below kMaxValueSize) can be
  // one value's, with `chunksize` bytes included and `last` when they end it.
  bool lengthsAgree(std::uint32_t chunksize, bool last) const;
  // Text of the value that is no CESU-8 (a character cut short, half of a
  // surrogate pair alone, a form the conversion refuses) is read as no
  // characters: TROBIX_ERR_CONVERSION_FAILED_ISS naming the column, the
  // value's type and the target's, as for a character column.
  TROBIX_Retcode refuseText(TROBIX_StringEncodingType::Encoding encoding, Conversion::TranslatorItem& citem) const;
  // Whether the low surrogate half at p, the first character a text read
  // converts, is the second half of a pair: its high half directly before it
  // in the chunk at `chunk`; at the chunk's start, where the read starts at
  // a position above 1 and not where the previous chunk's characters end.
  // Only for targets of UTF-16 units, where each half is a position.
  bool lowHalfOpens(const unsigned char* p, const unsigned char* chunk, std::int64_t pos,
                    TROBIX_StringEncodingType::Encoding encoding) const;
  // The transfers' work; the public forms trace around them.
  TROBIX_Retcode copyBytes(const unsigned char* readdata, char* data, TROBIX_Length datalength,
                           TROBIX_Length* lengthindicator, TROBIX_Length& offset, Conversion::TranslatorItem& citem);
  TROBIX_Retcode copyText(const unsigned char* readdata, char* data, TROBIX_Length datalength,
                          TROBIX_Length* lengthindicator, TROBIX_Length& offset,
                          TROBIX_StringEncodingType::Encoding encoding, bool terminate, bool ascii7bit,
                          Conversion::TranslatorItem& citem);
  // The bytes of a binary read of a character LOB from `source` (the
  // character at the read position, `held` bytes of the chunk from there):
  // the rest of a character cut before, the whole characters that fit into
  // `room`, and the first bytes of the next one where they fill the room;
  // `steps` receives the characters finished and m_charbytes what was taken
  // of a character cut anew.
  std::uint64_t cutCharacterBytes(const unsigned char* source, std::size_t held, std::uint64_t room,
                                  std::uint64_t available, std::uint64_t& steps);
  void setChunk(const unsigned char* head, std::size_t headsize, const unsigned char* data, std::size_t length);
  // Under DirectChunks, the chunk asked for goes to target, room bytes.
  void landAt(char* target, std::uint64_t room);
  // Drops the landing place, and the chunk at hand when it lies there.
  void forgetLanding() noexcept;
  void releaseCopy() noexcept;

  int m_column;
  std::int64_t m_row;
  Communication::Protocol::DataTypeCodeEnum m_sourcetype = Communication::Protocol::TypeCode_BLOB;
  std::int64_t m_readoffset = 1;
  std::uint64_t m_bytesize = 0;
  std::uint64_t m_charactersize = 0;
  bool m_must_reset = false;
  std::int64_t m_chunkpos = 0;  // 0 while no chunk is at hand
  std::uint32_t m_chunksize = 0;
  std::int64_t m_chunksize_characters = 0;
  // The bytes of the whole characters of a chunk a reply brought (counted
  // when it came, so a read of it from its start need not count again);
  // kUncounted for any other chunk.
  static constexpr std::size_t kUncounted = ~std::size_t(0);
  std::size_t m_chunkwhole = kUncounted;
  LocatorID m_locatorid;
  unsigned char m_status = 0;  // LOBOptionsTypeEnum bits
  unsigned char* m_longdata = nullptr;
  std::uint32_t m_longdata_capacity = 0;
  // Under DirectChunks: where the chunk asked for goes and the room there,
  // and the chunk at hand when it went there (else the own copy holds it).
  bool m_direct = false;
  char* m_landing = nullptr;
  std::uint64_t m_landingroom = 0;
  const unsigned char* m_landed = nullptr;
  // Under OneRead.
  bool m_oneread = false;
  viz::allocator& m_allocator;
  DataStatus m_datastatus = NONE;
  // Bytes of the character at m_readoffset that a binary read delivered
  // already (it was cut at the end of a buffer).
  std::uint32_t m_charbytes = 0;
  // The first half of a surrogate pair that ended the previous chunk; it goes
  // in front of the next chunk, which starts with the second half.
  unsigned char m_chunk_leftover[4] = {};
  std::size_t m_chunk_leftover_size = 0;
  bool m_nextchunk_requested = false;
  std::int64_t m_nextchunk_pos = 0;
  std::uint32_t m_nextchunk_size = 0;
  bool m_nextchunk_relative = false;
  // The chunk asked for (at hand) goes on right after the whole characters
  // a text read converted from the chunk before it: the character before it
  // is no high half waiting for its low half (that one is carried).
  bool m_nextchunk_follows = false;
  bool m_chunkfollows = false;
  bool m_keepalive = false;
  bool m_useabsoluteoffset = false;
  bool m_broken = false;
  ResultSetID m_resultsetid;
  std::int64_t m_fetchedin = 0;
};

}  // namespace TROBIX
