#pragma once
// TROBIX::ReplyPacket: a received packet and who gets its buffer back (the
// connection's packet cache, or an allocator). TROBIX::ReplySegment: the
// client library's reading of one reply segment: the server's errors into an
// error list, the statement context to send back, and what the reply did to
// the transaction (TROBIX::TransactionAction).
//
// Every count, length and option read here is checked against the part that
// holds it; a malformed entry or option ends the walk with what was found.
// One thread at a time (the holder of the connection's round-trip lock).

#include <cstddef>
#include <cstdint>

#include "Interfaces/TROBIX/impl/connection/ExecuteFlags.hpp"
#include "Interfaces/TROBIX/impl/topology/SessionIDs.hpp"
#include "Interfaces/TROBIX/impl/errortrace/Error.hpp"
#include "Interfaces/TROBIX/impl/process/Runtime.hpp"
#include "api/Communication/Protocol/Packet.hpp"

namespace viz {
class allocator;
}  // namespace viz

namespace TROBIX {

class Connection;
class ConnectionItem;
class Error;
class StatementContextInfo;

enum TransactionAction : std::int32_t {
  TA_NONE = 0,
  TA_WRITETRANS = 1,
  TA_READTRANS = 2,
  TA_COMMIT = 3,
  TA_ROLLBACK = 4,
  TA_CLOSE_SESSION = 5,
  TA_COMMIT_WITH_READTRANS = 6,
  TA_COMMIT_WITH_WRITETRANS = 7,
  TA_ROLLBACK_WITH_READTRANS = 8,
  TA_ROLLBACK_WITH_WRITETRANS = 9,
};

class ReplyPacket : public Communication::Protocol::ReplyPacket {
 public:
  ReplyPacket() = default;
  // Owns `buffer` from here on: it goes back to `connection`'s packet cache
  // (with `size`) or, without a connection, to `allocator` (null: nowhere).
  ReplyPacket(void* buffer, viz::allocator* allocator, Connection* connection, std::uint32_t size,
              ClientConnectionID cstamp);
  ReplyPacket(const ReplyPacket&) = delete;
  ReplyPacket& operator=(const ReplyPacket&) = delete;
  ~ReplyPacket() { release(); }

  // release, then takes the new buffer and owner data. In line: a reply
  // mostly holds nothing when it is given one.
  void setPacket(void* buffer, viz::allocator* allocator, Connection* connection, std::uint32_t size,
                 ClientConnectionID cstamp) {
    if (rawPacket != nullptr) releaseHeld();
    rawPacket = static_cast<Communication::Protocol::RawPacket*>(buffer);
    packetEndianness = Communication::Protocol::Endianness_LittleEndian;
    m_allocator = allocator;
    m_connection = connection;
    m_size = size;
    m_cstamp = cstamp;
  }
  // Gives the buffer back; the owner data stay. In line for the reply that
  // holds none, as most do when they end.
  void release() {
    if (rawPacket != nullptr)
      releaseHeld();
    else
      packetEndianness = Communication::Protocol::Endianness_LittleEndian;
  }
  // A buffer of the connection's packet cache (its size in `size`) handed to
  // the caller, who owns it from then on (it comes from the allocator given);
  // null, and the buffer released as usual, when the reply has another one.
  void* detachPacketBuffer(std::uint32_t& size);
  ClientConnectionID getClientConnectionID() const { return m_cstamp; }

 private:
  // release of a reply that holds a buffer.
  void releaseHeld();

  viz::allocator* m_allocator = nullptr;
  Connection* m_connection = nullptr;
  ClientConnectionID m_cstamp = 0;
  std::uint32_t m_size = 0;
};

// Whether a logon reply whose error part `error` holds lets the session
// go on: its current entry is a warning and the reply is the CONNECT reply.
bool isAcceptedWithWarning(const Communication::Protocol::ReplySegment& segment, const Error& error);

class ReplySegment : public Communication::Protocol::ReplySegment {
 public:
  explicit ReplySegment(const Communication::Protocol::ReplySegment& segment)
      : Communication::Protocol::ReplySegment(segment) {}

