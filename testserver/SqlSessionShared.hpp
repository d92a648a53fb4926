#pragma once
// What the files of SqlSession share beyond its class: the open cursor
// behind a result set id, and the fields of a statement request that
// several kinds of request read.

#include <cstdint>
#include <deque>
#include <string>
#include <vector>

#include "ImageLayouts.hpp"
#include "SqlSession.hpp"
#include "Types.hpp"
#include "api/Communication/Protocol/Enumerations.hpp"
#include "api/Communication/Protocol/DataParts.hpp"
#include "api/Communication/Protocol/Segment.hpp"

namespace TestServer {

// An open forward-only cursor: the statement, its column types and one row
// of look-ahead, encoded.
struct SqlSession::Cursor {
  sqlite3_stmt* statement = nullptr;
  std::vector<ColumnType> types;
  std::vector<ValueCache> caches;  // one per column
  bool hasNext = false;
  Bytes next;
  // A scroll-insensitive cursor holds all its rows; `following` is the row
  // a FetchNext starts at, `current` the first row of the last chunk.
  bool scrollable = false;
  std::vector<Bytes> rows;
  std::int64_t following = 0;
  std::int64_t current = 0;
  int stepped = 1;  // rows stepped so far (the first by query)
  // Once a later statement of the session needed a fresh snapshot, the rows
  // after the look-ahead wait here, read before the statement let its
  // snapshot go, with the error that ended the reading, reported where it
  // stopped.
  bool drained = false;
  std::deque<Bytes> ahead;
  std::string aheadError;
  RowLayout layout = RowLayout::Classic;
  std::uint64_t id = 0;
  ~Cursor();
  // The classic bytes of the row a chunk from `start` (-1: where the cursor
  // stands) begins with; 0 when there is none.
  std::size_t firstRowBytes(std::int64_t start) const;
};

namespace impl {

// The first segment of a validated request; the view only reads.
Communication::Protocol::RequestSegment segmentOf(const Bytes& request);
bool autocommitOf(const Bytes& request);
// The 8 bytes of an id part (result set or statement) of the request;
// false without one.
bool idOf(const Bytes& request, Communication::Protocol::PartKindEnum kind, std::uint64_t& id);
void idBytes(std::uint64_t id, unsigned char (&out)[8]);
// True when a classic row of the part has a variable group the row-slot
// writer cannot offset: the values that go into the group (not NULL, not of
// one byte, which sit in their entry) reach 16,384 bytes. False also for
// rows that cannot be read, so that a fault of the encoder stays one.
bool rowSlotGroupTooLarge(const Communication::Protocol::ResultSetPart& part, const std::vector<ColumnType>& types);
// The error reply for a value the server cannot take or give.
Bytes refusedValue(std::uint64_t sessionId, int packetCount, const std::string& text);

}  // namespace impl

}  // namespace TestServer
