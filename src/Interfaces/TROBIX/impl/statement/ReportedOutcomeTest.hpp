#pragma once
// What threads sharing one connection reported of the values they wrote,
// held against what the server stored, for tests where another thread's
// commit may end the transaction a statement was sent in. Test-only.

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <set>
#include <string>
#include <vector>

#include "Interfaces/TROBIX/impl/resultset/ResultSet.hpp"
#include "Interfaces/TROBIX/impl/statement/Statement.hpp"
#include "testsupport/ConnectionOnServer.hpp"

namespace TROBIX {
namespace outcometest {

enum class Outcome { NotRun, Done, Failed };

// Reads the INT column `column` of `table` through `reader`: value v (the
// index into `outcomes`) is stored once when reported done, not at all when
// reported failed, and none was left unrun. A failed read is fatal to the
// caller only under ASSERT_NO_FATAL_FAILURE.
inline void expectStoredAsReported(Statement& reader, const std::string& table,
                                   const std::vector<Outcome>& outcomes, const std::string& column = "I") {
  SCOPED_TRACE(table);
  const std::string select = "SELECT " + column + " FROM " + table;
  const TROBIX_Retcode rc = reader.execute(select.c_str(), -3, TROBIX_StringEncodingType::Ascii, true);
  std::multiset<int> stored;
  // An empty table answers without a result set.
  if (rc != TROBIX_NO_DATA_FOUND) {
    ASSERT_EQ(TROBIX_OK, rc) << testsupport::ConnectionOnServer::errorText(reader.error());
    ResultSet* rows = dynamic_cast<ResultSet*>(reader.getResultSet());
    ASSERT_NE(nullptr, rows);
    while (rows->next() == TROBIX_OK) {
      std::int32_t value = -1;
      TROBIX_Length indicator = 0;
      ASSERT_EQ(TROBIX_OK, rows->getObject(1, &value, sizeof value, TROBIX_HOSTTYPE_INT4, &indicator, false))
          << testsupport::ConnectionOnServer::errorText(rows->error());
      stored.insert(value);
    }
  }
  for (std::size_t v = 0; v < outcomes.size(); ++v) {
    const Outcome outcome = outcomes[v];
    const std::size_t present = stored.count(static_cast<int>(v));
    EXPECT_LE(present, 1u) << "stored twice: " << v;
    if (outcome == Outcome::Done) {
      EXPECT_EQ(1u, present) << "reported done, not stored: " << v;
    }
    if (outcome == Outcome::Failed) {
      EXPECT_EQ(0u, present) << "reported failed, yet stored: " << v;
    }
    EXPECT_NE(Outcome::NotRun, outcome) << v;
  }
}

}  // namespace outcometest
}  // namespace TROBIX
