#include "Interfaces/TROBIX/impl/lob/LOB.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <new>
#include <string>
#include <vector>

#include "Interfaces/TROBIX/impl/connection/Connection.hpp"
#include "Interfaces/TROBIX/impl/connection/ConnectionItem.hpp"
#include "Interfaces/TROBIX/impl/conversion/LOBData.hpp"
#include "Interfaces/TROBIX/impl/errortrace/CallTrace.hpp"
#include "Interfaces/TROBIX/impl/errortrace/Error.hpp"
#include "testsupport/ConnectionFixture.hpp"
#include "Interfaces/TROBIX/impl/lob/ReadLOB.hpp"
#include "testsupport/FakeTraceCapture.hpp"
#include "testsupport/FakeTranslatorItem.hpp"
#include "testsupport/ScriptedLOBHost.hpp"
#include "testsupport/ServedLOBValue.hpp"
#include "viz/base/sstream.hpp"

namespace TROBIX {
namespace {

using testsupport::ScriptedLOBHost;
using Item = testsupport::ScriptedLOBItem;

class LOBTest : public testsupport::ConnectionFixture {
 protected:
  LOBTest() : host(*allocator_()), item(*connection, host) {}
  viz::allocator* allocator_() { return &connection->getAllocator(); }
  // A handle registered with the host, which frees it.
  LOB* handle(TROBIX_HostType hosttype, bool forReading) {
    LOB* lob = new (item.getAllocator().allocate(sizeof(LOB))) LOB(4, 2, hosttype, forReading, LocatorID(1), item);
    host.addLOB(lob);
    return lob;
  }
  int lastError() { return item.error().getErrorCode(); }

