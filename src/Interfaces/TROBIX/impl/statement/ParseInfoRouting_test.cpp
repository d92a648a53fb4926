// The volume of a row from the key values of its partition levels.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <cstring>
#include <functional>
#include <new>
#include <set>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "Interfaces/TROBIX/impl/connection/Connection.hpp"
#include "Interfaces/TROBIX/impl/conversion/SQLNumeric.hpp"
#include "Interfaces/TROBIX/impl/conversion/Translator.hpp"
#include "Interfaces/TROBIX/impl/errortrace/Error.hpp"
#include "Interfaces/TROBIX/impl/statement/ParseInfo.hpp"
#include "Interfaces/TROBIX/impl/statement/PreparedStatement.hpp"
#include "Interfaces/TROBIX/impl/statement/StatementTestSupport.hpp"
#include "testsupport/ConnectionFixture.hpp"
#include "testsupport/Lookup2Reference.hpp"
#include "testsupport/TestTranslator.hpp"

namespace TROBIX {
namespace {

namespace P = Communication::Protocol;
using statementtest::Bytes;
using testsupport::lookup2;

// A key as a test writes it: {1, 'I'} is parameter 1, counted from one, hashed by the rules of an
// INT column, with function left at 0.
struct Key {
  std::int32_t parameter;
  char attribute;
  std::uint8_t function = 0;
};

// A partition information part: method, 7 reserved bytes, the counts, 8
// bytes per key (index, function, attribute, 2 reserved), 8 per partition.
Bytes partitionPart(std::uint8_t method, const std::vector<Key>& keys,
                    const std::vector<std::pair<std::uint32_t, std::uint32_t>>& partitions) {
  Bytes data = {method, 0, 0, 0, 0, 0, 0, 0};
  statementtest::putLE(data, keys.size(), 4);
  statementtest::putLE(data, partitions.size(), 4);
  for (const Key& k : keys) {
    // The cast keeps the bit pattern of a negative index, which has to pass through an unsigned
    // little-endian field.
    statementtest::putLE(data, static_cast<std::uint32_t>(k.parameter), 4);
    // The part holds the function before the attribute, the reverse of Key's member order.
    data.push_back(k.function);
    data.push_back(static_cast<std::uint8_t>(k.attribute));
    data.push_back(0);
    data.push_back(0);
  }
  for (const auto& p : partitions) {
    // The first number is the partition, counted from one, and the second the volume that holds
    // it.
    statementtest::putLE(data, p.first, 4);
    statementtest::putLE(data, p.second, 4);
  }
  return statementtest::part(P::PartKind_PartitionInformation, 0, 1, data);
}

// Volume 1 holds partitions 1 and 4, so four partitions give three volumes. Expectations therefore
// turn partition 4 into volume 1 and take any other partition number as the volume itself.
const std::vector<std::pair<std::uint32_t, std::uint32_t>> kFourPartitions = {{1, 1}, {2, 2}, {3, 3}, {4, 1}};

// Parameters 1 INT, 2 NVARCHAR(20), 3 INT; bindings of one row each.
class ComputeVolume : public testsupport::ConnectionFixture {
 protected:
  ComputeVolume() : sql("INSERT INTO T VALUES (?, ?, ?)", TROBIX_StringEncodingType::Ascii, allocator),
                    scratch(allocator) {}
  // The statement is built by placement new in memory of the connection's allocator, while the
  // parse information comes from plain new. TearDown has to release each in its own way.
  void SetUp() override {
    statement = new (connection->allocator.allocate(sizeof(PreparedStatement))) PreparedStatement(*connection);
    info = new ParseInfo(*connection, sql, P::FunctionCode_Insert);
    Error err(nullptr, allocator);
    for (std::uint8_t type : {P::TypeCode_INT, P::TypeCode_NVARCHAR, P::TypeCode_INT}) {
      const P::RawParameterMetaData entry = testsupport::parameterEntry(type, 1, 20);
      ASSERT_TRUE(info->addParameter(entry, Conversion::NameBytes(), *statement, err));
    }
    // Tests that bind nothing themselves rely on these values: 42 folds to partition 4 of four, 7
    // feeds the second level, and the empty text is compared with NULL.
    bindInt(1, 42);
    bindText(2, "");
    bindInt(3, 7);
  }
  void TearDown() override {
    delete info;
    // Memory from the connection's allocator must not go to delete, so the destructor runs by hand
    // before the block is given back.
    statement->~PreparedStatement();
    connection->allocator.deallocate(statement);
  }
  // Routing reads the value and indicator through the bound addresses, so both live in the fixture
  // and outlast this call. An indicator of 4 is a plain length, -1 means NULL, and -2 or -100
  // means data at execute.
  void bindInt(unsigned index, std::int32_t value, TROBIX_Length indicator = 4) {
    ints[index] = value;
    indicators[index] = indicator;
    ASSERT_EQ(TROBIX_OK, statement->bindParameter(index, TROBIX_HOSTTYPE_INT4, &ints[index], &indicators[index], 4,
                                                  0, 0, false));
  }
  void bindText(unsigned index, const std::string& value) {
    // The assignment may move the string's storage, so it comes before the address is taken for
    // the binding.
    texts[index] = value;
    // The indicator gives the bytes that count as the value, blanks included: 4 for "AB  " and 0
    // for an empty text.
    indicators[index] = static_cast<TROBIX_Length>(value.size());
    ASSERT_EQ(TROBIX_OK, statement->bindParameter(index, TROBIX_HOSTTYPE_ASCII, &texts[index][0], &indicators[index],
                                                  20, 0, 0, false));
  }
  // Replaces the levels by these parts, the first replacing what was known.
  void levels(const std::vector<Bytes>& parts) {
    // The parts are handed on as pointers into these bytes. Keeping them in the fixture lets them
    // outlive the caller's temporary vector.
    stored = parts;
    for (std::size_t i = 0; i < stored.size(); ++i)
      info->setPartitionInformation(P::PartitionInformationPart(reinterpret_cast<P::RawPart*>(stored[i].data())),
                                    i == 0);
  }
  // Routes row 0 with binding type 0. The results go into members that keep their values between
  // calls, so a test that checks for untouched results sets them first.
  TROBIX_Retcode compute() { return info->computeVolumeID(volume, *statement, 0, 0, scratch, localonly); }

