#pragma once
// TROBIX::BatchStream: the rows of a split array execution that go to one
// session, as a stream of Execute requests on it. The execution context
// puts rows one at a time; each is converted into the Parameters part of
// the request being built until the packet or the connection's row limit
// is full. A row cut short by a full packet keeps the bytes of its
// converted parameters, which start the next request, so no value is
// converted twice. A row too large for an empty request doubles the packet.
//
// At most one request is in flight: the stream builds the next one in a
// second buffer meanwhile and receives the reply of the first only before
// it sends again (or at the end), so the sessions of several streams work
// at once. The results of the rows sit in two collections, the request
// being built and the request in flight; once a request is answered (or
// fails) its results go to the execution context.
//
// Owned by its execution context, which must outlive it; used by the
// thread executing the statement only. It never sends a request twice.

#include <cstddef>
#include <cstdint>

#include "Interfaces/TROBIX/impl/connection/ConnectionItem.hpp"
#include "Interfaces/TROBIX/impl/connection/ReplySegment.hpp"
#include "Interfaces/TROBIX/impl/connection/RequestPacket.hpp"
#include "Interfaces/TROBIX/impl/statement/RowStatusCollection.hpp"
#include "Interfaces/TROBIX/impl/topology/Location.hpp"
#include "api/Communication/Protocol/Enumerations.hpp"
#include "api/Communication/Protocol/ParametersPart.hpp"
#include "api/Communication/Protocol/Segment.hpp"

namespace TROBIX {

class StatementExecutionContext;

class BatchStream : public ConnectionItem {
 public:
  // A stream to session `clientConnectionID` of the context's connection.
  // `context` must outlive the stream. Raises viz::bad_alloc.
  BatchStream(StatementExecutionContext& context, ClientConnectionID clientConnectionID, bool autocommit);
  ~BatchStream() override;

  // Puts parameters `startindex`.. (1-based) of `row` (1-based) into the
  // request being built, opening one when none is. TROBIX_OK when the row
  // is complete; TROBIX_BUFFER_FULL when it must go on in the next request
  // (continueRow, after send); TROBIX_NOT_OK or TROBIX_OVERFLOW when it
  // failed on the client (recorded with the context).
  TROBIX_Retcode putRow(std::int64_t row, std::uint32_t startindex);
  // After send: the row that did not fit, in a new request.
  TROBIX_Retcode continueRow(std::int64_t row);
  // Sends the request being built, which becomes the one in flight; the
  // caller received the reply of the one before. TROBIX_NOT_OK when the
  // send failed (every row of the request failed with it).
  TROBIX_Retcode send();
  // Receives and evaluates the reply of the request in flight; nothing
  // when none is. `abort` tells the caller to stop the whole execution.
  TROBIX_Retcode receive(bool& abort);
  // Marks the request being built as the stream's last.
  void finish();
  // Fails the rows of the request being built, which is dropped.
  void abort();

  bool isReceivePending() const { return m_receivepending; }
  // The request being built holds no completed row.
  bool isEmpty() const { return m_currentstatus.isEmpty(); }
  bool hasRows() const { return m_parameterdata.isValid() && m_parameterdata.getArgumentCount() != 0; }
  VolumeID getVolumeID() const { return m_volumeid; }
  ClientConnectionID getClientConnectionID() const { return m_clientconnectionid; }
  std::size_t getProcessedRows() const { return m_processed_rows; }
  StatementExecutionContext& getContext() const { return m_context; }

 private:
  TROBIX_Retcode handleRowError(std::int64_t row, const Error& error, TROBIX_Retcode rc);
  TROBIX_Retcode initializeDataAtExecute(std::int64_t row, std::uint32_t parameterindex);
  TROBIX_Retcode initializeRequest(Error& error);
  TROBIX_Retcode handleBufferFull(std::int64_t row, std::uint32_t parameterindex);
  // Fails every row of `status` (the first with `err`) and hands them to
  // the context. TROBIX_NOT_OK.
  TROBIX_Retcode handlePacketError(RowStatusCollection& status, const Error& err);
  // Drops the request being built and its row cursor.
  void resetRequest();
  // The reply of the request in flight into `m_sentstatus`.
  TROBIX_Retcode evaluateReply(Error& e, bool& abort);
  // Drops the bytes of the row being written.
  void dropOpenRow();
  // Leaves `buffer` (owned, `size` bytes; null: none) to the statement's
  // next split execution, or frees it.
  void keepBuffer(void* buffer, std::uint32_t size);
  // Gives the request being built a buffer an earlier execution left; false
  // when there is none of the session's packet size.
  bool takeKeptBuffer();

  StatementExecutionContext& m_context;
  const ClientConnectionID m_clientconnectionid;
  VolumeID m_volumeid;
  const bool m_autocommit;
  // Two buffers: the request being built and the one in flight (whose
  // buffer the reply takes over).
  RequestPacket m_packetA;
  RequestPacket m_packetB;
  RequestPacket* m_requestpacket;
  RequestPacket* m_sentpacket;
  // The packet size of the next request: 0 the session's, more after a row
  // did not fit an empty request.
  std::uint32_t m_packetsize = 0;
  // A buffer of the session's packet size a reply came back in, kept for the
  // next request (owned; null: none), so that requests reuse two buffers.
  void* m_sparebuffer = nullptr;
  std::uint32_t m_sparesize = 0;
  bool m_receivepending = false;
  ReplyPacket m_replypacket;
  Communication::Protocol::RequestSegment m_segment;
  Communication::Protocol::MessageTypeEnum m_requestmessagetype = Communication::Protocol::MessageType_Nil;
  Communication::Protocol::ParametersPart m_parameterdata;
  // The row carried over: the parameter it goes on at (1-based, 0 none)
  // and the bytes of the parameters before it.
  std::uint32_t m_overflowindex = 0;
  unsigned char* m_overflowdata = nullptr;  // owned, only grows
  std::uint32_t m_overflowsize = 0;
  std::size_t m_overflowspace = 0;
  RowStatusCollection m_currentstatus;
  RowStatusCollection m_sentstatus;
  Error m_rowerror;
  Error m_packeterror;  // of the last send or receive
  std::size_t m_processed_rows = 0;
};

}  // namespace TROBIX