  ScriptedLOBHost host;
  Item item;
};

TEST_F(LOBTest, PositionFollowsWhatTheHostDelivered) {
  struct Step {
    TROBIX_Retcode rc;      // what the host answers
    TROBIX_Retcode answer;  // what the handle answers
    TROBIX_Length advance;  // where the host says the next read starts, from the position
    TROBIX_Length* given;   // an explicit position
    TROBIX_Length readFrom;  // where the host was asked to read (the last call's, when not asked)
    TROBIX_Length position;
  };
  TROBIX_Length five = 5;
  const Step steps[] = {
      {TROBIX_DATA_TRUNC, TROBIX_DATA_TRUNC, 10, nullptr, 1, 11},  // a full buffer of 10 characters
      {TROBIX_DATA_TRUNC, TROBIX_DATA_TRUNC, 4, nullptr, 11, 15},  // and of 4 more
      {TROBIX_NO_DATA_FOUND, TROBIX_NO_DATA_FOUND, 0, nullptr, 15, 0},  // past the end: position 0
      {TROBIX_DATA_TRUNC, TROBIX_DATA_TRUNC, 2, &five, 5, 7},  // an explicit position
      {TROBIX_OK, TROBIX_OK, 3, nullptr, 7, 10},                // the last piece
      // The read after the last piece finds the end without asking the
      // host, whatever it would answer (a value whole in its row would be
      // read at its end again).
      {TROBIX_OK, TROBIX_NO_DATA_FOUND, 0, nullptr, 7, 0},
      {TROBIX_NOT_OK, TROBIX_NOT_OK, 0, nullptr, 1, 0},  // from 0 reads start at 1
  };
  const TROBIX_HostType types[] = {TROBIX_HOSTTYPE_UTF8_LOB, TROBIX_HOSTTYPE_UCS2_LOB, TROBIX_HOSTTYPE_BLOB};
  for (const TROBIX_HostType type : types) {
    SCOPED_TRACE(type);
    LOB* lob = handle(type, true);
    EXPECT_EQ(1, lob->getPosition());
    for (const Step& s : steps) {
      host.readResult = s.rc;
      host.advance = s.advance;
      char buffer[16];
      TROBIX_Length length = 0;
      EXPECT_EQ(s.answer, lob->getData(buffer, &length, sizeof buffer, s.given, true));
      EXPECT_EQ(s.readFrom, host.readFrom);
      EXPECT_EQ(s.position, lob->getPosition());
    }
  }
}

TEST_F(LOBTest, StatusErrorsAndClosingTwice) {
  LOB* lob = handle(TROBIX_HOSTTYPE_BLOB, true);
  char buffer[4];
  TROBIX_Length length = 0;
  EXPECT_EQ(TROBIX_OK, lob->close());
  EXPECT_EQ(1, host.closes);
  EXPECT_EQ(0, lob->getPosition());
  EXPECT_EQ(TROBIX_OK, lob->close());
  EXPECT_EQ(1, host.closes);  // the host hears of it once

  const struct {
    LOB::Status status;
    const char* message;
  } cases[] = {
      {LOB::STATUS_CLOSED, "LOB already closed LOB for parameter/column (4)"},
      {LOB::STATUS_INVALID, "LOB invalidated by a previous error for parameter/column (4)"},
      {LOB::STATUS_NULLORDEFAULT, "Could not insert LOB. Parameter/column (4) has a NULL/DEFAULT value"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.message);
    lob->setStatus(c.status);
    item.clearError();
    EXPECT_EQ(TROBIX_NOT_OK, lob->getData(buffer, &length, sizeof buffer, nullptr, false));
    EXPECT_STREQ(c.message, item.error().getErrorText(0));
    item.clearError();
    EXPECT_EQ(-1, lob->getLength());
    EXPECT_STREQ(c.message, item.error().getErrorText(0));
  }
}

TEST_F(LOBTest, ReadAndWriteHandlesRefuseTheOtherDirection) {
  LOB* writer = handle(TROBIX_HOSTTYPE_UCS2_LOB, false);
  EXPECT_EQ(-1, writer->getLength());
  EXPECT_STREQ("Could not write write LOB for parameter/column (4)", item.error().getErrorText(0));
  TROBIX_Length hundred = 100;
  char data[100] = {};
  EXPECT_EQ(TROBIX_OK, writer->putData(data, &hundred));
  EXPECT_EQ(101, writer->getPosition());  // bytes, UCS-2 included
  EXPECT_EQ(TROBIX_OK, writer->putData(data, nullptr));
  EXPECT_EQ(0, writer->getPosition());

  LOB* reader = handle(TROBIX_HOSTTYPE_BLOB, true);
  item.clearError();
  EXPECT_EQ(TROBIX_NOT_OK, reader->putData(data, &hundred));
  EXPECT_STREQ("Could not read LOB for parameter/column (4)", item.error().getErrorText(0));
  host.length = 77;
  EXPECT_EQ(77, reader->getLength());
}

TEST_F(LOBTest, KeepAliveCloneReadsThroughTheGivenItem) {
  LOB* lob = handle(TROBIX_HOSTTYPE_UTF8_LOB, true);
  host.advance = 2;
  char buffer[4];
  TROBIX_Length length = 0;
  ASSERT_EQ(TROBIX_OK, lob->getData(buffer, &length, sizeof buffer, nullptr, false));
  ScriptedLOBHost connectionHost(item.getAllocator());
  Item connectionItem(*connection, connectionHost);
  LOB* clone = lob->cloneForKeepAlive(42, &connectionItem, connectionItem.error(), false);
  ASSERT_NE(nullptr, clone);
  connectionHost.addLOB(clone);
  EXPECT_TRUE(clone->isKeepAlive());
  EXPECT_EQ(1, clone->getColumn());
  EXPECT_EQ(42, clone->getRow());
  EXPECT_EQ(3, clone->getPosition());
  connectionHost.advance = 1;
  ASSERT_EQ(TROBIX_OK, clone->getData(buffer, &length, sizeof buffer, nullptr, false));
  EXPECT_EQ(3, connectionHost.readFrom);
  EXPECT_EQ(4, clone->getPosition());
}

std::string traced(const LOBData* data) {
  viz::basic_ostringstream<char, viz::char_traits<char>> os(viz::allocator::global_allocator());
  os << TraceLOBData(data);
  return std::string(os.c_str());
}

TEST_F(LOBTest, TraceFormsOfAHostVariable) {
  EXPECT_EQ("*** NULL ***", traced(nullptr));
  LOBData empty = {nullptr, nullptr};
  EXPECT_EQ("*** NULL ***", traced(&empty));
  const unsigned char locator[8] = {0, 0, 0, 0, 0, 0, 0x12, 0xAB};
  LOB* lob = handle(TROBIX_HOSTTYPE_BLOB, true);
  lob->setLocatorID(LocatorID(locator, 3));
  LOBData data = {lob->getKey(), &item};
  EXPECT_EQ("COLUMN=4 ROW=2 LOCATOR=LOCATOR[00000000000012AB03000000:3]", traced(&data));
  LOB* clone = lob->cloneForKeepAlive(42, &item, item.error(), false);
  host.addLOB(clone);
  data.lobdata = clone->getKey();
  EXPECT_EQ("INDEX=42 LOCATOR=LOCATOR[00000000000012AB03000000:3]", traced(&data));
  // A variable whose handle its item no longer holds shows none.
  host.clearLOBs();
  EXPECT_EQ("*** NULL ***", traced(&data));
}

// With call tracing on, each handle call writes its entry, the position it
// leaves and its result.
TEST_F(LOBTest, CallsAreTraced) {
  LOB* lob = handle(TROBIX_HOSTTYPE_UTF8_LOB, true);
  host.advance = 10;
  const testsupport::FakeTraceCapture capture(runtime, kTraceCall);
  char buffer[16];
  TROBIX_Length length = 0;
  EXPECT_EQ(TROBIX_OK, lob->getData(buffer, &length, sizeof buffer, nullptr, false));
  EXPECT_EQ(TROBIX_OK, lob->close());
  const std::string trace = capture.text();
  for (const char* line : {">LOB::getData\n", "datalength=16\n", "position=11\n", "<=TROBIX_OK\n", ">LOB::close\n"}) {
    EXPECT_NE(std::string::npos, trace.find(line)) << line << " in\n" << trace;
  }
}

TEST_F(LOBTest, HostSetKnowsItsHandlesWithoutTouchingThem) {
  EXPECT_FALSE(host.checkLOB(nullptr));
  LOB* stranger = reinterpret_cast<LOB*>(0x1000);  // never dereferenced
  EXPECT_FALSE(host.checkLOB(stranger));
  LOB* lob = handle(TROBIX_HOSTTYPE_BLOB, true);
  host.addLOB(lob);  // twice: kept once
  EXPECT_TRUE(host.checkLOB(lob));
  EXPECT_EQ(1u, host.getOpenLOBsCount());
  host.invalidateLOBs();
  EXPECT_EQ(0u, host.getOpenLOBsCount());
  EXPECT_TRUE(host.checkLOB(lob));
  host.clearLOBs();
  EXPECT_FALSE(host.checkLOB(lob));
}

// What the application holds is a key: a handle placed where a freed one
// was has the same address and another key, and the freed one's key finds
// nothing.
TEST_F(LOBTest, AHandleInTheMemoryOfAFreedOneHasAKeyOfItsOwn) {
  EXPECT_EQ(nullptr, host.findLOB(nullptr));
  EXPECT_EQ(nullptr, host.findLOB(reinterpret_cast<void*>(0x1001)));
  alignas(LOB) unsigned char storage[sizeof(LOB)];
  LOB* first = new (storage) LOB(4, 2, TROBIX_HOSTTYPE_BLOB, true, LocatorID(1), item);
  host.addLOB(first);
  void* const stale = first->getKey();
  EXPECT_EQ(first, host.findLOB(stale));
  EXPECT_EQ(1u, reinterpret_cast<std::uintptr_t>(stale) & 1u);  // never an address
  EXPECT_EQ(first, LOB::named(stale, &item));
  host.removeLOB(first);
  EXPECT_EQ(nullptr, host.findLOB(stale));
  first->~LOB();
  LOB* second = new (storage) LOB(4, 3, TROBIX_HOSTTYPE_BLOB, true, LocatorID(1), item);
  host.addLOB(second);
  EXPECT_TRUE(host.checkLOB(first));  // by address the two are one
  EXPECT_NE(stale, second->getKey());
  EXPECT_EQ(nullptr, host.findLOB(stale));
  EXPECT_EQ(nullptr, LOB::named(stale, &item));
  EXPECT_EQ(second, host.findLOB(second->getKey()));
  host.removeLOB(second);
  second->~LOB();
}

// A read host over one value the "server" keeps: handles read through the
// shared read of the hosts, each chunk request answered in process.
class ServingHost : public ReadLOBHost {
 public:
  ServingHost(viz::allocator& allocator, const testsupport::ServedLOBValue& value)
      : LOBHost(allocator), ReadLOBHost(allocator), m_value(value) {}
  ~ServingHost() override { clearReadLOBs(); }
  TROBIX_Retcode closeLOB(LOB*) override { return TROBIX_OK; }
  TROBIX_Retcode getData(LOB* lob, void* data, TROBIX_Length* lengthindicator, TROBIX_Length datalength,
                         TROBIX_Length* posindicator, bool terminate, bool) override {
    ReadLOB* readlob = getReadLOB(lob->getColumn(), lob->getRow());
    return readLOBData(*readlob, nullptr, lob->getHostType(), data, lengthindicator, datalength, posindicator,
                       terminate, items);
  }
  TROBIX_Retcode getData(LOB*, void*, TROBIX_Length*, TROBIX_Length, TROBIX_Length*, void*, TROBIX_Length,
                         TROBIX_Length*, bool, bool) override {
    return TROBIX_NOT_OK;
  }
  TROBIX_Length getLength(LOB*) override { return static_cast<TROBIX_Length>(m_value.units()); }
  TROBIX_Retcode setKeepAlive(bool, LOBOwner**, LOB**, bool) override { return TROBIX_NOT_OK; }
  TROBIX_Retcode fetchLOBChunk(ReadLOB& readlob, Conversion::TranslatorItem& citem) override {
    ++roundTrips;
    if (roundTrips == failAt) return TROBIX_NOT_OK;
    const auto chunk = m_value.answer(readlob.getRequestedPosition(), readlob.getRequestedSize());
    const bool last = m_value.endsAt(readlob.getRequestedPosition(), readlob.getRequestedSize());
    return readlob.update(last ? 0x06 : 0x02, static_cast<std::uint32_t>(chunk.size()), chunk.data(), citem);
  }

