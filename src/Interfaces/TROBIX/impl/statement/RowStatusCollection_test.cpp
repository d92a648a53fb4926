#include "Interfaces/TROBIX/impl/statement/RowStatusCollection.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "Interfaces/TROBIX/impl/connection/Connection.hpp"
#include "Interfaces/TROBIX/impl/process/AllocatedObject.hpp"
#include "Interfaces/TROBIX/impl/connection/ConnectionItem.hpp"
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

// The one-pass hand-over gives each row its entry by position (0 past the
// part's bytes), keeps nothing and still hands over errors entered before.
TEST_F(RowStatusCollectionTest, RowsAffectedHandedOverInOnePass) {
  struct Case {
    std::int64_t count;
    std::vector<std::int32_t> entries, handed;
  } kCases[] = {
      {3, {1, -2, 1}, {1, -2, 1}},
      {3, {1, 1}, {1, 1, 0}},
      {2, {1, 1, 7}, {1, 1, 0}},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.count);
    rows.clear();
    messages.clear();
    addRows(20, 1);
    addMessage(301, "earlier");
    rows.expand(messages, item);  // row 20 has an error object
    rows.clear();
    addRows(20, 1);
    rows.updateRowsAffected(P::Part(rowsAffected(1, {-3}).raw()), messages, item);
    addRows(41, 2);  // 41 and 42 follow 20 in the same request
    PartBuffer part = rowsAffected(c.count, c.entries);
    std::vector<std::pair<std::int64_t, std::int32_t>> handed;
    std::vector<std::int64_t> errors;
    rows.handOverRowsAffected(
        P::Part(part.raw()), [&](std::int64_t row, std::int32_t result) { handed.emplace_back(row, result); },
        [&](std::int64_t row, Error* error) {
          errors.push_back(row);
          deleteFrom(connection->getAllocator(), error);
        });
    ASSERT_EQ(3u, handed.size());
    for (std::size_t i = 0; i < 3; ++i) {
      EXPECT_EQ((std::vector<std::int64_t>{20, 41, 42})[i], handed[i].first);
      EXPECT_EQ(c.handed[i], handed[i].second);
    }
    EXPECT_EQ(std::vector<std::int64_t>{20}, errors);
    EXPECT_TRUE(rows.isEmpty());
    EXPECT_EQ(0u, rows.getSentRows());
    EXPECT_EQ(nullptr, rows.errorOf(20));
  }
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

}  // namespace
}  // namespace TROBIX