  EncodedString sql;
  viz::string scratch;
  PreparedStatement* statement = nullptr;
  ParseInfo* info = nullptr;
  std::vector<Bytes> stored;
  // Parameters count from one, so slot 0 of these arrays stays unused.
  std::int32_t ints[4] = {};
  std::string texts[4] = {std::string(20, ' '), std::string(20, ' '), std::string(20, ' '), std::string(20, ' ')};
  TROBIX_Length indicators[4] = {};
  // No partition map in these tests names volume 77. Together with localonly starting true, it
  // tells a result that was written as 0 and false from one that was left alone.
  std::uint32_t volume = 77;
  bool localonly = true;
};

// With zero levels the tally sees no votes, yet decideVolume still runs. It writes volume 0 and
// localonly false before reporting failure.
TEST_F(ComputeVolume, WithoutLevelsNoVolume) {
  EXPECT_EQ(TROBIX_NOT_OK, compute());
  EXPECT_EQ(0u, volume);
  EXPECT_FALSE(localonly);
}

TEST_F(ComputeVolume, OneIntegerLevelNamesItsPartitionsVolume) {
  // The hash of the text "42", by hand: its partition is 4, held by volume 1.
  ASSERT_EQ(3u, lookup2("42") % 4);
  levels({partitionPart(2, {{1, 'I'}}, kFourPartitions)});
  ASSERT_EQ(P::PartitionMethod_Hash, info->getPartitionMethod());
  EXPECT_EQ(TROBIX_OK, compute());
  EXPECT_EQ(1u, volume);
  EXPECT_TRUE(localonly);
  // Every value lands where the reference hash sends it.
  for (std::int32_t v = -50; v <= 50; ++v) {
    SCOPED_TRACE(v);
    bindInt(1, v);
    // The hash is that of the decimal text, minus sign included. Its remainder 0 to 3 is an index,
    // and adding one gives the partition number.
    const std::uint32_t partition = lookup2(std::to_string(v)) % 4 + 1;
    ASSERT_EQ(TROBIX_OK, compute());
    EXPECT_EQ(partition == 4 ? 1u : partition, volume);
  }
}

TEST_F(ComputeVolume, NullAndEmptyTextHashAlike) {
  ASSERT_EQ(1u, ValueHash::nullHash % 4);  // partition 2
  levels({partitionPart(2, {{1, 'I'}}, kFourPartitions)});
  // An indicator of -1 settles the hash as nullHash before any renderer runs, so the bound 0 is
  // not read.
  bindInt(1, 0, -1);
  EXPECT_EQ(TROBIX_OK, compute());
  EXPECT_EQ(2u, volume);
  levels({partitionPart(2, {{2, 'S'}}, kFourPartitions)});
  // Without this reset the 2 from the NULL case would satisfy the check for the empty text.
  volume = 77;
  EXPECT_EQ(TROBIX_OK, compute());
  EXPECT_EQ(2u, volume);
}

// Folding adds each key's remainder modulo the partition count, and addition does not depend on
// order. With four partitions, remainders 3 and 2 give 5, less 4 is 1, which is partition 2 either
// way.
TEST_F(ComputeVolume, KeyOrderDoesNotMatter) {
  bindText(2, "Zurich");
  std::set<std::uint32_t> seen;
  for (std::int32_t v = 0; v < 40; ++v) {
    SCOPED_TRACE(v);
    bindInt(1, v);
    levels({partitionPart(2, {{1, 'I'}, {2, 'S'}}, kFourPartitions)});
    ASSERT_EQ(TROBIX_OK, compute());
    const std::uint32_t forward = volume;
    levels({partitionPart(2, {{2, 'S'}, {1, 'I'}}, kFourPartitions)});
    ASSERT_EQ(TROBIX_OK, compute());
    EXPECT_EQ(forward, volume);
    // The residues of both keys summed.
    const std::uint32_t partition = (lookup2(std::to_string(v)) % 4 + lookup2("Zurich") % 4) % 4 + 1;
    EXPECT_EQ(partition == 4 ? 1u : partition, volume);
    seen.insert(volume);
  }
  // All three volumes have to turn up, or the comparison of the two orders could pass on a
  // constant result.
  EXPECT_EQ(3u, seen.size());
}

TEST_F(ComputeVolume, LevelsVote) {
  // Parameter 1 (42) folds to partition 4 (volume 1) of four; parameter 3
  // (7) folds to its partition of a map that names a volume of the test's choice.
  const std::uint32_t p7 = lookup2("7") % 4 + 1;
  // Partitions that 7 does not fold to get volume 9, so a lookup in the wrong slot shows up as a
  // volume no check accepts.
  auto mapFor7 = [&](std::uint32_t volumeOf7) {
    std::vector<std::pair<std::uint32_t, std::uint32_t>> map;
    for (std::uint32_t p = 1; p <= 4; ++p) map.emplace_back(p, p == p7 ? volumeOf7 : 9);
    return map;
  };
  // Both levels name volume 1. localonly depends on the number of distinct volumes, not of votes,
  // so it stays true here.
  levels({partitionPart(2, {{1, 'I'}}, kFourPartitions), partitionPart(2, {{3, 'I'}}, mapFor7(1))});
  EXPECT_EQ(TROBIX_OK, compute());
  EXPECT_EQ(1u, volume);
  EXPECT_TRUE(localonly);

  // A fixed seed makes the sequence of tie draws the same on each run.
  connection->random().setSeed(20261212);
  // Volumes 1 and 5 now have one vote each, so the tally draws between them on every call. The
  // loop must meet both.
  levels({partitionPart(2, {{1, 'I'}}, kFourPartitions), partitionPart(2, {{3, 'I'}}, mapFor7(5))});
  std::set<std::uint32_t> chosen;
  for (int i = 0; i < 64; ++i) {
    ASSERT_EQ(TROBIX_OK, compute());
    EXPECT_FALSE(localonly);
    chosen.insert(volume);
  }
  EXPECT_EQ((std::set<std::uint32_t>{1, 5}), chosen);

  // Two votes outweigh one.
  levels({partitionPart(2, {{1, 'I'}}, kFourPartitions), partitionPart(2, {{3, 'I'}}, mapFor7(5)),
          partitionPart(2, {{3, 'I'}}, mapFor7(5))});
  // Volume 5 has two votes against one for volume 1, so nothing is drawn and each repetition gives
  // the same volume. Two distinct volumes still make localonly false.
  for (int i = 0; i < 8; ++i) {
    ASSERT_EQ(TROBIX_OK, compute());
    EXPECT_EQ(5u, volume);
    EXPECT_FALSE(localonly);
  }
}

// Ties draw from the connection's one generator; rows routed on several
// threads share it.
TEST_F(ComputeVolume, TiesOnSeveralThreadsShareTheGenerator) {
  const std::uint32_t p7 = lookup2("7") % 4 + 1;
  std::vector<std::pair<std::uint32_t, std::uint32_t>> map;
  for (std::uint32_t p = 1; p <= 4; ++p) map.emplace_back(p, p == p7 ? 5 : 9);
  levels({partitionPart(2, {{1, 'I'}}, kFourPartitions), partitionPart(2, {{3, 'I'}}, map)});
  // The threads share the statement, the parse information and the generator. Results and the
  // scratch buffer, which routing may write to, belong to each thread.
  std::vector<std::thread> threads;
  std::atomic<int> wrong{0};
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&] {
      viz::string own(allocator);
      for (int i = 0; i < 500; ++i) {
        // Both start at values the check below rejects, so a call that reports success without
        // writing them is counted as wrong.
        std::uint32_t v = 0;
        bool local = true;
        if (info->computeVolumeID(v, *statement, 0, 0, own, local) != TROBIX_OK || (v != 1 && v != 5) || local)
          ++wrong;
      }
    });
  }
  // The counter is read only after every thread has finished.
  for (std::thread& t : threads) t.join();
  EXPECT_EQ(0, wrong.load());
}

