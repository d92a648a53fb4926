#include "Interfaces/TROBIX/impl/statement/ItabTransfer.hpp"

#include "BasisClient/Diagnose/Assert.hpp"
#include "Interfaces/TROBIX/impl/process/AllocatedObject.hpp"
#include "Interfaces/TROBIX/impl/statement/ItabReader.hpp"
#include "Interfaces/TROBIX/impl/statement/ItabWriter.hpp"
#include "Interfaces/TROBIX/impl/statement/ResultSetShm.hpp"

namespace TROBIX {

ItabTransfer::ItabTransfer(viz::allocator& allocator) : m_allocator(allocator) {}

// The members free, in reverse order, whatever a missed destroy() left.
ItabTransfer::~ItabTransfer() = default;

void ItabTransfer::replaceWriter(ItabWriter* writer) { m_itabwriter.reset(writer, m_allocator); }

void ItabTransfer::replaceReader(ItabReader* reader) {
  // Nothing reads the replaced reader's result again: its cursor ends now
  // rather than with the session.
  if (m_itabreader.is_valid()) m_itabreader->close();
  // The shared-memory result reads through the reader it was made with.
  m_resultsetshm.reset();
  m_itabreader.reset(reader, m_allocator);
}

void ItabTransfer::setResultSetShm(ResultSetShm* result) {
  if (m_resultsetshm.is_valid())
    Diagnose::AssertError::triggerAssert("a new reader took the shared-memory result before", __FILE__, __LINE__);
  m_resultsetshm.reset(result, m_allocator);
}

void ItabTransfer::destroy() {
  replaceReader(nullptr);
  m_itabwriter.reset();
  m_itabparamblock.reset();
}

ExecuteModifyParamData_v0_0& ItabTransfer::rebuildModifyBlock(BdxItabDescriptor_v0_0& descriptor) {
  if (!m_itabparamblock.is_valid())
    m_itabparamblock.reset(newFrom<ExecuteModifyParamData_v0_0>(m_allocator), m_allocator);
  m_itabwriter.reset();
  *m_itabparamblock = ExecuteModifyParamData_v0_0{{0, 0}, &descriptor, nullptr};
  return *m_itabparamblock;
}

ExecuteReadParamData_v0_0& ItabTransfer::rebuildShmRead(const BdxShmDescriptor_v0_0& shm,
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
