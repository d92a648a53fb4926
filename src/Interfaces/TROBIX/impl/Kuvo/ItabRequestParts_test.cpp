/*
 * Checks the byte layout of the request parts and the room checks at their exact limits. Each
 * writer test first uses a buffer one byte too small, which must stay empty, and then one that
 * fits exactly. sampleItab supplies the table descriptor for both, while the last test compares
 * the shared-memory record directly, without a part buffer.
 */
#include "Interfaces/TROBIX/impl/Kuvo/ItabRequestParts.hpp"

#include <gtest/gtest.h>

#include <cstring>

#include "api/Communication/Protocol/PartTestSupport.hpp"

namespace TROBIX {
namespace {

using Communication::Protocol::PI_BUFFER_FULL;
using Communication::Protocol::PI_OK;
using Communication::Protocol::testing::Bytes;
using Communication::Protocol::testing::PartBuffer;

// Every named member is set after the fill, so 0x5A remains only in padding, the six bytes after
// fcnt. The three references get different values, so a swapped order shows in the output.
BdxItabDescriptor_v0_0 sampleItab(BdxFieldDescriptor_v0_0* fields, std::uint16_t fcnt) {
  BdxItabDescriptor_v0_0 itab;
  std::memset(&itab, 0x5A, sizeof itab);  // padding travels as the caller left it
  itab.lsize = 0x28;
  itab.bsize = 0x10;
  itab.initial_bref = 0xB1;
  itab.initial_sref = 0x51;
  itab.initial_xsref = 0x71;
  itab.flist = fields;
  itab.fcnt = fcnt;
  return itab;
}

TEST(ItabRequestParts, TableDescriptionHandWritten) {
  // The second record has a nonzero value in each member, so one written to the wrong offset
  // shows. Its offset 20 becomes 0x14 and its column -1 becomes four 0xFF bytes.
  BdxFieldDescriptor_v0_0 fields[2] = {{false, 0, 0, 20, 0, 0}, {true, 19, 2, 8, 20, -1}};
  const BdxItabDescriptor_v0_0 itab = sampleItab(fields, 2);
  const Bytes expected = {
      0x28, 0, 0, 0,  0x10, 0, 0, 0,                   // lsize, bsize
      0x51, 0, 0, 0,  0, 0, 0, 0,                      // initial_sref
      0x71, 0, 0, 0,  0, 0, 0, 0,                      // initial_xsref
      0xB1, 0, 0, 0,  0, 0, 0, 0,                      // initial_bref
      0x02, 0x00,     0x01, 0x00,                      // fcnt, initial target fields
      0x00, 0x00, 0x00, 0x00, 0x14, 0, 0, 0, 0x00, 0, 0, 0, 0x00, 0x00, 0x00, 0x00,  // TYPC, 20 bytes at 0, column 0
      0x01, 0x13, 0x02, 0x00, 0x08, 0, 0, 0, 0x14, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0xFF,  // box, TYPCSTRING, initial
  };
  // Two fields need 36 + 2 x 16 = 68 bytes, so 67 is the largest size that must be refused.
  PartBuffer tight(67, Communication::Protocol::PartKind_Itab_Metadata);
  Communication::Protocol::ItabMetadataPart tightPart(tight.raw());
  EXPECT_EQ(writeTableDescription(tightPart, itab, 1), PI_BUFFER_FULL);
  EXPECT_TRUE(tight.data().empty());

  PartBuffer b(68, Communication::Protocol::PartKind_Itab_Metadata);
  Communication::Protocol::ItabMetadataPart part(b.raw());
  ASSERT_EQ(writeTableDescription(part, itab, 1), PI_OK);
  EXPECT_EQ(b.data(), expected);

  // Without fields the null list is accepted and the 36-byte head is the whole part.
  PartBuffer none(36, Communication::Protocol::PartKind_Itab_Metadata);
  Communication::Protocol::ItabMetadataPart nonePart(none.raw());
  ASSERT_EQ(writeTableDescription(nonePart, sampleItab(nullptr, 0), 0), PI_OK);
  EXPECT_EQ(none.data().size(), 36u);
}

TEST(ItabRequestParts, BdxRequestMetadataWithoutFields) {
  BdxItabDescriptor_v0_0 itab = sampleItab(nullptr, 0);
  BdxShmDescriptor_v0_0 shm;
  std::memset(&shm, 0x33, sizeof shm);
  Bytes expected = {
      0x00, 0x00, 0x00, 0x00,                          // TRANSPORT_SHM
      0x00, 0x00, 0x00, 0x00,                          // version 0.0
      0x58, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,  // 88 serialized bytes
  };
  // The expected images are read from the objects themselves, so their padding is compared too; 40
  // and 48 are the sizes KuvoTypes.hpp asserts.
  const auto* s = reinterpret_cast<const unsigned char*>(&shm);
  expected.insert(expected.end(), s, s + 40);
  const auto* t = reinterpret_cast<const unsigned char*>(&itab);
  expected.insert(expected.end(), t, t + 48);

  // The 16-byte preamble plus 88 serialized bytes make 104, so 103 is one short.
  PartBuffer tight(103, Communication::Protocol::PartKind_Bdx_Request_Metadata);
  Communication::Protocol::BdxRequestMetadata tightPart(tight.raw());
  EXPECT_EQ(writeBdxRequestMetadata(tightPart, Communication::Protocol::TRANSPORT_SHM, {0, 0}, itab, shm),
            PI_BUFFER_FULL);
  EXPECT_TRUE(tight.data().empty());

  PartBuffer b(104, Communication::Protocol::PartKind_Bdx_Request_Metadata);
  Communication::Protocol::BdxRequestMetadata part(b.raw());
  ASSERT_EQ(writeBdxRequestMetadata(part, Communication::Protocol::TRANSPORT_SHM, {0, 0}, itab, shm), PI_OK);
  EXPECT_EQ(b.data(), expected);
}

TEST(ItabRequestParts, ShmDataOfBothTransports) {
  // The record holds transport 4, id 4, length 8 and offset 8 bytes, low byte first: 4242 is
  // 0x1092 and appears as 0x92, 0x10. On the socket the id becomes 0xFF bytes and the offset
  // zeros, while the length 0x10000 stays the same.
  BdxShmDescriptor_v0_0 shm{};
  shm.shmId = 4242;
  shm.shmOffset = 0x100;
  shm.shmSize = 0x10000;
  const struct {
    bool sharedMemory;
    Bytes bytes;
  } cases[] = {
      {true, {0x00, 0, 0, 0, 0x92, 0x10, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0}},
      {false, {0x01, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0xFF, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}},
  };
  for (const auto& c : cases) {
    const Communication::Protocol::ItabShmData data = itabShmData(shm, c.sharedMemory);
    const auto* p = reinterpret_cast<const unsigned char*>(&data);
    EXPECT_EQ(Bytes(p, p + sizeof data), c.bytes) << c.sharedMemory;
  }
}

}  // namespace
}  // namespace TROBIX
