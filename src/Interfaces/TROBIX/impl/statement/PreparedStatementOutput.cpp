// The output values of a prepared statement: the output-parameters part of
// an execute reply, kept and converted into the bound host variables, and
// read again later through getObject.
#include "Interfaces/TROBIX/impl/statement/PreparedStatement.hpp"

#include <cstring>
#include <optional>

#include "Interfaces/TROBIX/impl/conversion/DataConversion.hpp"
#include "Interfaces/TROBIX/impl/lob/ReadLOB.hpp"
#include "Interfaces/TROBIX/impl/connection/ReplySegment.hpp"
#include "Interfaces/TROBIX/impl/conversion/RowAddressing.hpp"
#include "Interfaces/TROBIX/impl/conversion/TextOutput.hpp"
#include "Interfaces/TROBIX/impl/resultset/ResultSet.hpp"
#include "Interfaces/TROBIX/impl/conversion/Translator.hpp"
#include "Interfaces/TROBIX/impl/statement/ReplyShapes.hpp"
#include "Interfaces/TROBIX/impl/statement/StatementFailure.hpp"
#include "api/Communication/Protocol/DataParts.hpp"
#include "viz/base/new.hpp"

namespace TROBIX {

namespace P = Communication::Protocol;

namespace {

// NOT_OK outranks OVERFLOW, which outranks DATA_TRUNC, which outranks OK.
int rankOf(TROBIX_Retcode rc) {
  switch (rc) {
    case TROBIX_OK:
      return 0;
    case TROBIX_DATA_TRUNC:
      return 1;
    case TROBIX_OVERFLOW:
      return 2;
    default:
      return 3;
  }
}

// A copy of an error list in a list of its own (which owns its lock).
struct SavedError {
  SavedError(Runtime& runtime, viz::allocator& allocator, const Error& from)
      : error(runtime.createSpinlock(allocator), allocator) {
    error.assign(from);
  }
  Error error;
};

// The buffer length an output value is converted into: the C types, the
// ODBC structures and GUID have their element size whatever length was
// bound (an application may bind a structure with length 0). Text, packed
// DECIMAL (whose length may carry its precision and scale), the decimal
// floating-point and the legacy packed formats keep the bound length.
TROBIX_Length outputBufferLength(const Parameter& parameter) {
  switch (parameter.m_hosttype) {
    case TROBIX_HOSTTYPE_UINT1:
    case TROBIX_HOSTTYPE_INT1:
    case TROBIX_HOSTTYPE_UINT2:
    case TROBIX_HOSTTYPE_INT2:
    case TROBIX_HOSTTYPE_UINT4:
    case TROBIX_HOSTTYPE_INT4:
    case TROBIX_HOSTTYPE_UINT8:
    case TROBIX_HOSTTYPE_INT8:
    case TROBIX_HOSTTYPE_DOUBLE:
    case TROBIX_HOSTTYPE_FLOAT:
    case TROBIX_HOSTTYPE_ODBCDATE:
    case TROBIX_HOSTTYPE_ODBCTIME:
    case TROBIX_HOSTTYPE_ODBCTIMESTAMP:
    case TROBIX_HOSTTYPE_ODBCNUMERIC:
    case TROBIX_HOSTTYPE_GUID:
      return Conversion::impl::elementSize(parameter);
    default:
      return parameter.m_byteslength;
  }
}

}  // namespace

TROBIX_Retcode PreparedStatement::convertOutputValue(const Conversion::Translator& translator, TROBIX_HostType hosttype,
                                                     void* buffer, TROBIX_Length bufferlength,
                                                     TROBIX_Length* indicator, bool terminate,
                                                     bool nullTerminator, TROBIX_Length readoffset,
                                                     TROBIX_Length* delivered) {
  // An output value goes through the same converters as a result column,
  // so that a value reads alike whichever way it came back.
  const int position = static_cast<int>(translator.getIndex());
  const unsigned char* data = m_outputvalues.columnData(static_cast<std::int32_t>(translator.getOutputIndex()));
  if (data == nullptr) {
    error().setRuntimeError(*this, TROBIX_ERR_NODATA_AT_INDEX_I, position);
    return TROBIX_NOT_OK;
  }
  // The translator knows NULL markers of peers that the converters read as
  // values (a BOOLEAN NULL sent as 0xFF); such a value is NULL, not data.
  if (translator.isNull(data, *this)) {
    *indicator = -1;
    if (nullTerminator) Conversion::impl::writeNullTerminator(buffer, bufferlength, hosttype);
    return TROBIX_OK;
  }
  return ResultSet::convertWith(translator, position, data, m_outputvalues.valueSize(), hosttype, buffer,
                                bufferlength, indicator, terminate, getChopBlanks(), readoffset, 0, *this, error(),
                                ResultSet::ROW_WISE, delivered);
}

TROBIX_Retcode PreparedStatement::readOutputValue(const Conversion::Translator& translator, void* buf,
                                                  TROBIX_Length buflen, TROBIX_HostType datatype,
                                                  TROBIX_Length* lengthindicator, bool terminate) {
  TROBIX_Length scratch = 0;  // the converters always get an indicator
  TROBIX_Length* indicator = lengthindicator != nullptr ? lengthindicator : &scratch;
  TROBIX_Length position = m_outputvalues.position();
  // A number or a date is read whole: a read that goes on from within it is
  // refused, as its translator refuses it.
  if (position != 1 && translator.isIntegralType()) {
    error().setRuntimeError(*this, TROBIX_ERR_NOPIECEWISE_DATA_READ_I, static_cast<int>(translator.getIndex()));
    return TROBIX_NOT_OK;
  }
  PositionUnit& unit = m_outputvalues.unit();
  if (unit.changesFor(position, datatype)) {
    // The value's bytes as a BINARY read gives them.
    struct Bytes : PositionUnit::ValueBytes {
      Bytes(PreparedStatement& statement, const Conversion::Translator& translator)
          : statement(statement), translator(translator) {}
      TROBIX_Retcode read(unsigned char* buffer, TROBIX_Length length, TROBIX_Length& size) override {
        statement.m_outputvalues.atFirstRow();
        return statement.convertOutputValue(translator, TROBIX_HOSTTYPE_BINARY, buffer, length, &size, false,
                                            false, 1, nullptr);
      }
      PreparedStatement& statement;
      const Conversion::Translator& translator;
    } bytes(*this, translator);
    if (unit.align(position, translator, static_cast<std::int32_t>(translator.getIndex()), datatype, bytes, *this,
                   error(), getAllocator()) != TROBIX_OK)
      return TROBIX_NOT_OK;
  }
  m_outputvalues.atFirstRow();  // the value is looked for from the row's first column
  TROBIX_Length delivered = -1;
  TROBIX_Retcode rc =
      convertOutputValue(translator, datatype, buf, buflen, indicator, terminate, terminate, position, &delivered);
  if (rc == TROBIX_DATA_TRUNC) {
    // A length query moves nothing: asked again at the same place it would
    // answer the same for ever. Refused as a column's is.
    LengthQuery& query = m_outputvalues.lengthQuery();
    const bool noRoom = LengthQuery::pieceHasNoRoom(datatype, buflen, terminate);
    const LengthQuery::Place place = {position, 1, static_cast<std::int32_t>(translator.getIndex()), datatype};
    if (query.repeated(noRoom, place)) {
      rc = LengthQuery::refuse(error(), *this, static_cast<int>(translator.getIndex()), translator.getDataTypeName(),
                               datatype, hosttype_tostr(datatype));
    } else {
      query.note(rc, noRoom, place);
    }
  }
  // The next piece starts where a column's would.
  if (rc == TROBIX_OK || rc == TROBIX_DATA_TRUNC) {
    ResultSet::advanceReadOffset(translator, rc, datatype, buf, buflen, indicator, terminate, delivered, position);
  }
  m_outputvalues.moveTo(position);
  unit.note(datatype);
  return rc;
}

TROBIX_Retcode PreparedStatement::fillOutputValue(const Conversion::Translator& translator,
                                                  const Parameter& parameter) {
  const TROBIX_Length rowsize = static_cast<TROBIX_Length>(m_bindingtype);
  unsigned char* buffer = Conversion::impl::rowData(parameter, 0, rowsize);
  if (buffer == nullptr && !translator.isNullPointerForOutputParameterHandled()) {
    error().setRuntimeError(*this, TROBIX_ERR_NULL_PARAMETERADDR_I, static_cast<int>(translator.getIndex()));
    return TROBIX_NOT_OK;
  }
  TROBIX_Length scratch = 0;  // the converters always get an indicator
  TROBIX_Length* indicator = Conversion::impl::rowIndicator(parameter, 0, rowsize);
  if (indicator == nullptr) indicator = &scratch;
  return convertOutputValue(translator, parameter.m_hosttype, buffer, outputBufferLength(parameter), indicator,
                            parameter.m_terminate, parameter.m_terminate, 0, nullptr);
}

TROBIX_Retcode PreparedStatement::resetResults(bool clearResultSet, bool) {
  const TROBIX_Retcode rc = Statement::resetResults(clearResultSet);
  clearOutputValues();
  // The LOB objects of the last execution end with it.
  clearLOBState();
  if (m_status == STATUS_KEEP) m_status = STATUS_OTHER;
  return rc;
}

void PreparedStatement::clearOutputValues() { m_outputvalues.clear(); }

namespace {

// The look for a part and the error test of replyAnswersPrepare, apart and
// given the view by value: a call on a view the test holds would take its
// address, and the stack protector would check the frame of every reply's
// test.
[[gnu::noinline]] bool answersLobWrites(P::ReplySegment segment) {
  return segment.FindPart(P::PartKind_WriteLOBReply).isValid();
}

[[gnu::noinline]] bool carriesError(P::ReplySegment segment) { return ReplySegment(segment).carriesError(); }

}  // namespace

bool PreparedStatement::replyAnswersPrepare(P::ReplySegment segment) const {
  return impl::executeAnswersPrepared(m_parseinfo->getFunctionCode(), segment.getFunctionCode(),
                                      hasWriteLOBs() && answersLobWrites(segment)) ||
         carriesError(segment);
}

Connection::ExecutionFlags PreparedStatement::executeFlags(int flags) const {
  Connection::ExecutionFlags execution;
  execution.m_flags = flags;
  const P::FunctionCodeEnum code = m_parseinfo != nullptr ? m_parseinfo->getFunctionCode() : P::FunctionCode_Nil;
  if (code == P::FunctionCode_Commit || code == P::FunctionCode_Rollback)
    execution.m_flags |= Connection::EXECUTE_ENDS_TRANSACTION;
  return execution;
}

TROBIX_Retcode PreparedStatement::checkReplyKind(ReplyPacket& reply) {
  if (error()) return TROBIX_NOT_OK;
  return refuseOtherKind(reply);
}

TROBIX_Retcode PreparedStatement::refuseOtherKind(ReplyPacket& reply) {
  const P::ReplySegment segment = reply.isValid() ? reply.GetFirstSegment() : P::ReplySegment();
  if (m_parseinfo != nullptr && segment.isValid() && !replyAnswersPrepare(segment))
    return refuseReply(reply.getClientConnectionID(), kOtherKindReply);
  return TROBIX_OK;
}

TROBIX_Retcode PreparedStatement::evaluateReply(ReplyPacket& reply, bool query, bool writeLOBs) {
  if (checkReplyKind(reply) != TROBIX_OK) return TROBIX_NOT_OK;
  Conversion::TranslatorCollection* columns = query ? &m_parseinfo->getColumns() : nullptr;
  TROBIX_Retcode rc = parseResult(reply, columns);
  const bool call = impl::isProcedureCall(m_parseinfo->getFunctionCode());
  const bool lobs = writeLOBs && hasWriteLOBs();
  // A call's LOB values go before its output values, which then come with
  // the last WriteLOB reply.
  if (call && lobs && rc == TROBIX_OK) {
    bool gotReply = false;
    rc = writeLOBsAfterExecute(reply, &gotReply);
    if (rc == TROBIX_OK && gotReply) rc = parseResult(reply, columns);
  }
  // A call's output values come whether or not its result set has rows:
  // an empty result must not leave the bound outputs as they were.
  if (rc == TROBIX_NO_DATA_FOUND && call) {
    const TROBIX_Retcode filled = fillOutputParameters(reply);
    return filled != TROBIX_OK ? filled : rc;
  }
  if (rc != TROBIX_OK) {
    if (!call && lobs) clearWriteLOBs();
    return rc;
  }
  // Not the public isQuery(), which clears the error list and with it the
  // reply's warnings.
  const bool hasQueryResult = m_parseinfo->isQuery() || !m_resultsets.empty();
  if (call || !hasQueryResult) rc = fillOutputParameters(reply);
  // A query's LOB parameters go on after its reply as well.
  if (!call && lobs && rc == TROBIX_OK) rc = writeLOBsAfterExecute(reply, nullptr);
  return rc;
}

TROBIX_Retcode PreparedStatement::storeOutputData(ReplyPacket& reply) {
  P::ReplySegment segment = reply.isValid() ? reply.GetFirstSegment() : P::ReplySegment();
  P::Part part = segment.isValid() ? segment.FindPart(P::PartKind_OutputParameters) : P::Part();
  if (!part.isValid()) {
    error().setRuntimeError(*this, TROBIX_ERR_OUTPUTDATA_MISSING);
    return TROBIX_NOT_OK;
  }
  const viz::vector<std::uint8_t>& types = m_parseinfo->getOutputParameterTypes();
  m_outputvalues.store(reply.getClientConnectionID(), P::OutputParametersPart(part), getDataFormatVersion(),
                       getAllocator(), types.data(), types.data() + types.size());
  return TROBIX_OK;
}

TROBIX_Retcode PreparedStatement::fillOutputParameters(ReplyPacket& reply) {
  if (m_parseinfo->getOutputParameterCount() == 0) return TROBIX_OK;
  TROBIX_Retcode ranking = storeOutputData(reply);
  if (ranking != TROBIX_OK) return ranking;
  std::optional<SavedError> firstFailure;
  const unsigned count = m_parseinfo->getParameterCount();
  for (unsigned i = 1; i <= count && i <= m_parameters.size(); ++i) {
    const Conversion::Translator* translator = m_parseinfo->getParameterTranslator(i);
    if (translator == nullptr) {
      error().setRuntimeError(*this, TROBIX_ERR_INVALID_PARAMETERINDEX_I, static_cast<int>(i));
      return TROBIX_NOT_OK;
    }
    const Parameter& parameter = m_parameters[i - 1];
    if (!translator->isOutput() || parameter.m_hosttype == TROBIX_HOSTTYPE_PARAMETER_NOTSET) continue;
    m_outputvalues.atFirstRow();  // each value is looked for from the row's first column
    // Every value is attempted, whatever the ones before gave.
    const TROBIX_Retcode rc =
        translator->isLOBType()
            ? fillOutputLOB(*translator, parameter)
            : fillOutputValue(*translator, parameter);
    if (rc != TROBIX_OK && rc != TROBIX_DATA_TRUNC && !firstFailure) firstFailure.emplace(runtime, getAllocator(), error());
    if (rankOf(rc) > rankOf(ranking)) ranking = rc == TROBIX_DATA_TRUNC || rc == TROBIX_OVERFLOW ? rc : TROBIX_NOT_OK;
  }
  if (firstFailure) error().assign(firstFailure->error);
  return ranking;
}

TROBIX_Retcode PreparedStatement::getObject(int paramindex, void* buf, TROBIX_Length buflen, TROBIX_HostType datatype,
                                           TROBIX_Length* lengthindicator, TROBIX_Length* startposition,
                                           bool terminate) {
  return readOutput(paramindex, buf, buflen, datatype, lengthindicator, startposition, terminate, false);
}

TROBIX_Retcode PreparedStatement::readOutput(int paramindex, void* buf, TROBIX_Length buflen, TROBIX_HostType datatype,
                                            TROBIX_Length* lengthindicator, TROBIX_Length* startposition,
                                            bool terminate, bool lobhandle) {
  clearError();
  return impl::guarded(*this, [&]() -> TROBIX_Retcode {
    if (assertOpen() != TROBIX_OK || assertNotReconnected() != TROBIX_OK) return TROBIX_NOT_OK;
    if (buflen < 0) {
      error().setRuntimeError(*this, TROBIX_ERR_NEGATIVE_BUFFERLEN_II, paramindex, static_cast<int>(buflen));
      return TROBIX_NOT_OK;
    }
    const Conversion::Translator* translator =
        m_parseinfo != nullptr && paramindex >= 1 && static_cast<unsigned>(paramindex) <= m_parseinfo->getParameterCount()
            ? m_parseinfo->getParameterTranslator(static_cast<unsigned>(paramindex))
            : nullptr;
    if (translator == nullptr) {
      error().setRuntimeError(*this, TROBIX_ERR_INVALID_PARAMETERINDEX_I, paramindex);
      return TROBIX_NOT_OK;
    }
    // Only a getObject that goes on where the last read of this parameter
    // ended may go on inside a character that read cut; a handle decides
    // for its own series.
    if (!m_outputvalues.seek(paramindex, startposition) && !lobhandle) {
      ReadLOB* readlob = getReadLOB(paramindex, 1);
      if (readlob != nullptr) {
        readlob->setReadOffset(m_outputvalues.position());
        readlob->reads().restart();
      }
    }
    // A position given counts in the unit of the host type asked for.
    if (startposition != nullptr) m_outputvalues.unit().note(datatype);
    // An output value reads as the same value in a result column does: a
    // LOB through its read state and translator, any other value through
    // the columns' converters.
    if (translator->isLOBType())
      return lobhandle ? readOutputLOBHandle(paramindex, buf, buflen, datatype, lengthindicator, terminate)
                       : readOutputLOB(*translator, paramindex, buf, buflen, datatype, lengthindicator, terminate);
    if (!m_outputvalues.hasValues()) return TROBIX_NO_DATA_FOUND;
    return readOutputValue(*translator, buf, buflen, datatype, lengthindicator, terminate);
  });
}

}  // namespace TROBIX
