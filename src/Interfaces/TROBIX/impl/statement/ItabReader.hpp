#pragma once
// The reader of an internal-table select: each read delivers one chunk of
// the result into the caller's area and answers TROBIX_DATA_TRUNC (more
// follow), TROBIX_OK (the last chunk) or TROBIX_NO_DATA_FOUND (the result
// is exhausted). The first read executes the query, later ones fetch the
// next chunk of the server's result set.
//
// Two members differ in how the caller describes the select:
//   VersionedItabReader<ExecuteReadParamData_v0_0>: a parameter block names
//     the table and the area; read(maxFetchSize).
//   VersionedItabReader<int>: a table descriptor; the caller passes the area
//     with every read(shmDesc, maxFetchSize).
// Errors of the exchange go to the statement's list, refused replies as
// error 124 naming the check. The statement owns the reader; the block,
// the descriptors and the areas stay the caller's. One thread at a time.

#include <cstdint>

#include "Interfaces/TROBIX/impl/connection/ConnectionItem.hpp"
#include "Interfaces/TROBIX/impl/errortrace/CallTrace.hpp"
#include "Interfaces/TROBIX/impl/Kuvo/ItabReplyReader.hpp"
#include "Interfaces/TROBIX/impl/Kuvo/KuvoTypes.hpp"
#include "Interfaces/TROBIX/impl/topology/ResultSetID.hpp"
#include "Interfaces/TROBIX/impl/process/Runtime.hpp"

namespace TROBIX {

class PreparedStatement;
class ReplyPacket;

class ItabReader : public ConnectionItem, public RuntimeItem {
 public:
  explicit ItabReader(PreparedStatement& statement);
  ~ItabReader() override;

  virtual TROBIX_Retcode read(const BdxShmDescriptor_v0_0& shmDesc, std::uint32_t maxFetchSize) = 0;
  virtual TROBIX_Retcode read(std::uint32_t maxFetchSize) = 0;
  // The chunk header of the last chunk delivered through read(shmDesc, ...);
  // null on the parameter-block road, whose caller finds it in its area.
  virtual BdxChunkHeader_v0_0* getResultMetadata() = 0;
  // Closes the server's result set unless the last chunk was delivered;
  // a second close sends nothing.
  virtual void close() = 0;

  virtual ItabReplyReader::State state() const = 0;
  virtual const ResultSetID& resultSetID() const = 0;
  virtual std::uint64_t fetchedSize() const = 0;
};

template <class ParamData>
class VersionedItabReader final : public ItabReader {
 public:
  // The parameter-block reader.
  VersionedItabReader(PreparedStatement& statement, bool isLocalOperation, bool hasLobs, ParamData* block);
  // The plain-descriptor reader.
  VersionedItabReader(PreparedStatement& statement, const BdxItabDescriptor_v0_0& itab,
                      std::uint32_t initialFields, bool isLocalOperation, bool hasLobs);
  ~VersionedItabReader() override;

  TROBIX_Retcode read(const BdxShmDescriptor_v0_0& shmDesc, std::uint32_t maxFetchSize) override;
  TROBIX_Retcode read(std::uint32_t maxFetchSize) override;
  BdxChunkHeader_v0_0* getResultMetadata() override;
  void close() override;

  ItabReplyReader::State state() const override { return m_replies.state(); }
  const ResultSetID& resultSetID() const override { return m_resultsetid; }
  std::uint64_t fetchedSize() const override { return m_replies.fetchedSize(); }

 private:
  // The area a read fills: the block's (null: none) or the caller's.
  const BdxShmDescriptor_v0_0* blockArea() const;
  // The bytes the select's own parts take after the parameters, at most.
  std::uint64_t selectPartsRoom() const;
  // Executes the query: `area` null on the parameter-block road.
  TROBIX_Retcode executeItab(const BdxShmDescriptor_v0_0* area, std::uint32_t maxFetchSize);
  TROBIX_Retcode fetchNextChunk(const BdxShmDescriptor_v0_0* area, std::uint32_t maxFetchSize);
  // The requests themselves, inside the traced calls above.
  TROBIX_Retcode sendExecute(const BdxShmDescriptor_v0_0* area, std::uint32_t maxFetchSize);
  TROBIX_Retcode sendFetchNext(const BdxShmDescriptor_v0_0* area, std::uint32_t maxFetchSize);
  // The call trace's argument lines of a read.
  void traceReadArguments(const CallStackInfoHolder& frame, const BdxShmDescriptor_v0_0* area,
                          std::uint32_t maxFetchSize) const;
  // The reply of either request into the area.
  TROBIX_Retcode parseResult(ReplyPacket& reply, const BdxShmDescriptor_v0_0* area);
  void traceRead(const char* what);

  PreparedStatement& m_statement;
  const BdxItabDescriptor_v0_0* m_itabMetadata;
  ParamData* m_bdxParamData;
  const std::uint32_t m_initialTargetFieldsCount;
  const bool m_isLocalOperation;
  const bool m_hasLobs;
  ResultSetID m_resultsetid;
  ItabReplyReader m_replies;
  bool m_closed = false;
};

extern template class VersionedItabReader<ExecuteReadParamData_v0_0>;
extern template class VersionedItabReader<int>;

}  // namespace TROBIX
