#pragma once
// The fixture of the tests of LOB values streamed after their execute, against
// the loopback server: arrays of key and LOB rows, bound or handed over at
// execute piece by piece, and readers of what the server stored. Test-only.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "Interfaces/TROBIX/impl/connection/Environment.hpp"
#include "Interfaces/TROBIX/impl/statement/PreparedServerFixture.hpp"
#include "Interfaces/TROBIX/impl/statement/StatementTestSupport.hpp"
#include "testsupport/PeakBytesAllocator.hpp"

namespace TROBIX {
namespace arraylobtest {

using namespace preparedtest;

inline constexpr char kAlphabet[] = "abcdefghijklmnopqrstuvwxyz";

// Row r's text: `length` letters of the alphabet from letter r % 26 on, so
// the server can build the same value to compare with.
inline std::string rowText(int row, std::size_t length) {
  std::string text(length, ' ');
  for (std::size_t k = 0; k < length; ++k) text[k] = kAlphabet[(k + static_cast<std::size_t>(row)) % 26];
  return text;
}

// How an array's LOB values reach the library.
enum class Handover { Bound, AtExecute };

inline const char* nameOf(Handover h) { return h == Handover::Bound ? "bound" : "at execute"; }

inline constexpr TROBIX_Length kNull = -1;

class ArrayLOBOnServer : public PreparedOnServer {
 protected:
  // The rows of an array: key r and, in C, rowText(r, sizes[r]) (kNull: NULL).
  struct LOBRows {
    explicit LOBRows(const std::vector<TROBIX_Length>& sizes) {
      for (std::size_t r = 0; r < sizes.size(); ++r) {
        keys.push_back(static_cast<std::int32_t>(r));
        texts.push_back(rowText(static_cast<int>(r), sizes[r] < 0 ? 0 : static_cast<std::size_t>(sizes[r])));
        lengths.push_back(sizes[r]);
      }
      for (const std::string& t : texts) addresses.push_back(t.data());
    }
    std::vector<std::int32_t> keys;
    std::vector<std::string> texts;
    std::vector<const char*> addresses;
    std::vector<TROBIX_Length> lengths;
    std::vector<TROBIX_Length> indicators;
  };
  // The row of `rows` whose LOB lives at `address`, or rows.keys.size()
  // when none does.
  static std::size_t rowAt(const LOBRows& rows, const void* address) {
    const auto row = std::find(rows.addresses.begin(), rows.addresses.end(), static_cast<const char*>(address));
    return static_cast<std::size_t>(row - rows.addresses.begin());
  }
  // Sizes the array to `rows` and binds their keys as parameter 1 (with
  // `keyIndicators`, if any) and their LOB values, with rows.indicators as
  // they stand, as parameter 2 of host type `type`.
  TROBIX_Retcode bindRows(PreparedStatement& statement, LOBRows& rows, TROBIX_HostType type = TROBIX_HOSTTYPE_ASCII,
                          TROBIX_Length* keyIndicators = nullptr) {
    const std::int64_t n = static_cast<std::int64_t>(rows.keys.size());
    if (statement.setRowArraySize(n) != TROBIX_OK ||
        statement.bindParameter(1, TROBIX_HOSTTYPE_INT4, rows.keys.data(), keyIndicators, 0, 0, 0, false) !=
            TROBIX_OK ||
        statement.bindParameterAddr(2, type, rows.addresses.data(), rows.indicators.data(), 0, false) != TROBIX_OK)
      return TROBIX_NOT_OK;
    return TROBIX_OK;
  }
  // Creates the table of a case by `create` and fills it by `fill`, if any,
  // before the server is told to count a LOB array's rows with the Execute
  // reply or not; then prepares `insert`.
  TROBIX_Retcode startCase(const char* create, bool rowsWithExecute, const char* insert, const char* fill = nullptr) {
    run(create);
    if (fill != nullptr) run(fill);
    TestServer::Hooks hooks;
    hooks.lobRowsWithExecute = rowsWithExecute;
    server.setHooks(hooks);
    return prepare(*prepared, insert);
  }
  // Leaves no state of a case to the next: a fresh statement, no table L.
  void endCase() {
    release(prepared);
    prepared = newPrepared();
    run("DROP TABLE L");
  }
  // The keys of L, in order.
  std::vector<int> keysOfL() {
    run("SELECT A FROM L ORDER BY A");
    return intColumn(*direct);
  }
  // Binds `rows` to "INSERT INTO L VALUES (?, ?)" prepared in `statement`
  // and executes the array; values at execute go in pieces of `piece`
  // bytes. `asked` gets the rows whose value was asked for, in order.
  TROBIX_Retcode executeArray(PreparedStatement& statement, LOBRows& rows, Handover handover, std::size_t piece,
                              std::vector<std::size_t>& asked) {
    rows.indicators = rows.lengths;
    if (handover == Handover::AtExecute)
      for (TROBIX_Length& i : rows.indicators) i = i == kNull ? kNull : -2;
    if (bindRows(statement, rows) != TROBIX_OK) return TROBIX_NOT_OK;
    TROBIX_Retcode rc = statement.executeBatchSelector();
    while (rc == TROBIX_NEED_DATA) {
      short index = 0;
      void* address = nullptr;
      rc = statement.nextParameter(index, address);
      if (rc != TROBIX_NEED_DATA) break;
      const std::size_t r = rowAt(rows, address);
      if (index != 2 || r == rows.keys.size()) return TROBIX_NOT_OK;
      asked.push_back(r);
      const std::string& text = rows.texts[r];
      std::size_t at = 0;
      do {
        TROBIX_Length length = static_cast<TROBIX_Length>(std::min(piece, text.size() - at));
        rc = statement.putData(const_cast<char*>(text.data() + at), &length);
        at += static_cast<std::size_t>(length);
      } while (rc == TROBIX_OK && at < text.size());
      if (rc != TROBIX_OK) return rc;
      rc = TROBIX_NEED_DATA;
    }
    return rc;
  }
  // The sizes of the requests the server received from request `from` of
  // session 0 on.
  std::vector<std::size_t> requestSizes(std::size_t from) const {
    std::vector<std::size_t> sizes;
    const std::vector<Bytes> requests = server.requests(0);
    for (std::size_t i = from; i < requests.size(); ++i) sizes.push_back(requests[i].size());
    return sizes;
  }
  // How many rows of L hold exactly the text rowText(A + shift, its
  // length) in `column`.
  int rowsEqualToTheirText(const char* column = "C", int shift = 0) {
    const std::string c = column;
    const std::string sql = "SELECT COUNT(*) FROM L WHERE CAST(" + c + " AS TEXT) = SUBSTR(REPLACE(HEX(ZEROBLOB(LENGTH(" +
                            c + ") / 26 + 2)), '00', 'abcdefghijklmnopqrstuvwxyz'), (A + " + std::to_string(shift) +
                            ") % 26 + 1, LENGTH(" + c + "))";
    run(sql.c_str());
    const std::vector<int> n = intColumn(*direct);
    return n.size() == 1 ? n[0] : -1;
  }
  std::vector<int> lengths(const char* column = "C") {
    const std::string sql = std::string("SELECT LENGTH(") + column + ") FROM L ORDER BY A";
    run(sql.c_str());
    return intColumn(*direct);
  }
  // Hands `text` over in pieces of `piece` bytes.
  void putPieces(const std::string& text, std::size_t piece) {
    std::size_t at = 0;
    do {
      const std::size_t n = std::min(piece, text.size() - at);
      TROBIX_Length length = static_cast<TROBIX_Length>(n);
      ASSERT_EQ(TROBIX_OK, prepared->putData(const_cast<char*>(text.data() + at), &length)) << preparedError();
      at += n;
    } while (at < text.size());
  }
  std::vector<std::int32_t> statuses() const { return rowStatusesOf(*prepared); }
};

}  // namespace arraylobtest
}  // namespace TROBIX
