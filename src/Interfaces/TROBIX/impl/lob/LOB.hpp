#pragma once
// Room lob/: LOB handles, their content, hosts and locators, reading, writing and the kept-alive LOBs.

// TROBIX::LOB: the handle through which the application reads or writes one
// LOB value. It transfers nothing itself: it checks its status, forwards each
// call to its read host or its write host, and keeps the position where the
// next sequential read or write starts (characters of a CLOB or NCLOB, in
// UTF-16 code units, whatever the host type; bytes of a BLOB and for writes).
//
// The host that registered the handle owns it and frees it when it clears
// its LOBs; the application never frees it. The connection item and its
// hosts must outlive the handle. Used on the thread of its connection.
//
// The application's copy of a handle (TROBIX_LOB, a LOB host variable)
// holds the handle's key, never its address: memory a freed handle leaves
// may hold a later handle of the same item, and a copy kept past its value
// must not reach that later value. Keys are never given twice in a process,
// so the host that holds a key's handle (LOBHost::findLOB) is the only way
// from a copy to a handle.

#include <cstdint>

#include "Interfaces/TROBIX/impl/lob/LOBReadSeries.hpp"
#include "Interfaces/TROBIX/impl/lob/LocatorID.hpp"
#include "Interfaces/TROBIX/impl/topology/ResultSetID.hpp"
#include "Interfaces/TROBIX/include/TROBIX_Types.hpp"

namespace viz {
class allocator;
}  // namespace viz

namespace TROBIX {

class Error;
struct LOBData;
class LOBOwner;
class ReadLOBHost;
class WriteLOBHost;

class LOB {
 public:
  enum Status { STATUS_VALID = 0, STATUS_CLOSED = 1, STATUS_INVALID = 2, STATUS_NULLORDEFAULT = 3 };

  // A handle of citem's read host (forReading) or write host, position 1.
  LOB(std::int32_t column, std::int64_t row, TROBIX_HostType hosttype, bool forReading, const LocatorID& locator,
      LOBOwner& citem);
  // A keep-alive clone of lob under lobindex, read through citem's read host.
  LOB(std::int64_t lobindex, const LOB& lob, LOBOwner& citem);
  LOB(const LOB&) = delete;
  LOB& operator=(const LOB&) = delete;

  // What the application's copy of this handle names it by: odd, so never
  // the address of a handle, and unique in the process.
  void* getKey() const { return m_key; }
  // The handle `key` names in `item`'s read or write host; null when
  // neither holds one (a key of a handle freed since, or no key at all).
  // Only the item is touched.
  static LOB* named(const void* key, LOBOwner* item);
  // Every key given so far is below the mark, every later one is not.
  static std::uintptr_t keyMark();
  static bool givenBefore(const void* key, std::uintptr_t mark) {
    return reinterpret_cast<std::uintptr_t>(key) < mark;
  }

  // Reads from the position (or *posindicator, which becomes the position)
  // into data; the position moves on by what was delivered, to 0 after a
  // result other than TROBIX_OK and TROBIX_DATA_TRUNC.
  TROBIX_Retcode getData(void* data, TROBIX_Length* lengthindicator, TROBIX_Length datalength,
                         TROBIX_Length* posindicator, bool terminate);
  // Searches pattern from *posindicator; with a buffer, reads from the match.
  TROBIX_Retcode getData(void* data, TROBIX_Length* lengthindicator, TROBIX_Length datalength,
                         TROBIX_Length* posindicator, void* pattern, TROBIX_Length patternLength,
                         TROBIX_Length* patternPosition, bool terminate);
  TROBIX_Retcode putData(void* data, TROBIX_Length* lengthindicator);
  TROBIX_Retcode putData(void* data, TROBIX_Length* lengthindicator, TROBIX_StringEncodingType::Encoding encoding);
  // The total length from the read host; -1 with an error.
  TROBIX_Length getLength();
  // Ends the use of the handle: its host is told only while it is VALID;
  // then CLOSED at position 0.
  TROBIX_Retcode close();
  // A keep-alive clone from citem's allocator, which the caller registers;
  // null with the allocation failure recorded in error.
  LOB* cloneForKeepAlive(std::int64_t lobindex, LOBOwner* citem, Error& error, bool notrace);
  // True while VALID; otherwise records the status's error.
  bool assertOpen();

  const LocatorID& getLocatorID() const { return m_locator; }
  void setLocatorID(const LocatorID& locator) { m_locator = locator; }
  std::int32_t getColumn() const { return m_column; }
  std::int64_t getRow() const { return m_row; }
  TROBIX_HostType getHostType() const { return m_lobhosttype; }
  TROBIX_Length getPosition() const { return m_position; }
  // The read under way carries on this handle's own series of pieces: it
  // may go on inside a character the last piece cut.
  bool continuesSeries() const { return m_series; }
  bool isOpen() const { return m_status == STATUS_VALID; }
  bool isKeepAlive() const { return m_keepalive; }
  // The result set whose cursor a keep-alive handle reads on.
  const ResultSetID& getKeptFor() const { return m_keptfor; }
  void setKeptFor(const ResultSetID& resultsetid) { m_keptfor = resultsetid; }
  Status getStatus() const { return m_status; }
  void setStatus(Status status) { m_status = status; }
  TROBIX_HostType getDataHostType() const { return getDataHostType(m_lobhosttype); }
  static TROBIX_HostType getDataHostType(TROBIX_HostType hosttype);
  void invalidate() { m_status = STATUS_INVALID; }
  // Releases the handle through its allocator.
  void destroy() noexcept;

 private:
  bool isUCS2() const;
  // assertOpen, and the host the call needs; its error when there is none.
  bool readable();
  bool writable();
  // The position after a write with result rc of *lengthindicator bytes.
  void advanceWritten(TROBIX_Retcode rc, const TROBIX_Length* lengthindicator);

  const std::int32_t m_column;
  const std::int64_t m_row;
  LocatorID m_locator;
  const TROBIX_HostType m_lobhosttype;
  LOBOwner* const m_citem;
  ReadLOBHost* const m_getvalhost;
  WriteLOBHost* const m_putvalhost;
  Status m_status = STATUS_VALID;
  TROBIX_Length m_position = 1;
  // A copy starts a series of its own.
  bool m_series = false;
  // Where the series stands: its end delivered, or its length asked.
  LOBReadSeries m_reads;
  viz::allocator& m_allocator;
  const bool m_keepalive;
  ResultSetID m_keptfor;
  void* const m_key;
};

// A LOB host variable for the trace: "*** NULL ***" without a handle its
// item holds,
// "INDEX=" index for a keep-alive handle, else "COLUMN=" column " ROW=" row;
// then " LOCATOR=" and the locator.
struct TraceLOBData {
  explicit TraceLOBData(const LOBData* data) : lobdata(data) {}
  const LOBData* lobdata;
};
TraceOStream& operator<<(TraceOStream& os, const TraceLOBData& value);

}  // namespace TROBIX
