/*
 * Keeps LOB handles and the read and write states behind them, and runs the loop that reads a LOB
 * value chunk by chunk. A read tries to transfer into the caller's buffer; when the reader needs
 * more data, fetchLOBChunk makes the round trip, whose reply reaches the reader through
 * applyReply, and the transfer goes on at the same offset. Handles sit in a set and in a map by
 * key that must change together. The one-entry cache of getReadLOB must be dropped whenever the
 * state it points to leaves the map.
 */
#include "Interfaces/TROBIX/impl/lob/LOBHost.hpp"

#include "Interfaces/TROBIX/impl/lob/LOB.hpp"
#include "Interfaces/TROBIX/impl/lob/ReadLOB.hpp"
#include "Interfaces/TROBIX/impl/lob/WriteLOB.hpp"
#include "Interfaces/TROBIX/impl/conversion/TranslatorItem.hpp"
#include "Interfaces/TROBIX/impl/errortrace/CallTrace.hpp"
#include "Interfaces/TROBIX/impl/errortrace/Error.hpp"
#include "api/Communication/Protocol/LOBParts.hpp"
#include "viz/base/construct.hpp"

namespace TROBIX {


namespace {

ReadLOBKey keyOf(const ReadLOB& readlob) { return ReadLOBKey{readlob.getColumn(), readlob.getRow()}; }

}  // namespace

LOBHost::LOBHost(viz::allocator& allocator) : m_lobs(allocator), m_keys(allocator) {}

// LOBHost is a virtual base, so it is destroyed last: handles still registered are freed after
// ~WriteLOBHost has deleted its write states.
LOBHost::~LOBHost() { clearLOBs(); }

bool LOBHost::checkLOB(const LOB* lob) const {
  // The cast only matches the set's element type; the search compares pointer values.
  return lob != nullptr && m_lobs.find(const_cast<LOB*>(lob)) != m_lobs.end();
}

LOB* LOBHost::findLOB(const void* key) const {
  const auto found = m_keys.find(key);
  return found == m_keys.end() ? nullptr : found->second;
}

// Both containers change or neither does: if the map insert throws, the set entry is taken back,
// so checkLOB never accepts a handle whose registration failed.
void LOBHost::addLOB(LOB* lob) {
  if (lob == nullptr || !m_lobs.insert(lob).second) return;
  try {
    m_keys.insert(lob->getKey(), lob);
  } catch (...) {
    m_lobs.erase(lob);
    throw;
  }
}

void LOBHost::removeLOB(LOB* lob) {
  // A registered handle is alive: the host frees it only once it is out.
  if (m_lobs.erase(lob) != 0) m_keys.erase(lob->getKey());
}

std::size_t LOBHost::getOpenLOBsCount() const {
  std::size_t open = 0;
  for (const LOB* lob : m_lobs) open += lob->isOpen() ? 1 : 0;
  return open;
}

// Touches neither container, so checkLOB and findLOB still recognise the handles afterwards.
void LOBHost::invalidateLOBs() {
  for (LOB* lob : m_lobs) lob->invalidate();
}

// Each handle is made INVALID before it is freed. The containers are emptied after the loop, so
// the loop itself does not disturb its own iteration.
void LOBHost::clearLOBs() {
  for (LOB* lob : m_lobs) {
    lob->invalidate();
    lob->destroy();
  }
  m_lobs.clear();
  m_keys.clear();
}

void LOBHost::freeLOBsIf(bool (*done)(const LOB& lob, const void* context), const void* context) {
  for (auto it = m_lobs.begin(); it != m_lobs.end();) {
    LOB* lob = *it;
    if (!done(*lob, context)) {
      ++it;
      continue;
    }
    // The iterator moves on before its element is erased, since erasing would leave it unusable.
    // The key is read from the handle on the next line, so destroy has to come last.
    m_lobs.erase(it++);
    m_keys.erase(lob->getKey());
    lob->invalidate();
    lob->destroy();
  }
}

// The class is abstract and LOBHost a virtual base, so the LOBHost initializer here never takes
// effect: the concrete host must pass the allocator to LOBHost itself.
ReadLOBHost::ReadLOBHost(viz::allocator& allocator)
    : LOBHost(allocator), m_allocator(allocator), m_readlobs(allocator) {}

ReadLOBHost::~ReadLOBHost() = default;

// An insert under a taken key changes nothing, and the state already there stays.
bool ReadLOBHost::addReadLOB(ReadLOB* readlob) { return m_readlobs.insert(keyOf(*readlob), readlob).second; }

ReadLOB* ReadLOBHost::getReadLOB(std::int32_t column, std::int64_t row) {
  // Must come before the cache test: an empty cache has column 0 in its key and would otherwise
  // match.
  if (column == 0) return nullptr;
  if (m_lastkey.column == column && (m_lastkey.row == row || row == 0)) return m_lastresult;
  // Row 0 is first looked up as an ordinary key; only when that misses does the scan below run.
  // With keys (column 3, row 1), (column 2, row 4) and (column 2, row 5) and nothing cached,
  // column 2 with row 0 finds row 4.
  const auto found = m_readlobs.find(ReadLOBKey{column, row});
  if (found != m_readlobs.end()) return remember(found->first, found->second);
  if (row != 0) return nullptr;
  // The first of that column in key order.
  for (const auto& entry : m_readlobs) {
    if (entry.first.column == column) return remember(entry.first, entry.second);
  }
  return nullptr;
}

ReadLOB* ReadLOBHost::remember(const ReadLOBKey& key, ReadLOB* readlob) {
  m_lastkey = key;
  m_lastresult = readlob;
  return readlob;
}

void ReadLOBHost::removeReadLOB(ReadLOB* readlob) {
  const ReadLOBKey key = keyOf(*readlob);
  // The cache is dropped only when it holds this key; otherwise getReadLOB would go on returning a
  // state the host has forgotten.
  if (m_readlobs.erase(key) != 0 && key == m_lastkey) {
    m_lastkey = ReadLOBKey{0, 0};
    m_lastresult = nullptr;
  }
}

// The map is ordered by row and column, so a locator can only be found by walking the entries.
ReadLOB* ReadLOBHost::findReadLOB(const LocatorID& locatorid) const {
  for (const auto& entry : m_readlobs) {
    if (entry.second->getLocatorID() == locatorid) return entry.second;
  }
  return nullptr;
}

void ReadLOBHost::clearReadLOBs() {
  for (auto& entry : m_readlobs) viz::destroy(entry.second, m_allocator);
  m_readlobs.clear();
  m_lastkey = ReadLOBKey{0, 0};
  m_lastresult = nullptr;
}

TROBIX_Retcode ReadLOBHost::updateReadLOBs(ClientConnectionID clientconnectionid,
                                           const Communication::Protocol::Part& reply,
                                           Conversion::TranslatorItem& citem, int& updatecount) {
  TROBIX_TRACE_METHOD(&citem, "ReadLOBHost::updateReadLOBs");
  // The null reader makes applyReply look up the state for each entry by its locator.
  return traceReturn(applyReply(nullptr, clientconnectionid, reply, citem, updatecount), TROBIX_TRACE_FRAME);
}

TROBIX_Retcode ReadLOBHost::updateSingleReadLOB(ReadLOB* readlob, const Communication::Protocol::Part& reply,
                                                Conversion::TranslatorItem& citem, int& updatecount) {
  TROBIX_TRACE_METHOD(&citem, "ReadLOBHost::updateSingleReadLOB");
  return traceReturn(applyReply(readlob, readlob->getClientConnectionID(), reply, citem, updatecount),
                     TROBIX_TRACE_FRAME);
}

TROBIX_Retcode ReadLOBHost::applyReply(ReadLOB* only, ClientConnectionID clientconnectionid,
                                       const Communication::Protocol::Part& reply, Conversion::TranslatorItem& citem,
                                       int& updatecount) {
  using namespace Communication::Protocol;
  // An invalid part counts as success and leaves updatecount as the caller set it.
  if (!reply.isValid()) return TROBIX_OK;
  updatecount = 0;
  ReadLOBReplyPart part(reply);
  const int count = part.getArgumentCount();
  for (int index = 0; index < count; ++index) {
    unsigned char locator[8];
    unsigned char options = 0;
    unsigned length = 0;
    // The part already stands on its first entry, so nextLOB is called only from the second on.
    // The tests stop at the first failure, which leaves data null.
    const bool entry = (index == 0 || part.nextLOB() == PI_OK) && part.getLocatorID(locator) == PI_OK &&
                       part.getOptions(options) == PI_OK;
    const unsigned char* data = entry ? part.GetLOBData(length) : nullptr;
    ReadLOB* readlob = nullptr;
    if (data != nullptr) {
      const LocatorID id(locator, clientconnectionid);
      // The locator is matched together with the session, so equal locator bytes from another
      // connection do not match.
      readlob = only == nullptr ? findReadLOB(id) : only->getLocatorID() == id ? only : nullptr;
    }
    // A malformed entry and one for an unknown LOB both end here.
    if (readlob == nullptr) {
      citem.getError().setRuntimeError(citem, TROBIX_ERR_INVALID_REPLYPACKET);
      return TROBIX_NOT_OK;
    }
    const TROBIX_Retcode rc = readlob->update(options, length, data, citem);
    if (rc != TROBIX_OK) return rc;
    // Counted only after update succeeded: if the second of three entries is refused, updatecount
    // is 1.
    ++updatecount;
  }
  return TROBIX_OK;
}

TROBIX_Retcode ReadLOBHost::readLOBData(ReadLOB& readlob, const unsigned char* rowdata, TROBIX_HostType hosttype,
                                        void* data, TROBIX_Length* lengthindicator, TROBIX_Length datalength,
                                        TROBIX_Length* posindicator, bool terminate,
                                        Conversion::TranslatorItem& citem) {
  TROBIX_TRACE_METHOD(&citem, "ReadLOBHost::readLOBData");
  traceArgument(TROBIX_TRACE_FRAME, "hosttype", static_cast<int>(hosttype));
  traceArgument(TROBIX_TRACE_FRAME, "datalength", datalength);
  traceArgument(TROBIX_TRACE_FRAME, "position", *posindicator);
  typedef TROBIX_StringEncodingType E;
  const TROBIX_HostType plain = LOB::getDataHostType(hosttype);
  // A host type outside these four text types gives Unknown, which selects the binary transfer
  // below.
  const E::Encoding encoding = plain == TROBIX_HOSTTYPE_ASCII          ? E::Ascii
                               : plain == TROBIX_HOSTTYPE_UTF8         ? E::UTF8
                               : plain == TROBIX_HOSTTYPE_UCS2         ? E::UCS2
                               : plain == TROBIX_HOSTTYPE_UCS2_SWAPPED ? E::UCS2Swapped
                                                                       : E::Unknown;
  // A chunk asked for and never applied: the exchange was lost, and with it
  // the LOB; it is not asked for again as if nothing had happened.
  if (readlob.isChunkRequested()) {
    citem.getError().setRuntimeError(citem, TROBIX_ERR_GETVAL_REQUIRED);
    return traceReturn(TROBIX_NOT_OK, TROBIX_TRACE_FRAME);
  }
  readlob.continueAt(*posindicator);
  *lengthindicator = 0;
  // Lives outside the loop, so after a fetched chunk the transfer continues behind the bytes
  // already delivered.
  TROBIX_Length offset = 0;
  char* buffer = static_cast<char*>(data);
  TROBIX_Retcode rc;
  // The loop keeps the buffer and the offset: chunks can land in place.
  const ReadLOB::DirectChunks direct(readlob);
  for (;;) {
    rc = encoding == E::Unknown
             ? readlob.transferBinaryStream(rowdata, buffer, datalength, lengthindicator, offset, citem)
             : readlob.transferStream(rowdata, buffer, datalength, lengthindicator, offset, encoding, terminate, false,
                                      citem);
    if (rc != TROBIX_NEED_DATA) break;
    if (fetchLOBChunk(readlob, citem) != TROBIX_OK) {
      readlob.clearData();
      return traceReturn(TROBIX_NOT_OK, TROBIX_TRACE_FRAME);
    }
  }
  // A UTF-8 read learns its length only at its end.
  if (rc == TROBIX_OK && *lengthindicator == -4) *lengthindicator = offset;
  // With other results the caller's position stays where it was.
  if (rc == TROBIX_OK || rc == TROBIX_DATA_TRUNC) *posindicator = readlob.getReadOffset();
  return traceReturn(rc, TROBIX_TRACE_FRAME);
}

TROBIX_Length ReadLOBHost::lengthOf(const LOB& lob, const ReadLOB& readlob) {
  const TROBIX_HostType hosttype = lob.getHostType();
  const TROBIX_HostType plain = LOB::getDataHostType(hosttype);
  std::uint64_t size = 0;
  if (plain == TROBIX_HOSTTYPE_BINARY) {
    // A binary handle counts bytes, the text handles characters.
    size = readlob.getByteSize();
  } else if (plain != TROBIX_HOSTTYPE_PARAMETER_NOTSET || hosttype == TROBIX_HOSTTYPE_CESU8_CLOB) {
    size = readlob.getCharacterSize();
  } else {
    return -1;
  }
  // The size is unsigned; one above the largest signed 64-bit value would turn negative in the
  // cast.
  return size > 0x7FFFFFFFFFFFFFFFull ? -1 : static_cast<TROBIX_Length>(size);
}

TROBIX_StringEncodingType::Encoding ReadLOBHost::patternEncoding(TROBIX_HostType hosttype) {
  typedef TROBIX_StringEncodingType E;
  switch (LOB::getDataHostType(hosttype)) {
    case TROBIX_HOSTTYPE_UTF8:
      return E::UTF8;
    case TROBIX_HOSTTYPE_UCS2:
      return E::UCS2;
    case TROBIX_HOSTTYPE_UCS2_SWAPPED:
      return E::UCS2Swapped;
    // Binary and other types fall back to Ascii here, whereas readLOBData maps them to Unknown.
    default:
      return E::Ascii;
  }
}

WriteLOBHost::WriteLOBHost(viz::allocator& allocator)
    : LOBHost(allocator), m_allocator(allocator), m_writelobs(allocator) {}

// Unlike ReadLOBHost, this host deletes its remaining states itself, so the allocator must still
// be alive here.
WriteLOBHost::~WriteLOBHost() { clearWriteLOBs(); }

// No check for a taken column and row: a second state for the same pair is kept, but getWriteLOB
// by column and row returns the first.
void WriteLOBHost::addWriteLOB(WriteLOB* writelob) { m_writelobs.push_back(writelob); }

WriteLOB* WriteLOBHost::getWriteLOB(std::uint32_t column, std::int64_t row) const {
  for (WriteLOB* writelob : m_writelobs) {
    if (writelob->getColumn() == column && writelob->getRow() == row) return writelob;
  }
  return nullptr;
}

void WriteLOBHost::clearWriteLOBs() {
  for (WriteLOB*& writelob : m_writelobs) viz::destroy(writelob, m_allocator);
  m_writelobs.clear();
}

void WriteLOBHost::clearWriteLOBs(std::int64_t row) {
  // The index advances only past a kept state, because erase moves the next one into the freed
  // place. For rows 1, 1, 2 and row 1, index 0 is erased twice, then row 2 is kept and the loop
  // ends at index 1.
  for (std::size_t index = 0; index < m_writelobs.size();) {
    if (m_writelobs[index]->getRow() == row) {
      viz::destroy(m_writelobs[index], m_allocator);
      m_writelobs.erase(m_writelobs.begin() + index);
    } else {
      ++index;
    }
  }
}

}  // namespace TROBIX