TEST_F(ComputeVolume, AMissingPartitionCastsNoVote) {
  // 42 folds to partition 4 of four; the map lacks it.
  levels({partitionPart(2, {{1, 'I'}}, {{1, 1}, {2, 2}, {3, 3}, {5, 1}})});
  // Unlike a key without a hash, an unassigned partition gives the level volume 0 and lets the
  // decision run. The results are therefore overwritten with 0 and false.
  EXPECT_EQ(TROBIX_NOT_OK, compute());
  EXPECT_EQ(0u, volume);
  EXPECT_FALSE(localonly);
  // With a second level that votes, that level decides alone.
  levels({partitionPart(2, {{1, 'I'}}, {{1, 1}, {2, 2}, {3, 3}, {5, 1}}),
          partitionPart(2, {{3, 'I'}}, {{1, 6}, {2, 6}, {3, 6}, {4, 6}})});
  // Each partition of the second map names volume 6, so the outcome does not depend on where 7
  // folds. The first level's 0 is skipped in the tally, leaving one distinct volume.
  EXPECT_EQ(TROBIX_OK, compute());
  EXPECT_EQ(6u, volume);
  EXPECT_TRUE(localonly);
}

// A part with keys but a partition count of zero leaves no levels behind, so routing ends as it
// does when no part was ever set.
TEST_F(ComputeVolume, KeysWithoutPartitionsDropTheRoutingData) {
  levels({partitionPart(2, {{1, 'I'}}, {})});
  EXPECT_EQ(P::PartitionMethod_None, info->getPartitionMethod());
  EXPECT_TRUE(info->getPartitionParamInfos().empty());
  EXPECT_EQ(TROBIX_NOT_OK, compute());
  EXPECT_EQ(0u, volume);
}

