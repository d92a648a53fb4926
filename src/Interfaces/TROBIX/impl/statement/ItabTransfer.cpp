#include "Interfaces/TROBIX/impl/statement/ItabTransfer.hpp"

#include "Interfaces/TROBIX/impl/AllocatedObject.hpp"
#include "Interfaces/TROBIX/impl/Kuvo/ItabReader.hpp"
#include "Interfaces/TROBIX/impl/Kuvo/ItabWriter.hpp"
#include "Interfaces/TROBIX/impl/Kuvo/ResultSetShm.hpp"

namespace TROBIX {

void ItabTransfer::replaceWriter(ItabWriter* writer) {
  deleteFrom(m_allocator, m_writer);
  m_writer = writer;
}

void ItabTransfer::replaceReader(ItabReader* reader) {
  // Nothing reads the replaced reader's result again: its cursor ends now
  // rather than with the session.
  if (m_reader != nullptr) m_reader->close();
  // The shared-memory result reads through the reader it was made with.
  deleteFrom(m_allocator, m_resultsetshm);
  m_resultsetshm = nullptr;
  deleteFrom(m_allocator, m_reader);
  m_reader = reader;
}

void ItabTransfer::setResultSetShm(ResultSetShm* result) {
  deleteFrom(m_allocator, m_resultsetshm);
  m_resultsetshm = result;
}

void ItabTransfer::destroy() {
  deleteFrom(m_allocator, m_resultsetshm);
  m_resultsetshm = nullptr;
  deleteFrom(m_allocator, m_reader);
  m_reader = nullptr;
  replaceWriter(nullptr);
  if (m_paramblock != nullptr) m_allocator.deallocate(m_paramblock);
  m_paramblock = nullptr;
}

void* ItabTransfer::paramBlock() {
  if (m_paramblock == nullptr) m_paramblock = m_allocator.allocate(sizeof(ExecuteModifyParamData_v0_0));
  return m_paramblock;
}

ExecuteReadParamData_v0_0& ItabTransfer::shmReadBlock(const BdxShmDescriptor_v0_0& shm,
                                                      BdxItabDescriptor_v0_0& descriptor) {
  replaceReader(nullptr);
  m_shmreadarea = shm;
  m_shmreadarea.shmInstanceId = copiedShmInstanceId(shm);
  m_shmreadblock.version = ProtocolVersionId{0, 0};
  m_shmreadblock.itab_descr = &descriptor;
  m_shmreadblock.shm_descr = &m_shmreadarea;
  return m_shmreadblock;
}

}  // namespace TROBIX