  testsupport::FakeTranslatorItem items;
  int roundTrips = 0;
  int failAt = 0;

 private:
  const testsupport::ServedLOBValue& m_value;
};

class ServedItem : public ConnectionItem {
 public:
  ServedItem(Connection& connection, ServingHost& host) : ConnectionItem(connection), m_host(host) {}
  ReadLOBHost* getGetvalHost() override { return &m_host; }

 private:
  ServingHost& m_host;
};

// "a" U+1F600 "bc": 5 code units in 9 bytes of CESU-8.
const testsupport::Bytes kText = {'a', 0xED, 0xA0, 0xBD, 0xED, 0xB8, 0x80, 'b', 'c'};

class ServedLOBTest : public testsupport::ConnectionFixture {
 protected:
  ServedLOBTest() : value(kText, false), host(connection->getAllocator(), value), item(*connection, host) {}
  // A handle of an NCLOB whose row brought no data, its reader registered.
  LOB* handle(TROBIX_HostType hosttype) {
    testsupport::Bytes row = {3, 0, 0, 0, 5, 0, 0, 0, 0, 0, 0, 0, 9, 0, 0, 0, 0, 0, 0, 0};
    row.insert(row.end(), 8, 0x42);
    row.insert(row.end(), 4, 0);
    void* memory = item.getAllocator().allocate(sizeof(ReadLOB));
    auto* readlob = new (memory)
        ReadLOB(1, ++rows, Communication::Protocol::TypeCode_NCLOB, row.data(), 1, true, host.items);
    host.addReadLOB(readlob);
    LOB* lob = new (item.getAllocator().allocate(sizeof(LOB)))
        LOB(1, rows, hosttype, true, readlob->getLocatorID(), item);
    host.addLOB(lob);
    return lob;
  }