// Each stops the computation: the caller's values stay.
TEST_F(ComputeVolume, UnroutableRowsLeaveTheVolumeAlone) {
  // Each case stops at a key that yields no hash, and computeVolumeID returns before decideVolume
  // writes anything. An 'A' key, for one, has no entry in KeyRoute::choose and keeps the renderer
  // that always fails.
  struct Case {
    const char* name;
    std::function<void()> arrange;
  } cases[] = {
      {"ALPHANUM key", [&] { levels({partitionPart(2, {{1, 'A'}}, kFourPartitions)}); }},
      {"ODBC TIME value",
       [&] {
         // The structure is read after this lambda has returned, so it must be static. Its host
         // type has no case in dateHash, which then reports no hash.
         static SQL_TIME_STRUCT t{1, 2, 3};
         ASSERT_EQ(TROBIX_OK, statement->bindParameter(1, TROBIX_HOSTTYPE_ODBCTIME, &t, nullptr, 6, 0, 0, false));
         levels({partitionPart(2, {{1, '@'}}, kFourPartitions)});
       }},
      {"data at execute",
       [&] {
         bindInt(1, 42, -2);
         levels({partitionPart(2, {{1, 'I'}}, kFourPartitions)});
       }},
      {"data at execute with a length",
       [&] {
         bindInt(1, 42, -100);
         levels({partitionPart(2, {{1, 'I'}}, kFourPartitions)});
       }},
      {"key of a later level",
       [&] {
         // The first level has already found volume 1 for 42 by the time this key fails. Its vote
         // is dropped, because the whole row returns without a decision.
         bindInt(3, 7, -2);
         levels({partitionPart(2, {{1, 'I'}}, kFourPartitions), partitionPart(2, {{3, 'I'}}, kFourPartitions)});
       }},
      {"text no INT reads", [&] {
         // The key's attribute 'I' picks the integer text renderer although parameter 2 is a text
         // column, and "4 2" is no integer.
         bindText(2, "4 2");
         levels({partitionPart(2, {{2, 'I'}}, kFourPartitions)});
       }},
  };
  for (Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A fresh fixture per case keeps bindings and levels from leaking into the next one. The
    // framework's own TearDown later matches the last SetUp here.
    TearDown();
    SetUp();
    c.arrange();
    volume = 77;
    localonly = true;
    EXPECT_EQ(TROBIX_NOT_OK, compute());
    EXPECT_EQ(77u, volume);
    EXPECT_TRUE(localonly);
  }
}

