// A row read leaves the read position where the same reads through
// getObject leave it: a getObject after it, which goes on from that
// position when it reads the column read last, gives the same value, code
// and length. The row read keeps no position it can tell will be dropped,
// so the cases are those where a later column keeps or drops it.
#include <gtest/gtest.h>

#include <algorithm>
#include <ostream>
#include <string>
#include <vector>

#include "Interfaces/TROBIX/impl/resultset/RowView.hpp"
#include "testsupport/ExportedConnectionOnServer.hpp"

namespace TROBIX {
namespace {
// Named apart: the file compiles in one unit with other tests of its
// executable, whose helpers have the same short names.
namespace rowreadpositiontest {

class RowReadPosition : public ::testsupport::ExportedConnectionOnServer {};

struct Read {
  int column;
  TROBIX_HostType type;
  TROBIX_Length size;
};

struct Outcome {
  TROBIX_Retcode rc = TROBIX_NOT_OK;
  TROBIX_Length indicator = 0;
  std::string bytes;
};

bool operator==(const Outcome& a, const Outcome& b) {
  return a.rc == b.rc && a.indicator == b.indicator && a.bytes == b.bytes;
}

std::ostream& operator<<(std::ostream& os, const Outcome& o) {
  return os << "rc " << o.rc << " indicator " << o.indicator << " bytes '" << o.bytes << "'";
}

TEST_F(RowReadPosition, AReadAfterTheRowGoesOnAsAfterSingleReads) {
  run("CREATE TABLE P (V NVARCHAR(40), I INTEGER, L NCLOB)");
  run("INSERT INTO P VALUES ('some text', 12, 'the text of a LOB')");
  struct Case {
    const char* name;
    std::vector<Read> reads;
    Read then;
  };
  const Read text = {1, TROBIX_HOSTTYPE_UTF8, 16};
  const Case cases[] = {
      // Read whole: the position stays past the value's end.
      {"whole, last", {{2, TROBIX_HOSTTYPE_INT8, 8}, text}, text},
      // Another column read in the row starts a position of its own.
      {"another column after", {text, {2, TROBIX_HOSTTYPE_INT8, 8}}, text},
      {"the same column after", {text, text}, text},
      // Refused before it starts one: the text's position stays.
      {"a negative size after", {text, {2, TROBIX_HOSTTYPE_INT8, -1}}, text},
      {"no such column after", {text, {9, TROBIX_HOSTTYPE_INT8, 8}}, text},
      {"column 0 after", {text, {0, TROBIX_HOSTTYPE_INT8, 8}}, text},
      // A LOB column is read by getObject, which leaves the position alone.
      {"a LOB after", {text, {3, TROBIX_HOSTTYPE_UTF8, 64}}, text},
      // A cut value stops the row; the rest follows.
      {"cut", {{2, TROBIX_HOSTTYPE_INT8, 8}, {1, TROBIX_HOSTTYPE_UTF8, 4}}, text},
      {"cut, then the row's end", {{1, TROBIX_HOSTTYPE_UTF8, 4}}, {1, TROBIX_HOSTTYPE_UTF8, 4}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Outcome after[2];
    for (int viaRow = 0; viaRow < 2; ++viaRow) {
      ASSERT_EQ(TROBIX_OK, statement->execute("SELECT * FROM P")) << errorOf(statement);
      TROBIX_ResultSet* rs = statement->getResultSet();
      ASSERT_NE(nullptr, rs);
      ASSERT_EQ(TROBIX_OK, rs->next()) << errorOf(rs);
      std::vector<std::vector<char>> buffers;
      std::vector<TROBIX_RowColumn> columns;
      for (const Read& r : c.reads) {
        buffers.emplace_back(r.size > 0 ? static_cast<std::size_t>(r.size) : 1, '\0');
        columns.push_back({r.column, r.type, buffers.back().data(), r.size, false, 0});
      }
      if (viaRow == 1) {
        int stopped = 0;
        // Where it stops and with which code is the row view's own test.
        (void)TROBIX_RowView::getRow(rs, columns.data(), static_cast<int>(columns.size()), &stopped);
      } else {
        for (TROBIX_RowColumn& r : columns) {
          // As getRow, the single reads stop at the first that is not whole.
          if (rs->getObject(r.column, r.type, r.buffer, &r.indicator, r.size, false) != TROBIX_OK) break;
        }
      }
      std::vector<char> buffer(static_cast<std::size_t>(c.then.size), '\0');
      Outcome& o = after[viaRow];
      o.rc = rs->getObject(c.then.column, c.then.type, buffer.data(), &o.indicator, c.then.size, false);
      if (o.rc == TROBIX_OK || o.rc == TROBIX_DATA_TRUNC) {
        const TROBIX_Length shown = o.indicator < 0 ? 0 : std::min<TROBIX_Length>(o.indicator, c.then.size);
        o.bytes.assign(buffer.data(), static_cast<std::size_t>(shown));
      }
    }
    EXPECT_EQ(after[0], after[1]);
  }
}

}  // namespace rowreadpositiontest
}  // namespace
}  // namespace TROBIX
