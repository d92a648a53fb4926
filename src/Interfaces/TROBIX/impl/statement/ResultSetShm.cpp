#include "Interfaces/TROBIX/impl/statement/ResultSetShm.hpp"

#include <cstring>

#include "Interfaces/TROBIX/impl/connection/ConnectionTrace.hpp"
#include "Interfaces/TROBIX/impl/statement/ItabReader.hpp"
#include "Interfaces/TROBIX/impl/statement/PreparedStatement.hpp"

namespace TROBIX {

namespace {

std::uint32_t rowCountAt(const unsigned char* header) {
  std::uint32_t rows = 0;
  if (header != nullptr) std::memcpy(&rows, header, sizeof rows);
  return rows;
}

}  // namespace

ResultSetShm::ResultSetShm(PreparedStatement& statement, const ResultSetID& resultsetid, unsigned char* header)
    : ConnectionItem(*statement.getConnection()),
      RuntimeItem(statement.runtime, statement.allocator),
      m_statement(statement),
      m_resultsetid(resultsetid),
      m_resultmetadata(header),
      m_fetchedSize(rowCountAt(header)) {}

ResultSetShm::~ResultSetShm() = default;

TROBIX_Retcode ResultSetShm::fetchNextChunk(const BdxShmDescriptor_v0_0& shmDesc, std::uint32_t maxFetchSize,
                                            bool isLocalOperation) {
  if (TraceOStream* os = connectionTraceStream(runtime, kTraceCall)) {
    *os << "shmDesc.shmId: " << shmDesc.shmId << viz::endl
        << "shmDesc.shmPtr: " << tracepointer(shmDesc.shmPtr) << viz::endl
        << "shmDesc.shmOffset: " << shmDesc.shmOffset << viz::endl
        << "shmDesc.shmSize: " << shmDesc.shmSize << viz::endl
        << "isLocalOperation: " << (isLocalOperation ? "TRUE" : "FALSE") << viz::endl;
  }
  ItabReader* reader = m_statement.getItabReader();
  if (reader == nullptr) return TROBIX_NOT_OK;
  if (shmDesc.shmPtr + shmDesc.shmOffset != m_resultmetadata) {
    m_statement.error().setRuntimeError(m_statement, TROBIX_ERR_ITAB_ASSERTION_ERROR_S,
                                        "Next chunk requested into another area than the execute's");
    return TROBIX_NOT_OK;
  }
  return reader->read(maxFetchSize);
}

bool ResultSetShm::hasNextChunk() const {
  const ItabReader* reader = m_statement.getItabReader();
  return reader != nullptr && reader->state() != ItabReplyReader::FINISHED;
}

void ResultSetShm::close() {
  if (ItabReader* reader = m_statement.getItabReader()) reader->close();
}

Connection* ResultSetShm::getConnectionOfStatement() const { return m_statement.getConnection(); }

BdxChunkHeader_v0_0* ResultSetShm::getResultMetadata() const {
  return reinterpret_cast<BdxChunkHeader_v0_0*>(m_resultmetadata);
}

}  // namespace TROBIX
