#include "Interfaces/TROBIX/impl/fuzz/KuvoDialogues.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "Interfaces/TROBIX/impl/statement/StatementTestSupport.hpp"
#include "testsupport/Mutations.hpp"

namespace TROBIX {
namespace {

using statementtest::Bytes;
using statementtest::le32;
using statementtest::part;

// One reply segment as the fuzzer takes it: a 2-byte length, then the
// segment (the reply packet less its 32-byte header).
Bytes segmentInput(std::int16_t functionCode, const std::vector<Bytes>& parts) {
  const Bytes packet = statementtest::reply(functionCode, parts);
  const std::size_t length = packet.size() - 32;
  Bytes input(2 + length);
  input[0] = static_cast<std::uint8_t>(length);
  input[1] = static_cast<std::uint8_t>(length >> 8);
  std::copy(packet.begin() + 32, packet.end(), input.begin() + 2);
  return input;
}

Bytes seed(std::uint8_t road, const std::vector<Bytes>& segments) {
  Bytes input = {road};
  for (const Bytes& s : segments) input.insert(input.end(), s.begin(), s.end());
  return input;
}

TEST(KuvoDialoguesFuzz, SeedsAndMutationsStayInsideTheirBuffers) {
  const Bytes readRequest = part(25, 0, 1, le32(7));
  const Bytes writeRequest = part(26, 0, 1, le32(8));
  const Bytes rows = part(58, 0, 1, Bytes(10, 0x11));
  const Bytes final = segmentInput(8, {});
  const std::vector<::testsupport::Input> seeds = {
      // a read and a write request, then the final reply
      seed(0, {segmentInput(21, {readRequest, writeRequest, rows}), final}),
      // a read callback that writes one byte more than offered
      seed(2 << 1, {segmentInput(21, {readRequest}), final}),
      // a write request without its rows, and an unknown table
      seed(0, {segmentInput(21, {writeRequest, part(25, 0, 1, le32(99))})}),
      // the table parameter asked for twice, then the final reply
      seed(1, {segmentInput(24, {part(24, 0, 1, le32(3))}), segmentInput(24, {part(24, 0, 1, le32(3))}), final}),
      // the table parameter named twice, or a stream parameter named
      seed(1, {segmentInput(24, {part(24, 0, 2, Bytes{3, 0, 0, 0, 3, 0, 0, 0})})}),
      seed(1, {segmentInput(24, {part(24, 0, 1, le32(1))})}),
  };
  fuzz::callbackCalls() = 0;
  EXPECT_TRUE(fuzz::exerciseKuvoDialogues(seeds[0].data(), seeds[0].size()));
  EXPECT_EQ(2u, fuzz::callbackCalls());  // both requests served
  fuzz::callbackCalls() = 0;
  EXPECT_TRUE(fuzz::exerciseKuvoDialogues(seeds[3].data(), seeds[3].size()));
  EXPECT_EQ(2u, fuzz::callbackCalls());  // two refills
  // A warning with an exchange lets the dialogue go on, and is reported.
  const Bytes twoTurns = seed(0, {segmentInput(21, {readRequest}), segmentInput(21, {readRequest}), final});
  for (const bool warn : {false, true}) {
    SCOPED_TRACE(warn);
    Bytes input = twoTurns;
    if (warn) input[0] |= 16;
    fuzz::callbackCalls() = 0;
    EXPECT_TRUE(fuzz::exerciseKuvoDialogues(input.data(), input.size()));
    EXPECT_EQ(2u, fuzz::callbackCalls());
    EXPECT_EQ(warn ? TROBIX_SUCCESS_WITH_INFO : TROBIX_OK, fuzz::lastResult());
  }
  ::testsupport::forMutations(seeds, 40, [](const unsigned char* data, std::size_t size) {
    EXPECT_TRUE(fuzz::exerciseKuvoDialogues(data, size));
  });
}

}  // namespace
}  // namespace TROBIX
