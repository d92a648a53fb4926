#pragma once
// TROBIX::BatchPreparedStatement: SQL texts queued for preparation or for
// direct execution, sent to the server in one request of one BatchPrepare
// segment per text. Each reply segment becomes a statement: a prepared
// statement holding its statement id and metadata for a text queued for
// preparation, a plain statement holding its results for a text queued for
// execution. The caller takes each statement out once and owns it then;
// statements not taken out go with the next execute or the batch.
//
// One thread at a time; the round trip takes the connection's locks. The
// connection must outlive the batch.

#include <cstdint>
#include <new>
#include <utility>
#include <vector>

#include "Interfaces/TROBIX/impl/connection/ConnectionItem.hpp"
#include "Interfaces/TROBIX/impl/process/Runtime.hpp"
#include "Interfaces/TROBIX/impl/support/EncodedString.hpp"

namespace Communication {
namespace Protocol {
class ReplySegment;
}  // namespace Protocol
}  // namespace Communication

namespace TROBIX {

class Connection;
class Statement;

class BatchPreparedStatement : public ConnectionItem, public RuntimeItem {
 public:
  enum execution_type {
    PREPARE = 0,
    EXECUTE = 1,
  };
  // The size of the one request packet.
  static constexpr std::uint32_t kRequestPacketSize = 327680;

  // Raises viz::bad_alloc.
  explicit BatchPreparedStatement(Connection& connection);
  BatchPreparedStatement(const BatchPreparedStatement&) = delete;
  BatchPreparedStatement& operator=(const BatchPreparedStatement&) = delete;
  ~BatchPreparedStatement() override;

  // Queue `sql`, which the batch takes over (it must come from this
  // connection's allocator). Raises viz::bad_alloc (`sql` is freed then).
  int addForPreparation(EncodedString* sql);
  int addForExecution(EncodedString* sql);
  // The same for host text (`length` bytes or -3), queued in UTF-8; error
  // 46 for text that is not valid in its encoding.
  TROBIX_Retcode addForPreparation(const char* sql, TROBIX_Length length, TROBIX_StringEncoding encoding);
  TROBIX_Retcode addForExecution(const char* sql, TROBIX_Length length, TROBIX_StringEncoding encoding);

  // Sends every queued text in one request and makes one statement per
  // reply segment. A text the server refuses leaves its error in its
  // statement; the call still returns TROBIX_OK. TROBIX_NOT_OK with error
  // 41 when the texts do not fit the request (nothing sent), or with the
  // round trip's error when no reply came (no statement made).
  TROBIX_Retcode execute();
  // Hands the statement of entry `index` (0-based) to the caller, who
  // releases it with the connection's releaseStatement; null the second
  // time. Null with error -10300 outside the entries of the last execute.
  Statement* getStatement(std::int64_t index);
  // Whether entry `index` was queued for preparation.
  bool isPrepared(std::int64_t index) const;
  // Releases the statements not taken out.
  void clearStoredResults();
  TROBIX_Retcode close() { return TROBIX_OK; }
  std::size_t getQueuedCount() const { return m_statements.size(); }

 private:
  int add(EncodedString* sql, execution_type type);
  // execute without its guard: raises std::bad_alloc.
  TROBIX_Retcode run();
  // The statement of queued entry `index` from its reply segment: null with
  // the memory error when it cannot be made; raises std::bad_alloc (the
  // statement released again) when it runs out of memory part way.
  Statement* makeStatement(std::size_t index, const Communication::Protocol::ReplySegment& segment,
                           std::int32_t session);
  // Records an allocation failure caught in execute.
  void outOfMemory(const std::bad_alloc& e);
  TROBIX_Retcode add(const char* sql, TROBIX_Length length, TROBIX_StringEncoding encoding, execution_type type);

  Connection* const m_connection;
  std::vector<Statement*> m_result_statements;  // owned until taken out
  std::int64_t m_result_statements_number = 0;
  std::vector<std::pair<EncodedString*, execution_type>> m_statements;  // owned texts
};

}  // namespace TROBIX
