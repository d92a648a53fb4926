// LOB values handed over at execute after their execute request went: the
// pieces gather in a pending WriteLOB request of the data-at-execute
// descriptor, which goes when it is full or the value is closed, followed
// by whatever data the other LOB values of the row still have.
#include "Interfaces/TROBIX/impl/connection/ConnectionRequests.hpp"
#include "Interfaces/TROBIX/impl/connection/ReplySegment.hpp"
#include "Interfaces/TROBIX/impl/connection/RequestPacket.hpp"
#include "Interfaces/TROBIX/impl/lob/WriteLOB.hpp"
#include "Interfaces/TROBIX/impl/conversion/Translator.hpp"
#include "Interfaces/TROBIX/impl/statement/PreparedStatement.hpp"
#include "Interfaces/TROBIX/impl/statement/WriteLOBRequest.hpp"
#include "api/Communication/Protocol/LOBParts.hpp"
#include "api/Communication/Protocol/ParametersPart.hpp"

namespace TROBIX {

namespace P = Communication::Protocol;

namespace {

bool isUnfinished(const WriteLOB* writelob) { return writelob != nullptr && !writelob->isFinished(); }

}  // namespace

void PreparedStatement::failLateLOBRow() {
  if (m_status == STATUS_PUTDATA_BATCH) {
    failBatchRow(m_paramdata.inputcursor);
  } else if (!m_rowstatusarray.empty()) {
    m_rowstatusarray[0] = TROBIX_EXECUTE_FAILED;
  }
}

TROBIX_Retcode PreparedStatement::updateLateRowCount(ReplyPacket& reply) {
  // An array's rows are counted from the replies that carry their counts,
  // never as a whole from one WriteLOB reply.
  if (m_status == STATUS_PUTDATA_BATCH || updateRowCountForDeferredLOBWriting(reply, true) == TROBIX_OK) return TROBIX_OK;
  failLateLOBRow();
  return TROBIX_NOT_OK;
}

void PreparedStatement::keepLateLOBWarnings(ReplyPacket& reply) {
  // An array's requests gather their errors in the descriptor; the next
  // round trip starts the statement's list anew. Every WriteLOB reply's
  // warnings are taken here, so the one that counts the rows is evaluated
  // without reading them again.
  if (m_status == STATUS_PUTDATA_BATCH) collectReplyWarnings(reply, m_paramdata.collected);
}

TROBIX_Retcode PreparedStatement::closeCurrentPutData(bool) {
  DataAtExecuteDescriptor& d = m_paramdata;
  if (d.status == DataAtExecuteDescriptor::EXECUTE) {
    P::ParametersPart& part = d.datapart;
    part.m_rowOffset += part.m_fielddataoffset + part.m_fieldsize;
    part.m_fielddataoffset = 0;
    part.m_fieldsize = 0;
    // Cannot fail: it only marks the value's last piece.
    if (isUnfinished(d.lastwritelob)) (void)d.lastwritelob->setLastData();
    return TROBIX_OK;
  }
  if (!isUnfinished(d.lastwritelob)) return TROBIX_OK;
  if (!d.requestpacket.isValid()) {
    Connection& connection = *getConnection();
    if (connection.getRequestPacket(d.requestpacket, error(), 0) != TROBIX_OK) return TROBIX_NOT_OK;
    if (!d.openWriteLOBRequest(connection)) {
      error().setRuntimeError(*this, TROBIX_ERR_INVALID_REQUESTPACKET);
      return TROBIX_NOT_OK;
    }
    d.lastwritelob->clearDescriptorPointer();
  }
  // The value's entry in the pending request ends it; without one, an empty
  // last entry does.
  if (d.lastwritelob->hasDescriptor()) return d.lastwritelob->setLastDataForLOBWrite();
  const TROBIX_Retcode rc = d.lastwritelob->setDataEnd(d.writelobpart, *this);
  if (rc != TROBIX_OK) {
    if (!error()) error().setRuntimeError(*this, TROBIX_ERR_INVALID_REQUESTPACKET);
    return TROBIX_NOT_OK;
  }
  return TROBIX_OK;
}

TROBIX_Retcode PreparedStatement::putDataLate(Conversion::Translator& translator, const Parameter& parameter,
                                              void* data, TROBIX_Length* lengthindicator) {
  DataAtExecuteDescriptor& d = m_paramdata;
  Connection& connection = *getConnection();
  // An array's sequence ends with the errors of all its requests.
  const auto fail = [this](TROBIX_Retcode rc) {
    return m_status == STATUS_PUTDATA_BATCH ? endBatchSequence(rc) : clearParamForReturn(rc);
  };
  if (!d.requestpacket.isValid()) {
    if (connection.getRequestPacket(d.requestpacket, error(), 0) != TROBIX_OK) return fail(TROBIX_NOT_OK);
    if (!d.openWriteLOBRequest(connection)) {
      error().setRuntimeError(*this, TROBIX_ERR_INVALID_REQUESTPACKET);
      return fail(TROBIX_NOT_OK);
    }
    d.lastwritelob->clearDescriptorPointer();
  }
  const TROBIX_Retcode rc =
      translator.putData(d.writelobpart, data, lengthindicator, parameter, d.currentreadoffset, *this, d.lastwritelob);
  if (error() && !error().isWarning()) return fail(rc == TROBIX_OK ? TROBIX_NOT_OK : rc);
  if (rc == TROBIX_DATA_TRUNC) {
    // The request is full: it goes, and the rest of the piece after it.
    const TROBIX_Retcode sent = writeLOBForLateBinding(false);
    if (sent != TROBIX_OK && sent != TROBIX_NEED_DATA) return fail(TROBIX_NOT_OK);
  } else if (rc != TROBIX_OK && rc != TROBIX_NO_DATA_FOUND) {
    return fail(rc);
  }
  if (!error()) d.putdatasuccess = true;
  return TROBIX_OK;
}

TROBIX_Retcode PreparedStatement::writeLOBForLateBinding(bool close) {
  ReplyPacket reply;
  return writeLOBForLateBinding(close, reply);
}

TROBIX_Retcode PreparedStatement::writeLOBForLateBinding(bool close, ReplyPacket& reply) {
  DataAtExecuteDescriptor& d = m_paramdata;
  Connection& connection = *getConnection();
  if (d.requestpacket.isValid()) {
    bool receiveFailed = false;
    bool sent = false;
    const TROBIX_Retcode rc = sendWriteLOBRequest(d.session(), d.requestpacket, d.requestsegment, d.writelobpart,
                                                  reply, error(), sent, receiveFailed);
    // The buffer went back with the request: its views go too.
    d.returnRequest(connection);
    if ((rc != TROBIX_OK && rc != TROBIX_SUCCESS_WITH_INFO) || (error() && !error().isWarning())) {
      failLateLOBRow();
      return TROBIX_NOT_OK;
    }
    keepLateLOBWarnings(reply);
    if (updateLateRowCount(reply) != TROBIX_OK) return TROBIX_NOT_OK;
  }
  // The locators came with the execute: a WriteLOB reply names only what
  // its request wrote.
  const TROBIX_Retcode rc = writeLOBsLate(reply, close, false);
  d.putdatasuccess = false;
  return rc;
}

TROBIX_Retcode PreparedStatement::writeLOBsLate(ReplyPacket& reply, bool closecurrent, bool assign) {
  DataAtExecuteDescriptor& d = m_paramdata;
  Connection& connection = *getConnection();
  if (assign) {
    const TROBIX_Retcode rc = assignLocators(reply, error(), true);
    if (rc != TROBIX_OK) return rc;
  }
  const std::size_t lobs = getWriteLOBCount();
  std::size_t start = 0;
  bool needdata = false;
  while (!needdata) {
    RequestPacket request(*this);
    P::RequestSegment segment;
    P::WriteLOBRequestPart part;
    bool truncated = false;
    for (std::size_t k = start; k < lobs && !truncated && !needdata; ++k) {
      WriteLOB* writelob = getWriteLOB(k);
      // LOB objects get their data through putData.
      if (!isUnfinished(writelob) || writelob->isLOBObjectData()) {
        if (k == start) ++start;
        continue;
      }
      if (!request.isValid()) {
        if (connection.getRequestPacket(request, error(), 0) != TROBIX_OK) return TROBIX_NOT_OK;
        if (!openWriteLOBRequest(request, connection, d.session(), segment, part)) {
          impl::returnRequestBuffer(connection, request);
          error().setRuntimeError(*this, TROBIX_ERR_INVALID_REQUESTPACKET);
          return TROBIX_NOT_OK;
        }
      }
      writelob->clearDescriptorPointer();
      const TROBIX_Retcode rc =
          writelob->transferStream(part, *this, writelob == d.lastwritelob ? closecurrent : true, false);
      if (rc == TROBIX_DATA_TRUNC) {
        truncated = true;
      } else if (rc == TROBIX_NEED_DATA) {
        needdata = true;
      } else if (rc != TROBIX_OK) {
        impl::returnRequestBuffer(connection, request);
        return rc;
      } else {
        start = k + 1;
      }
    }
    if (!request.isValid()) break;
    if (part.getArgumentCount() == 0) {
      impl::returnRequestBuffer(connection, request);
      // A LOB that takes nothing into an empty request would never go.
      if (truncated) {
        error().setRuntimeError(*this, TROBIX_ERR_INVALID_REQUESTPACKET);
        return TROBIX_NOT_OK;
      }
      break;
    }
    bool receiveFailed = false;
    bool sent = false;
    const TROBIX_Retcode rc =
        sendWriteLOBRequest(d.session(), request, segment, part, reply, error(), sent, receiveFailed);
    if (!sent) return TROBIX_NOT_OK;
    if ((rc != TROBIX_OK && rc != TROBIX_SUCCESS_WITH_INFO) || (error() && !error().isWarning())) {
      failLateLOBRow();
      return TROBIX_NOT_OK;
    }
    keepLateLOBWarnings(reply);
    if (updateLateRowCount(reply) != TROBIX_OK) return TROBIX_NOT_OK;
    // Each request starts the entries of its LOBs anew.
    for (std::size_t k = 0; k < lobs; ++k)
      if (getWriteLOB(k) != nullptr) getWriteLOB(k)->clearDescriptorPointer();
  }
  return needdata ? TROBIX_NEED_DATA : TROBIX_OK;
}

}  // namespace TROBIX