TEST_F(ComputeVolume, KeyParameterNotBoundReadsAsNoValue) {
  levels({partitionPart(2, {{3, 'I'}}, kFourPartitions)});
  // A statement bound only up to parameter 2.
  PreparedStatement* fewer = new (connection->allocator.allocate(sizeof(PreparedStatement))) PreparedStatement(*connection);
  std::int32_t v = 1;
  ASSERT_EQ(TROBIX_OK, fewer->bindParameter(1, TROBIX_HOSTTYPE_INT4, &v, nullptr, 4, 0, 0, false));
  // The key asks for parameter 3, beyond what this statement has bound, so keyParameter supplies
  // the placeholder. No renderer takes its host type, and the row fails with the results
  // untouched.
  EXPECT_EQ(TROBIX_NOT_OK, info->computeVolumeID(volume, *fewer, 0, 0, scratch, localonly));
  EXPECT_EQ(77u, volume);
  fewer->~PreparedStatement();
  connection->allocator.deallocate(fewer);
}

TEST_F(ComputeVolume, ChopBlanksInputRoutesPaddedTextAlike) {
  // Connection-wide: a parse information made under the property keeps it.
  for (bool chop : {false, true}) {
    SCOPED_TRACE(chop);
    connection->getProperties().put("CHOPBLANKSINPUT", chop ? "1" : "0");
    connection->setFlagsFromConnectionProperties(false);
    // The fixture's own parse information was made before the property changed, so each setting
    // needs a new one.
    ParseInfo routed(*connection, sql, P::FunctionCode_Insert);
    Error err(nullptr, allocator);
    for (std::uint8_t type : {P::TypeCode_INT, P::TypeCode_NVARCHAR}) {
      ASSERT_TRUE(routed.addParameter(testsupport::parameterEntry(type, 1, 20), Conversion::NameBytes(), *statement,
                                      err));
    }
    // Seven partitions map to volumes of the same number, so the volume shows the hash's remainder
    // directly.
    Bytes part = partitionPart(2, {{2, 'S'}}, {{1, 1}, {2, 2}, {3, 3}, {4, 4}, {5, 5}, {6, 6}, {7, 7}});
    routed.setPartitionInformation(P::PartitionInformationPart(reinterpret_cast<P::RawPart*>(part.data())), true);
    bindText(2, "AB  ");
    ASSERT_EQ(TROBIX_OK, routed.computeVolumeID(volume, *statement, 0, 0, scratch, localonly));
    EXPECT_EQ(lookup2(chop ? "AB" : "AB  ") % 7 + 1, volume);
  }
}

