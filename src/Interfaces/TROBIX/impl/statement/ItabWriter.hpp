#pragma once
// The writer of an internal-table insert or update: the caller fills an
// area with one chunk of the table at a time and calls write; each call
// sends the chunk in one request (the first executes the statement, later
// ones continue it) and checks the row counts the server answers. The
// statement owns the writer; the parameter block, the descriptors and the
// areas stay the caller's and must stay valid while the writer uses them.
// One thread at a time, like its statement.

#include "Interfaces/TROBIX/impl/connection/ConnectionItem.hpp"
#include "Interfaces/TROBIX/impl/Kuvo/ItabChunkWriter.hpp"
#include "Interfaces/TROBIX/impl/Kuvo/KuvoTypes.hpp"
#include "Interfaces/TROBIX/impl/topology/ResultSetID.hpp"
#include "Interfaces/TROBIX/impl/process/Runtime.hpp"

namespace TROBIX {

class PreparedStatement;
class RequestPacket;
class ReplyPacket;

class ItabWriter : public ConnectionItem, public RuntimeItem {
 public:
  explicit ItabWriter(PreparedStatement& statement);
  ~ItabWriter() override;

  // A chunk whose header is passed apart from its area.
  virtual TROBIX_Retcode write(const BdxShmDescriptor_v0_0& shmDesc, const BdxChunkHeader_v0_0& chunkMetadata) = 0;
  // The chunk that lies, header first, in the area of `shmDesc`.
  virtual TROBIX_Retcode write(const BdxShmDescriptor_v0_0& shmDesc) = 0;
  // The chunk in the area that the parameter block names.
  virtual TROBIX_Retcode write() = 0;
  // Forgets the parameter block; sends nothing.
  virtual void close() = 0;
};

template <class ParamData>
class VersionedItabWriter;

template <>
class VersionedItabWriter<ExecuteModifyParamData_v0_0> final : public ItabWriter {
 public:
  // `block` null: a writer that refuses every write with error 123.
  // `itab` describes the table for write(shmDesc); it is the block's
  // itab_descr where the block has one.
  VersionedItabWriter(PreparedStatement& statement, const BdxItabDescriptor_v0_0& itab,
                      ExecuteModifyParamData_v0_0* block, bool isLocalOperation);
  ~VersionedItabWriter() override;

  TROBIX_Retcode write(const BdxShmDescriptor_v0_0& shmDesc, const BdxChunkHeader_v0_0& chunkMetadata) override;
  TROBIX_Retcode write(const BdxShmDescriptor_v0_0& shmDesc) override;
  TROBIX_Retcode write() override;
  void close() override { m_bdxParamData = nullptr; }

  bool isInitialRequest() const { return m_chunks.initialRequest(); }

 private:
  enum class Road { Block, Descriptor };
  // One chunk through the road; the chunk was begun on m_chunks.
  TROBIX_Retcode send(Road road, const ExecuteModifyParamData_v0_0& block, const StatementID& id);
  // The statement's checks before a chunk is looked at.
  TROBIX_Retcode checkStatement(Road road, StatementID& id);
  void traceWrite();

  PreparedStatement& m_statement;
  const BdxItabDescriptor_v0_0& m_itabMetadata;
  ExecuteModifyParamData_v0_0* m_bdxParamData;
  ItabChunkWriter m_chunks;
};

}  // namespace TROBIX
