#include "Interfaces/TROBIX/impl/statement/RowStatusCollection.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "Interfaces/TROBIX/impl/ConnectionItem.hpp"
#include "api/Communication/Protocol/PartTestSupport.hpp"
#include "testsupport/ConnectionFixture.hpp"

namespace TROBIX {
namespace {

namespace P = Communication::Protocol;
using P::testing::PartBuffer;

class Item : public ConnectionItem {
 public:
  explicit Item(Connection& connection) : ConnectionItem(connection) {}
};

// A RowsAffected part with `count` arguments and these 4-byte entries.
PartBuffer rowsAffected(std::int64_t count, const std::vector<std::int32_t>& entries) {
  P::testing::Bytes data;
  for (std::int32_t v : entries) P::testing::put(data, v);
  return PartBuffer(P::PartKind_RowsAffected, count, data);
}

class RowStatusCollectionTest : public testsupport::ConnectionFixture {
 protected:
  RowStatusCollectionTest()
      : item(*connection),
        rows(runtime, connection->getAllocator()),
        messages(runtime.createSpinlock(connection->getAllocator()), connection->getAllocator()) {}
  void addRows(std::int64_t first, std::int64_t count) {
    for (std::int64_t r = first; r < first + count; ++r) rows.addRow(r);
  }
  void addMessage(int code, const char* text) {
    messages.addSQLError(code, P::ErrorLevel_Error, 0, "HY000", text, std::strlen(text),
                         TROBIX_StringEncodingType::UTF8);
  }
  std::vector<std::int32_t> results() const {
    std::vector<std::int32_t> out;
    for (std::size_t i = 0; i < rows.size(); ++i) out.push_back(rows.at(i).second);
    return out;
  }
  // The code and text of the first message of `row`'s error; "none" without one.
  std::string errorOf(std::int64_t row) const {
    const Error* e = rows.errorOf(row);
    if (e == nullptr || e->getTotalErrorCount() == 0) return "none";
    return std::to_string(e->getErrorCode(0)) + " " + e->getErrorText(0);
  }

  Item item;
  RowStatusCollection rows;
  Error messages;
};

TEST_F(RowStatusCollectionTest, CountsOfAReplyApplyByPosition) {
  addRows(11, 3);
  EXPECT_EQ((std::vector<std::int32_t>{-3, -3, -3}), results());
  EXPECT_EQ(3u, rows.getSentRows());
  PartBuffer part = rowsAffected(3, {1, -2, 1});
  rows.updateRowsAffected(P::Part(part.raw()));
  EXPECT_EQ((std::vector<std::int32_t>{1, -2, 1}), results());
  for (std::int64_t r = 11; r <= 13; ++r) EXPECT_EQ("none", errorOf(r));
}

// A count beyond the part's bytes reads 0 for the rows it cannot hold.
TEST_F(RowStatusCollectionTest, EntriesAreReadOnlyInsideThePart) {
  addRows(1, 3);
  PartBuffer part = rowsAffected(3, {1, 1});
  rows.updateRowsAffected(P::Part(part.raw()));
  EXPECT_EQ((std::vector<std::int32_t>{1, 1, 0}), results());
}

// The messages go to the failed rows in row order; once they run out, a
// failed row gets error 85.
TEST_F(RowStatusCollectionTest, MessagesGoToFailedRowsInOrder) {
  struct Case {
    int messages;
    std::string row2, row4;
  } kCases[] = {
      {3, "301 first", "302 second"},
      {1, "301 first", "-10511 No error available for given row number"},
      {0, "-10511 No error available for given row number", "-10511 No error available for given row number"},
  };
  const char* texts[] = {"first", "second", "third"};
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.messages);
    rows.clear();
    messages.clear();
    for (int m = 0; m < c.messages; ++m) addMessage(301 + m, texts[m]);
    addRows(1, 5);
    PartBuffer part = rowsAffected(5, {1, -3, 1, -3, 1});
    rows.updateRowsAffected(P::Part(part.raw()), messages, item);
    EXPECT_EQ((std::vector<std::int32_t>{1, -3, 1, -3, 1}), results());
    EXPECT_EQ(c.row2, errorOf(2));
    EXPECT_EQ(c.row4, errorOf(4));
    EXPECT_EQ("none", errorOf(1));
    EXPECT_EQ("none", errorOf(3));
  }
}

TEST_F(RowStatusCollectionTest, ExpandFailsEveryRowTheFirstWithTheCause) {
  addRows(5, 4);
  addMessage(-10807, "Connection down");
  rows.expand(messages, item);
  EXPECT_EQ((std::vector<std::int32_t>{-3, -3, -3, -3}), results());
  EXPECT_EQ("-10807 Connection down", errorOf(5));
  for (std::int64_t r = 6; r <= 8; ++r) EXPECT_EQ("-10512 Row not processed due to previous error", errorOf(r));
}

// Merging moves rows and errors over; the first error of a row stays.
TEST_F(RowStatusCollectionTest, MergeKeepsTheFirstErrorOfARow) {
  RowStatusCollection other(runtime, connection->getAllocator());
  addRows(1, 2);
  addMessage(301, "kept");
  rows.expand(messages, item);
  other.addRow(1);
  other.addRow(3);
  messages.clear();
  addMessage(302, "dropped");
  other.expand(messages, item);
  rows.merge(other);
  EXPECT_TRUE(other.isEmpty());
  EXPECT_EQ(0u, other.getSentRows());
  EXPECT_EQ(nullptr, other.errorOf(3));
  ASSERT_EQ(4u, rows.size());
  EXPECT_EQ(3, rows.at(3).first);
  EXPECT_EQ("301 kept", errorOf(1));
  EXPECT_EQ("-10512 Row not processed due to previous error", errorOf(3));
  EXPECT_FALSE(rows.hasOomOccured());
}

}  // namespace
}  // namespace TROBIX