// The divisor's remainder is the plain one for every 32-bit value: the
// edges of both operands and a spread of hashes.
TEST(PartitionDivisor, RemainderIsTheDivisionsOne) {
  // One, powers of two, small odd numbers and values above half the 32-bit range. Zero is left out
  // because routing skips a level without partitions.
  const std::uint32_t divisors[] = {1, 2, 3, 7, 12, 1000, 4096, 65537, 0x7FFFFFFFu, 0x80000001u, 0xFFFFFFFEu,
                                    0xFFFFFFFFu};
  for (std::uint32_t n : divisors) {
    SCOPED_TRACE(n);
    const ParseInfo::PartitionDivisor divisor(n);
    // For large divisors n + 1 and 2 * n wrap around, which is defined for unsigned values and
    // merely gives other valid inputs.
    std::vector<std::uint32_t> values = {0, 1, n - 1, n, n + 1, 2 * n - 1, 2 * n, 0x7FFFFFFFu, 0x80000000u,
                                         0xFFFFFFFEu, 0xFFFFFFFFu, ValueHash::nullHash};
    // A xorshift sequence, repeatable without a library generator. The start must not be zero,
    // since zero would only reproduce itself.
    std::uint32_t x = 2463534242u;
    for (int i = 0; i < 20000; ++i) {
      x ^= x << 13;
      x ^= x >> 17;
      x ^= x << 5;
      values.push_back(x);
      // An exact multiple has remainder 0, where a quotient off by one would show at once.
      values.push_back(x - x % n);  // multiples
    }
    for (std::uint32_t v : values) ASSERT_EQ(v % n, divisor.remainder(v)) << v;
  }
}

