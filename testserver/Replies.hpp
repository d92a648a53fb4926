#pragma once
// Writing reply packets: one reply segment in a buffer of its own, and the
// error reply the server sends for a refused request.

#include <cstdint>
#include <string>
#include <vector>

#include "api/Communication/Protocol/Enumerations.hpp"
#include "api/Communication/Protocol/Packet.hpp"
#include "api/Communication/Protocol/Segment.hpp"

namespace TestServer {

using Bytes = std::vector<unsigned char>;

class ReplyWriter {
 public:
  // A packet of up to `capacity` bytes with one reply segment.
  ReplyWriter(std::uint64_t sessionId, int packetCount, std::size_t capacity = 65536);
  // The same in `buffer`, which is kept for the next reply: only the bytes
  // a reply used are cleared again, so large replies cost what they hold.
  ReplyWriter(std::uint64_t sessionId, int packetCount, Bytes& buffer, std::size_t capacity);
  ~ReplyWriter();
  ReplyWriter(const ReplyWriter&) = delete;
  ReplyWriter& operator=(const ReplyWriter&) = delete;

  Communication::Protocol::ReplySegment& segment() { return m_segment; }
  // The packet bytes as they stand.
  Bytes finish();

 private:
  Bytes m_own;
  Bytes& m_buffer;
  Communication::Protocol::ReplyPacket m_packet;
  Communication::Protocol::ReplySegment m_segment;
};

// A reply whose segment holds one error entry (level Error unless given).
Bytes errorReply(std::uint64_t sessionId, int packetCount, int code, const char* sqlState, const std::string& text,
                 Communication::Protocol::ErrorLevelEnum level = Communication::Protocol::ErrorLevel_Error);

// Fault hooks of the SQL side, each seen by a client as one kind of failure.
struct Hooks {
  bool warning = false;              // SQL replies that succeed carry a warning entry
  bool executeWarning = false;       // replies to a prepared statement's Execute carry a warning entry
  bool fatalError = false;           // statements fail with a fatal error; the session ends
  bool sessionClosing = false;       // statements fail with the session-closing flag; the session ends
  bool movedMaster = false;          // CONNECT topology names the second volume the master
  bool distributionLacking = false;  // CONNECT grants a mode without the lowest requested bit
  bool distributionFlipping = false;  // CONNECTs grant one requested bit, the other one each time
  bool resetAfterConnect = false;    // the connection is reset right after the CONNECT reply
  bool resetIdle = false;            // the connection is reset after the next statement reply
  bool fetchError = false;           // fetches answer with an error part
  bool fetchWithoutResult = false;   // fetches answer without a result part
  bool wrongRowsAffected = false;    // DML replies carry one rows-affected entry too many
  int rowErrorAt = 0;                // row k (from 1) of a cursor fails to convert; 0: none
  bool prepareRefused = false;       // prepares fail as a server refuses MDX texts (error 2)
  bool booleanOwnCode = false;       // BOOLEAN columns keep their type code below data format 7
  bool xaStartWithoutPart = false;   // XA starts answer without a TransactionID part
  bool xaStartEmptyPart = false;     // XA starts answer with a TransactionID part holding no field
  bool xaJoinRefused = false;        // XA joins answer with an error and join nothing
  bool xaJoinWarning = false;        // XA joins succeed with a warning entry
  bool malformedImage = false;       // columnar images and row-slot records that do not hold up
  // Execute replies of many rows:
  bool rowsWithoutCount = false;     // a row that ran counts -2 (done, no count)
  bool withoutRowsAffected = false;  // no RowsAffected part
  bool stopAtFailingRow = false;     // rows after a failing one do not run: -3, no error entry
  int rowErrorsKept = -1;            // only the first n failed rows get an error entry; -1: all
  // ReadLOB replies whose entries are off: 1 an unknown locator, 2 a chunk
  // running past the value, 3 no bytes and no last data, 4 a chunk before
  // the value's end cut inside its last character (one byte short), 5 a
  // chunk ending after the first high surrogate it holds, between the
  // halves of its pair; 0: none.
  int lobReplyFault = 0;
  // Row values of LOB columns end after 16 of their 32 descriptor bytes,
  // which claim an included chunk.
  bool cutLobDescriptor = false;
  // The k-th Execute request (from 1) after these hooks were set runs, and
  // its session closes before the reply; 0: none. Counted down by the
  // server: hooks() reads what is left, 0 once the reply was lost.
  int loseExecuteReply = 0;
  // The k-th WriteLOB request (from 1) after these hooks were set is
  // applied, and its session closes before the reply; 0: none. Counted
  // down as loseExecuteReply.
  int loseWriteLobReply = 0;
  // An Execute whose LOB values go on names this many locators more than
  // values left open (negative: fewer, the last ones missing).
  int extraLocators = 0;
  // ... or answers without a WriteLOB reply part at all.
  bool withoutLocators = false;
  // An Execute of many rows whose last row's LOB goes on counts its rows in
  // its own reply (the last row -2) instead of the last WriteLOB reply.
  bool lobRowsWithExecute = false;
  // CONNECT replies give the session's own topology row volume id 0.
  bool ownVolumeZero = false;
  // CONNECT replies succeed and carry one warning entry (1347, 01000).
  bool connectWarning = false;
  // The next `bareErrors` replies to requests of message type
  // `bareErrorType` are error segments without an error part.
  int bareErrorType = -1;
  int bareErrors = 0;
  // Prepare replies name this function code in place of the statement's
  // own, their parts unchanged; -1: their own.
  int prepareFunctionCode = -1;
  // The next n Prepare replies (after these hooks were set) carry no
  // StatementID part, and the server keeps no statement for them; 0: none.
  int prepareWithoutId = 0;
  // Statement replies name this schema, bytes as given, as the session's
  // current one (option SchemaName of their StatementContext part); empty: none.
  std::string reportedSchema;
  // The next n SET SCHEMA statements (over all sessions, after these hooks
  // were set) end their session instead of being answered; 0: none.
  int dropSetSchemas = 0;
};

// The session id and packet count of a request header.
std::uint64_t requestSessionId(const Bytes& request);
int requestPacketCount(const Bytes& request);

}  // namespace TestServer