  testsupport::ServedLOBValue value;
  ServingHost host;
  ServedItem item;
  int rows = 0;
};

TEST_F(ServedLOBTest, HandlesReadInPiecesAndStandWhereTheNextReadStarts) {
  struct Case {
    TROBIX_HostType hosttype;
    TROBIX_Length piece;
    // After each read: a UTF-8 read never splits a pair; UCS-2 halves are
    // positions of their own.
    std::vector<TROBIX_Length> positions;
    std::string whole;
  };
  const Case cases[] = {
      {TROBIX_HOSTTYPE_UTF8_LOB, 4, {2, 4, 6}, std::string("a\xF0\x9F\x98\x80" "bc")},
      {TROBIX_HOSTTYPE_UCS2_LOB, 4, {3, 5, 6}, std::string("\0a\xD8\x3D\xDE\x00\0b\0c", 10)},
      {TROBIX_HOSTTYPE_UCS2_SWAPPED_LOB, 6, {4, 6}, std::string("a\0\x3D\xD8\x00\xDE" "b\0c\0", 10)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.hosttype);
    LOB* lob = handle(c.hosttype);
    std::vector<TROBIX_Length> positions;
    TROBIX_Retcode rc = TROBIX_DATA_TRUNC;
    for (int read = 0; read < 20 && rc == TROBIX_DATA_TRUNC; ++read) {
      char buffer[8];
      TROBIX_Length length = 0;
      rc = lob->getData(buffer, &length, c.piece, nullptr, false);
      positions.push_back(lob->getPosition());
    }
    ASSERT_EQ(TROBIX_OK, rc) << host.items.firstMessage();
    EXPECT_EQ(c.positions, positions);

    LOB* whole = handle(c.hosttype);
    char buffer[32];
    TROBIX_Length length = 0;
    ASSERT_EQ(TROBIX_OK, whole->getData(buffer, &length, sizeof buffer, nullptr, false));
    EXPECT_EQ(c.whole, std::string(buffer, static_cast<std::size_t>(length)));
    EXPECT_EQ(6, whole->getPosition());
  }
}

TEST_F(ServedLOBTest, FromAGivenPositionAndAfterALostRoundTrip) {
  LOB* lob = handle(TROBIX_HOSTTYPE_UTF8_LOB);
  char buffer[16];
  TROBIX_Length length = 0;
  TROBIX_Length from = 4;
  ASSERT_EQ(TROBIX_OK, lob->getData(buffer, &length, sizeof buffer, &from, false));
  EXPECT_EQ("bc", std::string(buffer, static_cast<std::size_t>(length)));
  EXPECT_EQ(6, lob->getPosition());

  LOB* lost = handle(TROBIX_HOSTTYPE_UTF8_LOB);
  host.failAt = host.roundTrips + 1;
  EXPECT_EQ(TROBIX_NOT_OK, lost->getData(buffer, &length, sizeof buffer, nullptr, false));
  EXPECT_EQ(0, lost->getPosition());
  // The chunk the lost exchange asked for is asked for again by the next
  // read, which fails or succeeds on its own; it never answers that the
  // value was not asked for.
  host.items.error.clear();
  host.failAt = host.roundTrips + 1;
  EXPECT_EQ(TROBIX_NOT_OK, lost->getData(buffer, &length, sizeof buffer, nullptr, false));
  EXPECT_EQ(host.failAt, host.roundTrips);
  EXPECT_NE(-10908, host.items.error.getErrorCode());
  const int before = host.roundTrips;
  host.items.error.clear();
  from = 4;
  ASSERT_EQ(TROBIX_OK, lost->getData(buffer, &length, sizeof buffer, &from, false));
  EXPECT_EQ("bc", std::string(buffer, static_cast<std::size_t>(length)));
  EXPECT_EQ(before + 1, host.roundTrips);
}

}  // namespace
}  // namespace TROBIX
