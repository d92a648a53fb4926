#include "Interfaces/TROBIX/impl/connection/NegotiatedFeatures.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <thread>
#include <vector>

#include "api/Communication/Protocol/ConnectOptionsPart.hpp"
#include "testsupport/PartBytes.hpp"
#include "viz/base/allocator.hpp"
#include "viz/base/sstream.hpp"

namespace TROBIX {
namespace {

namespace P = Communication::Protocol;
using testsupport::boolOption;
using testsupport::Bytes;
using testsupport::intOption;

// Every feature granted, and both data format options (the second one
// wins), as a server writes them: key, type code (0x03 INT, 0x1C BOOLEAN),
// value little-endian.
const Bytes kEverythingGranted = {
    42,   0,    12,   0,    0,    0,    0,    0,     // kind, attributes, 12 options, big count
    48,   0,    0,    0,    48,   0,    0,    0,     // buffer length and size
    12,   0x03, 4,    0,    0,    0,                 // DataFormatVersion 4
    23,   0x03, 7,    0,    0,    0,                 // DataFormatVersion2 7
    4,    0x1C, 1,                                   // SupportsLargeBulkOperations
    21,   0x1C, 1,                                   // IgnoreUnknownParts
    13,   0x1C, 1,                                   // KuvoVarcharMode
    15,   0x03, 3,    0,    0,    0,                 // ClientDistributionMode 3
    31,   0x1C, 1,                                   // BdxEnabled
    24,   0x1C, 1,                                   // ItabParameter
    28,   0x1C, 1,                                   // ClientInfoNullValueSupported
    30,   0x1C, 1,                                   // NonTransactionalPrepare
    37,   0x1C, 1,                                   // ImplicitLobStreaming
    34,   0x03, 0,    0,    0,    0,                 // Endianness 0: big-endian
};

// The flags, in a fixed order, to compare whole states.
std::vector<bool> flagsOf(const NegotiatedFeatures& f) {
  return {f.getIgnoreUnknownParts(),
          f.getKuvoVarcharMode(),
          f.isBdxEnabled(),
          f.getKuvoItabParameter(),
          f.isClientInfoNullValueSupported(),
          f.isPrepareNonTransactional(),
          f.getImplicitLobStreaming(),
          f.isServerBigEndian(),
          f.isDistributionWithoutServerSupport()};
}

const std::vector<bool> kNone(9, false);

class NegotiatedFeaturesTest : public ::testing::Test {
 protected:
  // Reads `part` (empty: a reply without options) into `features`.
  void read(Bytes part, viz::ostringstream* trace = nullptr) {
    m_part = std::move(part);
    if (m_part.empty()) {
      features.readNoOptions();
      return;
    }
    P::ConnectOptionsPart view(reinterpret_cast<P::RawPart*>(m_part.data()));
    features.readFormat(view, trace);
    features.readBdx(view, trace);
    features.readServerSupport(view, trace);
  }
  static Bytes options(const std::vector<Bytes>& list) { return testsupport::optionsPart(42, list); }

