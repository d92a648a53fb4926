/*
 * Exercises the bookkeeping of read and write LOBs on a scripted host, with hand-written reply
 * bytes in place of a server. The read tests share a fixture that registers two readers and has
 * each ask for a chunk. Reply parts are then applied to the host, which matches entries to readers
 * by locator and session, and the outcome is read back from the readers. Readers and writers are
 * built in memory from the item's allocator, so whatever is not left registered with a host has to
 * be destroyed by the test itself.
 */
#include "Interfaces/TROBIX/impl/lob/LOBHost.hpp"

#include <gtest/gtest.h>

#include <new>
#include <string>

#include "Interfaces/TROBIX/impl/lob/ReadLOB.hpp"
#include "Interfaces/TROBIX/impl/lob/WriteLOB.hpp"
#include "api/Communication/Protocol/LOBParts.hpp"
#include "api/Communication/Protocol/PartTestSupport.hpp"
#include "testsupport/FakeTranslatorItem.hpp"
#include "testsupport/ScriptedLOBHost.hpp"

namespace TROBIX {
namespace {

using namespace Communication::Protocol;
using Communication::Protocol::testing::Bytes;
using Communication::Protocol::testing::PartBuffer;
using testsupport::FakeTranslatorItem;
using testsupport::ScriptedLOBHost;

// The locators in these tests belong to this session; kSession + 1 serves as a different one for
// which the same locator bytes must not match.
constexpr ClientConnectionID kSession = 7;

// A registered read state of a 10-byte BLOB without data in the row.
ReadLOB* readLOB(FakeTranslatorItem& item, std::int32_t column, std::int64_t row, unsigned char locatorbyte) {
  // Type, options 0 and two filler bytes, then the length 10 twice as little-endian eight-byte
  // numbers, which makes 20 bytes before the locator.
  Bytes value = {LOBSourceType_BLOB, 0x00, 0, 0, 10, 0, 0, 0, 0, 0, 0, 0, 10, 0, 0, 0, 0, 0, 0, 0};
  value.insert(value.end(), 8, locatorbyte);
  // A chunk length of zero completes the 32-byte descriptor, so the reader has nothing to deliver
  // until a reply is applied.
  value.insert(value.end(), {0, 0, 0, 0});
  // Raw memory plus placement new lets viz::destroy later release the object through this same
  // allocator.
  void* memory = item.getAllocator().allocate(sizeof(ReadLOB));
  return new (memory) ReadLOB(column, row, TypeCode_BLOB, value.data(), kSession, true, item);
}

// A read-LOB reply of two entries, for locators 0x0A... and 0x0B....
const Bytes kTwoEntries = {
    0x0A, 0x0A, 0x0A, 0x0A, 0x0A, 0x0A, 0x0A, 0x0A,  // locator
    0x02,                                            // options: data included
    0x03, 0x00, 0x00, 0x00,                          // chunk length 3
    0x00, 0x00, 0x00,                                // filler
    0x61, 0x62, 0x63,                                // chunk
    0x0B, 0x0B, 0x0B, 0x0B, 0x0B, 0x0B, 0x0B, 0x0B,  // locator, right after the chunk
    0x06,                                            // options: data included, last data
    0x02, 0x00, 0x00, 0x00,                          // chunk length 2
    0x00, 0x00, 0x00,                                // filler
    0x78, 0x79,                                      // chunk
};

// Two readers in row 1 wait on one host: column 1 for bytes 1 to 3 and column 2 for bytes 9 and
// 10, which are the end of its 10-byte value. This matches the chunk lengths 3 and 2 of
// kTwoEntries and the last-data option on its second entry.
class ReadLOBHostTest : public ::testing::Test {
 protected:
  ReadLOBHostTest() : host(item.getAllocator()) {
    first = readLOB(item, 1, 1, 0x0A);
    second = readLOB(item, 2, 1, 0x0B);
    host.addReadLOB(first);
    host.addReadLOB(second);
    first->requestLOBChunk(1, 3, TROBIX_StringEncodingType::Unknown);
    second->requestLOBChunk(9, 2, TROBIX_StringEncodingType::Unknown);
  }
  // The destructor body runs before the members go, so the readers are cleared while the allocator
  // they came from still exists.
  ~ReadLOBHostTest() override { host.clearReadLOBs(); }

