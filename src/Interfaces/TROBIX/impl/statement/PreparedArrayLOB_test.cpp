// Arrays whose rows carry LOB values, against the loopback server: each row
// followed by its LOB data in the request, the last row's LOB finished in
// WriteLOB requests when it does not fit, whichever reply counts the rows.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "Interfaces/TROBIX/impl/statement/PreparedServerFixture.hpp"

namespace TROBIX {
namespace {

using namespace preparedtest;

constexpr char kAlphabet[] = "abcdefghijklmnopqrstuvwxyz";

// Row r's text: `length` letters of the alphabet from letter r % 26 on, so
// the server can build the same value to compare with.
std::string rowText(int row, std::size_t length) {
  std::string text(length, ' ');
  for (std::size_t k = 0; k < length; ++k) text[k] = kAlphabet[(k + static_cast<std::size_t>(row)) % 26];
  return text;
}

class ArrayLOBOnServer : public PreparedOnServer {
 protected:
  // How many rows of L hold exactly the text rowText(A, LENGTH(C)).
  int rowsEqualToTheirText() {
    run("SELECT COUNT(*) FROM L WHERE CAST(C AS TEXT) = SUBSTR(REPLACE(HEX(ZEROBLOB(LENGTH(C) / 26 + 2)), '00', "
        "'abcdefghijklmnopqrstuvwxyz'), A % 26 + 1, LENGTH(C))");
    const std::vector<int> n = intColumn(*direct);
    return n.size() == 1 ? n[0] : -1;
  }
  std::vector<int> lengths() {
    run("SELECT LENGTH(C) FROM L ORDER BY A");
    return intColumn(*direct);
  }
  std::vector<std::int32_t> statuses() const {
    return std::vector<std::int32_t>(prepared->getRowStatus(), prepared->getRowStatus() + prepared->getRowArraySize());
  }
};

// Six rows in a 1 MiB packet: rows 0 to 2 in the first request, the rest of
// row 2's 2.5 MB in two WriteLOB requests, rows 3 to 5 in the second request.
TEST_F(ArrayLOBOnServer, RowsWithLOBsCrossingRequestsReadBackEqual) {
  connectOrFail();
  const std::vector<std::size_t> sizes = {300000, 300000, 2500000, 10, 0, 700000};
  std::vector<std::string> texts;
  for (std::size_t r = 0; r < sizes.size(); ++r) texts.push_back(rowText(static_cast<int>(r), sizes[r]));
  std::vector<std::int32_t> keys;
  std::vector<const char*> addresses;
  std::vector<TROBIX_Length> indicators;
  for (std::size_t r = 0; r < sizes.size(); ++r) {
    keys.push_back(static_cast<std::int32_t>(r));
    addresses.push_back(texts[r].data());
    indicators.push_back(static_cast<TROBIX_Length>(sizes[r]));
  }
  const int kNoCount = TROBIX_SUCCESS_NO_INFO;
  const struct Case {
    const char* name;
    bool rowsWithExecute;
    std::vector<std::int32_t> statuses;
  } kCases[] = {
      {"rows counted in the last WriteLOB reply", false, {1, 1, 1, 1, 1, 1}},
      // The Execute reply counts the row whose LOB goes on as done, no count.
      {"rows counted with the Execute", true, {1, 1, kNoCount, 1, 1, 1}},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    run("CREATE TABLE L (A INT, C CLOB)");
    TestServer::Hooks hooks;
    hooks.lobRowsWithExecute = c.rowsWithExecute;
    server.setHooks(hooks);
    ASSERT_EQ(TROBIX_OK, prepare(*prepared, "INSERT INTO L VALUES (?, ?)")) << preparedError();
    ASSERT_EQ(TROBIX_OK, prepared->setRowArraySize(static_cast<std::int64_t>(sizes.size())));
    ASSERT_EQ(TROBIX_OK, prepared->bindParameter(1, TROBIX_HOSTTYPE_INT4, keys.data(), nullptr, 0, 0, 0, false));
    ASSERT_EQ(TROBIX_OK, prepared->bindParameterAddr(2, TROBIX_HOSTTYPE_ASCII, addresses.data(), indicators.data(),
                                                     0, false));
    const std::size_t executes = sentOfType(P::MessageType_Execute);
    const std::size_t writes = sentOfType(P::MessageType_WriteLOB);
    EXPECT_EQ(TROBIX_OK, prepared->executeBatchSelector()) << preparedError();
    EXPECT_EQ(c.statuses, statuses());
    EXPECT_EQ(2u, sentOfType(P::MessageType_Execute) - executes);
    EXPECT_EQ(2u, sentOfType(P::MessageType_WriteLOB) - writes);
    EXPECT_EQ((std::vector<int>{300000, 300000, 2500000, 10, 0, 700000}), lengths());
    EXPECT_EQ(6, rowsEqualToTheirText());
    run("DROP TABLE L");
  }
}

}  // namespace
}  // namespace TROBIX
