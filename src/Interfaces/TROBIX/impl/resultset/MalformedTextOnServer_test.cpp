// Text the server sends that is no CESU-8 is refused wherever it is read
// as characters, never made into other characters: an overlong form (C0 AF
// is no '/'), a four-byte sequence (CESU-8 writes a character beyond U+FFFF
// as its two three-byte halves), a lead without its continuation bytes. The
// read fails with -10427 naming the column and the result goes on with its
// next row.
// The stored bytes are written out by hand; the test server sends stored
// text as it is but for a whole four-byte UTF-8 sequence, which it sends as
// its CESU-8 pair.

#include <gtest/gtest.h>

#include <string>

#include "testsupport/ExportedConnectionOnServer.hpp"

namespace TROBIX {
namespace {

struct Stored {
  const char* hex;       // as stored
  const char* utf8;      // read as UTF-8; null: refused
};

const Stored kValues[] = {
    {"61", "a"},
    {"C3A9", "\xC3\xA9"},
    {"EDA0BDEDB880", "\xF0\x9F\x98\x80"},
    {"F09F9880", "\xF0\x9F\x98\x80"},  // stored as UTF-8, sent as its pair
    {"C0AF", nullptr},
    {"C1BF", nullptr},
    {"6162C080", nullptr},
    {"E080AF", nullptr},
    {"E09FBF", nullptr},
    {"F0808080", nullptr},             // an overlong four-byte form, sent as it is
    {"F09F9841", nullptr},             // a lead without its last continuation
    {"61E09FBF62", nullptr},           // E0 before 80-9F is overlong, before A0 on not
    {"E0A080", "\xE0\xA0\x80"},
    {"C280", "\xC2\x80"},
    // Past the first sixteen bytes, where text is taken a block at a time;
    // E0 as a block's last byte.
    {"C3A9C3A9C3A9C3A9C3A9C3A9C3A961E0A080C3A9C3A9C3A9C3A9C3A9", "\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9" "a" "\xE0\xA0\x80\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9"},
    {"C3A9C3A9C3A9C3A9C3A9C3A9C3A9C3A9C3A9C3A9C0AFC3A9C3A9C3A9C3A9", nullptr},
    {"C3A9C3A9C3A9C3A9C3A9C3A9C3A961E080AFC3A9C3A9C3A9C3A9C3A9", nullptr},
};

struct Read {
  TROBIX_HostType type;
  const char* name;
};

const Read kReads[] = {
    {TROBIX_HOSTTYPE_UTF8, "UTF8"},       {TROBIX_HOSTTYPE_UCS2_LE, "UCS2 LE"}, {TROBIX_HOSTTYPE_UCS2_BE, "UCS2 BE"},
    {TROBIX_HOSTTYPE_UCS4_LE, "UCS4 LE"}, {TROBIX_HOSTTYPE_UCS4_BE, "UCS4 BE"},
};

class MalformedTextOnServer : public ::testsupport::ExportedConnectionOnServer {};

TEST_F(MalformedTextOnServer, IsRefusedAndTheRowsGoOn) {
  for (const char* column : {"NVARCHAR(40)", "CLOB", "NCLOB", "VARCHAR(40)"}) {
    run(std::string("CREATE TABLE T (K INT, V ") + column + ")");
    int k = 0;
    for (const Stored& s : kValues) {
      run("INSERT INTO T VALUES (" + std::to_string(2 * k) + ", CAST(X'" + s.hex + "' AS TEXT))");
      run("INSERT INTO T VALUES (" + std::to_string(2 * k + 1) + ", 'next')");
      ++k;
    }
    for (const Read& read : kReads) {
      ASSERT_EQ(TROBIX_OK, statement->execute("SELECT V FROM T ORDER BY K")) << errorOf(statement);
      TROBIX_ResultSet* rows = statement->getResultSet();
      ASSERT_NE(nullptr, rows);
      for (const Stored& s : kValues) {
        SCOPED_TRACE(std::string(column) + " " + s.hex + " as " + read.name);
        ASSERT_EQ(TROBIX_OK, rows->next()) << errorOf(rows);
        char buffer[64];
        TROBIX_Length indicator = 0;
        const TROBIX_Retcode rc = rows->getObject(1, read.type, buffer, &indicator, sizeof buffer, false);
        if (s.utf8 == nullptr) {
          EXPECT_EQ(TROBIX_NOT_OK, rc) << std::string(buffer, indicator > 0 && indicator < 64 ? static_cast<std::size_t>(indicator) : 0);
          EXPECT_EQ(-10427, rows->error().getErrorCode()) << errorOf(rows);
        } else {
          EXPECT_EQ(TROBIX_OK, rc) << errorOf(rows);
          if (read.type == TROBIX_HOSTTYPE_UTF8) {
            EXPECT_EQ(std::string(s.utf8), std::string(buffer, static_cast<std::size_t>(indicator)));
          }
        }
        ASSERT_EQ(TROBIX_OK, rows->next()) << errorOf(rows);
        indicator = 0;
        EXPECT_EQ(TROBIX_OK, rows->getObject(1, TROBIX_HOSTTYPE_UTF8, buffer, &indicator, sizeof buffer, false))
            << errorOf(rows);
        EXPECT_EQ("next", std::string(buffer, static_cast<std::size_t>(indicator)));
      }
    }
    run("DROP TABLE T");
  }
}

}  // namespace
}  // namespace TROBIX
