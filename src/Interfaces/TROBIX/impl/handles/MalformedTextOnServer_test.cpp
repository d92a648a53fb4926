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

class MalformedTextOnServer : public ::testsupport::ExportedConnectionOnServer {
 protected:
  // Into table T (K INT, V ...): each value's bytes as stored, at an even K,
  // and the text 'next' after it.
  template <class Values>
  void storeBetweenNextRows(const Values& values) {
    int k = 0;
    for (const auto& s : values) {
      run("INSERT INTO T VALUES (" + std::to_string(2 * k) + ", CAST(X'" + std::string(s.hex) + "' AS TEXT))");
      run("INSERT INTO T VALUES (" + std::to_string(2 * k + 1) + ", 'next')");
      ++k;
    }
  }
};

TEST_F(MalformedTextOnServer, IsRefusedAndTheRowsGoOn) {
  for (const char* column : {"NVARCHAR(40)", "CLOB", "NCLOB", "VARCHAR(40)"}) {
    run(std::string("CREATE TABLE T (K INT, V ") + column + ")");
    storeBetweenNextRows(kValues);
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

// A CLOB or NCLOB value the server sends that is no CESU-8 is refused by
// every read of it as text, as an NVARCHAR value is: a character the
// value's end cuts short, half of a surrogate pair alone (also where the
// read gives UTF-16 units, which have one for it). The read fails with
// -10427 naming the column, the value's read as BINARY gives its bytes, and
// the result goes on with its next row. A pair that a chunk's end splits
// reads whole. The test server sends the first 1024 bytes of whole
// characters (a surrogate half is one) with the row and the rest in chunks
// the client asks for.

std::string times(const std::string& hex, int n) {
  std::string out;
  for (int i = 0; i < n; ++i) out += hex;
  return out;
}

struct StoredLOB {
  std::string hex;   // as stored
  std::string utf8;  // read as UTF-8
  bool refused;
};

const std::string kA1021(1021, 'a');
const std::string kA1100(1100, 'a');

const StoredLOB kLOBValues[] = {
    // Cut short by the value's end.
    {"61E0", "", true},
    {"61E0A0", "", true},
    {"61F09F", "", true},
    {"C3", "", true},
    {"6162C3", "", true},
    {"EDA0", "", true},
    {"61EDA0BDEDB8", "", true},
    {times("61", 1100) + "E0A0", "", true},  // in a chunk of its own
    // Half of a pair alone: a high half at the end, in the middle, before
    // another high half; a low half with no high half before it.
    {"61EDA080", "", true},
    {"61EDA08062", "", true},
    {"EDA080EDA080EDB080", "", true},
    {"EDB080", "", true},
    {"61EDB08062", "", true},
    {"EDB080EDA080", "", true},
    {times("61", 1100) + "EDA080", "", true},
    {times("61", 1021) + "EDA08062", "", true},    // the row's chunk ends with it
    {times("61", 1024) + "EDB08062", "", true},    // a later chunk starts with it
    {times("61", 1100) + "EDB08062", "", true},
    // Whole: a pair in one chunk, and split by the end of the row's chunk.
    {"61EDA0BDEDB88062", "a\xF0\x9F\x98\x80" "b", false},
    {"E0A080", "\xE0\xA0\x80", false},
    {times("61", 1021) + "EDA0BDEDB88062", kA1021 + "\xF0\x9F\x98\x80" "b", false},
    {times("61", 1100) + "C3A9", kA1100 + "\xC3\xA9", false},
};

// How the value is read: whole, in pieces of `size` bytes through getObject,
// or through a LOB handle's getData.
enum class Road { Whole, Pieces, Handle };

struct LOBRead {
  Road road;
  TROBIX_HostType type;
  TROBIX_Length size;
  const char* name;
};

const LOBRead kLOBReads[] = {
    {Road::Whole, TROBIX_HOSTTYPE_UTF8, 4096, "UTF8"},
    {Road::Whole, TROBIX_HOSTTYPE_UCS2_LE, 4096, "UCS2 LE"},
    {Road::Whole, TROBIX_HOSTTYPE_UCS2_BE, 4096, "UCS2 BE"},
    {Road::Whole, TROBIX_HOSTTYPE_UCS4_LE, 8192, "UCS4 LE"},
    {Road::Whole, TROBIX_HOSTTYPE_UCS4_BE, 8192, "UCS4 BE"},
    {Road::Whole, TROBIX_HOSTTYPE_ASCII, 4096, "ASCII"},
    {Road::Pieces, TROBIX_HOSTTYPE_UTF8, 5, "UTF8 in pieces"},
    {Road::Pieces, TROBIX_HOSTTYPE_UCS2_LE, 6, "UCS2 LE in pieces"},
    {Road::Pieces, TROBIX_HOSTTYPE_UCS4_BE, 8, "UCS4 BE in pieces"},
    {Road::Handle, TROBIX_HOSTTYPE_UTF8_LOB, 4096, "UTF8 handle"},
    {Road::Handle, TROBIX_HOSTTYPE_UTF8_LOB, 7, "UTF8 handle in pieces"},
    {Road::Handle, TROBIX_HOSTTYPE_UCS2_SWAPPED_LOB, 6, "UCS2 LE handle in pieces"},
    {Road::Handle, TROBIX_HOSTTYPE_UCS2_LOB, 4096, "UCS2 BE handle"},
    {Road::Handle, TROBIX_HOSTTYPE_ASCII_LOB, 4096, "ASCII handle"},
};

class MalformedLOBTextOnServer : public MalformedTextOnServer {
 protected:
  // Reads column 2 of the row at hand the way `read` says; the bytes read
  // in `got`.
  TROBIX_Retcode readValue(TROBIX_ResultSet* rows, const LOBRead& read, std::string& got) {
    std::string buffer(static_cast<std::size_t>(read.size), '\0');
    TROBIX_LOB lob;
    if (read.road == Road::Handle) {
      TROBIX_Length lobindicator = 0;
      const TROBIX_Retcode rc = rows->getObject(2, read.type, &lob, &lobindicator, sizeof lob, false);
      if (rc != TROBIX_OK) return rc;
    }
    TROBIX_Retcode rc = TROBIX_DATA_TRUNC;
    for (int piece = 0; piece < 5000 && rc == TROBIX_DATA_TRUNC; ++piece) {
      TROBIX_Length indicator = 0;
      rc = read.road == Road::Handle ? lob.getData(&buffer[0], &indicator, read.size, false)
                                     : rows->getObject(2, read.type, &buffer[0], &indicator, read.size, false);
      if (rc != TROBIX_OK && rc != TROBIX_DATA_TRUNC) return rc;
      // A piece that stops short of the buffer is followed by zeros: only
      // the last piece, or a whole read, tells its length.
      std::size_t length = static_cast<std::size_t>(read.size);
      if (rc == TROBIX_OK && indicator >= 0 && indicator < read.size) length = static_cast<std::size_t>(indicator);
      if (read.road == Road::Whole) {
        got.assign(buffer, 0, length);
        return rc;
      }
      if (rc == TROBIX_DATA_TRUNC && (read.type == TROBIX_HOSTTYPE_UTF8 || read.type == TROBIX_HOSTTYPE_UTF8_LOB)) {
        length = buffer.find_last_not_of('\0') + 1;
      }
      got.append(buffer, 0, length);
    }
    return rc;
  }
};

TEST_F(MalformedLOBTextOnServer, IsRefusedByEveryReadAndTheRowsGoOn) {
  for (const char* column : {"CLOB", "NCLOB", "NVARCHAR(2000)"}) {
    const bool lob = std::string(column).find("LOB") != std::string::npos;
    run(std::string("CREATE TABLE T (K INT, V ") + column + ")");
    storeBetweenNextRows(kLOBValues);
    for (const LOBRead& read : kLOBReads) {
      if (!lob && read.road == Road::Handle) continue;
      ASSERT_EQ(TROBIX_OK, statement->execute("SELECT K, V FROM T ORDER BY K")) << errorOf(statement);
      TROBIX_ResultSet* rows = statement->getResultSet();
      ASSERT_NE(nullptr, rows);
      for (const StoredLOB& s : kLOBValues) {
        SCOPED_TRACE(std::string(column) + " " + s.hex.substr(s.hex.size() > 40 ? s.hex.size() - 40 : 0) + " (" +
                     std::to_string(s.hex.size() / 2) + " bytes) as " + read.name);
        ASSERT_EQ(TROBIX_OK, rows->next()) << errorOf(rows);
        std::string got;
        const TROBIX_Retcode rc = readValue(rows, read, got);
        const bool ascii = read.type == TROBIX_HOSTTYPE_ASCII || read.type == TROBIX_HOSTTYPE_ASCII_LOB;
        if (s.refused) {
          EXPECT_EQ(TROBIX_NOT_OK, rc);
          EXPECT_EQ(-10427, rows->error().getErrorCode()) << errorOf(rows);
          EXPECT_NE(std::string::npos, std::string(rows->error().getErrorText()).find("parameter/column (2)"))
              << errorOf(rows);
        } else if (!ascii || s.utf8 == kA1100 + "\xC3\xA9") {
          EXPECT_EQ(TROBIX_OK, rc) << errorOf(rows);
          if (read.type == TROBIX_HOSTTYPE_UTF8 || read.type == TROBIX_HOSTTYPE_UTF8_LOB) {
            EXPECT_EQ(s.utf8, got);
          }
        }
        ASSERT_EQ(TROBIX_OK, rows->next()) << errorOf(rows);
        char buffer[16];
        TROBIX_Length indicator = 0;
        EXPECT_EQ(TROBIX_OK, rows->getObject(2, TROBIX_HOSTTYPE_UTF8, buffer, &indicator, sizeof buffer, false))
            << errorOf(rows);
        EXPECT_EQ("next", std::string(buffer, static_cast<std::size_t>(indicator > 0 ? indicator : 0)));
      }
    }
    run("DROP TABLE T");
  }
}

// Read as BINARY, such a value gives the bytes the server sent.
TEST_F(MalformedLOBTextOnServer, ReadsAsItsBytesAsBinary) {
  run("CREATE TABLE T (K INT, V NCLOB)");
  const std::string values[] = {"61E0", "C3", "61EDA080", times("61", 1100) + "E0A0"};
  int k = 0;
  for (const std::string& hex : values) run("INSERT INTO T VALUES (" + std::to_string(k++) + ", CAST(X'" + hex + "' AS TEXT))");
  ASSERT_EQ(TROBIX_OK, statement->execute("SELECT K, V FROM T ORDER BY K")) << errorOf(statement);
  TROBIX_ResultSet* rows = statement->getResultSet();
  ASSERT_NE(nullptr, rows);
  for (const std::string& hex : values) {
    SCOPED_TRACE(hex.substr(hex.size() > 8 ? hex.size() - 8 : 0));
    ASSERT_EQ(TROBIX_OK, rows->next()) << errorOf(rows);
    char buffer[4096];
    TROBIX_Length indicator = 0;
    ASSERT_EQ(TROBIX_OK, rows->getObject(2, TROBIX_HOSTTYPE_BINARY, buffer, &indicator, sizeof buffer, false))
        << errorOf(rows);
    std::string expected;
    for (std::size_t i = 0; i < hex.size(); i += 2) expected += static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16));
    EXPECT_EQ(expected, std::string(buffer, static_cast<std::size_t>(indicator)));
  }
}

}  // namespace
}  // namespace TROBIX
