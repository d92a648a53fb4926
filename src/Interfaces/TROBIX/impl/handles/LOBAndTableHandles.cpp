// TROBIX_LOB and the bulk table handles (itab reader and writer, shared
// memory result set). The library makes no LOB object yet: a LOB value it
// has not filled answers as an empty one. The table handles forward to
// the statement's writer, reader and shared-memory result.

#include "Interfaces/TROBIX/impl/Kuvo/ItabReader.hpp"
#include "Interfaces/TROBIX/impl/Kuvo/ItabWriter.hpp"
#include "Interfaces/TROBIX/impl/Kuvo/ResultSetShm.hpp"
#include "Interfaces/TROBIX/impl/handles/HandleStorage.hpp"

namespace TROBIX {
namespace {

constexpr TROBIX_Length kDefaultPreferredLOBSize = 2147483646;  // 2^31 - 2

// Every LOB operation that reads or writes data: an empty value answers
// TROBIX_INVALID_OBJECT, any other is one the library did not make.
TROBIX_Retcode lobCall(LOB* lob, ConnectionItem* item, const char* feature) {
  if (lob == nullptr || item == nullptr) return TROBIX_INVALID_OBJECT;
  return notImplemented(*item, item->error(), feature);
}

}  // namespace

TROBIX_Retcode TROBIX_LOB::getData(void*, TROBIX_Length*, TROBIX_Length, bool) {
  return lobCall(m_lobdata, m_citem, "LOB read");
}

TROBIX_Retcode TROBIX_LOB::getData(void*, TROBIX_Length*, TROBIX_Length, TROBIX_Length, bool) {
  return lobCall(m_lobdata, m_citem, "LOB read");
}

TROBIX_Retcode TROBIX_LOB::getData(void*, TROBIX_Length*, TROBIX_Length, TROBIX_Length, void*, TROBIX_Length,
                                   TROBIX_Length*, bool) {
  return lobCall(m_lobdata, m_citem, "LOB search");
}

TROBIX_Length TROBIX_LOB::getLength() {
  if (m_lobdata == nullptr || m_citem == nullptr) return -1;
  lobCall(m_lobdata, m_citem, "LOB length");
  return -1;
}

TROBIX_Length TROBIX_LOB::getPosition() {
  if (m_lobdata == nullptr || m_citem == nullptr) return 0;
  lobCall(m_lobdata, m_citem, "LOB position");
  return 0;
}

TROBIX_Retcode TROBIX_LOB::putData(void*, TROBIX_Length*) { return lobCall(m_lobdata, m_citem, "LOB write"); }

TROBIX_Retcode TROBIX_LOB::putData(void*, TROBIX_Length*, TROBIX_StringEncoding) {
  return lobCall(m_lobdata, m_citem, "LOB write");
}

TROBIX_Retcode TROBIX_LOB::close() {
  // A LOB no host holds closes to TROBIX_INVALID_OBJECT without an error.
  return TROBIX_INVALID_OBJECT;
}

TROBIX_Length TROBIX_LOB::getPreferredDataSize() {
  if (m_citem == nullptr || m_citem->getConnection() == nullptr) return kDefaultPreferredLOBSize;
  return m_citem->getConnection()->getPreferredLOBSize();
}

TROBIX_Retcode TROBIX_LOB::setKeepAlive(bool) {
  // Only a LOB a read host holds can be kept; none is held yet.
  return TROBIX_INVALID_OBJECT;
}

// ---- Table handles ----

TROBIX_ItabReader::TROBIX_ItabReader(TROBIX_Statement* statement, ItabReader* reader)
    : TROBIX_ConnectionItem(HandleAccess::item(statement), false, nullptr), m_citabreader(reader) {}

TROBIX_ItabReader::~TROBIX_ItabReader() { m_citabreader = nullptr; }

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

TROBIX_ItabWriter::~TROBIX_ItabWriter() { m_citabwriter = nullptr; }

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
