#pragma once
// The LOB hosts: the owners (connection, row set, prepared statement) of the
// LOB states and handles of their values. LOBHost keeps the handles it
// handed out and answers, without touching a handle, whether a pointer is
// still one of them; ReadLOBHost keeps the read states of the LOB values it
// received, keyed by column and row, and applies read-LOB replies to them;
// WriteLOBHost keeps the write states of LOB parameters in insertion order.
// The implementers answer the handles' calls (the pure operations). A host
// owns what it keeps, in memory from the allocator given at construction,
// which must outlive it. No host locks: each is used on the thread that
// drives its owner.

#include <cstddef>
#include <cstdint>

#include "Interfaces/TROBIX/impl/lob/LocatorID.hpp"
#include "Interfaces/TROBIX/include/TROBIX_Types.hpp"
#include "viz/base/map.hpp"
#include "viz/base/set.hpp"
#include "viz/base/vector.hpp"

namespace Communication {
namespace Protocol {
class Part;
}  // namespace Protocol
}  // namespace Communication

namespace TROBIX {

class LOB;
class LOBOwner;
class ReadLOB;
class WriteLOB;

namespace Conversion {
class TranslatorItem;
}  // namespace Conversion

// Ordered by row, then column.
struct ReadLOBKey {
  std::int32_t column;
  std::int64_t row;
  bool operator<(const ReadLOBKey& o) const { return row != o.row ? row < o.row : column < o.column; }
  bool operator==(const ReadLOBKey& o) const { return row == o.row && column == o.column; }
};

class LOBHost {
 public:
  explicit LOBHost(viz::allocator& allocator);
  LOBHost(const LOBHost&) = delete;
  LOBHost& operator=(const LOBHost&) = delete;
  // clearLOBs.
  virtual ~LOBHost();

  // Ends the use of one handle (the handle's close).
  virtual TROBIX_Retcode closeLOB(LOB* lob) = 0;

  // True when lob is one of the handles registered here; lob is never
  // dereferenced, so a stale pointer is safe to test.
  bool checkLOB(const LOB* lob) const;
  // The registered handle whose key (LOB::getKey) is `key`; null for any
  // other value. No handle is touched, so any value a caller holds is safe
  // to look up. A host whose handles other threads add and drop looks up
  // under the lock those changes take.
  virtual LOB* findLOB(const void* key) const;
  // Takes over lob (null is ignored, a registered one is kept once). Raises
  // viz::bad_alloc, the set unchanged.
  void addLOB(LOB* lob);
  // Forgets lob; one not registered is not touched.
  void removeLOB(LOB* lob);
  // Registered handles that are VALID.
  std::size_t getOpenLOBsCount() const;
  // Whether any handle is registered, VALID or not.
  bool hasLOBs() const { return !m_lobs.empty(); }
  // Every registered handle becomes INVALID and stays registered.
  void invalidateLOBs();
  // Every registered handle becomes INVALID and is freed.
  void clearLOBs();
  // Frees the registered handles for which `done` answers true; the others
  // stay. `done` must not touch the host.
  void freeLOBsIf(bool (*done)(const LOB& lob, const void* context), const void* context);

 private:
  viz::set<LOB*> m_lobs;
  // The same handles by key.
  viz::map<const void*, LOB*> m_keys;
};

class ReadLOBHost : public virtual LOBHost {
 public:
  explicit ReadLOBHost(viz::allocator& allocator);
  // Frees the map only: owners clear the host first.
  ~ReadLOBHost() override;

  // Reads the value of lob from *posindicator into data (lengthindicator
  // and posindicator never null): on TROBIX_OK and TROBIX_DATA_TRUNC the
  // length indicator holds the bytes delivered and *posindicator the
  // position where the next read starts.
  virtual TROBIX_Retcode getData(LOB* lob, void* data, TROBIX_Length* lengthindicator, TROBIX_Length datalength,
                                 TROBIX_Length* posindicator, bool terminate, bool calledFromLOB) = 0;
  // Searches pattern from *posindicator and stores the match's position in
  // *patternPosition; with a buffer, reads from there.
  virtual TROBIX_Retcode getData(LOB* lob, void* data, TROBIX_Length* lengthindicator, TROBIX_Length datalength,
                                 TROBIX_Length* posindicator, void* pattern, TROBIX_Length patternLength,
                                 TROBIX_Length* patternPosition, bool terminate, bool calledFromLOB) = 0;
  // The total length in the value's unit; -1 with an error.
  virtual TROBIX_Length getLength(LOB* lob) = 0;
  // Moves a LOB out of a host about to discard it onto its connection; only a row set can.
  virtual TROBIX_Retcode setKeepAlive(bool keepalive, LOBOwner** lobconnectionitem, LOB** lobdata,
                                      bool notrace) = 0;

