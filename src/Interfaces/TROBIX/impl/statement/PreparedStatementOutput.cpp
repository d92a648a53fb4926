// The output values of a prepared statement: the output-parameters part of
// an execute reply, kept and converted into the bound host variables, and
// read again later through getObject.
#include "Interfaces/TROBIX/impl/statement/PreparedStatement.hpp"

#include <optional>

#include "Interfaces/TROBIX/impl/ReplySegment.hpp"
#include "Interfaces/TROBIX/impl/conversion/Translator.hpp"
#include "Interfaces/TROBIX/impl/statement/StatementFailure.hpp"
#include "api/Communication/Protocol/DataParts.hpp"

namespace TROBIX {

namespace P = Communication::Protocol;

namespace {

bool isProcedureCall(P::FunctionCodeEnum code) {
  return code == P::FunctionCode_DBProcedureCall || code == P::FunctionCode_DBProcedureCallWithResultSet;
}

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

}  // namespace

TROBIX_Retcode PreparedStatement::resetResults(bool clearResultSet, bool) {
  const TROBIX_Retcode rc = Statement::resetResults(clearResultSet);
  clearOutputValues();
  // The LOB objects of the last execution end with it.
  clearLOBState();
  if (m_status == STATUS_KEEP) m_status = STATUS_OTHER;
  return rc;
}

void PreparedStatement::clearOutputValues() {
  m_outputvalues.release();
  m_lastgetobjcol = 0;
  m_offset = 1;
}

TROBIX_Retcode PreparedStatement::evaluateReply(ReplyPacket& reply, bool query, bool writeLOBs) {
  if (error()) return TROBIX_NOT_OK;
  Conversion::TranslatorCollection* columns = query ? &m_parseinfo->getColumns() : nullptr;
  TROBIX_Retcode rc = parseResult(reply, columns);
  const bool call = isProcedureCall(m_parseinfo->getFunctionCode());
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
  if (call || !isQuery()) rc = fillOutputParameters(reply);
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
  m_outputvalues.set(reply.getClientConnectionID(), P::OutputParametersPart(part), getDataFormatVersion(),
                     getAllocator(), types.data(), types.data() + types.size());
  m_lastgetobjcol = 0;
  m_offset = 1;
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
    m_outputvalues.setRowOffset(0);
    // Every value is attempted, whatever the ones before gave.
    const TROBIX_Retcode rc =
        translator->isLOBType()
            ? fillOutputLOB(*translator, parameter)
            : translator->translateOutput(m_outputvalues, parameter, 0, static_cast<TROBIX_Length>(m_bindingtype),
                                          *this);
    if (rc != TROBIX_OK && rc != TROBIX_DATA_TRUNC && !firstFailure) firstFailure.emplace(runtime, getAllocator(), error());
    if (rankOf(rc) > rankOf(ranking)) ranking = rc == TROBIX_DATA_TRUNC || rc == TROBIX_OVERFLOW ? rc : TROBIX_NOT_OK;
  }
  if (firstFailure) error().assign(firstFailure->error);
  return ranking;
}

TROBIX_Retcode PreparedStatement::getObject(int paramindex, void* buf, TROBIX_Length buflen, TROBIX_HostType datatype,
                                           TROBIX_Length* lengthindicator, TROBIX_Length* startposition,
                                           bool terminate) {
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
    if (paramindex != m_lastgetobjcol) {
      m_lastgetobjcol = paramindex;
      m_offset = 1;
    }
    if (startposition != nullptr) m_offset = *startposition != 0 ? *startposition : 1;
    if (translator->isLOBType())
      return readOutputLOB(paramindex, buf, buflen, datatype, lengthindicator, terminate);
    if (!m_outputvalues.isValid()) return TROBIX_NO_DATA_FOUND;
    const Parameter target(datatype, terminate, buf, lengthindicator, buflen, kDefaultScale, false);
    TROBIX_Length dataoffset = 0;
    m_outputvalues.setRowOffset(0);
    return translator->getData(&m_outputvalues, buf, lengthindicator, buflen, target, m_offset, dataoffset, *this,
                               nullptr);
  });
}

}  // namespace TROBIX
