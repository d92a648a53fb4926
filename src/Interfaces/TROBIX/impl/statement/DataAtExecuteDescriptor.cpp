/*
 * Holds an execution open while parameter values arrive piece by piece, together with the
 * half-built request between calls. Parameters are registered first; next() then walks them in a
 * fixed order and resets the per-value state at each step. The request buffer has one owner at a
 * time: park() takes it in, unpark() and takeRequest() hand it out, with the segment and part
 * copied alongside. clear() drops the request and the parameters, but collected errors and the
 * mark of a refused row outlive it.
 */
#include "Interfaces/TROBIX/impl/statement/DataAtExecuteDescriptor.hpp"

#include "Interfaces/TROBIX/impl/connection/ConnectionItem.hpp"
#include "Interfaces/TROBIX/impl/connection/ConnectionRequests.hpp"
#include "Interfaces/TROBIX/impl/statement/WriteLOBRequest.hpp"

namespace TROBIX {

namespace {

// Where the part's data ends, the open row included.
TROBIX_Length partEnd(const Communication::Protocol::ParametersPart& part) {
  return static_cast<TROBIX_Length>(part.getLength()) + part.m_rowOffset;
}

}  // namespace

DataAtExecuteDescriptor::DataAtExecuteDescriptor(const RuntimeItem& item)
    : requestpacket(item),
      collected(item.runtime.createSpinlock(item.allocator), item.allocator),
      m_parameters(item.allocator) {}

// Inserts behind the parameters added here before and ahead of those from addLOBParameter, so LOBs
// come last whatever the call order: LOB 1, then 2, LOB 3, then 4 gives 2, 4, 1, 3.
void DataAtExecuteDescriptor::addParameter(unsigned index) {
  m_parameters.insert(m_parameters.begin() + m_numintegrals, static_cast<int>(index));
  ++m_numintegrals;
}

void DataAtExecuteDescriptor::addLOBParameter(unsigned index) { m_parameters.push_back(static_cast<int>(index)); }

TROBIX_Retcode DataAtExecuteDescriptor::next(int requested, Error& error, ConnectionItem& item) {
  const int count = static_cast<int>(m_parameters.size());
  // Tested before `requested` is looked at, so past the last parameter even an unknown index gets
  // no-data, not an error.
  if (m_index + 1 >= count) return TROBIX_NO_DATA_FOUND;
  if (requested != 0) {
    int found = -1;
    for (int p = 0; requested > 0 && p < count && found < 0; ++p)
      if (m_parameters[static_cast<std::size_t>(p)] == requested) found = p;
    if (found < 0) {
      error.setRuntimeError(item, TROBIX_ERR_INVALID_PARAMETERINDEX_I, requested);
      return TROBIX_NOT_OK;
    }
    if (m_index != -1 && m_index >= found) {
      error.setRuntimeError(item, TROBIX_ERR_PARAMETER_ALREADY_PROCESSED_I, requested);
      return TROBIX_NOT_OK;
    }
    // A named parameter may only confirm the order, not change it. With 2, 4, 1 registered and 2
    // current, 4 is accepted, 1 is out of sequence and 2 counts as already processed.
    if (count > 1 && found != m_index + 1) {
      error.setRuntimeError(item, TROBIX_ERR_INVALID_PARAMETER_SEQUENCE_I, requested);
      return TROBIX_NOT_OK;
    }
  }
  // Reached only after every check, so a refused call leaves the current parameter and its state
  // untouched.
  ++m_index;
  resetCurrent();
  return TROBIX_OK;
}

void DataAtExecuteDescriptor::resetCurrent() {
  nullordefault = false;
  integralfinished = false;
  putdatasuccess = false;
  lastwritelob = nullptr;
  currentreadoffset = 0;
  m_pieceend = 0;
  m_pieceparameter = 0;
}

// Hands the buffer over without copying and frees the one `to` held. The size must be read first,
// because `from` has no buffer once it is released.
void DataAtExecuteDescriptor::movePacket(RequestPacket& from, RequestPacket& to) {
  const unsigned size = from.isValid() ? from.getVarPartSize() + Communication::Protocol::kPacketHeaderSize : 0;
  void* old = to.releaseBuffer();
  if (old != nullptr) to.allocator.deallocate(old);
  // The header still says `size`: the packet neither grows nor shrinks.
  to.ReplaceRawPacketPointer(static_cast<Communication::Protocol::RawPacket*>(from.releaseBuffer()), size);
}

void DataAtExecuteDescriptor::clear() {
  resetCurrent();
  m_parameters.clear();
  m_numintegrals = 0;
  void* buffer = requestpacket.releaseBuffer();
  if (buffer != nullptr) requestpacket.allocator.deallocate(buffer);
  requestsegment = Communication::Protocol::RequestSegment();
  datapart = Communication::Protocol::ParametersPart();
  writelobpart = Communication::Protocol::WriteLOBRequestPart();
  m_index = -1;
  status = EXECUTE;
  needrowstatus = false;
  clientconnectionid = 0;
  inputcursor = 0;
  firstrecord = 0;
  rowstart = 0;
}

// Unlike clear(), also forgets the collected errors and the refused row, which must last across
// the requests of one execution.
void DataAtExecuteDescriptor::end() {
  clear();
  collected.clear();
  m_rowrefused = false;
}

void DataAtExecuteDescriptor::park(RequestPacket& request, const Communication::Protocol::RequestSegment& segment,
                                   const Communication::Protocol::ParametersPart& part, ClientConnectionID session) {
  movePacket(request, requestpacket);
  requestsegment = segment;
  datapart = part;
  clientconnectionid = session;
}

void DataAtExecuteDescriptor::unpark(RequestPacket& request, Communication::Protocol::RequestSegment& segment,
                                     Communication::Protocol::ParametersPart& part, ClientConnectionID& session) {
  movePacket(requestpacket, request);
  segment = requestsegment;
  part = datapart;
  session = clientconnectionid;
}

// Unlike unpark(), keeps no copy of the segment and part, so nothing here refers to the buffer
// given away.
void DataAtExecuteDescriptor::takeRequest(RequestPacket& request, Communication::Protocol::RequestSegment& segment,
                                          Communication::Protocol::ParametersPart& part) {
  movePacket(requestpacket, request);
  segment = requestsegment;
  part = datapart;
  requestsegment = Communication::Protocol::RequestSegment();
  datapart = Communication::Protocol::ParametersPart();
}

bool DataAtExecuteDescriptor::openExecuteSegment(Connection& connection, ClientConnectionID session, bool autocommit,
                                                 bool scrollInsensitive) {
  clientconnectionid = session;
  requestsegment = requestpacket.addSegment(Communication::Protocol::MessageType_Execute, autocommit, scrollInsensitive,
                                            connection, session);
  return requestsegment.isValid();
}

bool DataAtExecuteDescriptor::openWriteLOBRequest(Connection& connection) {
  return TROBIX::openWriteLOBRequest(requestpacket, connection, clientconnectionid, requestsegment, writelobpart);
}

void DataAtExecuteDescriptor::returnRequest(Connection& connection) {
  impl::returnRequestBuffer(connection, requestpacket);
  requestsegment = Communication::Protocol::RequestSegment();
  writelobpart = Communication::Protocol::WriteLOBRequestPart();
}

// True when the last piece was for the same position and nothing was written since: if endPiece()
// noted 120 and the part still ends at 120, the value continues; at 150 a new one starts.
bool DataAtExecuteDescriptor::beginPiece(int position) {
  const bool continues = m_pieceparameter == position && partEnd(datapart) == m_pieceend;
  m_pieceparameter = position;
  return continues;
}

void DataAtExecuteDescriptor::endPiece() { m_pieceend = partEnd(datapart); }

// The open row becomes the new request's first. If the value ended at 500 and its row moved down
// by 480, the noted end becomes 20, and beginPiece() still sees a continuation.
void DataAtExecuteDescriptor::rowMovedToNewRequest(unsigned movedby) {
  firstrecord = inputcursor;
  rowstart = 0;
  // The value being continued moved with its row.
  m_pieceend -= movedby;
}

void DataAtExecuteDescriptor::refuseRow() {
  lastwritelob = nullptr;
  m_rowrefused = true;
}

// Reports the piece as put although it is discarded, so the caller can go on supplying the rest of
// the refused row.
bool DataAtExecuteDescriptor::dropPieceOfRefusedRow() {
  if (!m_rowrefused) return false;
  putdatasuccess = true;
  return true;
}

void DataAtExecuteDescriptor::endRefusedRow() {
  m_rowrefused = false;
  needrowstatus = false;
}

// The positions are set after clear(), which zeroes both.
void DataAtExecuteDescriptor::clear(TROBIX_Length cursor, TROBIX_Length first) {
  clear();
  inputcursor = cursor;
  firstrecord = first;
}

}  // namespace TROBIX