  // False for a segment that is not an error segment (nothing touched).
  // Otherwise appends every entry of the error part to `error` in part
  // order, counts each towards the stop-on-error option of `citem`'s
  // runtime (the trace stops when any entry reaches the count), and returns
  // true; without error part, or with one that holds no readable entry, it
  // records -10916 first.
  bool getSQLError(Error& error, ConnectionItem& citem) const;
  // Whether the reply failed: an error segment, unless its error part holds
  // warnings only (well-formed, at least one entry), which is a success that
  // says more. Only a reply that failed is exempt from answering its
  // request's kind.
  bool carriesError() const;
  // Whether the reply is an error segment without an error part, or whose
  // error part holds no entry, or one that does not lie within the part: the
  // error cannot be read, and
  // the reply is refused as malformed rather than taken for a success.
  bool errorPartMalformed() const;
  // Stores the reply's statement sequence info in `contextinfo`; a reply
  // without one, or with a length of 0, leaves it unchanged. Raises
  // viz::bad_alloc.
  void getStatementContext(StatementContextInfo& contextinfo) const;
  // The schema name a statement context part reports: the first option of
  // its key before any of type 0. When `found`, `name` may still be null (a
  // value that does not lie within the part).
  struct ReportedSchema {
    bool found = false;
    const unsigned char* name = nullptr;
    unsigned length = 0;
  };
  // The same from the segment's statement context part, found already
  // (invalid: the reply has none); with `schema`, the schema name it reports
  // is read in the same walk of its options.
  static void getStatementContext(const Communication::Protocol::Part& part, StatementContextInfo& contextinfo,
                                  ReportedSchema* schema = nullptr);
  // What the reply did to the transaction. Under autocommit the actions
  // that leave the work in place become TA_COMMIT; a rollback or a
  // session-closing error keeps its value. May update `ddlcommit`.
  TransactionAction getTransactionAction(bool autocommit, bool prepareIsNotTransactional, bool& ddlcommit,
                                         const ExecuteOptions::ExecutionFlags& flags,
                                         Communication::Protocol::MessageTypeEnum requestMessageType,
                                         const Error& error) const;
  // The same from the segment's transaction flags part, found already
  // (invalid: the reply has none). The usual reply of an autocommit
  // statement, without the part and without errors, is decided in line: it
  // committed unless it names a rollback.
  TransactionAction getTransactionAction(const Communication::Protocol::Part& transactionFlags, bool autocommit,
                                         bool prepareIsNotTransactional, bool& ddlcommit,
                                         const ExecuteOptions::ExecutionFlags& flags,
                                         Communication::Protocol::MessageTypeEnum requestMessageType,
                                         const Error& error) const {
    if (autocommit && !transactionFlags.isValid() && !flags.has(ExecuteOptions::EXECUTE_PREPARE) &&
        error.getTotalErrorCount() == 0 && GetFunctionCode() != Communication::Protocol::FunctionCode_Rollback)
      return TA_COMMIT;
    return decideTransactionAction(transactionFlags, autocommit, prepareIsNotTransactional, ddlcommit, flags,
                                   requestMessageType, error);
  }
  // Whether the reply contradicts a COMMIT or ROLLBACK request: a reply
  // that carries no error names the request's own function code,
  // and its transaction flags, when it has them, do not say the other end
  // came. Such a reply leaves unknown whether the transaction ended; then
  // `error` gets the code of ERR_TROBIX_PROTOCOL_ERROR and a text saying
  // what the reply claimed. False for every other request type.
  bool contradictsTransactionEnd(Communication::Protocol::MessageTypeEnum requestMessageType,
                                 const Communication::Protocol::Part& transactionFlags,
                                 Runtime::Error& error) const;
  static TransactionAction getTransactionActionByRequestAndFunctionCode(
      Communication::Protocol::MessageTypeEnum requestMessageType, int functionCode);

 private:
  // getTransactionAction for every reply.
  TransactionAction decideTransactionAction(const Communication::Protocol::Part& transactionFlags, bool autocommit,
                                            bool prepareIsNotTransactional, bool& ddlcommit,
                                            const ExecuteOptions::ExecutionFlags& flags,
                                            Communication::Protocol::MessageTypeEnum requestMessageType,
                                            const Error& error) const;
};

}  // namespace TROBIX