  NegotiatedFeatures features;
  Bytes m_part;
};

TEST_F(NegotiatedFeaturesTest, AnUnconnectedConnectionAssumesFormatOneAndNoGrants) {
  EXPECT_EQ(1, features.getDataFormatVersion());
  EXPECT_EQ(32767, features.getMaxNumberOfRecordsInBatch());
  EXPECT_EQ(kNone, flagsOf(features));
}

// Each option alone, or with what it depends on, grants its flag and no
// other; a value that does not grant leaves everything off.
TEST_F(NegotiatedFeaturesTest, EachOptionGrantsOnlyItsOwnFlag) {
  const Bytes mode = intOption(15, 1);
  struct Case {
    const char* name;
    std::vector<Bytes> options;
    int flag;  // index into flagsOf, -1 for none
  };
  const Case cases[] = {
      {"ignore unknown parts", {mode, boolOption(21, true)}, 0},
      {"kuvo varchar mode", {mode, boolOption(13, true)}, 1},
      {"bdx", {mode, boolOption(31, true)}, 2},
      {"itab without bdx", {mode, boolOption(24, true)}, -1},
      {"bdx off, itab on", {mode, boolOption(31, false), boolOption(24, true)}, -1},
      {"null client info", {mode, boolOption(28, true)}, 4},
      {"prepare outside a transaction", {mode, boolOption(30, true)}, 5},
      {"implicit lob streaming", {mode, boolOption(37, true)}, 6},
      {"big endian", {mode, intOption(34, 0)}, 7},
      {"little endian", {mode, intOption(34, 1)}, -1},
      {"flags given as false", {mode, boolOption(21, false), boolOption(37, false), boolOption(4, false)}, -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    features.reset();
    read(options(c.options));
    std::vector<bool> expected = kNone;
    if (c.flag >= 0) expected[c.flag] = true;
    EXPECT_EQ(expected, flagsOf(features));
    EXPECT_EQ(32767, features.getMaxNumberOfRecordsInBatch());
    EXPECT_EQ(0, features.getDataFormatVersion());  // no data format option
  }
}

TEST_F(NegotiatedFeaturesTest, AReplyWithoutOptionsMeansFormatZeroAndTheDefaultBatch) {
  read(kEverythingGranted);
  read(Bytes());
  EXPECT_EQ(0, features.getDataFormatVersion());
  EXPECT_EQ(32767, features.getMaxNumberOfRecordsInBatch());
  EXPECT_TRUE(features.isBdxEnabled());
}

// A connect that starts over keeps what the first reply granted; only the
// data format, unknown parts, the varchar mode and the byte order follow the
// later reply. A reset takes everything back.
TEST_F(NegotiatedFeaturesTest, GrantsStayUntilReset) {
  read(kEverythingGranted);
  read(options({intOption(12, 5), intOption(15, 3)}));
  EXPECT_EQ(5, features.getDataFormatVersion());
  EXPECT_EQ(2147483647, features.getMaxNumberOfRecordsInBatch());
  const std::vector<bool> kept = {false, false, true, true, true, true, true, false, false};
  EXPECT_EQ(kept, flagsOf(features));

  read(kEverythingGranted);
  features.reset();
  EXPECT_EQ(1, features.getDataFormatVersion());
  EXPECT_EQ(32767, features.getMaxNumberOfRecordsInBatch());
  EXPECT_EQ(kNone, flagsOf(features));
}

// A big-endian server's flag must not outlive its reply: a later reply of a
// little-endian server, or one without options, would otherwise have its
// columnar results byte-swapped.
TEST_F(NegotiatedFeaturesTest, TheByteOrderFollowsEveryReply) {
  const Bytes mode = intOption(15, 1);
  struct Case {
    const char* name;
    Bytes later;
  };
  const Case cases[] = {
      {"little endian", options({mode, intOption(34, 1)})},
      {"byte order not named", options({mode})},
      {"no options", Bytes()},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    features.reset();
    read(options({mode, intOption(34, 0)}));
    ASSERT_TRUE(features.isServerBigEndian());
    read(c.later);
    EXPECT_FALSE(features.isServerBigEndian());
  }
}

TEST_F(NegotiatedFeaturesTest, EachGrantIsOneTraceLine) {
  viz::ostringstream trace(viz::allocator::global_allocator());
  read(options({intOption(15, 1), boolOption(31, true), boolOption(21, false), intOption(34, 0)}), &trace);
  EXPECT_EQ("BDX SUPPORTED\nSERVER IS BIG ENDIAN\n", std::string(trace.c_str()));
}

// A reconnect writes the grants while statements of other threads read
// them without a lock: each read sees a value one of the two states holds
// (the thread sanitizer build reports any plain access among them).
TEST_F(NegotiatedFeaturesTest, AReaderDuringAReconnectSeesWholeValues) {
  constexpr int kRounds = 2000;
  std::thread reconnect([this] {
    for (int i = 0; i < kRounds; ++i) {
      features.reset();
      read(kEverythingGranted);
    }
  });
  int badFormat = 0;
  int badBatch = 0;
  for (int i = 0; i < kRounds; ++i) {
    const std::uint8_t format = features.getDataFormatVersion();
    const std::int32_t batch = features.getMaxNumberOfRecordsInBatch();
    if (format != 1 && format != 7) ++badFormat;
    if (batch != 32767 && batch != 2147483647) ++badBatch;
    (void)flagsOf(features);  // read for the sanitizer: any flag value is a whole one
  }
  reconnect.join();
  EXPECT_EQ(0, badFormat);
  EXPECT_EQ(0, badBatch);
  EXPECT_EQ(7, features.getDataFormatVersion());
  EXPECT_TRUE(features.isServerBigEndian());
}

}  // namespace
}  // namespace TROBIX
