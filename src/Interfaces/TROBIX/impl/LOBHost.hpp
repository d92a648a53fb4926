#pragma once
// The registries of the LOB states an owner (connection, row set, prepared
// statement) keeps: ReadLOBHost keeps the read states of the LOB values it
// received, keyed by column and row, and applies read-LOB replies to them;
// WriteLOBHost keeps the write states of LOB parameters in insertion order.
// Both own what they keep, in memory from the allocator given at
// construction, which must outlive the host. Neither locks: each is used on
// the thread that drives its owner.

#include <cstddef>
#include <cstdint>

#include "Interfaces/TROBIX/impl/LocatorID.hpp"
#include "Interfaces/TROBIX/include/TROBIX_Types.hpp"
#include "viz/base/map.hpp"
#include "viz/base/vector.hpp"

namespace Communication {
namespace Protocol {
class Part;
}  // namespace Protocol
}  // namespace Communication

namespace TROBIX {

namespace Conversion {
class ReadLOB;
class TranslatorItem;
class WriteLOB;
}  // namespace Conversion

// Ordered by row, then column.
struct ReadLOBKey {
  std::int32_t column;
  std::int64_t row;
  bool operator<(const ReadLOBKey& o) const { return row != o.row ? row < o.row : column < o.column; }
  bool operator==(const ReadLOBKey& o) const { return row == o.row && column == o.column; }
};

class ReadLOBHost {
 public:
  explicit ReadLOBHost(viz::allocator& allocator);
  ReadLOBHost(const ReadLOBHost&) = delete;
  ReadLOBHost& operator=(const ReadLOBHost&) = delete;
  // Frees the map only: owners clear the host first.
  virtual ~ReadLOBHost();

  // Takes over readlob, placed in memory from the host's allocator, unless
  // its key is taken: then false and the caller keeps it. Raises
  // viz::bad_alloc (the host unchanged).
  bool addReadLOB(Conversion::ReadLOB* readlob);
  // The read state of column and row; row 0: the first of that column in
  // key order. Column 0 has none.
  Conversion::ReadLOB* getReadLOB(std::int32_t column, std::int64_t row);
  // Forgets readlob's key; the ReadLOB is not deleted.
  void removeReadLOB(Conversion::ReadLOB* readlob);
  // The first read state in key order with this locator and session.
  Conversion::ReadLOB* findReadLOB(const LocatorID& locatorid) const;
  // Deletes every read state.
  void clearReadLOBs();
  void closeReadLOBs() { clearReadLOBs(); }
  std::size_t getReadLOBCount() const { return m_readlobs.size(); }

  // Applies every entry of a read-LOB reply part (invalid: none) to the read
  // state with that locator on session clientconnectionid and counts them.
  // An entry for no known LOB, or one that does not lie within the part,
  // records TROBIX_ERR_INVALID_REPLYPACKET and returns TROBIX_NOT_OK; the
  // entries before it stay applied. A refused chunk returns update's result.
  TROBIX_Retcode updateReadLOBs(ClientConnectionID clientconnectionid, const Communication::Protocol::Part& reply,
                                Conversion::TranslatorItem& citem, int& updatecount);
  // The same for the one read state that asked; an entry for another LOB is
  // refused as unknown.
  TROBIX_Retcode updateSingleReadLOB(Conversion::ReadLOB* readlob, const Communication::Protocol::Part& reply,
                                     Conversion::TranslatorItem& citem, int& updatecount);

 protected:
  viz::allocator& getReadLOBAllocator() const { return m_allocator; }

 private:
  Conversion::ReadLOB* remember(const ReadLOBKey& key, Conversion::ReadLOB* readlob);
  TROBIX_Retcode applyReply(Conversion::ReadLOB* only, ClientConnectionID clientconnectionid,
                            const Communication::Protocol::Part& reply, Conversion::TranslatorItem& citem,
                            int& updatecount);

  viz::allocator& m_allocator;
  viz::map<ReadLOBKey, Conversion::ReadLOB*> m_readlobs;
  // The last hit of getReadLOB; column 0: none.
  Conversion::ReadLOB* m_lastresult = nullptr;
  ReadLOBKey m_lastkey = {0, 0};
};

class WriteLOBHost {
 public:
  explicit WriteLOBHost(viz::allocator& allocator);
  WriteLOBHost(const WriteLOBHost&) = delete;
  WriteLOBHost& operator=(const WriteLOBHost&) = delete;
  virtual ~WriteLOBHost();

  // Takes over writelob, placed in memory from the host's allocator. Raises
  // viz::bad_alloc; the caller then still owns writelob.
  void addWriteLOB(Conversion::WriteLOB* writelob);
  Conversion::WriteLOB* getWriteLOB(std::size_t index) const { return m_writelobs[index]; }
  std::size_t getWriteLOBCount() const { return m_writelobs.size(); }
  bool hasWriteLOBs() const { return !m_writelobs.empty(); }
  // The first in list order with this column and row; null when none.
  Conversion::WriteLOB* getWriteLOB(std::uint32_t column, std::int64_t row) const;
  void clearWriteLOBs();
  // Deletes those of one row; the others keep their order.
  void clearWriteLOBs(std::int64_t row);

 private:
  viz::allocator& m_allocator;
  viz::vector<Conversion::WriteLOB*> m_writelobs;
};

}  // namespace TROBIX
