/*
 * Builds each kind of select and fetch request on both transports and compares the resulting
 * parts, in order, with expected bytes. Every case is then built again in a message one byte too
 * small, which must fail. Table provides the linked descriptors, shmPart and kDescription the
 * expected contents that several cases share, and a last test covers a parameter block with a null
 * descriptor.
 */
#include "Interfaces/TROBIX/impl/Kuvo/ItabRequestSegment.hpp"

#include <gtest/gtest.h>

#include <vector>

#include "testsupport/PartBytes.hpp"
#include "testsupport/SentParts.hpp"

namespace TROBIX {
namespace {

namespace P = Communication::Protocol;
using testsupport::build;
using testsupport::Bytes;
using testsupport::bytesOf;
using testsupport::putLE;
using testsupport::SentPart;

// A one-field table whose descriptors point into the object itself: the block to itab and area,
// itab to field. A copy would still point at the original, so the tests use each Table in place.
// The area's offset 16 and size 84 together cover the 100 bytes of memory.
struct Table {
  Table() {
    area.shmId = 42;
    area.shmPtr = memory;
    area.shmOffset = 16;
    area.shmSize = 84;
    area.shmInstanceId = 3;
    itab.lsize = 4;
    itab.flist = &field;
    itab.fcnt = 1;
    block.version = {0, 0};
    block.itab_descr = &itab;
    block.shm_descr = &area;
  }
  unsigned char memory[100] = {};
  BdxShmDescriptor_v0_0 area{};
  BdxFieldDescriptor_v0_0 field{false, 0, 0, 4, 0, 0};
  BdxItabDescriptor_v0_0 itab{};
  ExecuteReadParamData_v0_0 block{};
};

// Expected shared-memory part, 24 bytes. Size 84 is the same on both transports; the id 42 and
// offset 16 give way to -1 and 0 on the socket.
Bytes shmPart(bool sharedMemory) {
  Bytes b = {static_cast<std::uint8_t>(sharedMemory ? 0 : 1), 0, 0, 0};
  putLE(b, sharedMemory ? 42 : 0xFFFFFFFF, 4);
  putLE(b, 84, 8);
  putLE(b, sharedMemory ? 16 : 0, 8);
  return b;
}

// Table description of the Table fixture: 36 head bytes plus one 16-byte field record make 52.
// Only lsize, the two counts and the field size are nonzero.
const Bytes kDescription = {4, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
                            0, 0, 0, 0, 0, 0, 0, 0, 1, 0, 2, 0,  // fcnt 1, 2 initial fields
                            0, 0, 0, 0, 4, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};

TEST(ItabRequestSegment, SelectAndFetchPartsByHand) {
  const unsigned char resultSetID[8] = {0xA1, 0xA2, 0xA3, 0xA4, 0xA5, 0xA6, 0xA7, 0xA8};
  const SentPart fetch1000{P::PartKind_FetchSize, 1, {0xE8, 0x03, 0x00, 0x00}};
  // The value 0x80000000 does not fit a positive signed 32-bit number; these bytes show that the
  // cast to int in the segment code keeps its bits.
  const SentPart fetchHuge{P::PartKind_FetchSize, 1, {0x00, 0x00, 0x00, 0x80}};
  const SentPart rsid{P::PartKind_ResultSetID, 1, Bytes(resultSetID, resultSetID + 8)};
  for (const bool sharedMemory : {false, true}) {
    SCOPED_TRACE(sharedMemory ? "shared memory" : "socket");
    Table t;
    Bytes bdx = {static_cast<std::uint8_t>(sharedMemory ? 0 : 1), 0, 0, 0, 0, 0, 0, 0};
    // The announced length for one field: 40 + 48 + 16 = 104, without the 16 bytes of transport,
    // version and length.
    putLE(bdx, 104, 8);
    // The images are taken from the live objects because they hold pointers, whose values differ
    // from run to run.
    for (const Bytes& image : {bytesOf(&t.area, 40), bytesOf(&t.itab, 48), bytesOf(&t.field, 16)}) {
      bdx.insert(bdx.end(), image.begin(), image.end());
    }
    struct Case {
      const char* name;
      // The lambdas capture nothing and so convert to this plain function pointer; all they need
      // arrives as arguments.
      bool (*add)(P::RequestSegment&, Table&, bool, const unsigned char (&)[8]);
      std::vector<SentPart> parts;
    } cases[] = {
        {"select, plain descriptor",
         [](P::RequestSegment& s, Table& t, bool shm, const unsigned char(&)[8]) {
           return addDescriptorSelectParts(s, t.itab, 2, t.area, shm, 1000);
         },
         {{P::PartKind_Itab_SHM, 0, shmPart(sharedMemory)}, fetch1000, {P::PartKind_Itab_Metadata, 0, kDescription}}},
        {"select, parameter block",
         [](P::RequestSegment& s, Table& t, bool shm, const unsigned char(&)[8]) {
           return addBlockSelectParts(s, t.block, shm, 0x80000000u);
         },
         {{P::PartKind_Bdx_Request_Metadata, 0, bdx}, fetchHuge}},
        {"fetch with the area",
         [](P::RequestSegment& s, Table& t, bool shm, const unsigned char(&id)[8]) {
           return addFetchNextChunkParts(s, id, &t.area, shm, 1000);
         },
         {rsid, {P::PartKind_Itab_SHM, 0, shmPart(sharedMemory)}, fetch1000}},
        {"fetch without it",
         [](P::RequestSegment& s, Table&, bool shm, const unsigned char(&id)[8]) {
           return addFetchNextChunkParts(s, id, nullptr, shm, 1000);
         },
         {rsid, fetch1000}},
    };
    for (const Case& c : cases) {
      SCOPED_TRACE(c.name);
      const auto r = build(P::MessageType_ExecuteItab, 1024,
                           [&](P::RequestSegment& s) { return c.add(s, t, sharedMemory, resultSetID); });
      EXPECT_TRUE(r.built);
      EXPECT_EQ(r.parts, c.parts);
      // Without room for the last part the request is not built.
      std::uint64_t used = 32 + 24;
      // Each part takes 16 bytes plus its data rounded up to a multiple of 8. For the plain
      // descriptor select the data sizes 24, 4 and 52 become 24, 8 and 56, so the parts take 40 +
      // 24 + 72 = 136 and used is 56 + 136 = 192; a message of 191 must fail.
      for (const SentPart& p : c.parts) used += 16 + (p.data.size() + 7) / 8 * 8;
      const auto small = build(P::MessageType_ExecuteItab, used - 1,
                               [&](P::RequestSegment& s) { return c.add(s, t, sharedMemory, resultSetID); });
      EXPECT_FALSE(small.built);
    }
  }
}

TEST(ItabRequestSegment, ABlockWithoutItsDescriptorsBuildsNothing) {
  Table t;
  // Only one of the two pointers is null, yet nothing may be added: the check runs before the
  // first AddPart, and the failure also keeps the fetch size out.
  t.block.shm_descr = nullptr;
  const auto r = build(P::MessageType_ExecuteItab, 1024,
                       [&](P::RequestSegment& s) { return addBlockSelectParts(s, t.block, false, 10); });
  EXPECT_FALSE(r.built);
  EXPECT_TRUE(r.parts.empty());
}

}  // namespace
}  // namespace TROBIX