// Routed in blocks, each row gets what routing it alone gives: the same
// volume, none where that fails (null, data at execute, text no INT reads,
// a missing partition), ties drawn in row order; over more rows than one
// block holds.
TEST_F(ComputeVolume, BlocksRouteEachRowAsAlone) {
  // With 64 rows to a block, 150 rows make blocks of 64, 64 and 22, so a partly filled last block
  // is covered.
  constexpr int kArrayRows = 150;
  std::vector<std::int32_t> keys(kArrayRows);
  std::vector<TROBIX_Length> keyIndicators(kArrayRows, 4);
  // Each row's text has a slot of 20 bytes, matching the length bound below: row 3 starts at byte
  // 60.
  std::vector<char> texts(20 * kArrayRows, ' ');
  std::vector<TROBIX_Length> textIndicators(kArrayRows);
  std::vector<std::int32_t> others(kArrayRows);
  for (int r = 0; r < kArrayRows; ++r) {
    keys[r] = r * 7919 - 400000;
    others[r] = r % 11;
    const std::string text = r % 23 == 5 ? "4 2" : std::to_string(r * 31);
    std::memcpy(&texts[20 * r], text.data(), text.size());
    textIndicators[r] = static_cast<TROBIX_Length>(text.size());
    // Rows 3, 20, 37 and so on are NULL and still get a hash, while rows 7, 36, 65, 94 and 123 ask
    // for data at execute and get none.
    if (r % 17 == 3) keyIndicators[r] = -1;
    if (r % 29 == 7) keyIndicators[r] = -2;
  }
  ASSERT_EQ(TROBIX_OK, statement->bindParameter(1, TROBIX_HOSTTYPE_INT4, keys.data(), keyIndicators.data(), 4, 0, 0,
                                                false));
  ASSERT_EQ(TROBIX_OK, statement->bindParameter(2, TROBIX_HOSTTYPE_ASCII, texts.data(), textIndicators.data(), 20, 0,
                                                0, false));
  ASSERT_EQ(TROBIX_OK, statement->bindParameter(3, TROBIX_HOSTTYPE_INT4, others.data(), nullptr, 4, 0, 0, false));
  const std::vector<std::pair<std::uint32_t, std::uint32_t>> lacksFour = {{1, 1}, {2, 2}, {3, 3}, {5, 1}};
  // These volumes share none with the other maps, so levels that both vote disagree and force
  // draws.
  const std::vector<std::pair<std::uint32_t, std::uint32_t>> otherVolumes = {{1, 5}, {2, 6}, {3, 5}, {4, 6}};
  const std::vector<std::vector<Bytes>> layouts = {
      {partitionPart(2, {{1, 'I'}}, kFourPartitions)},
      {partitionPart(2, {{1, 'I'}, {2, 'I'}}, lacksFour)},
      {partitionPart(2, {{1, 'I'}, {3, 'I'}}, kFourPartitions), partitionPart(2, {{3, 'I'}, {2, 'I'}}, otherVolumes)},
      {partitionPart(2, {{3, 'I'}}, otherVolumes), partitionPart(2, {{1, 'I'}}, lacksFour),
       partitionPart(2, {{2, 'I'}}, kFourPartitions)},
  };
  RandomDraw& random = connection->random();
  for (std::size_t l = 0; l < layouts.size(); ++l) {
    SCOPED_TRACE(l);
    levels(layouts[l]);
    random.setSeed(20261212);
    std::vector<std::uint32_t> alone(kArrayRows);
    int routed = 0;
    for (int r = 0; r < kArrayRows; ++r) {
      bool local = false;
      // A failed call may leave the volume untouched or set it to 0. Storing 0 in both cases
      // matches what computeVolumeIDs writes for such a row.
      if (info->computeVolumeID(alone[r], *statement, r, 0, scratch, local) != TROBIX_OK) alone[r] = 0;
      routed += alone[r] != 0;
    }
    // The bounds make sure that both kinds of row occur. Every layout uses parameter 1 as a key,
    // so the five data-at-execute rows fail in each.
    EXPECT_GT(routed, kArrayRows / 2);
    EXPECT_LT(routed, kArrayRows);
    // Both passes must start from the same seed and draw in the same order. A row without a hash
    // draws nothing either way, since the block version skips its decision too.
    random.setSeed(20261212);
    // The fill of 77 exposes any row the block version fails to write.
    std::vector<std::uint32_t> blocks(kArrayRows, 77);
    info->computeVolumeIDs(blocks.data(), *statement, 0, kArrayRows, 0, scratch);
    EXPECT_EQ(alone, blocks);
  }
}

