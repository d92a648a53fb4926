/*
 * Checks the bookkeeping of a session set with sessions that were never opened, and its connected
 * and broken states with sessions opened against a loopback server. A helper builds a session from
 * an id and a volume; the tests add it and compare what the look-ups by id, by volume and by
 * anchor return. The threaded tests let readers work on snapshots, or on the kept connected
 * answer, while a writer changes the set or its session. The error list is built before the set
 * and outlives it, because the set keeps a reference to it.
 */
#include "Interfaces/TROBIX/impl/connection/PhysicalConnectionSet.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <functional>
#include <thread>
#include <vector>

#include "Interfaces/TROBIX/impl/connection/ClientInfo.hpp"
#include "Interfaces/TROBIX/impl/runtime/ClientRuntime.hpp"
#include "Interfaces/TROBIX/impl/runtime/ConnectProperties.hpp"
#include "Interfaces/TROBIX/impl/errortrace/Error.hpp"
#include "Interfaces/TROBIX/impl/topology/Location.hpp"
#include "TestServerFixture.hpp"
#include "viz/base/allocator.hpp"
#include "viz/base/sstream.hpp"

namespace TROBIX {
namespace {

viz::allocator& alloc() { return viz::allocator::global_allocator(); }
Runtime& rt() { return *GetClientRuntime(); }

// Builds a session that is not opened, with no owning connection and no location manager. The
// volume belongs to the location, so it is set there before the session is made from it.
PhysicalConnectionSet::ConnectionRef session(ClientConnectionID id, VolumeID volume, const char* host = "h",
                                             std::uint16_t port = 1) {
  viz::smart_ptr<Location> target;
  new (target, alloc()) Location(host, host + std::strlen(host), port, alloc());
  target->setVolumeID(volume);
  PhysicalConnectionSet::ConnectionRef ref;
  new (ref, alloc()) PhysicalConnection(id, nullptr, nullptr, 0, target, rt(), alloc());
  return ref;
}

class SessionSet : public ::testing::Test {
 protected:
  // Members are built in the order they are declared: `error` must exist before the set refers to
  // it, and `ok` gets its true before the set's constructor may turn it false. With `ok` declared
  // last, its initialiser would overwrite a reported failure.
  SessionSet() : error(rt().createSpinlock(alloc()), alloc()), set(error, ok, rt(), alloc()) {}
  Error error;
  bool ok = true;
  PhysicalConnectionSet set;
};

TEST_F(SessionSet, Empty) {
  EXPECT_TRUE(ok);
  EXPECT_FALSE(set.isConnected());
  EXPECT_EQ(1048576u, set.getPacketSize());
  EXPECT_EQ(0, set.getAnchorConnection());
  // An id without a session yields the unknown volume, the same value an unnamed anchor has, while
  // look-ups that return an id yield 0.
  EXPECT_EQ(0xFFFFFFFFu, set.getVolumeID(5));
  EXPECT_EQ(0, set.getFirstAvailableConnection());
  EXPECT_FALSE(set.isValid(1));
  EXPECT_FALSE(set.getConnection(1).is_valid());
}

// Two sessions on volume 2: the index moves from id 1 to id 2 and session 1 is abandoned but stays
// in the map. It therefore still counts among the ids and still answers for its volume, yet the
// first available session is 2 although 1 is the lower id.
TEST_F(SessionSet, ANewSessionForAVolumeAbandonsTheOldOne) {
  auto one = session(1, 2);
  set.addConnection(one);
  set.addConnection(session(2, 2));
  EXPECT_TRUE(one->isAbandoned());
  EXPECT_EQ(2, set.getConnectionByVolumeID(2));
  EXPECT_EQ(2, set.getFirstAvailableConnection());
  EXPECT_EQ(2u, set.getVolumeID(1));
  ClientConnectionIDSet ids(alloc());
  set.getClientConnectionIDs(ids);
  EXPECT_EQ(2u, ids.size());
  // The same id again under the same volume: it replaces itself, abandoned.
  auto again = session(2, 2);
  set.addConnection(again);
  EXPECT_TRUE(again->isAbandoned());
  EXPECT_EQ(again.get(), set.getConnection(2).get());
}

// Session 3 has the lowest id but is abandoned, so the search for an anchor passes it over and
// names 5. That answer is stored: removing session 5 does not clear it, and only naming another
// anchor, here 9 on volume 4, replaces it.
TEST_F(SessionSet, AnchorFallsBackToTheFirstSessionNotAbandoned) {
  auto three = session(3, 7);
  three->setAbandoned();
  set.addConnection(three);
  set.addConnection(session(5, 8));
  EXPECT_EQ(5, set.getAnchorConnection());
  set.removeConnection(5);
  EXPECT_EQ(5, set.getAnchorConnection());  // stored
  set.addAnchorConnection(session(9, 4));
  EXPECT_EQ(9, set.getAnchorConnection());
  EXPECT_EQ(4u, set.getAnchorVolume());
}

TEST_F(SessionSet, RemoveKeepsTheVolumeEntry) {
  set.addConnection(session(1, 2));
  set.removeConnection(1);
  // Once its session has left, volume 2 must look up to 0 and not to id 1, which no longer names a
  // session.
  EXPECT_EQ(0, set.getConnectionByVolumeID(2));
  EXPECT_FALSE(set.isValid(1));
  set.removeConnection(1);  // absent: nothing happens
}

// The anchor went with the others: a stale one would refuse its volume's
// session and aim the next connect's statements at a session that is gone.
TEST_F(SessionSet, CloseAllEmptiesAndForgetsTheAnchor) {
  set.addAnchorConnection(session(1, 2));
  set.addConnection(session(4, 3));
  // The held reference keeps the old map, and through it both sessions, alive past closeAll, which
  // swaps in other maps instead of emptying this one.
  auto held = set.getConnectionsRef();
  set.closeAll();
  EXPECT_EQ(2u, held->size());  // a snapshot taken before stays whole
  EXPECT_FALSE(set.isValid(1));
  EXPECT_EQ(0, set.getConnectionByVolumeID(3));
  EXPECT_EQ(0, set.getAnchorConnection());
  EXPECT_EQ(0xFFFFFFFFu, set.getAnchorVolume());
  // A closed set can be filled again: volume 3 gets a new session and a new anchor can be named,
  // with nothing left over from sessions 1 and 4.
  set.addConnection(session(6, 3));
  EXPECT_EQ(6, set.getConnectionByVolumeID(3));
  set.addAnchorConnection(session(7, 2));
  EXPECT_EQ(7, set.getAnchorConnection());
  EXPECT_EQ(2u, set.getAnchorVolume());
}

TEST_F(SessionSet, DistTrace) {
  set.addAnchorConnection(session(1, 2));
  set.addConnection(session(4, 3));
  viz::ostringstream os(alloc());
  set.distTrace(os);
  const std::string text = os.c_str();
  // The expected position 0 ties the heading, the anchor lines and the session count to the very
  // start of the dump. Session 4 is then looked for anywhere in the text.
  EXPECT_EQ(0u, text.find(" PHYSICAL CONNECTION SET TRACE\n  ANCHOR CONNECTION ID: 1\n  ANCHOR VOLUME ID    : 2\n"
                          "  # PHYSICAL CONNS    : 2\n  ------\n  PHYSICAL CONNECTION - ["))
      << text;
  EXPECT_NE(std::string::npos, text.find("  CLIENT CONNECTION ID: 4\n")) << text;
}

TEST_F(SessionSet, ClientInfoChangeMarksEverySession) {
  auto a = session(1, 1);
  auto b = session(2, 2);
  set.addConnection(a);
  set.addConnection(b);
  // The client info is given the set, so that a changed property can mark the sessions in it.
  // Storing a value marks them; erasing does not, neither for the absent APPLICATION here nor for
  // the stored FLAG further down.
  ClientInfo info(alloc(), set);
  info.erase("APPLICATION");
  EXPECT_FALSE(a->hasClientInfoChanged());
  info.put("APPLICATION", "bench");
  EXPECT_TRUE(a->hasClientInfoChanged());
  EXPECT_TRUE(b->hasClientInfoChanged());
  // Confirming hands back the change count that was read, which clears the mark until the next
  // change raises the count.
  a->confirmChangeOfClient(a->clientInfoChangeCount());
  b->confirmChangeOfClient(b->clientInfoChangeCount());
  info.setBooleanProperty("FLAG", true);
  EXPECT_TRUE(a->hasClientInfoChanged());
  a->confirmChangeOfClient(a->clientInfoChangeCount());
  info.erase("FLAG");
  EXPECT_FALSE(a->hasClientInfoChanged());

  char buffer[16];
  // The 77 is a marker: it must survive the look-up of an absent property, which shows that the
  // indicator is left alone when there is no data.
  TROBIX_Length indicator = 77;
  EXPECT_EQ(TROBIX_NO_DATA_FOUND, info.getProperty("ABSENT", buffer, &indicator, sizeof buffer,
                                                   TROBIX_StringEncodingType::Ascii, true));
  EXPECT_EQ(77, indicator);
  info.put("EMPTY", "");
  EXPECT_EQ(TROBIX_OK, info.getProperty("EMPTY", buffer, &indicator, sizeof buffer, TROBIX_StringEncodingType::Ascii,
                                        true));
  // An empty value is found, but is reported with the indicator -1 and not with a length of 0.
  EXPECT_EQ(-1, indicator);
  EXPECT_EQ(TROBIX_OK, info.getProperty("APPLICATION", buffer, &indicator, sizeof buffer,
                                        TROBIX_StringEncodingType::Ascii, true));
  EXPECT_EQ(5, indicator);
  EXPECT_STREQ("bench", buffer);
  // With room for 3 bytes the five characters of "bench" and their terminator do not fit, so the
  // result is a truncation and not an error.
  EXPECT_EQ(TROBIX_DATA_TRUNC, info.getProperty("APPLICATION", buffer, &indicator, 3,
                                                TROBIX_StringEncodingType::Ascii, true));
  set.signalChangeOfPrimarySession();
  a->confirmChangeOfPrimarySession(a->primarySessionChangeCount());
  // A second signal after the confirmation must show up as a new change; confirming the first one
  // does not silence later ones.
  set.signalChangeOfPrimarySession();
  EXPECT_TRUE(a->hasPrimarySessionChanged());
}

// Readers walk snapshots while a writer adds, removes and closes all.
TEST_F(SessionSet, ReadersWalkSnapshotsWhileAWriterChangesTheSet) {
  std::atomic<bool> done{false};
  std::vector<std::thread> readers;
  for (int r = 0; r < 3; ++r) {
    readers.emplace_back([&] {
      while (!done.load()) {
        auto snapshot = set.getConnectionsRef();
        std::size_t n = 0;
        // A session may become abandoned during the walk, so the exact count is open. The snapshot
        // itself cannot change, which is why the count can never exceed its size.
        for (auto i = snapshot->begin(); i != snapshot->end(); ++i) n += i->second->isAbandoned() ? 0 : 1;
        (void)set.getConnectionByVolumeID(3);
        (void)set.getFirstAvailableConnection();
        (void)set.getPacketSize();
        set.signalChangeOfClientInfo();
        EXPECT_LE(n, snapshot->size());
      }
    });
  }
  for (int round = 0; round < 200; ++round) {
    // Ids run from 1 to 7 and volumes from 0 to 2, so sessions keep replacing and abandoning one
    // another: round 0 adds id 1 on volume 0, round 7 adds id 1 again on volume 1. The last round,
    // 199, ends in closeAll because 199 % 50 is 49.
    set.addConnection(session(round % 7 + 1, static_cast<VolumeID>(round % 3)));
    if (round % 5 == 0) set.removeConnection(round % 7 + 1);
    if (round % 50 == 49) set.closeAll();
  }
  done.store(true);
  for (std::thread& t : readers) t.join();
}

class SessionSetOnServer : public TestServer::TestServerFixture {};

TEST_F(SessionSetOnServer, BreakAllBreaksAndTheBrokenSetIsNotClosed) {
  Error error(rt().createSpinlock(alloc()), alloc());
  bool ok = true;
  auto s = session(1, 2, "127.0.0.1", server.port());
  Runtime::ServerVersionInfo version;
  ASSERT_EQ(TROBIX_OK, s->open("SYS/00", ConnectProperties(alloc()), version, error));
  {
    // The set lives in a block of its own so that its destructor runs before the checks below.
    // Having been broken, it must leave the session open, and the test closes it at the end.
    PhysicalConnectionSet set(error, ok, rt(), alloc());
    set.addConnection(s);
    EXPECT_TRUE(set.isConnected());
    set.breakAll();
    EXPECT_TRUE(set.isBroken());
  }
  EXPECT_TRUE(s->isConnected());  // not closed by the broken set
  unsigned char b[64];
  void* buffer = b;
  std::size_t length = sizeof b;
  Runtime::Error rterror;
  EXPECT_FALSE(s->receive(buffer, length, alloc(), rterror));  // the socket was broken
  s->close();
}

// The set keeps its answer until something changes; each change below,
// made on another thread, must be seen by the next call here.
TEST_F(SessionSetOnServer, ConnectedFollowsEveryChangeMadeOnAnotherThread) {
  Error error(rt().createSpinlock(alloc()), alloc());
  bool ok = true;
  PhysicalConnectionSet set(error, ok, rt(), alloc());
  auto s = session(1, 2, "127.0.0.1", server.port());
  Runtime::ServerVersionInfo version;
  // The assertion leaves only this lambda when it fails, not the test. The lambda serves both for
  // the first open and as a step run on another thread.
  auto open = [&] { ASSERT_EQ(TROBIX_OK, s->open("SYS/00", ConnectProperties(alloc()), version, error)); };
  struct Step {
    const char* what;
    std::function<void()> change;
    bool connected;
  };
  // The steps build on one another and alternate between connected and not, since the loop expects
  // the opposite of a step's result before it runs. Reordering them or adding a single one breaks
  // that.
  const Step steps[] = {
      {"an open session joins", [&] { set.addConnection(s); }, true},
      {"it closes", [&] { s->close(); }, false},
      {"it opens again", open, true},
      {"it leaves the set", [&] { set.removeConnection(1); }, false},
      {"it joins again", [&] { set.addConnection(s); }, true},
      {"all close", [&] { set.closeAll(); }, false},
  };
  open();
  // The session is open but not yet in the set, so it must not count.
  EXPECT_FALSE(set.isConnected());
  for (const Step& step : steps) {
    SCOPED_TRACE(step.what);
    EXPECT_EQ(!step.connected, set.isConnected());  // the answer before, now kept
    // Joining orders the change before the next call. The first call after it has to notice the
    // new epoch and walk the sessions; the second finds the epoch unchanged and returns the kept
    // answer.
    std::thread(step.change).join();
    EXPECT_EQ(step.connected, set.isConnected());
    EXPECT_EQ(step.connected, set.isConnected());
  }
  s->close();
}

// Readers ask while a writer opens and closes the only session: under the
// thread checker, the lock-free answer must not race with the changes, and
// once the writer is done every reader sees its last state.
TEST_F(SessionSetOnServer, ReadersAskWhileASessionOpensAndCloses) {
  Error error(rt().createSpinlock(alloc()), alloc());
  bool ok = true;
  PhysicalConnectionSet set(error, ok, rt(), alloc());
  auto s = session(1, 2, "127.0.0.1", server.port());
  set.addConnection(s);
  std::atomic<bool> done{false};
  std::atomic<int> wrong{0};
  std::vector<std::thread> readers;
  for (int r = 0; r < 3; ++r) {
    readers.emplace_back([&] {
      while (!done.load()) (void)set.isConnected();
      // The writer closes the session before it stores `done`, so a reader that has seen `done`
      // must also see the session closed. A connected answer here would be a stale one.
      if (set.isConnected()) ++wrong;
    });
  }
  Runtime::ServerVersionInfo version;
  for (int round = 0; round < 20; ++round) {
    ASSERT_EQ(TROBIX_OK, s->open("SYS/00", ConnectProperties(alloc()), version, error));
    s->close();
  }
  done.store(true);
  for (std::thread& t : readers) t.join();
  EXPECT_EQ(0, wrong.load());
  EXPECT_FALSE(set.isConnected());
}

}  // namespace
}  // namespace TROBIX
