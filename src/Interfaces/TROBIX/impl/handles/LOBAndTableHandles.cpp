// TROBIX_LOB and the bulk table handles (itab reader and writer, shared
// memory result set). A TROBIX_LOB forwards to the LOB handle its key names
// once the host of its item still holds that handle; the table handles
// forward to the statement's writer, reader and shared-memory result.

#include "Interfaces/TROBIX/impl/statement/ItabReader.hpp"
#include "Interfaces/TROBIX/impl/statement/ItabWriter.hpp"
#include "Interfaces/TROBIX/impl/statement/ResultSetShm.hpp"
#include "Interfaces/TROBIX/impl/lob/LOB.hpp"
#include "Interfaces/TROBIX/impl/lob/LOBHost.hpp"
#include "Interfaces/TROBIX/impl/handles/HandleStorage.hpp"

namespace TROBIX {
namespace {

constexpr TROBIX_Length kDefaultPreferredLOBSize = 2147483646;  // 2^31 - 2

LOBHost* readHost(ConnectionItem& item) { return item.getGetvalHost(); }
// A LOB is closed, and written, through the host that writes it, if any.
LOBHost* closingHost(ConnectionItem& item) {
  WriteLOBHost* writer = item.getPutvalHost();
  return writer != nullptr ? static_cast<LOBHost*>(writer) : readHost(item);
}

// Runs `work` on the LOB `key` names. A handle without key or item answers
// `none`. The host looks the key up (findLOB) before any LOB is touched,
// because hosts free the handles they drop, and a later handle may take the
// memory of a freed one: a key its host does not hold records
// TROBIX_ERR_INVALID_LOB and answers `failure` (`none` without an error when
// `quiet`). A LOB that is no longer open answers `none`; unless it was
// closed, or `quiet`, its status's error says why.
template <class R, class F>
R lobCall(const void* key, ConnectionItem* item, LOBHost* (*hostOf)(ConnectionItem&), R none, R failure, bool quiet,
          F&& work) {
  if (key == nullptr || item == nullptr) return none;
  ConnectionItem& citem = *item;
  return guarded(citem, citem.error(), failure, [&]() -> R {
    citem.clearError();
    LOBHost* host = hostOf(citem);
    LOB* lob = host == nullptr ? nullptr : host->findLOB(key);
    if (lob == nullptr) {
      if (quiet) return none;
      citem.error().setRuntimeError(citem, TROBIX_ERR_INVALID_LOB);
      // A row set's LOB item is no handle the application holds: the
      // refusal goes where it reads errors.
      citem.reportLOBError(key);
      return failure;
    }
    if (!lob->isOpen()) {
      // Called for the error it records on the item; the not-open answer is known.
      if (!quiet && lob->getStatus() != LOB::STATUS_CLOSED) static_cast<void>(lob->assertOpen());
      return none;
    }
    return work(*lob);
  });
}

// A value of a connection that is closed answers so at every read: the
// part its row brought may still be at hand, but reading it and then
// failing on the rest would answer one read one way and the next another.
template <class F>
TROBIX_Retcode lobRead(const void* key, ConnectionItem* item, F&& work) {
  return lobCall(key, item, readHost, TROBIX_INVALID_OBJECT, TROBIX_NOT_OK, false, [&](LOB& lob) {
    return item->assertOpenForLOB(key) == TROBIX_OK ? work(lob) : TROBIX_NOT_OK;
  });
}

// A LOB its item only reads (a fetched one) is reached through the reader,
// so that the LOB itself refuses the write with its reason; the refusal is
// passed to where the application reads errors.
template <class F>
TROBIX_Retcode lobWrite(const void* key, ConnectionItem* item, F&& work) {
  const TROBIX_Retcode rc =
      lobCall(key, item, closingHost, TROBIX_INVALID_OBJECT, TROBIX_NOT_OK, false, std::forward<F>(work));
  if (rc == TROBIX_NOT_OK && item != nullptr && item->getPutvalHost() == nullptr) item->reportLOBError(key);
  return rc;
}

}  // namespace

LOB* HandleAccess::lob(TROBIX_LOB& handle) { return LOB::named(handle.m_lobdata, handle.m_citem); }

TROBIX_Retcode TROBIX_LOB::getData(void* data, TROBIX_Length* lengthindicator, TROBIX_Length size, bool terminate) {
  return lobRead(m_lobdata, m_citem,
                 [&](LOB& lob) { return lob.getData(data, lengthindicator, size, nullptr, terminate); });
}

TROBIX_Retcode TROBIX_LOB::getData(void* data, TROBIX_Length* lengthindicator, TROBIX_Length size,
                                   TROBIX_Length position, bool terminate) {
  return lobRead(m_lobdata, m_citem,
                 [&](LOB& lob) { return lob.getData(data, lengthindicator, size, &position, terminate); });
}

TROBIX_Retcode TROBIX_LOB::getData(void* data, TROBIX_Length* lengthindicator, TROBIX_Length size,
                                   TROBIX_Length position, void* pattern, TROBIX_Length patternLength,
                                   TROBIX_Length* patternPosition, bool terminate) {
  return lobRead(m_lobdata, m_citem, [&](LOB& lob) {
    return lob.getData(data, lengthindicator, size, &position, pattern, patternLength, patternPosition, terminate);
  });
}

TROBIX_Length TROBIX_LOB::getLength() {
  ConnectionItem* item = m_citem;
  const void* key = m_lobdata;
  return lobCall(key, item, readHost, TROBIX_Length(-1), TROBIX_Length(-1), false, [item, key](LOB& lob) {
    return item->assertOpenForLOB(key) == TROBIX_OK ? lob.getLength() : TROBIX_Length(-1);
  });
}

TROBIX_Length TROBIX_LOB::getPosition() {
  return lobCall(m_lobdata, m_citem, readHost, TROBIX_Length(0), TROBIX_Length(0), false,
                 [](LOB& lob) { return lob.getPosition(); });
}

TROBIX_Retcode TROBIX_LOB::putData(void* data, TROBIX_Length* lengthindicator) {
  return lobWrite(m_lobdata, m_citem, [&](LOB& lob) { return lob.putData(data, lengthindicator); });
}

TROBIX_Retcode TROBIX_LOB::putData(void* data, TROBIX_Length* lengthindicator, TROBIX_StringEncoding encoding) {
  return lobWrite(m_lobdata, m_citem, [&](LOB& lob) { return lob.putData(data, lengthindicator, encoding); });
}

TROBIX_Retcode TROBIX_LOB::close() {
  return lobCall(m_lobdata, m_citem, closingHost, TROBIX_INVALID_OBJECT, TROBIX_INVALID_OBJECT, true,
                 [](LOB& lob) { return lob.close(); });
}

TROBIX_Length TROBIX_LOB::getPreferredDataSize() {
  if (m_citem == nullptr || m_citem->getConnection() == nullptr) return kDefaultPreferredLOBSize;
  return m_citem->getConnection()->getPreferredLOBSize();
}

TROBIX_Retcode TROBIX_LOB::setKeepAlive(bool keepalive) {
  if (m_lobdata == nullptr || m_citem == nullptr) return TROBIX_INVALID_OBJECT;
  ConnectionItem& citem = *m_citem;
  ReadLOBHost* host = citem.getGetvalHost();
  if (host == nullptr) return TROBIX_INVALID_OBJECT;
  return guarded(citem, citem.error(), TROBIX_NOT_OK, [&]() -> TROBIX_Retcode {
    citem.clearError();
    // The host moves the LOB it holds (whatever its status) and may rebind
    // both fields; one it does not hold is not touched.
    LOB* lob = host->findLOB(m_lobdata);
    if (lob == nullptr) {
      citem.error().setRuntimeError(citem, TROBIX_ERR_INVALID_LOB);
      return TROBIX_NOT_OK;
    }
    LOBOwner* item = m_citem;
    const TROBIX_Retcode rc = host->setKeepAlive(keepalive, &item, &lob, false);
    // A host moves a LOB only onto a connection item (its connection).
    m_citem = static_cast<ConnectionItem*>(item);
    m_lobdata = lob->getKey();
    return rc;
  });
}

// ---- Table handles ----

TROBIX_ItabReader::TROBIX_ItabReader(TROBIX_Statement* statement, ItabReader* reader)
    : TROBIX_ConnectionItem(HandleAccess::item(statement), false, nullptr), m_citabreader(reader) {}

// The server's result set ends with the handle unless its last chunk went
// out; the statement keeps the reader until its next execution.
TROBIX_ItabReader::~TROBIX_ItabReader() {
  if (m_citabreader != nullptr) m_citabreader->close();
  m_citabreader = nullptr;
}

TROBIX_Retcode TROBIX_ItabReader::read(TROBIX_ShmDescriptor& shmDesc, unsigned int maxFetchSize) {
  TROBIX_ItabReader* self = opaque(this);
  return self == nullptr || self->m_citabreader == nullptr ? TROBIX_NOT_OK
                                                           : self->m_citabreader->read(shmDesc, maxFetchSize);
}

TROBIX_Retcode TROBIX_ItabReader::read(unsigned int maxFetchSize) {
  TROBIX_ItabReader* self = opaque(this);
  return self == nullptr || self->m_citabreader == nullptr ? TROBIX_NOT_OK : self->m_citabreader->read(maxFetchSize);
}

TROBIX_ItabChunkMetadata* TROBIX_ItabReader::getResultMetadata() {
  TROBIX_ItabReader* self = opaque(this);
  return self == nullptr || self->m_citabreader == nullptr ? nullptr : self->m_citabreader->getResultMetadata();
}

void TROBIX_ItabReader::close() {
  TROBIX_ItabReader* self = opaque(this);
  if (self != nullptr && self->m_citabreader != nullptr) self->m_citabreader->close();
}

TROBIX_ItabWriter::TROBIX_ItabWriter(TROBIX_Statement* statement, ItabWriter* writer)
    : TROBIX_ConnectionItem(HandleAccess::item(statement), false, nullptr), m_citabwriter(writer) {}

// A writer holds no cursor: its close only forgets the parameter block, so
// that the statement's writer writes nothing more once its handle is gone.
TROBIX_ItabWriter::~TROBIX_ItabWriter() {
  if (m_citabwriter != nullptr) m_citabwriter->close();
  m_citabwriter = nullptr;
}

TROBIX_Retcode TROBIX_ItabWriter::write(TROBIX_ShmDescriptor& shm, TROBIX_ItabChunkMetadata& chunkMetadata) {
  TROBIX_ItabWriter* self = opaque(this);
  return self == nullptr || self->m_citabwriter == nullptr ? TROBIX_NOT_OK
                                                           : self->m_citabwriter->write(shm, chunkMetadata);
}

TROBIX_Retcode TROBIX_ItabWriter::write(TROBIX_ShmDescriptor& shm) {
  TROBIX_ItabWriter* self = opaque(this);
  return self == nullptr || self->m_citabwriter == nullptr ? TROBIX_NOT_OK : self->m_citabwriter->write(shm);
}

TROBIX_Retcode TROBIX_ItabWriter::write() {
  TROBIX_ItabWriter* self = opaque(this);
  return self == nullptr || self->m_citabwriter == nullptr ? TROBIX_NOT_OK : self->m_citabwriter->write();
}

void TROBIX_ItabWriter::close() {
  TROBIX_ItabWriter* self = opaque(this);
  if (self != nullptr && self->m_citabwriter != nullptr) self->m_citabwriter->close();
}

TROBIX_ResultSetShm::TROBIX_ResultSetShm(TROBIX_Statement* statement, ResultSetShm* resultset)
    : TROBIX_ConnectionItem(HandleAccess::item(statement), false, nullptr), m_cresultset(resultset) {}

// The server's result set ends with the handle unless its last chunk went out.
TROBIX_ResultSetShm::~TROBIX_ResultSetShm() {
  if (m_cresultset != nullptr) m_cresultset->close();
  m_cresultset = nullptr;
}

TROBIX_Retcode TROBIX_ResultSetShm::nextChunk(TROBIX_ShmDescriptor& shmDesc, unsigned int maxFetchSize,
                                              bool isLocalOperation) {
  TROBIX_ResultSetShm* self = opaque(this);
  return self == nullptr || self->m_cresultset == nullptr
             ? TROBIX_NOT_OK
             : self->m_cresultset->fetchNextChunk(shmDesc, maxFetchSize, isLocalOperation);
}

TROBIX_ItabChunkMetadata* TROBIX_ResultSetShm::getResultMetadata() {
  TROBIX_ResultSetShm* self = opaque(this);
  return self == nullptr || self->m_cresultset == nullptr ? nullptr : self->m_cresultset->getResultMetadata();
}

void TROBIX_ResultSetShm::close() {
  TROBIX_ResultSetShm* self = opaque(this);
  if (self != nullptr && self->m_cresultset != nullptr) self->m_cresultset->close();
}

}  // namespace TROBIX