// Rows bound row-wise, and keys bound by address, are read from the row
// each block position stands for.
TEST_F(ComputeVolume, BlocksReadRowWiseAndAddressBoundKeys) {
  // 70 rows make one full block and one of 6, so rows from 64 on test that the block's offset is
  // added.
  constexpr int kArrayRows = 70;
  struct Row {
    std::int32_t key;
    TROBIX_Length indicator;
    std::int32_t other;
  };
  std::vector<Row> rows(kArrayRows);
  std::vector<std::int32_t> values(kArrayRows);
  std::vector<void*> addresses(kArrayRows);
  std::vector<TROBIX_Length> addressIndicators(kArrayRows, 4);
  for (int r = 0; r < kArrayRows; ++r) {
    // Row 4 and every thirteenth after it are NULL, so a wrong stride for the indicators changes
    // volumes as well.
    rows[r] = Row{r * 104729 - 3000000, r % 13 == 4 ? -1 : 4, r};
    values[r] = r * 7 - 200;
    // The vector must not grow after this, or the stored addresses would point into released
    // memory.
    addresses[r] = &values[r];
  }
  levels({partitionPart(2, {{1, 'I'}}, kFourPartitions), partitionPart(2, {{3, 'I'}}, kFourPartitions)});
  // The bindings name the members of the first row. The binding type, here sizeof(Row), is the
  // distance to the next row, padding included.
  ASSERT_EQ(TROBIX_OK, statement->bindParameter(1, TROBIX_HOSTTYPE_INT4, &rows[0].key, &rows[0].indicator, 4, 0, 0,
                                                false));
  ASSERT_EQ(TROBIX_OK, statement->bindParameter(3, TROBIX_HOSTTYPE_INT4, &rows[0].other, nullptr, 4, 0, 0, false));
  RandomDraw& random = connection->random();
  // Routes the rows one by one as the reference for the block version, with 0 for a row that
  // fails.
  const auto alone = [&](std::uint64_t bindingtype) {
    std::vector<std::uint32_t> volumes(kArrayRows);
    for (int r = 0; r < kArrayRows; ++r) {
      bool local = false;
      if (info->computeVolumeID(volumes[r], *statement, r, bindingtype, scratch, local) != TROBIX_OK) volumes[r] = 0;
    }
    return volumes;
  };
  random.setSeed(7);
  const std::vector<std::uint32_t> rowWise = alone(sizeof(Row));
  random.setSeed(7);
  std::vector<std::uint32_t> blocks(kArrayRows, 77);
  info->computeVolumeIDs(blocks.data(), *statement, 0, kArrayRows, sizeof(Row), scratch);
  EXPECT_EQ(rowWise, blocks);

  ASSERT_EQ(TROBIX_OK, statement->bindParameterAddr(1, TROBIX_HOSTTYPE_INT4, addresses.data(),
                                                    addressIndicators.data(), 4, false));
  // Parameter 3 reads column-wise the same integers that parameter 1 reaches by address. Both
  // levels then name the same volume in each row, and no tie is drawn.
  ASSERT_EQ(TROBIX_OK, statement->bindParameter(3, TROBIX_HOSTTYPE_INT4, values.data(), nullptr, 4, 0, 0, false));
  random.setSeed(7);
  const std::vector<std::uint32_t> byAddress = alone(0);
  // blocks still holds the row-wise volumes and is not refilled. Since the two results differ, the
  // last check cannot pass on those leftovers.
  EXPECT_NE(rowWise, byAddress);
  random.setSeed(7);
  info->computeVolumeIDs(blocks.data(), *statement, 0, kArrayRows, 0, scratch);
  EXPECT_EQ(byAddress, blocks);
}

}  // namespace
}  // namespace TROBIX
