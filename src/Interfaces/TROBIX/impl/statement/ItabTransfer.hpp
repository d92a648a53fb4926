#pragma once
// TROBIX::ItabTransfer: what a prepared statement's internal-table entries
// make and own: the writer of a modifying statement, the reader of a query
// with the shared-memory result made over it, and the blocks they point
// into (the parameter block of the descriptor road; the read block and its
// copy of the caller's area on the shared-memory road). A new writer or
// reader replaces the one before; the exported handles borrow them until
// then. One thread at a time, as its statement.
//
// The writer, reader and result reach back into their statement: the owner
// calls destroy() before it tears down anything of its own. The destructor
// frees only what a missed destroy() left.

#include "Interfaces/TROBIX/impl/Kuvo/KuvoTypes.hpp"
#include "viz/base/auto_ptr.hpp"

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
  explicit ItabTransfer(viz::allocator& allocator);
  ~ItabTransfer();
  ItabTransfer(const ItabTransfer&) = delete;
  ItabTransfer& operator=(const ItabTransfer&) = delete;

  // Null while there is none.
  ItabWriter* writer() const { return m_itabwriter.get(); }
  ItabReader* reader() const { return m_itabreader.get(); }
  ResultSetShm* resultSetShm() const { return m_resultsetshm.get(); }

  // Takes over `writer` (null: none), which comes from the allocator, and
  // deletes the one before.
  void replaceWriter(ItabWriter* writer);
  // Takes over `reader` (null: none), which comes from the allocator. The
  // one before is closed (its cursor ends on the server) and deleted, with
  // the shared-memory result over it.
  void replaceReader(ItabReader* reader);
  // Takes over `result`, which comes from the allocator and is made over
  // the current reader. The reader's replacement took any result before, so
  // there must be none.
  void setResultSetShm(ResultSetShm* result);
  // Deletes everything held. A reader left in mid-result closes its cursor
  // first, as a replaced one does: the statement ends, nothing reads the
  // result again, and the session may go on for long.
  void destroy();

  // The descriptor road's parameter block over `descriptor`, which must
  // outlive the write: the writer before is deleted first, since it points
  // into the block. The block is made on first use and kept until destroy.
  // Raises viz::bad_alloc, with the writer before still held.
  ExecuteModifyParamData_v0_0& rebuildModifyBlock(BdxItabDescriptor_v0_0& descriptor);
  // The shared-memory road's read block, over a copy of `shm` and over
  // `descriptor`, which must outlive the read. The reader before is
  // replaced by none first (closed, as replaceReader does): it points into
  // the block and the copy.
  ExecuteReadParamData_v0_0& rebuildShmRead(const BdxShmDescriptor_v0_0& shm, BdxItabDescriptor_v0_0& descriptor);

 private:
  viz::allocator& m_allocator;
  viz::auto_ptr<ItabWriter> m_itabwriter;
  viz::auto_ptr<ItabReader> m_itabreader;
  viz::auto_ptr<ResultSetShm> m_resultsetshm;
  viz::auto_ptr<ExecuteModifyParamData_v0_0> m_itabparamblock;
  ExecuteReadParamData_v0_0 m_shmreadblock{};
  BdxShmDescriptor_v0_0 m_shmreadarea{};
};

}  // namespace TROBIX
