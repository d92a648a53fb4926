#pragma once
// TROBIX::KeepAliveLOBHost: the read host of a connection's kept-alive LOBs,
// the LOBs that outlived their row set. It owns their handles and readers
// and its record of them (KeepAliveLOBs); it reads, measures, searches and
// closes them through the connection's LOB requests, and keeps the cursor
// of their result set open on the server until the last of them is closed.
//
// Every call of its own but nextRow runs under the connection's status
// lock, which serialises it with commit and rollback: two threads may read
// two LOBs of one connection at once. The connection owns this host and
// outlives it.

#include <cstdint>
#include <mutex>
#include <utility>

#include "Interfaces/TROBIX/impl/lob/KeepAliveLOBs.hpp"
#include "Interfaces/TROBIX/impl/lob/LOBHost.hpp"
#include "Interfaces/TROBIX/impl/topology/ResultSetID.hpp"
#include "viz/base/vector.hpp"

namespace TROBIX {

class Connection;
class ConnectionItem;
class Error;

class KeepAliveLOBHost : public ReadLOBHost {
 public:
  // `statusLock` is the connection's status lock, made after this host:
  // it is read at each call.
  KeepAliveLOBHost(Connection& connection, viz::allocator& allocator, void* const& statusLock);
  // Deletes the readers; the handles go with the LOBHost.
  ~KeepAliveLOBHost() override;

  // The row of the next kept-alive LOB: 1 first, never twice, any thread.
  std::int64_t nextRow() { return m_record.nextRow(); }
  // Takes over readlob and lob (column 1, row from nextRow, memory from
  // the connection's allocator) and counts one open LOB of resultsetid,
  // whose cursor stays open until its last LOB is closed. On failure
  // (memory, a reader of that row already there) nothing is taken and the
  // reason is on `error`.
  TROBIX_Retcode registerLOB(ReadLOB* readlob, LOB* lob, const ResultSetID& resultsetid, Error& error);
  // The application closes `resultsetid`; the handles of every finished
  // result set go. True when its cursor is the caller's to drop now, false
  // when LOBs of it are still open: the close of the last one drops it.
  [[nodiscard]] bool closeResultSetDropsCursor(const ResultSetID& resultsetid);

  TROBIX_Retcode getData(LOB* lob, void* data, TROBIX_Length* lengthindicator, TROBIX_Length datalength,
                         TROBIX_Length* posindicator, bool terminate, bool calledFromLOB) override;
  // FindLOB from *posindicator (null: 1): TROBIX_NO_DATA_FOUND when absent
  // (*patternPosition untouched); with datalength above 0 the read from the
  // match follows.
  TROBIX_Retcode getData(LOB* lob, void* data, TROBIX_Length* lengthindicator, TROBIX_Length datalength,
                         TROBIX_Length* posindicator, void* pattern, TROBIX_Length patternLength,
                         TROBIX_Length* patternPosition, bool terminate, bool calledFromLOB) override;
  TROBIX_Length getLength(LOB* lob) override;
  // Under the status lock: the handles of one connection's kept-alive LOBs
  // are looked up on one thread while another keeps LOBs alive or closes
  // result sets, which adds and frees them.
  LOB* findLOB(const void* key) const override;
  // Deletes the handle's reader; the handle stays registered (CLOSED) until
  // the connection goes. The last LOB of a closed result set drops its cursor.
  TROBIX_Retcode closeLOB(LOB* lob) override;
  // A kept-alive LOB is kept alive already: TROBIX_NOT_OK, no error.
  TROBIX_Retcode setKeepAlive(bool keepalive, LOBOwner** lobconnectionitem, LOB** lobdata,
                              bool notrace) override;

  // The items the LOB handles of row sets name. Handles are the
  // application's copies, so an item outlives its row set: freed with the
  // connection, it refuses the handles of its gone row sets, also once a new
  // row set took it over (their keys name no LOB of the new one). Any thread.
  // A spare item, now in use; null when none is spare.
  ConnectionItem* reuseLOBItem();
  // Records `item` (in use, memory from the connection's allocator); false
  // when there is no memory to record it, and the item stays the caller's.
  [[nodiscard]] bool addLOBItem(ConnectionItem* item);
  // The row set of `item`, which must be recorded, is gone.
  void releaseLOBItem(ConnectionItem* item) noexcept;

 protected:
  TROBIX_Retcode fetchLOBChunk(ReadLOB& readlob, Conversion::TranslatorItem& citem) override;

 private:
  // The reader of a registered, open handle; null (with the invalid-LOB
  // error when the handle is registered) otherwise.
  ReadLOB* readerOf(LOB* lob);

  Connection& m_connection;
  void* const& m_statuslock;
  KeepAliveLOBs m_record;
  std::mutex m_lobitemslock;
  viz::vector<std::pair<ConnectionItem*, bool>> m_lobitems;  // item, in use
};

}  // namespace TROBIX
