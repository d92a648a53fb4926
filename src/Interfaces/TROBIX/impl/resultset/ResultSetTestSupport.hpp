#pragma once
// The fixture of the result-set and row-set tests: a result of (INT r,
// VARCHAR "row<r>") rows over a scripted cursor host, opened as the
// statement hands it over, with allocations counted so that each test ends
// with nothing left. For tests only.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <string>

#include "Interfaces/TROBIX/impl/conversion/Translator.hpp"
#include "Interfaces/TROBIX/impl/lob/TranslatorFactory.hpp"
#include "Interfaces/TROBIX/impl/resultset/ResultSet.hpp"
#include "testsupport/BlockCountingAllocator.hpp"
#include "testsupport/FakeTranslatorItem.hpp"
#include "testsupport/ScriptedCursorHost.hpp"
#include "testsupport/TestTranslator.hpp"

namespace TROBIX {
namespace testsupport {

class ResultSetFixture : public ::testing::Test {
 protected:
  struct Options {
    TROBIX_Statement::ResultSetType type = TROBIX_Statement::FORWARD_ONLY;
    std::int64_t fetchsize = 10;
    std::int64_t firstrows = 10;
    HoldabilityType holdability = CURSOR_HOLD_OVER_COMMIT;
    std::int16_t varcharlength = 40;
    std::uint8_t announcedrows = 0;  // not 0: the first part claims this many rows
  };

  ~ResultSetFixture() override {
    rs.reset();
    EXPECT_EQ(live, allocator.liveBlocks());
  }

  template <class T, class... Args>
  T* make(Args&&... args) {
    return new (allocator.allocate(sizeof(T))) T(std::forward<Args>(args)...);
  }

  // A result of host.rows rows of (INT, VARCHAR) whose first chunk holds
  // `firstrows` rows, as the statement hands it over.
  void open(std::int64_t rows, const Options& o) {
    host.rows = rows;
    Conversion::TranslatorCollection* collection = make<Conversion::TranslatorCollection>(allocator, false);
    Conversion::ColumnNames names;
    collection->append(Conversion::makeTranslator(
        1, testsupport::columnEntry(Communication::Protocol::TypeCode_INT), names, item, item.error));
    collection->append(Conversion::makeTranslator(
        2, testsupport::columnEntry(Communication::Protocol::TypeCode_VARCHAR1, o.varcharlength), names, item,
        item.error));
    const ResultSetIDType id = {0, 0, 0, 0, 0, 0, 0, 7};
    FetchInfo* info = make<FetchInfo>(host, counters, ResultSetID(id, 1), collection, false, allocator);
    const std::int64_t firstrows = std::min(o.firstrows, rows);
    first = host.resultPart(1, firstrows);
    if (o.announcedrows != 0) first[2] = o.announcedrows;
    host.serverpos = firstrows;
    FetchChunk* chunk = make<FetchChunk>(
        allocator, FetchChunk::TYPE_FIRST, 1,
        Communication::Protocol::ResultSetPart(reinterpret_cast<Communication::Protocol::RawPart*>(first.data())), 1, 0,
        -1, nullptr, &counters, info, o.type);
    ResultSet::Settings settings;
    settings.type = o.type;
    settings.fetchsize = o.fetchsize;
    settings.holdability = o.holdability;
    settings.transactioncount = host.transactioncount;
    rs.reset(new ResultSet(host, counters, allocator, info, chunk, settings, rows == 0, false));
  }

  // INT column of the current row.
  int intValue() {
    int value = -1;
    TROBIX_Length indicator = 0;
    EXPECT_EQ(TROBIX_OK, rs->getObject(1, &value, sizeof value, TROBIX_HOSTTYPE_INT4, &indicator, false));
    return value;
  }
  std::size_t errors() { return rs->error().getTotalErrorCount(); }
  std::string firstError() { return errors() == 0 ? "" : rs->error().getErrorText(0); }

  viz::testing::BlockCountingAllocator allocator;
  ScriptedCursorHost host{0, allocator};
  testsupport::FakeTranslatorItem item{allocator};
  long live = allocator.liveBlocks();  // what the fakes hold themselves
  FetchCounters counters;
  ScriptedCursorHost::Bytes first;
  std::unique_ptr<ResultSet> rs;
};

// Reopens the closed `rs` on the rows of `part` (made by a scripted host)
// under result-set id byte `idbyte`, with the translators it kept, as a
// statement's next execute of the same query does.
inline void reopenOnRows(ResultSet& rs, ScriptedCursorHost::Bytes& part, std::uint8_t idbyte,
                         const ResultSet::Settings& settings) {
  ResultSetHandover handover;
  const ResultSetIDType id = {0, 0, 0, 0, 0, 0, 0, idbyte};
  handover.id = ResultSetID(id, 1);
  handover.translators = rs.spareTranslators();
  handover.spareTranslators = true;
  ASSERT_NE(nullptr, handover.translators);
  handover.part =
      Communication::Protocol::ResultSetPart(reinterpret_cast<Communication::Protocol::RawPart*>(part.data()));
  rs.reopen(handover, settings);
}

}  // namespace testsupport
}  // namespace TROBIX
