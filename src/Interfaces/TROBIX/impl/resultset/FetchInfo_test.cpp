/*
 * Checks how FetchInfo answers for its columns and how it turns server entries into a result. LOB
 * detection and reset are tried on collections that hold type codes only, since the scan looks at
 * nothing else; the column and fetch tests use Fixture, which builds real translators and hands
 * them to the FetchInfo. AnsweringHost stands in for the server and puts one chosen entry into the
 * error list per fetch.
 */
#include "Interfaces/TROBIX/impl/lob/TranslatorFactory.hpp"
#include "Interfaces/TROBIX/impl/resultset/FetchInfo.hpp"

#include <gtest/gtest.h>

#include "Interfaces/TROBIX/impl/conversion/Translator.hpp"
#include "testsupport/FakeTranslatorItem.hpp"
#include "testsupport/ScriptedCursorHost.hpp"
#include "testsupport/TestTranslator.hpp"

namespace TROBIX {
namespace {

using namespace Communication::Protocol;

// Answers every fetch with one server entry of the given code and level.
class AnsweringHost : public testsupport::ScriptedCursorHost {
 public:
  AnsweringHost() : ScriptedCursorHost(0) {}
  TROBIX_Retcode executeFetch(const FetchRequest&, Communication::Protocol::ReplyPacket&, Error& error) override {
    const char text[] = "server says";
    // The length leaves out the terminating zero: 11 characters.
    error.addSQLError(code, level, 0, "01000", text, sizeof text - 1, TROBIX_StringEncodingType::UTF8);
    // The same result whatever the level, so a different one seen by a test was chosen by
    // executeFetchCommand.
    return TROBIX_SUCCESS_WITH_INFO;
  }
  int code = 0;
  ErrorLevelEnum level = ErrorLevel_Warning;
};

struct Fixture {
  explicit Fixture(std::initializer_list<std::uint8_t> types) {
    // Built in allocator memory and not on the stack, because the FetchInfo below owns it and
    // destroys it through the collection's allocator.
    auto* collection = new (allocator.allocate(sizeof(Conversion::TranslatorCollection)))
        Conversion::TranslatorCollection(allocator, false);
    unsigned index = 0;
    for (std::uint8_t type : types) {
      // The increment comes first, so columns are numbered from 1, as getColumnTranslator counts
      // them.
      collection->append(Conversion::makeTranslator(++index, testsupport::columnEntry(type), {}, item, item.error));
    }
    info.reset(new FetchInfo(host, counters, ResultSetID(1), collection, false, allocator));
  }
  viz::allocator& allocator = viz::allocator::global_allocator();
  testsupport::FakeTranslatorItem item;
  AnsweringHost host;
  FetchCounters counters;
  // Declared last and so destroyed first, while the host, counters and item it was built on still
  // exist.
  std::unique_ptr<FetchInfo> info;
};

// The second seven codes are the first seven plus 128, for example 153 = 25 + 128.
TEST(FetchInfo, LobColumnOfEveryLobCodeAndItsNullableForm) {
  // Only the column types matter here: a collection of types without translators.
  const std::uint8_t lobs[] = {25, 26, 27, 31, 32, 51, 53, 153, 154, 155, 159, 160, 179, 181};
  AnsweringHost host;
  FetchCounters counters;
  viz::allocator& allocator = viz::allocator::global_allocator();
  for (std::uint8_t lob : lobs) {
    SCOPED_TRACE(static_cast<int>(lob));
    Conversion::TranslatorCollection types(allocator, true);
    types.m_datatypes.push_back(TypeCode_INT);
    // Placed after an INT, so the scan has to go past the first column to find it.
    types.m_datatypes.push_back(lob);
    EXPECT_TRUE(FetchInfo(host, counters, ResultSetID(1), &types, true, allocator).hasLOBColumn());
  }
  Conversion::TranslatorCollection plain(allocator, true);
  plain.m_datatypes.push_back(TypeCode_INT);
  // Adding 128 to a type that is no LOB must not make it one.
  plain.m_datatypes.push_back(TypeCode_VARCHAR1 + 128);
  EXPECT_FALSE(FetchInfo(host, counters, ResultSetID(1), &plain, true, allocator).hasLOBColumn());
}

// A reset to the translators it owns already keeps what it read of them;
// shared translators, which a new prepare may have changed in place, and
// other ones are read again.
TEST(FetchInfo, ResetReadsTheTypesAgainUnlessItOwnsTheSameTranslators) {
  AnsweringHost host;
  FetchCounters counters;
  viz::allocator& allocator = viz::allocator::global_allocator();
  // Collections of types without translators: only the types matter here.
  auto owned = [&](std::initializer_list<std::uint8_t> types) {
    auto* collection = new (allocator.allocate(sizeof(Conversion::TranslatorCollection)))
        Conversion::TranslatorCollection(allocator, false);
    for (std::uint8_t type : types) collection->m_datatypes.push_back(type);
    return collection;
  };
  Conversion::TranslatorCollection* withLob = owned({TypeCode_INT, TypeCode_BLOB});
  FetchInfo info(host, counters, ResultSetID(1), withLob, false, allocator);
  EXPECT_TRUE(info.hasLOBColumn());
  // Owned and owned again: the collection must survive the reset, as the pointer comparison below
  // shows.
  info.reset(ResultSetID(2), withLob, false, host.getCursorStart());
  EXPECT_TRUE(info.hasLOBColumn());
  EXPECT_EQ(withLob, info.ownedTranslators());
  // Other translators: the old ones are freed, the new ones read.
  Conversion::TranslatorCollection* plain = owned({TypeCode_INT});
  // This frees withLob, so that pointer may not be used from here on.
  info.reset(ResultSetID(3), plain, false, host.getCursorStart());
  EXPECT_FALSE(info.hasLOBColumn());
  info.reset(ResultSetID(4), plain, false, host.getCursorStart());
  EXPECT_FALSE(info.hasLOBColumn());

  // Shared translators whose types changed in place since the last cursor.
  Conversion::TranslatorCollection shared(allocator, true);
  shared.m_datatypes.push_back(TypeCode_INT);
  // Moving to a shared collection frees plain. The info outlives shared, which is declared later,
  // but its destructor does not touch a collection it does not own.
  info.reset(ResultSetID(5), &shared, true, host.getCursorStart());
  EXPECT_FALSE(info.hasLOBColumn());
  EXPECT_EQ(nullptr, info.ownedTranslators());
  shared.m_datatypes.push_back(TypeCode_NCLOB);
  // Same pointer as before, yet shared, so keepsTranslators is false and the added NCLOB is seen.
  info.reset(ResultSetID(6), &shared, true, host.getCursorStart());
  EXPECT_TRUE(info.hasLOBColumn());
  shared.m_datatypes.pop_back();
  info.reset(ResultSetID(7), &shared, true, host.getCursorStart());
  EXPECT_FALSE(info.hasLOBColumn());
}

TEST(FetchInfo, ColumnsCountFromOne) {
  Fixture f({TypeCode_INT, TypeCode_VARCHAR1});
  EXPECT_EQ(2u, f.info->getColumnCount());
  // With two columns the valid indexes are 1 and 2; 0 and 3 lie just outside on either side.
  EXPECT_EQ(nullptr, f.info->getColumnTranslator(0));
  EXPECT_EQ(nullptr, f.info->getColumnTranslator(3));
  ASSERT_NE(nullptr, f.info->getColumnTranslator(1));
  EXPECT_EQ(TypeCode_INT, f.info->getColumnTranslator(1)->getDataType());
  EXPECT_EQ(nullptr, f.info->getCodePage());
}

TEST(FetchInfo, ServerEntriesDecideTheResult) {
  struct Case {
    int code;
    ErrorLevelEnum level;
    TROBIX_Retcode expected;
  };
  const Case cases[] = {
      {100, ErrorLevel_Warning, TROBIX_SUCCESS_WITH_INFO},  // a warning keeps the exchange's result
      {314, ErrorLevel_Error, TROBIX_OVERFLOW},
      {-10811, ErrorLevel_Error, TROBIX_OVERFLOW},
      {-4711, ErrorLevel_Error, TROBIX_NOT_OK},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.code);
    // A new fixture per case starts with an empty error list and a zero count, so neither the
    // entry nor the count of an earlier case can carry over.
    Fixture f({TypeCode_INT});
    f.host.code = c.code;
    f.host.level = c.level;
    Communication::Protocol::ReplyPacket reply;
    EXPECT_EQ(c.expected, f.info->executeFetchNext(10, reply));
    EXPECT_EQ(1u, f.counters.fetches());
  }
}

}  // namespace
}  // namespace TROBIX
