/*
 * Sends the content of another LOB as a parameter value by way of a private buffer. Both transfer
 * overloads go through prepare first, which checks the source and, on the first call, has
 * readFully fetch the content and hand it to WriteLOB as one piece. The base class keeps the
 * position in that piece, so a value too large for one part goes on from there in the next
 * transfer.
 */
#include "Interfaces/TROBIX/impl/lob/WriteLOBCopy.hpp"

#include "Interfaces/TROBIX/impl/lob/LOB.hpp"
#include "Interfaces/TROBIX/impl/conversion/LOBData.hpp"
#include "Interfaces/TROBIX/impl/conversion/TranslatorItem.hpp"
#include "Interfaces/TROBIX/impl/errortrace/CallTrace.hpp"
#include "Interfaces/TROBIX/impl/errortrace/Error.hpp"
#include "viz/base/allocator.hpp"

namespace TROBIX {

using namespace Conversion;

// The base gets the plain data type instead of the LOB host type, and no data until readFully sets
// the piece. Only the pointer to the pair is kept and each transfer reads through it, so the pair
// must stay valid until the last one.
WriteLOBCopy::WriteLOBCopy(std::uint32_t column, std::int64_t row, Communication::Protocol::DataTypeCodeEnum typecode,
                           TROBIX_HostType hosttype, const LOBData* lobdata, std::int64_t transactioncount,
                           TranslatorItem& citem)
    : WriteLOB(column, row, typecode, LOB::getDataHostType(hosttype), nullptr, 0, nullptr, false, transactioncount),
      m_lobdata(lobdata),
      m_allocator(citem.getAllocator()) {}

WriteLOBCopy::~WriteLOBCopy() {
  if (m_copy != nullptr) m_allocator.deallocate(m_copy);
}

LOB* WriteLOBCopy::source() const {
  return m_lobdata == nullptr ? nullptr : LOB::named(m_lobdata->lobdata, m_lobdata->connectionitem);
}

TROBIX_Retcode WriteLOBCopy::prepare(TranslatorItem& citem) {
  // A source no longer held (its cursor moved on, its statement ran again)
  // fails its read below; once read, the copy needs it no more.
  const LOB* source = this->source();
  // A null pair or null handle ends in the wrong-type error below; a handle that is set but no
  // longer found passes this check and is left to readFully or, once read, to the buffer.
  const bool given = m_lobdata != nullptr && m_lobdata->lobdata != nullptr;
  if (!given || (source != nullptr && source->getDataHostType() != getDataHostType())) {
    citem.getError().setRuntimeError(citem, TROBIX_ERR_LOB_COPY_WRONG_TYPE_I, static_cast<int>(getColumn()));
    return TROBIX_NOT_OK;
  }
  if (!m_read) return readFully(citem);
  if (!m_failed) return TROBIX_OK;
  citem.getError().setRuntimeError(citem, TROBIX_ERR_LOB_INVALID_I, static_cast<int>(getColumn()));
  return TROBIX_NOT_OK;
}

TROBIX_Retcode WriteLOBCopy::readFully(TranslatorItem& citem) {
  TROBIX_TRACE_METHOD(&citem, "WriteLOBCopy::readFully");
  // Set before anything can fail, so that an early return leaves the read marked as done and
  // failed, and prepare refuses later transfers instead of reading again.
  m_read = true;
  m_failed = true;
  LOB* source = this->source();
  if (source == nullptr) {
    citem.getError().setRuntimeError(citem, TROBIX_ERR_LOB_INVALID_I, static_cast<int>(getColumn()));
    return traceReturn(TROBIX_NOT_OK, TROBIX_TRACE_FRAME);
  }
  TROBIX_Length size = source->getLength();
  const TROBIX_HostType type = source->getDataHostType();
  // A length of 10 reserves 30 bytes for UTF-8, 20 for either UCS-2 order and 10 for other types.
  if (type == TROBIX_HOSTTYPE_UTF8) size *= 3;
  if (type == TROBIX_HOSTTYPE_UCS2 || type == TROBIX_HOSTTYPE_UCS2_SWAPPED) size *= 2;
  // An empty source still gets one byte, so a null m_copy means failure; a negative size takes the
  // same failure path.
  m_copy = size < 0 ? nullptr : m_allocator.allocateNoThrow(size == 0 ? 1 : static_cast<std::size_t>(size));
  if (m_copy == nullptr) {
    citem.getError().addMemoryAllocationFailed(1);
    return traceReturn(TROBIX_NOT_OK, TROBIX_TRACE_FRAME);
  }
  TROBIX_Length position = 1;
  const TROBIX_Retcode rc = source->getData(m_copy, &m_copylength, size, &position, false);
  if (rc != TROBIX_OK) {
    m_copylength = 0;
    citem.getError().setRuntimeError(citem, TROBIX_ERR_LOB_INVALID_I, static_cast<int>(getColumn()));
    return traceReturn(TROBIX_NOT_OK, TROBIX_TRACE_FRAME);
  }
  m_failed = false;
  // The length is passed as a member, not a local, because WriteLOB has a pointer field for the
  // indicator.
  return traceReturn(setData(static_cast<const unsigned char*>(m_copy), &m_copylength, m_copylength, false, citem),
                     TROBIX_TRACE_FRAME);
}

TROBIX_Retcode WriteLOBCopy::transferStream(Communication::Protocol::ParametersPart& part, TranslatorItem& citem,
                                            bool /*closeatend*/) {
  TROBIX_TRACE_METHOD(&citem, "WriteLOBCopy::transferStream");
  const TROBIX_Retcode rc = prepare(citem);
  return traceReturn(rc != TROBIX_OK ? rc : WriteLOB::transferStream(part, citem, true), TROBIX_TRACE_FRAME);
}

TROBIX_Retcode WriteLOBCopy::transferStream(Communication::Protocol::WriteLOBRequestPart& part, TranslatorItem& citem,
                                            bool /*closeonend*/, bool /*fordataoflob*/) {
  TROBIX_TRACE_METHOD(&citem, "WriteLOBCopy::transferStream");
  const TROBIX_Retcode rc = prepare(citem);
  // The piece is the whole value, so its end closes the value whatever the caller asked for.
  return traceReturn(rc != TROBIX_OK ? rc : WriteLOB::transferStream(part, citem, true, false), TROBIX_TRACE_FRAME);
}

}  // namespace TROBIX
