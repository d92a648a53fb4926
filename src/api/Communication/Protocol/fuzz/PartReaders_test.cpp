#include "api/Communication/Protocol/fuzz/PartReaders.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <vector>

namespace Communication {
namespace Protocol {
namespace {

using Bytes = std::vector<std::uint8_t>;

// A part input: road 0, the kind, a 32-bit count, then the data.
Bytes partInput(PartKindEnum kind, std::int32_t count, const Bytes& data) {
  Bytes input;
  input.reserve(6 + data.size());
  input.push_back(0x00);
  input.push_back(static_cast<std::uint8_t>(kind));
  for (int shift = 0; shift < 32; shift += 8)  // little-endian, as on the wire
    input.push_back(static_cast<std::uint8_t>(static_cast<std::uint32_t>(count) >> shift));
  input.insert(input.end(), data.begin(), data.end());
  return input;
}

// Seeds of well-formed parts the mutations start from.
std::vector<Bytes> seeds() {
  return {
      partInput(PartKind_ConnectOptions, 3,
                {0x01, 0x03, 0x39, 0x30, 0x00, 0x00, 0x03, 0x1D, 0x02, 0x00, 'e', 'n', 0x12, 0x1C, 0x01}),
      partInput(PartKind_TopologyInformation, 1, {0x02, 0x00, 0x05, 0x03, 0x02, 0x00, 0x00, 0x00, 0x01, 0x1D, 0x01,
                                                  0x00, 'h'}),
      partInput(PartKind_Error, 1, {0xF6, 0xFF, 0xFF, 0xFF, 0x03, 0x00, 0x00, 0x00, 0x05, 0x00, 0x00, 0x00, 0x01, 'H',
                                    'Y', '0', '0', '0', 'o', 'o', 'p', 's', '!', 0x00}),
      partInput(PartKind_ParameterMetaData, 1, {0x02, 0x03, 0x01, 0x00, 0x00, 0x00, 0x00, 0x00, 0x0A, 0x00, 0x00,
                                                0x00, 0x00, 0x00, 0x00, 0x00, 0x02, 'P', '1'}),
      partInput(PartKind_ClientInfo, 2, {0x03, 'A', 'P', 'P', 0x01, 'x', 0x04, 'U', 'S', 'E', 'R', 0xFF}),
      partInput(PartKind_ReadLOBReply, 1, {1, 2, 3, 4, 5, 6, 7, 8, 0x06, 0x02, 0x00, 0x00, 0x00, 0, 0, 0, 'a', 'b'}),
      partInput(PartKind_PartitionInformation, 1, {0x02, 0, 0, 0, 0, 0, 0, 0, 0x01, 0, 0, 0, 0x01, 0, 0, 0, 0x03, 0,
                                                   0, 0, 0x01, 0x1D, 0, 0, 0x01, 0, 0, 0, 0x05, 0, 0, 0}),
      partInput(PartKind_Bdx_Reply_Metadata, 1, {0x01, 0x00, 0x02, 0x00, 0x03, 0, 0, 0, 0, 0, 0, 0, 'a', 'b', 'c'}),
  };
}

// The same mutations a fuzzer starts with, over a fixed seed, so that every
// build (the sanitizer one in particular) walks the readers over thousands of
// malformed parts.
TEST(PartReaders, SurviveMutatedParts) {
  std::mt19937 random(20261212);
  for (const Bytes& seed : seeds()) {
    fuzz::exerciseParts(seed.data(), seed.size());
    for (int round = 0; round < 1500; ++round) {
      Bytes input = seed;
      const int edits = 1 + static_cast<int>(random() % 4);
      for (int e = 0; e < edits; ++e) {
        const std::size_t at = 6 + random() % (input.size() - 6);
        switch (random() % 4) {
          case 0:
            input[at] = static_cast<std::uint8_t>(random());
            break;
          case 1:
            input[at] = (random() & 1) ? 0xFF : 0x00;
            break;
          case 2:
            input.resize(at);  // cut the tail
            break;
          default:
            input[2 + random() % 4] = static_cast<std::uint8_t>(random());  // the count
            break;
        }
        if (input.size() <= 6) break;
      }
      // Each kind reads the others' bytes too: every reader sees every shape.
      input[1] = static_cast<std::uint8_t>(random() % 70);
      fuzz::exerciseParts(input.data(), input.size());
    }
  }
}

TEST(PartReaders, SurviveMutatedReplies) {
  // A valid reply of one segment with a rows-affected part and an error part.
  Bytes packet(32 + 24 + 16 + 8 + 16 + 24, 0);
  ReplyPacket reply(reinterpret_cast<RawPacket*>(packet.data()), static_cast<unsigned>(packet.size()));
  reply.Init(1, 1);
  ReplySegment segment = reply.AddSegment(false);
  ASSERT_EQ(PI_OK, segment.addRowsAffectedPart(3));
  ASSERT_EQ(PI_OK, segment.addErrorPart(-1, 0, 5, ErrorLevel_Error, "HY000",
                                        reinterpret_cast<const unsigned char*>("oops!")));
  Bytes seed = {0x01};
  seed.insert(seed.end(), packet.begin(), packet.end());
  EXPECT_NE(0u, fuzz::exerciseParts(seed.data(), seed.size()));
  std::mt19937 random(4151);
  for (int round = 0; round < 3000; ++round) {
    Bytes input = seed;
    const std::size_t at = 1 + random() % (input.size() - 1);
    if (random() % 5 == 0)
      input.resize(at);
    else
      input[at] = static_cast<std::uint8_t>(random());
    fuzz::exerciseParts(input.data(), input.size());
  }
}

}  // namespace
}  // namespace Protocol
}  // namespace Communication
