#include "Interfaces/TROBIX/impl/connection/ReplySegment.hpp"

#include <cstring>
#include <sstream>

#include "Interfaces/TROBIX/impl/connection/Connection.hpp"
#include "Interfaces/TROBIX/impl/connection/ConnectionItem.hpp"
#include "Interfaces/TROBIX/impl/connection/ConnectionTrace.hpp"
#include "Interfaces/TROBIX/impl/connection/StatementContextInfo.hpp"
#include "Interfaces/TROBIX/impl/errortrace/CallTrace.hpp"
#include "Interfaces/TROBIX/impl/errortrace/Error.hpp"
#include "api/Communication/Protocol/ClientErrorCodes.hpp"
#include "api/Communication/Protocol/EnumerationsTrace.hpp"
#include "api/Communication/Protocol/ErrorPart.hpp"
#include "api/Communication/Protocol/OptionParts.hpp"
#include "viz/base/allocator.hpp"

namespace TROBIX {
namespace {

namespace P = Communication::Protocol;

// Under autocommit the server committed whatever the statement left open;
// a rollback or a session-closing error stays what it is.
TransactionAction underAutocommit(TransactionAction action) {
  switch (action) {
    case TA_ROLLBACK:
    case TA_ROLLBACK_WITH_READTRANS:
    case TA_ROLLBACK_WITH_WRITETRANS:
    case TA_CLOSE_SESSION:
      return action;
    default:
      return TA_COMMIT;
  }
}

// An Execute, or a request that carries on the execution a prepared
// statement's Execute began: its LOB data, its stream rows, its table
// parameter's or its table's next chunk.
bool runsAPreparedStatement(P::MessageTypeEnum type) {
  switch (type) {
    case P::MessageType_Execute:
    case P::MessageType_WriteLOB:
    case P::MessageType_KuvoStream:
    case P::MessageType_ExecQidNextItab:
    case P::MessageType_InsertNextItab:
      return true;
    default:
      return false;
  }
}

// To the SQL trace, else to the long call trace.
void traceErrors(Runtime* runtime, const Error& error) {
  if (runtime == nullptr) return;
  TraceOStream* os = connectionTraceStream(*runtime, kTraceSql);
  if (os == nullptr) os = connectionTraceStream(*runtime, kTraceLong);
  if (os != nullptr) error.sqltrace(*os);
}

}  // namespace

ReplyPacket::ReplyPacket(void* buffer, viz::allocator* allocator, Connection* connection, std::uint32_t size,
                         ClientConnectionID cstamp)
    : Communication::Protocol::ReplyPacket(static_cast<P::RawPacket*>(buffer)),
      m_allocator(allocator),
      m_connection(connection),
      m_cstamp(cstamp),
      m_size(size) {}

void ReplyPacket::releaseHeld() {
  if (m_allocator != nullptr) {
    if (m_connection != nullptr) {
      m_connection->releasePacket(rawPacket, m_size);
    } else {
      m_allocator->deallocate(rawPacket);
    }
  }
  rawPacket = nullptr;
  packetEndianness = P::Endianness_LittleEndian;
}

void* ReplyPacket::detachPacketBuffer(std::uint32_t& size) {
  if (m_allocator == nullptr || m_connection == nullptr || rawPacket == nullptr) {
    release();
    size = 0;
    return nullptr;
  }
  void* buffer = rawPacket;
  size = m_size;
  rawPacket = nullptr;
  packetEndianness = P::Endianness_LittleEndian;
  return buffer;
}

bool ReplySegment::getSQLError(Error& error, ConnectionItem& citem) const {
  if (!isErrorSegment()) return false;
  P::ErrorPart part(FindPart(P::PartKind_Error));
  if (!part.isValid()) {
    error.setRuntimeError(citem, TROBIX_ERR_UNKNOWN_SERVER_ERROR_MISSING);
    return true;
  }
  Runtime* runtime = traceRuntimeOf(&citem);
  bool stop = false;
  P::ErrorPart::ConstIterator entry = part.begin();
  // A part that names no error still says the request failed: it must not
  // pass for a success.
  if (!entry.isValid()) error.setRuntimeError(citem, TROBIX_ERR_UNKNOWN_SERVER_ERROR_MISSING);
  // The iterator reads an entry only when its header and text lie within the
  // part's data and stops at the first that does not.
  for (; entry.isValid(); ++entry) {
    char sqlstate[P::ErrorPart::kSQLStateSize + 1] = {};
    std::memcpy(sqlstate, entry.getSQLState(), P::ErrorPart::kSQLStateSize);
    error.addSQLError(entry.getErrorCode(), entry.getErrorLevel(), static_cast<int>(entry.getErrorPosition()),
                      sqlstate, entry.getErrorText(), entry.getErrorTextLength(), TROBIX_StringEncodingType::UTF8);
    // Any entry that reaches the configured count stops the trace.
    if (runtime != nullptr && runtime->incrementErrorCounter(entry.getErrorCode())) stop = true;
  }
  traceErrors(runtime, error);
  if (stop) runtime->stopTraceWriting();
  return true;
}

bool ReplySegment::carriesError() const {
  if (!isErrorSegment()) return false;
  const P::ErrorPart part(FindPart(P::PartKind_Error));
  if (!part.isValid()) return true;
  P::ErrorPart::ConstIterator entry = part.begin();
  if (!entry.isValid()) return true;
  for (; entry.isValid(); ++entry)
    if (entry.getErrorLevel() != P::ErrorLevel_Warning) return true;
  return entry.isMalformed();
}

bool ReplySegment::errorPartMalformed() const {
  if (!isErrorSegment()) return false;
  const P::ErrorPart part(FindPart(P::PartKind_Error));
  return !part.isValid() || !part.holdsErrors();
}

void ReplySegment::getStatementContext(StatementContextInfo& contextinfo) const {
  getStatementContext(FindPart(P::PartKind_StatementContext), contextinfo);
}

void ReplySegment::getStatementContext(const P::Part& part, StatementContextInfo& contextinfo,
                                       ReportedSchema* schema) {
  // The option walk of StatementContextPart on the raw bytes, with the
  // count and length read once: every read below is checked against the
  // length before it is made.
  if (!part.isValid()) return;
  const unsigned char* data = part.getReadData();
  const std::uint64_t length = part.getLength();
  const int count = part.getArgumentCount();
  if (count < 1 || length < 2) return;
  bool sequenceDone = false;
  bool schemaDone = schema == nullptr;
  std::uint64_t offset = 0;
  for (int option = 1;; ++option) {
    const unsigned char key = data[offset];
    if (!sequenceDone && key == P::StatementContext_StatementSequenceInfo) {
      unsigned valueLength = 0;
      // Read as a length-prefixed value whatever the type byte says; the
      // reader checks the length against the part.
      const unsigned char* value = P::impl::optionStringValue(data, length, offset, valueLength);
      if (value != nullptr && valueLength > 0) {
        contextinfo.setData(value, valueLength);
        sequenceDone = true;
      }
    }
    if (!schemaDone) {
      // As the option reader's look-up: a type 0 ends the list for it.
      if (data[offset + 1] == P::TypeCode_NULL) {
        schemaDone = true;
      } else if (key == P::StatementContext_SchemaName) {
        schema->found = true;
        schema->name = P::impl::optionStringValue(data, length, offset, schema->length);
        schemaDone = true;
      }
    }
    if ((sequenceDone && schemaDone) || option >= count) return;
    std::uint64_t size = 0;
    // An unknown type, or a next option whose key and type bytes do not lie
    // within the data, ends the list.
    if (P::impl::optionSize(data, length, offset, size) != P::PI_OK || size + 2 > length - offset) return;
    offset += size;
  }
}

TransactionAction ReplySegment::getTransactionAction(bool autocommit, bool prepareIsNotTransactional,
                                                     bool& ddlcommit, const Connection::ExecutionFlags& flags,
                                                     P::MessageTypeEnum requestMessageType,
                                                     const Error& error) const {
  return getTransactionAction(FindPart(P::PartKind_TransactionFlags), autocommit, prepareIsNotTransactional, ddlcommit,
                              flags, requestMessageType, error);
}

TransactionAction ReplySegment::decideTransactionAction(const P::Part& transactionFlags, bool autocommit,
                                                        bool prepareIsNotTransactional, bool& ddlcommit,
                                                        const Connection::ExecutionFlags& flags,
                                                        P::MessageTypeEnum requestMessageType,
                                                        const Error& error) const {
  TransactionAction result = TA_NONE;
  P::TransactionFlagPart part(transactionFlags);
  if (part.isValid()) {
    const bool write = part.isWriteTransactionStarted();
    const bool noWrite = part.isNoWriteTransactionStarted();
    bool ended = false;
    if (part.isRolledBack()) {
      result = write ? TA_ROLLBACK_WITH_WRITETRANS : noWrite ? TA_ROLLBACK_WITH_READTRANS : TA_ROLLBACK;
      ended = true;
    }
    if (part.isCommitted()) {
      result = write ? TA_COMMIT_WITH_WRITETRANS : noWrite ? TA_COMMIT_WITH_READTRANS : TA_COMMIT;
      ended = true;
    }
    if (!ended) result = write ? TA_WRITETRANS : noWrite ? TA_READTRANS : TA_NONE;
    if (part.isSessionClosingTransactionErrror()) result = TA_CLOSE_SESSION;
    if (part.findOption(P::TransactionFlag_DDLCommitModeChanged) == P::PI_OK) ddlcommit = part.getOptionBoolValue();
  } else {
    bool decided = false;
    // The count first: an empty list, the usual case, has no code to read.
    if (error.getTotalErrorCount() != 0 && error.getErrorCode() != 0) {
      if (error.isWarning()) {
        if (autocommit) return TA_COMMIT;
      } else {
        result = TA_NONE;
        decided = true;
      }
    }
    if (!decided) {
      if (flags.has(Connection::EXECUTE_PREPARE)) return prepareIsNotTransactional ? TA_NONE : TA_READTRANS;
      const P::FunctionCodeEnum functionCode = GetFunctionCode();
      // Under autocommit the server committed whatever the statement did,
      // unless the statement was a rollback (which may yet be refused below).
      if (autocommit && functionCode != P::FunctionCode_Rollback) return TA_COMMIT;
      result = getTransactionActionByRequestAndFunctionCode(requestMessageType, functionCode);
      // A reply to an Execute, or to a request that goes on with one,
      // naming COMMIT or ROLLBACK for a statement prepared as anything else
      // answers another kind of statement: the statement refuses it, and
      // the record must not have moved on its word.
      if (runsAPreparedStatement(requestMessageType) && !flags.has(Connection::EXECUTE_ENDS_TRANSACTION) &&
          (result == TA_COMMIT || result == TA_ROLLBACK))
        result = TA_NONE;
    }
  }
  return autocommit ? underAutocommit(result) : result;
}

bool ReplySegment::contradictsTransactionEnd(P::MessageTypeEnum requestMessageType, const P::Part& transactionFlags,
                                             Runtime::Error& error) const {
  const bool commit = requestMessageType == P::MessageType_Commit;
  if ((!commit && requestMessageType != P::MessageType_Rollback) || carriesError()) return false;
  const P::FunctionCodeEnum expected = commit ? P::FunctionCode_Commit : P::FunctionCode_Rollback;
  const P::FunctionCodeEnum named = getFunctionCode();
  P::TransactionFlagPart flags(transactionFlags);
  const bool otherEnd = flags.isValid() && (commit ? flags.isRolledBack() : flags.isCommitted());
  if (named == expected && !otherEnd) return false;
  std::ostringstream text;
  text << "Protocol error: the reply to " << (commit ? "COMMIT" : "ROLLBACK") << " names " << named;
  if (otherEnd) text << (commit ? ", transaction rolled back" : ", transaction committed");
  text << "; whether the transaction ended is unknown";
  error.setError(static_cast<std::int32_t>(ERR_TROBIX_PROTOCOL_ERROR.get().error_no()), text.str().c_str());
  return true;
}

TransactionAction ReplySegment::getTransactionActionByRequestAndFunctionCode(P::MessageTypeEnum requestMessageType,
                                                                             int functionCode) {
  switch (requestMessageType) {
    case P::MessageType_Nil:
    case P::MessageType_Prepare:
    case P::MessageType_CloseResultSet:
    case P::MessageType_DropStatementID:
      return TA_NONE;
    default:
      break;
  }
  switch (functionCode) {
    case P::FunctionCode_Select:
    case P::FunctionCode_Explain:
    case P::FunctionCode_DBProcedureCall:
    case P::FunctionCode_DBProcedureCallWithResultSet:
    case P::FunctionCode_Fetch:
    case P::FunctionCode_ReadLOB:
    case P::FunctionCode_FindLOB:
      return TA_READTRANS;
    case P::FunctionCode_Commit:
      return TA_COMMIT;
    case P::FunctionCode_Rollback:
      return TA_ROLLBACK;
    default:
      return TA_NONE;
  }
}

}  // namespace TROBIX