  // Takes over readlob, placed in memory from the host's allocator, unless
  // its key is taken: then false and the caller keeps it. Raises
  // viz::bad_alloc (the host unchanged).
  bool addReadLOB(ReadLOB* readlob);
  // The read state of column and row; row 0: the first of that column in
  // key order. Column 0 has none.
  ReadLOB* getReadLOB(std::int32_t column, std::int64_t row);
  // Forgets readlob's key; the ReadLOB is not deleted.
  void removeReadLOB(ReadLOB* readlob);
  // The first read state in key order with this locator and session.
  ReadLOB* findReadLOB(const LocatorID& locatorid) const;
  // Deletes every read state.
  void clearReadLOBs();
  void closeReadLOBs() { clearReadLOBs(); }
  std::size_t getReadLOBCount() const { return m_readlobs.size(); }
  // The encoding a search pattern for a handle of `hosttype` comes in.
  static TROBIX_StringEncodingType::Encoding patternEncoding(TROBIX_HostType hosttype);

  // Applies every entry of a read-LOB reply part (invalid: none) to the read
  // state with that locator on session clientconnectionid and counts them.
  // An entry for no known LOB, or one that does not lie within the part,
  // records TROBIX_ERR_INVALID_REPLYPACKET and returns TROBIX_NOT_OK; the
  // entries before it stay applied. A refused chunk returns update's result.
  TROBIX_Retcode updateReadLOBs(ClientConnectionID clientconnectionid, const Communication::Protocol::Part& reply,
                                Conversion::TranslatorItem& citem, int& updatecount);
  // The same for the one read state that asked; an entry for another LOB is
  // refused as unknown.
  TROBIX_Retcode updateSingleReadLOB(ReadLOB* readlob, const Communication::Protocol::Part& reply,
                                     Conversion::TranslatorItem& citem, int& updatecount);

 protected:
  viz::allocator& getReadLOBAllocator() const { return m_allocator; }
  // The read of a handle's value the read hosts share: from *posindicator
  // into data in the encoding of hosttype (a LOB host type), asking for
  // chunks with fetchLOBChunk until the read ends. On TROBIX_OK and
  // TROBIX_DATA_TRUNC *posindicator is where the next read starts and the
  // length indicator holds the bytes delivered by a complete read, the
  // total length otherwise. A failed round trip frees the reader's chunk and
  // returns TROBIX_NOT_OK, and so does every later read of that reader.
  // rowdata is the value in its row, or null.
  TROBIX_Retcode readLOBData(ReadLOB& readlob, const unsigned char* rowdata, TROBIX_HostType hosttype,
                             void* data, TROBIX_Length* lengthindicator, TROBIX_Length datalength,
                             TROBIX_Length* posindicator, bool terminate, Conversion::TranslatorItem& citem);
  // The total length of lob's value read through readlob, in the unit of
  // the handle's host type: bytes for a BLOB handle, characters for the
  // text handles; -1 for a handle of no such type or a length past the range.
  static TROBIX_Length lengthOf(const LOB& lob, const ReadLOB& readlob);
  // One round trip for the chunk readlob asked for, its reply applied;
  // TROBIX_OK or TROBIX_NOT_OK with the error on citem.
  virtual TROBIX_Retcode fetchLOBChunk(ReadLOB& readlob, Conversion::TranslatorItem& citem) = 0;

 private:
  ReadLOB* remember(const ReadLOBKey& key, ReadLOB* readlob);
  TROBIX_Retcode applyReply(ReadLOB* only, ClientConnectionID clientconnectionid,
                            const Communication::Protocol::Part& reply, Conversion::TranslatorItem& citem,
                            int& updatecount);

  viz::allocator& m_allocator;
  viz::map<ReadLOBKey, ReadLOB*> m_readlobs;
  // The last hit of getReadLOB; column 0: none.
  ReadLOB* m_lastresult = nullptr;
  ReadLOBKey m_lastkey = {0, 0};
};

class WriteLOBHost : public virtual LOBHost {
 public:
  explicit WriteLOBHost(viz::allocator& allocator);
  ~WriteLOBHost() override;

  // Appends a piece to lob's parameter; TROBIX_OK when all of it was sent.
  virtual TROBIX_Retcode putData(LOB* lob, void* data, TROBIX_Length* lengthindicator) = 0;
  virtual TROBIX_Retcode putData(LOB* lob, void* data, TROBIX_Length* lengthindicator,
                                 TROBIX_StringEncodingType::Encoding encoding) = 0;

  // Takes over writelob, placed in memory from the host's allocator. Raises
  // viz::bad_alloc; the caller then still owns writelob.
  void addWriteLOB(WriteLOB* writelob);
  WriteLOB* getWriteLOB(std::size_t index) const { return m_writelobs[index]; }
  std::size_t getWriteLOBCount() const { return m_writelobs.size(); }
  bool hasWriteLOBs() const { return !m_writelobs.empty(); }
  // The first in list order with this column and row; null when none.
  WriteLOB* getWriteLOB(std::uint32_t column, std::int64_t row) const;
  void clearWriteLOBs();
  // Deletes those of one row; the others keep their order.
  void clearWriteLOBs(std::int64_t row);

 private:
  viz::allocator& m_allocator;
  viz::vector<WriteLOB*> m_writelobs;
};

}  // namespace TROBIX