  // Must stay declared before host, which is constructed from this item's allocator and has to be
  // destroyed first.
  FakeTranslatorItem item;
  ScriptedLOBHost host;
  ReadLOB* first;
  ReadLOB* second;
};

TEST_F(ReadLOBHostTest, AReplyWithTwoEntriesUpdatesBoth) {
  PartBuffer reply(PartKind_ReadLOBReply, 2, kTwoEntries);
  int updated = -1;
  ASSERT_EQ(TROBIX_OK, host.updateReadLOBs(kSession, Part(reply.raw()), item, updated));
  EXPECT_EQ(2, updated);
  EXPECT_EQ(std::string("abc"), std::string(reinterpret_cast<const char*>(first->getReadData(nullptr, 0)), 3));
  EXPECT_EQ(1, first->getChunkPosition());
  EXPECT_EQ(std::string("xy"), std::string(reinterpret_cast<const char*>(second->getReadData(nullptr, 0)), 2));
  EXPECT_EQ(9, second->getChunkPosition());
  // Both bits of the second entry's options, data included and last data, must have reached the
  // reader.
  EXPECT_EQ(0x06, second->getStatus() & 0x06);
}

// A bad entry fails the whole call, yet the entries before it stay applied and are counted. With
// an unknown second locator, for instance, the call returns TROBIX_NOT_OK with updated at 1.
TEST_F(ReadLOBHostTest, MalformedRepliesAreRefused) {
  struct Case {
    const char* name;
    std::int64_t count;
    Bytes bytes;
    ClientConnectionID session;
    int applied;
  };
  Bytes unknown = kTwoEntries;
  // The first entry takes 8 + 1 + 4 + 3 + 3 = 19 bytes, so index 19 is the first byte of the
  // second locator.
  unknown[19] = 0x0C;  // the second locator names no LOB
  Bytes longChunk = kTwoEntries;
  // Index 28 is the low byte of the second chunk length (19 + 8 + 1). Raising it from 2 to 3 asks
  // for 38 bytes of a 37-byte part.
  longChunk[28] = 0x03;  // the second chunk runs past the part
  const Case cases[] = {
      {"second locator unknown", 2, unknown, kSession, 1},
      {"another session's locator", 2, kTwoEntries, kSession + 1, 0},
      {"more entries counted than present", 3, kTwoEntries, kSession, 2},
      {"chunk past the part", 2, longChunk, kSession, 1},
      {"cut header", 1, Bytes(kTwoEntries.begin(), kTwoEntries.begin() + 12), kSession, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A fresh item and host for each case keep partial updates and messages of an earlier case out
    // of this one.
    FakeTranslatorItem local;
    ScriptedLOBHost other(local.getAllocator());
    ReadLOB* a = readLOB(local, 1, 1, 0x0A);
    ReadLOB* b = readLOB(local, 2, 1, 0x0B);
    other.addReadLOB(a);
    other.addReadLOB(b);
    a->requestLOBChunk(1, 3, TROBIX_StringEncodingType::Unknown);
    b->requestLOBChunk(9, 2, TROBIX_StringEncodingType::Unknown);
    PartBuffer reply(PartKind_ReadLOBReply, c.count, c.bytes);
    int updated = -1;
    EXPECT_EQ(TROBIX_NOT_OK, other.updateReadLOBs(c.session, Part(reply.raw()), local, updated));
    EXPECT_EQ(c.applied, updated);
    EXPECT_STREQ("Invalid reply packet structure", local.firstMessage());
    other.clearReadLOBs();
  }
}

TEST_F(ReadLOBHostTest, SingleUpdateAcceptsOnlyItsOwnEntries) {
  // The first 19 bytes are exactly the first entry, so this reply answers first and is foreign to
  // second.
  PartBuffer reply(PartKind_ReadLOBReply, 1, Bytes(kTwoEntries.begin(), kTwoEntries.begin() + 19));
  int updated = -1;
  EXPECT_EQ(TROBIX_OK, host.updateSingleReadLOB(first, Part(reply.raw()), item, updated));
  EXPECT_EQ(1, updated);
  EXPECT_EQ(TROBIX_NOT_OK, host.updateSingleReadLOB(second, Part(reply.raw()), item, updated));
  // The refused call has overwritten the earlier 1, so the count describes the latest call and is
  // not a running total.
  EXPECT_EQ(0, updated);
  // No reply part: nothing changes.
  updated = -1;
  EXPECT_EQ(TROBIX_OK, host.updateReadLOBs(kSession, Part(), item, updated));
  EXPECT_EQ(-1, updated);
}

TEST_F(ReadLOBHostTest, LookupsByKeyLocatorAndCache) {
  EXPECT_EQ(first, host.getReadLOB(1, 1));
  EXPECT_EQ(nullptr, host.getReadLOB(0, 1));
  EXPECT_EQ(nullptr, host.getReadLOB(1, 2));
  // Row 0 takes the first of the column in key order, past other columns.
  ReadLOB* later = readLOB(item, 3, 5, 0x0D);
  ASSERT_TRUE(host.addReadLOB(later));
  EXPECT_EQ(later, host.getReadLOB(3, 0));
  // Asking again must give the same reader, whether the answer comes from a remembered key or from
  // a new search.
  EXPECT_EQ(later, host.getReadLOB(3, 0));
  EXPECT_EQ(nullptr, host.getReadLOB(4, 0));
  // A taken key leaves the first in place; the caller keeps the second.
  ReadLOB* twin = readLOB(item, 3, 5, 0x0E);
  EXPECT_FALSE(host.addReadLOB(twin));
  EXPECT_EQ(later, host.getReadLOB(3, 5));
  viz::destroy(twin, item.getAllocator());
  // Removing the cached key makes the next lookup search the map.
  host.removeReadLOB(later);
  EXPECT_EQ(nullptr, host.getReadLOB(3, 5));
  // Removal only takes the reader out of the host; destroying it is left to the caller.
  viz::destroy(later, item.getAllocator());

  const unsigned char locator[8] = {0x0B, 0x0B, 0x0B, 0x0B, 0x0B, 0x0B, 0x0B, 0x0B};
  EXPECT_EQ(second, host.findReadLOB(LocatorID(locator, kSession)));
  // The same eight bytes under another session are a different locator.
  EXPECT_EQ(nullptr, host.findReadLOB(LocatorID(locator, kSession + 1)));
  // Only the fixture's two readers remain: later was removed and twin was never registered.
  EXPECT_EQ(2u, host.getReadLOBCount());
}

TEST(WriteLOBHost, ClearsOneRowKeepingTheOrder) {
  FakeTranslatorItem item;
  ScriptedLOBHost host(item.getAllocator());
  // The writers get columns 1 to 4 in this order, so row 2 is held by columns 2 and 4, which are
  // not adjacent.
  const std::int64_t rows[] = {1, 2, 3, 2};
  std::uint32_t column = 0;
  for (const std::int64_t row : rows) {
    void* memory = item.getAllocator().allocate(sizeof(WriteLOB));
    host.addWriteLOB(new (memory) WriteLOB(++column, row, TypeCode_BLOB, TROBIX_HOSTTYPE_BINARY, nullptr, 0, nullptr,
                                           false, 0));
  }
  // The zero-based index 2 and the key of column 3, row 3 must lead to the same writer.
  EXPECT_EQ(host.WriteLOBHost::getWriteLOB(std::size_t{2}), host.WriteLOBHost::getWriteLOB(3u, 3));
  // Takes out the second and fourth writers; those of rows 1 and 3 close up to indexes 0 and 1.
  host.clearWriteLOBs(2);
  ASSERT_EQ(2u, host.getWriteLOBCount());
  EXPECT_EQ(1, host.WriteLOBHost::getWriteLOB(std::size_t{0})->getRow());
  EXPECT_EQ(3, host.WriteLOBHost::getWriteLOB(std::size_t{1})->getRow());
  EXPECT_EQ(nullptr, host.WriteLOBHost::getWriteLOB(2u, 2));
  host.clearWriteLOBs();
  EXPECT_FALSE(host.hasWriteLOBs());
}

}  // namespace
}  // namespace TROBIX
