/*
 * Checks the connection's one-slot buffer cache through getRequestPacket and releasePacket. The
 * tests put a known buffer into the slot and compare addresses to see who gets it back, and use
 * the fixture allocator's live block count and last freed address to tell a kept buffer from a
 * freed one. The last test runs both calls from four threads on one connection.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <set>
#include <thread>
#include <vector>

#include "Interfaces/TROBIX/impl/connection/Connection.hpp"
#include "Interfaces/TROBIX/impl/connection/RequestPacket.hpp"
#include "testsupport/ConnectionFixture.hpp"

namespace TROBIX {
namespace {

using PacketCache = testsupport::ConnectionFixture;

constexpr std::uint32_t kSessionSize = 0x100000;

// A requested size of 0 stands for the session size. Of the 1048576 bytes, 32 do not count towards
// the variable part, which leaves 1048544, none of them used yet.
TEST_F(PacketCache, WithoutSessionsThePacketSizeIsOneMebibyte) {
  EXPECT_EQ(kSessionSize, connection->getPacketSize());
  RequestPacket packet(*connection);
  EXPECT_EQ(TROBIX_OK, connection->getRequestPacket(packet, connection->error(), 0));
  ASSERT_TRUE(packet.isValid());
  EXPECT_EQ(kSessionSize - 32, packet.getVarPartSize());
  EXPECT_EQ(0u, packet.getVarPartLength());
}

// Both requests qualify for the slot, since 0 and an explicit kSessionSize come to the same size.
// The first empties it, so the second has to get a newly allocated buffer.
TEST_F(PacketCache, TheSlotHasOneTaker) {
  void* spare = allocator.allocate(kSessionSize);
  connection->releasePacket(spare, kSessionSize);
  RequestPacket first(*connection);
  RequestPacket second(*connection);
  connection->getRequestPacket(first, connection->error(), 0);
  connection->getRequestPacket(second, connection->error(), kSessionSize);
  EXPECT_EQ(spare, static_cast<void*>(first.GetRawPacket()));
  EXPECT_NE(spare, static_cast<void*>(second.GetRawPacket()));
}

TEST_F(PacketCache, OtherSizesBypassTheSlot) {
  void* spare = allocator.allocate(kSessionSize);
  connection->releasePacket(spare, kSessionSize);
  const long live = allocator.liveBlocks();
  connection->releasePacket(allocator.allocate(4096), 4096);  // freed at once
  EXPECT_EQ(live, allocator.liveBlocks());
  RequestPacket small(*connection);
  connection->getRequestPacket(small, connection->error(), 4096);
  EXPECT_NE(spare, static_cast<void*>(small.GetRawPacket()));
  RequestPacket session(*connection);
  connection->getRequestPacket(session, connection->error(), 0);
  EXPECT_EQ(spare, static_cast<void*>(session.GetRawPacket()));  // still in the slot until now
}

// The second release exchanges its buffer for the first one, which is then freed: of two live
// blocks one remains.
TEST_F(PacketCache, TheLastReleaseStays) {
  void* first = allocator.allocate(kSessionSize);
  void* second = allocator.allocate(kSessionSize);
  const long live = allocator.liveBlocks();
  connection->releasePacket(first, kSessionSize);
  connection->releasePacket(second, kSessionSize);
  EXPECT_EQ(live - 1, allocator.liveBlocks());
  EXPECT_EQ(first, allocator.lastFreed());
  RequestPacket packet(*connection);
  connection->getRequestPacket(packet, connection->error(), 0);
  EXPECT_EQ(second, static_cast<void*>(packet.GetRawPacket()));
}

TEST_F(PacketCache, FourThreadsGetAndReleaseOnOneConnection) {
  const long live = allocator.liveBlocks();
  std::atomic<bool> clash{false};
  std::vector<std::thread> threads;
  std::mutex heldMutex;
  std::set<void*> held;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&] {
      for (int i = 0; i < 200; ++i) {
        RequestPacket packet(*connection);
        connection->getRequestPacket(packet, connection->error(), 0);
        void* buffer = packet.GetRawPacket();
        {
          std::lock_guard<std::mutex> guard(heldMutex);
          if (!held.insert(buffer).second) clash = true;
        }
        {
          // The erase must come before the release. Once released, the buffer may go to another
          // thread at once, whose insert would then find the old entry and report a clash that
          // never happened.
          std::lock_guard<std::mutex> guard(heldMutex);
          held.erase(buffer);
        }
        connection->releasePacket(packet.releaseBuffer(), kSessionSize);
      }
    });
  }
  for (auto& t : threads) t.join();
  EXPECT_FALSE(clash.load());
  EXPECT_LE(allocator.liveBlocks(), live + 1);  // at most the one in the slot
}

}  // namespace
}  // namespace TROBIX
