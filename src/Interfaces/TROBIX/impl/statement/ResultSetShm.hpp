#pragma once
// The result of an internal-table select into a shared-memory area: the
// statement's shared-memory entry executes the query and reads the first
// chunk into the area; the caller then takes the result chunk by chunk.
// A thin view over the statement's reader, which it hands every request
// on to; it owns nothing (the area is the caller's, the reader the
// statement's). One thread at a time.

#include <cstdint>

#include "Interfaces/TROBIX/impl/connection/ConnectionItem.hpp"
#include "Interfaces/TROBIX/impl/Kuvo/KuvoTypes.hpp"
#include "Interfaces/TROBIX/impl/topology/ResultSetID.hpp"
#include "Interfaces/TROBIX/impl/process/Runtime.hpp"

namespace TROBIX {

class PreparedStatement;

class ResultSetShm : public ConnectionItem, public RuntimeItem {
 public:
  // `header`: the chunk header at the start of the execute's area.
  ResultSetShm(PreparedStatement& statement, const ResultSetID& resultsetid, unsigned char* header);
  ~ResultSetShm() override;

  // The next chunk into the execute's area. An area other than the
  // execute's is refused (error 124): the chunk would still land in the
  // execute's area while the header pointer moved elsewhere.
  TROBIX_Retcode fetchNextChunk(const BdxShmDescriptor_v0_0& shmDesc, std::uint32_t maxFetchSize,
                                bool isLocalOperation);
  // True until the last chunk was delivered.
  bool hasNextChunk() const;
  // Closes the server's result set unless the last chunk was delivered.
  void close();
  Connection* getConnectionOfStatement() const;
  BdxChunkHeader_v0_0* getResultMetadata() const;
  // The row count of the first chunk.
  std::uint32_t getFirstChunkRows() const { return m_fetchedSize; }

 private:
  PreparedStatement& m_statement;
  const ResultSetID m_resultsetid;
  unsigned char* m_resultmetadata;
  const std::uint32_t m_fetchedSize;
};

}  // namespace TROBIX
