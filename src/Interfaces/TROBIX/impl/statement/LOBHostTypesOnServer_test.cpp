// Every LOB host type against the loopback server, each way a value of it
// is given: in pieces through the LOB object the bind made (cut at every
// byte), in pieces at execute, and as a NULL. Each case checks the bytes
// stored (CESU-8 for text) or the error.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Interfaces/TROBIX/impl/conversion/HostTypeFacts.hpp"
#include "Interfaces/TROBIX/impl/conversion/LOBData.hpp"
#include "Interfaces/TROBIX/impl/lob/LOB.hpp"
#include "Interfaces/TROBIX/impl/statement/PreparedServerFixture.hpp"
#include "Interfaces/TROBIX/impl/statement/StatementTestSupport.hpp"

namespace TROBIX {
namespace preparedtest {
namespace {

// "a", U+1F600, "b" as the server stores it: the character beyond U+FFFF
// as its two CESU-8 halves.
const char kStoredText[] = "61EDA0BDEDB88062";

struct HostValue {
  TROBIX_HostType type;
  const char* column;  // B: a BLOB, N: an NCLOB
  std::string bytes;   // the value in the host type's encoding
  const char* stored;  // the stored bytes in hex
  std::size_t first;   // the bytes of the value's first character
};

const HostValue kValues[] = {
    {TROBIX_HOSTTYPE_BLOB, "B", std::string("\x00\x01\xFF\x61", 4), "0001FF61", 1},
    {TROBIX_HOSTTYPE_ASCII_CLOB, "N", "abc", "616263", 1},
    {TROBIX_HOSTTYPE_UTF8_CLOB, "N", "a\xF0\x9F\x98\x80" "b", kStoredText, 1},
    {TROBIX_HOSTTYPE_UCS2_BE_CLOB, "N", std::string("\x00" "a\xD8\x3D\xDE\x00\x00" "b", 8), kStoredText, 2},
    {TROBIX_HOSTTYPE_UCS2_LE_CLOB, "N", std::string("a\x00\x3D\xD8\x00\xDE" "b\x00", 8), kStoredText, 2},
    {TROBIX_HOSTTYPE_UTF16_BE_CLOB, "N", std::string("\x00" "a\xD8\x3D\xDE\x00\x00" "b", 8), kStoredText, 2},
    {TROBIX_HOSTTYPE_UTF16_LE_CLOB, "N", std::string("a\x00\x3D\xD8\x00\xDE" "b\x00", 8), kStoredText, 2},
    {TROBIX_HOSTTYPE_CESU8_CLOB, "N", "a\xED\xA0\xBD\xED\xB8\x80" "b", kStoredText, 1},
};

class LOBHostTypes : public PreparedOnServer {
 protected:
  void SetUp() override {
    PreparedOnServer::SetUp();
    connectOrFail();
    run("CREATE TABLE W (ID INT, N NCLOB, B BLOB)");
  }
  // Prepares INSERT INTO W (ID, column) VALUES (?, ?) and binds the id and
  // `type` with the indicator `indicator`.
  void prepareInsert(const HostValue& v, TROBIX_Length indicator) {
    const std::string sql = std::string("INSERT INTO W (ID, ") + v.column + ") VALUES (?, ?)";
    ASSERT_EQ(TROBIX_OK, prepare(*prepared, sql.c_str())) << preparedError();
    ASSERT_EQ(TROBIX_OK, prepared->bindParameter(1, TROBIX_HOSTTYPE_INT4, &id, nullptr, 0, 0, 0, false));
    lobIndicator = indicator;
    ASSERT_EQ(TROBIX_OK, prepared->bindParameter(2, v.type, &lob, &lobIndicator, sizeof lob, 0, 0, false))
        << preparedError();
  }
  // Binds the value for data at execute under a new id, executes and asks
  // for its data.
  void startAtExecute(const HostValue& v) {
    ++id;
    ASSERT_NO_FATAL_FAILURE(prepareInsert(v, -2));
    ASSERT_EQ(TROBIX_NEED_DATA, prepared->execute()) << preparedError();
    ASSERT_EQ(TROBIX_NEED_DATA, prepared->nextParameter(index, address)) << preparedError();
    EXPECT_EQ(2, index);
  }
  LOB* handle() const { return LOB::named(lob.lobdata, lob.connectionitem); }
  TROBIX_Retcode putPiece(LOB* to, const std::string& bytes, std::size_t from, std::size_t size) {
    std::string piece = bytes.substr(from, size);
    TROBIX_Length length = static_cast<TROBIX_Length>(piece.size());
    return to->putData(&piece[0], &length);
  }
  // The stored bytes of row `row`'s column in hex, "NULL" for a NULL; one
  // entry per row of that id.
  std::vector<std::string> stored(int row, const char* column) {
    std::vector<std::string> values;
    const std::string sql = std::string("SELECT CASE WHEN ") + column + " IS NULL THEN 'NULL' ELSE hex(CAST(" + column +
                            " AS BLOB)) END FROM W WHERE ID = " + std::to_string(row);
    if (direct->execute(sql.c_str(), -3, TROBIX_StringEncodingType::Ascii, true) != TROBIX_OK) return values;
    ResultSet* rs = dynamic_cast<ResultSet*>(direct->getResultSet());
    if (rs == nullptr) return values;
    while (rs->next() == TROBIX_OK) {
      char buffer[256] = {};
      TROBIX_Length indicator = 0;
      if (rs->getObject(1, buffer, sizeof buffer, TROBIX_HOSTTYPE_ASCII, &indicator, true) != TROBIX_OK) break;
      values.push_back(std::string(buffer));
    }
    return values;
  }

