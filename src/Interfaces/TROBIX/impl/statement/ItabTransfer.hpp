#pragma once
// TROBIX::ItabTransfer: what a prepared statement's internal-table entries
// make and own: the writer of a modifying statement, the reader of a query
// with the shared-memory result made over it, and the blocks they point
// into (the parameter block of the descriptor road; the read block and its
// copy of the caller's area on the shared-memory road). A new writer or
// reader replaces the one before; the exported handles borrow them until
// then. One thread at a time, as its statement.

#include "Interfaces/TROBIX/impl/Kuvo/KuvoTypes.hpp"

namespace viz {
class allocator;
}  // namespace viz

namespace TROBIX {

class ItabReader;
class ItabWriter;
class ResultSetShm;

class ItabTransfer {
 public:
  // Everything held comes from `allocator`, which must outlive this.
  explicit ItabTransfer(viz::allocator& allocator) : m_allocator(allocator) {}
  ~ItabTransfer() { destroy(); }
  ItabTransfer(const ItabTransfer&) = delete;
  ItabTransfer& operator=(const ItabTransfer&) = delete;

  // Null while there is none.
  ItabWriter* writer() const { return m_writer; }
  ItabReader* reader() const { return m_reader; }
  ResultSetShm* resultSetShm() const { return m_resultsetshm; }

  // Takes over `writer` (null: none) and deletes the one before.
  void replaceWriter(ItabWriter* writer);
  // Takes over `reader` (null: none). The one before is closed (its cursor
  // ends on the server) and deleted, with the shared-memory result over it.
  void replaceReader(ItabReader* reader);
  // Takes over `result`, made over the current reader.
  void setResultSetShm(ResultSetShm* result);
  // Deletes everything held and sends nothing: the statement ends, the
  // exported reader handle closed its cursor when it went, and the session
  // drops whatever is left.
  void destroy();

  // The descriptor road's parameter block, from the allocator on first use
  // and kept until destroy, for the writer to point into. Raises
  // viz::bad_alloc.
  void* paramBlock();
  // The shared-memory road's read block, over a copy of `shm` and over
  // `descriptor`, which must outlive the read. The reader before is
  // replaced by none first: it points into the block and the copy.
  ExecuteReadParamData_v0_0& shmReadBlock(const BdxShmDescriptor_v0_0& shm, BdxItabDescriptor_v0_0& descriptor);

 private:
  viz::allocator& m_allocator;
  ItabWriter* m_writer = nullptr;
  ItabReader* m_reader = nullptr;
  ResultSetShm* m_resultsetshm = nullptr;
  void* m_paramblock = nullptr;  // ExecuteModifyParamData_v0_0
  ExecuteReadParamData_v0_0 m_shmreadblock{};
  BdxShmDescriptor_v0_0 m_shmreadarea{};
};

}  // namespace TROBIX