  int id = 0;
  short index = 0;  // what nextParameter names
  void* address = nullptr;
  LOBData lob = {};
  TROBIX_Length lobIndicator = 0;
};

// The table above has a row for every LOB host type the library knows.
TEST(LOBHostTypeValues, CoverEveryLOBHostType) {
  for (const HostTypeFacts& facts : kHostTypeFacts) {
    if (!isHostLOBType(facts.type)) continue;
    bool found = false;
    for (const HostValue& v : kValues) found = found || v.type == facts.type;
    EXPECT_TRUE(found) << facts.type;
  }
}

// Through the LOB object the bind made: the value in two pieces cut at
// every byte (a character, a UTF-16 unit or a surrogate pair split between
// them waits for the rest), whole, and one byte a piece. Each is stored as
// written.
TEST_F(LOBHostTypes, ObjectPiecesCutAtEveryByteStoreTheValue) {
  for (const HostValue& v : kValues) {
    SCOPED_TRACE(v.type);
    ASSERT_NO_FATAL_FAILURE(prepareInsert(v, 0));
    const int firstId = id + 1;
    for (std::size_t cut = 1; cut <= v.bytes.size(); ++cut) {
      SCOPED_TRACE(cut);
      ++id;
      ASSERT_EQ(TROBIX_OK, prepared->execute()) << preparedError();
      LOB* to = handle();
      ASSERT_NE(nullptr, to);
      ASSERT_EQ(TROBIX_OK, putPiece(to, v.bytes, 0, cut)) << preparedError();
      if (cut < v.bytes.size()) {
        ASSERT_EQ(TROBIX_OK, putPiece(to, v.bytes, cut, v.bytes.size() - cut)) << preparedError();
      }
      ASSERT_EQ(TROBIX_OK, to->close()) << preparedError();
    }
    // One byte a piece: the held bytes grow across pieces until the
    // character is whole.
    ++id;
    ASSERT_EQ(TROBIX_OK, prepared->execute()) << preparedError();
    for (std::size_t at = 0; at < v.bytes.size(); ++at)
      ASSERT_EQ(TROBIX_OK, putPiece(handle(), v.bytes, at, 1)) << at << ": " << preparedError();
    ASSERT_EQ(TROBIX_OK, handle()->close()) << preparedError();
    for (int row = firstId; row <= id; ++row) EXPECT_EQ(std::vector<std::string>{v.stored}, stored(row, v.column)) << row;
  }
}

// A UTF-16 value that ends on a high half, or inside a unit, is refused at
// the close with -10408 and stores nothing, in both byte orders; the
// pieces before were taken.
TEST_F(LOBHostTypes, AUTF16ValueEndingInsideACharacterIsRefusedAtTheClose) {
  connection->setAutoCommit(false);
  struct Case {
    TROBIX_HostType type;
    std::string bytes;
  };
  const Case cases[] = {
      {TROBIX_HOSTTYPE_UCS2_LE_CLOB, std::string("a\x00\x3D\xD8", 4)},
      {TROBIX_HOSTTYPE_UCS2_BE_CLOB, std::string("\x00" "a\xD8\x3D", 4)},
      {TROBIX_HOSTTYPE_UTF16_LE_CLOB, std::string("a\x00\x3D\xD8\x00", 5)},
      {TROBIX_HOSTTYPE_UTF16_BE_CLOB, std::string("\x00" "a\x00", 3)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.type);
    ++id;
    ASSERT_NO_FATAL_FAILURE(prepareInsert(HostValue{c.type, "N", c.bytes, "", 2}, 0));
    ASSERT_EQ(TROBIX_OK, prepared->execute()) << preparedError();
    ASSERT_EQ(TROBIX_OK, putPiece(handle(), c.bytes, 0, c.bytes.size())) << preparedError();
    EXPECT_EQ(TROBIX_NOT_OK, handle()->close());
    EXPECT_EQ(-10408, prepared->error().getErrorCode());
    ASSERT_EQ(TROBIX_OK, connection->rollback());
    EXPECT_EQ(std::vector<std::string>{}, stored(id, "N"));
  }
}

// A UTF-16 piece that is no text (a lone low half after "a") is refused
// with -10408, and so is the value: the next piece and the close answer
// -10408 again and nothing is stored, under autocommit and in a
// transaction (where the statement waits for the rollback). At execute
// the same piece ends the row, nothing stored.
TEST_F(LOBHostTypes, APieceThatIsNoTextRefusesTheWholeValue) {
  const std::string good("a\x00", 2);
  const std::string lone("\x00\xDE", 2);
  for (const TROBIX_HostType type : {TROBIX_HOSTTYPE_UCS2_LE_CLOB, TROBIX_HOSTTYPE_UTF16_LE_CLOB}) {
    for (const bool autocommit : {true, false}) {
      SCOPED_TRACE(std::to_string(type) + (autocommit ? " autocommit" : " transaction"));
      connection->setAutoCommit(autocommit);
      ++id;
      ASSERT_NO_FATAL_FAILURE(prepareInsert(HostValue{type, "N", good, "", 2}, 0));
      ASSERT_EQ(TROBIX_OK, prepared->execute()) << preparedError();
      ASSERT_EQ(TROBIX_OK, putPiece(handle(), good, 0, 2)) << preparedError();
      EXPECT_EQ(TROBIX_NOT_OK, putPiece(handle(), lone, 0, 2));
      EXPECT_EQ(-10408, prepared->error().getErrorCode());
      EXPECT_EQ(TROBIX_NOT_OK, putPiece(handle(), good, 0, 2));
      EXPECT_EQ(-10408, prepared->error().getErrorCode());
      EXPECT_EQ(TROBIX_NOT_OK, handle()->close());
      EXPECT_EQ(-10408, prepared->error().getErrorCode());
      if (!autocommit) {
        // Still waiting for its value, which only the rollback ends.
        EXPECT_EQ(PreparedStatement::STATUS_KEEP, prepared->getStatus());
        ASSERT_EQ(TROBIX_OK, connection->rollback());
      }
      EXPECT_EQ(std::vector<std::string>{}, stored(id, "N"));

      connection->setAutoCommit(autocommit);
      ASSERT_NO_FATAL_FAILURE(startAtExecute(HostValue{type, "N", good, "", 2}));
      std::string piece = good;
      TROBIX_Length two = 2;
      ASSERT_EQ(TROBIX_OK, prepared->putData(&piece[0], &two)) << preparedError();
      piece = lone;
      EXPECT_EQ(TROBIX_NOT_OK, prepared->putData(&piece[0], &two));
      EXPECT_EQ(-10408, prepared->error().getErrorCode());
      EXPECT_EQ(TROBIX_NOT_OK, prepared->nextParameter(index, address));
      if (!autocommit) {
        ASSERT_EQ(TROBIX_OK, connection->commit()) << errorText();
      }
      EXPECT_EQ(std::vector<std::string>{}, stored(id, "N"));
    }
  }
  connection->setAutoCommit(true);
}

// A LOB object of a UTF-16 host type in one row with a value at execute is
// refused when the values are asked for, as for every LOB host type.
TEST_F(LOBHostTypes, AUTF16LOBObjectBesideAValueAtExecuteIsRefused) {
  ++id;
  ASSERT_NO_FATAL_FAILURE(prepareInsert(HostValue{TROBIX_HOSTTYPE_UTF16_LE_CLOB, "N", "", "", 2}, 0));
  TROBIX_Length atExecute = -2;
  ASSERT_EQ(TROBIX_OK, prepared->bindParameter(1, TROBIX_HOSTTYPE_INT4, &id, &atExecute, 0, 0, 0, false));
  ASSERT_EQ(TROBIX_NEED_DATA, prepared->execute()) << preparedError();
  EXPECT_EQ(TROBIX_NOT_OK, prepared->nextParameter(index, address));
  EXPECT_EQ(-10316, prepared->error().getErrorCode());
  EXPECT_EQ(std::vector<std::string>{}, stored(id, "N"));
}

// At execute: the value in two pieces cut after its first character, then
// the closing nextParameter; each is stored as written.
TEST_F(LOBHostTypes, PiecesAtExecuteStoreTheValue) {
  for (const HostValue& v : kValues) {
    SCOPED_TRACE(v.type);
    ASSERT_NO_FATAL_FAILURE(startAtExecute(v));
    std::string bytes = v.bytes;
    TROBIX_Length first = static_cast<TROBIX_Length>(v.first);
    TROBIX_Length rest = static_cast<TROBIX_Length>(bytes.size() - v.first);
    ASSERT_EQ(TROBIX_OK, prepared->putData(&bytes[0], &first)) << preparedError();
    ASSERT_EQ(TROBIX_OK, prepared->putData(&bytes[v.first], &rest)) << preparedError();
    ASSERT_EQ(TROBIX_OK, prepared->nextParameter(index, address)) << preparedError();
    EXPECT_EQ(std::vector<std::string>{v.stored}, stored(id, v.column));
  }
}

// At execute, a NULL piece of a LOB host type is refused with -10322 and
// stores nothing; bound as NULL, the value is stored NULL.
TEST_F(LOBHostTypes, ANullPieceIsRefusedAndABoundNullIsStored) {
  for (const HostValue& v : kValues) {
    SCOPED_TRACE(v.type);
    ASSERT_NO_FATAL_FAILURE(startAtExecute(v));
    TROBIX_Length null = -1;
    EXPECT_EQ(TROBIX_NOT_OK, prepared->putData(nullptr, &null));
    EXPECT_EQ(-10322, prepared->error().getErrorCode());
    EXPECT_EQ(TROBIX_NOT_OK, prepared->nextParameter(index, address));
    EXPECT_EQ(std::vector<std::string>{}, stored(id, v.column));

    ASSERT_NO_FATAL_FAILURE(prepareInsert(v, -1));
    ASSERT_EQ(TROBIX_OK, prepared->execute()) << preparedError();
    EXPECT_EQ(std::vector<std::string>{"NULL"}, stored(id, v.column));
  }
}

// A LOB column does not read into CESU8 (its CESU-8 bytes are what a read
// as BINARY gives): refused with -10301, while the NVARCHAR beside it
// reads.
TEST_F(LOBHostTypes, ALOBColumnRefusesCESU8) {
  run("INSERT INTO W (ID, N) VALUES (1, 'ab')");
  ASSERT_EQ(TROBIX_OK, direct->execute("SELECT N, CAST('cd' AS NVARCHAR(5)) FROM W", -3,
                                       TROBIX_StringEncodingType::Ascii, true))
      << errorText(direct->error());
  ResultSet* rs = dynamic_cast<ResultSet*>(direct->getResultSet());
  ASSERT_NE(nullptr, rs);
  ASSERT_EQ(TROBIX_OK, rs->next());
  char buffer[8] = {};
  TROBIX_Length indicator = 0;
  EXPECT_EQ(TROBIX_NOT_OK, rs->getObject(1, buffer, sizeof buffer, TROBIX_HOSTTYPE_CESU8, &indicator, true));
  EXPECT_EQ(-10301, rs->error().getErrorCode());
  EXPECT_EQ(TROBIX_OK, rs->getObject(2, buffer, sizeof buffer, TROBIX_HOSTTYPE_CESU8, &indicator, true))
      << errorText(rs->error());
  EXPECT_EQ("cd", std::string(buffer));
}

}  // namespace
}  // namespace preparedtest
}  // namespace TROBIX
