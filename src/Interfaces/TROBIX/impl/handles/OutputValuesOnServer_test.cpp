// Output parameters read again with getObject after the call, against the
// loopback server: every read, piece by piece, gives the result, the
// error, the indicator and the bytes the same value gives read as a column.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "Interfaces/TROBIX/impl/conversion/Parameter.hpp"
#include "Interfaces/TROBIX/include/TROBIX.hpp"
#include "TestServer.hpp"
#include "testsupport/ExportedConnectionOnServer.hpp"

namespace TROBIX {
namespace {

// The declared types of the values, once as the columns of table V and once
// as the OUT parameters of a procedure that returns V's row.
const char* const kTypes[] = {"NVARCHAR(40)", "NCLOB",  "DECIMAL(28,6)", "DOUBLE",       "INTEGER",
                              "BIGINT",       "DATE",   "TIMESTAMP",     "NVARCHAR(40)", "NCLOB"};
constexpr int kValues = sizeof kTypes / sizeof kTypes[0];
// Text beyond ASCII and beyond the basic plane, numbers with fractions and
// beyond 32 bits, date and time values, and a NULL of each text type.
const char* const kRow =
    "INSERT INTO V VALUES ('a\xF0\x9F\x98\x80" "b\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80\xF0\x9F\x98\x80" "c', "
    "'a\xF0\x9F\x98\x80" "b\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80\xF0\x9F\x98\x80" "c', -1234.567800, -2.375, "
    "-12345, 6000000000000, '2024-02-29', '2024-02-29 13:14:15.123', NULL, NULL)";

TestServer::Server::Options serverOptions() {
  TestServer::Server::Options options;
  options.procedures.push_back(
      TestServer::rowOfTable("V_ROW", "V", std::vector<std::string>(kTypes, kTypes + kValues)));
  return options;
}

class OutputValuesOnServer : public ::testsupport::ExportedConnectionOnServer {
 protected:
  OutputValuesOnServer() : ExportedConnectionOnServer(serverOptions()) {}

  void SetUp() override {
    ExportedConnectionOnServer::SetUp();
    if (HasFatalFailure()) return;
    std::string columns;
    for (int i = 0; i < kValues; ++i)
      columns += (i == 0 ? "" : ", ") + std::string("V") + std::to_string(i + 1) + " " + kTypes[i];
    run("CREATE TABLE V (" + columns + ")");
    ASSERT_EQ(TROBIX_OK, statement->execute(kRow, TROBIX_StringEncodingType::UTF8)) << errorOf(statement);
    call = connection->createPreparedStatement();
    ASSERT_NE(nullptr, call);
    std::string markers;
    for (int i = 0; i < kValues; ++i) markers += i == 0 ? "?" : ", ?";
    ASSERT_EQ(TROBIX_OK, call->prepare(("CALL V_ROW(" + markers + ")").c_str())) << errorOf(call);
  }

  TROBIX_PreparedStatement* call = nullptr;
};

// What one read left behind: the buffer, the indicator, the result and the
// error code.
struct Outcome {
  std::vector<unsigned char> bytes;
  TROBIX_Length indicator;
  TROBIX_Retcode rc;
  int error;
  bool operator==(const Outcome& o) const {
    return bytes == o.bytes && indicator == o.indicator && rc == o.rc && error == o.error;
  }
};

std::ostream& operator<<(std::ostream& os, const Outcome& o) {
  os << "rc " << o.rc << ", error " << o.error << ", indicator " << o.indicator << ", bytes";
  // Up to the last byte written.
  std::size_t end = o.bytes.size();
  while (end > 0 && o.bytes[end - 1] == 0xAB) --end;
  static const char kHex[] = "0123456789ABCDEF";
  for (std::size_t k = 0; k < end; ++k) os << ' ' << kHex[o.bytes[k] >> 4] << kHex[o.bytes[k] & 15];
  return os;
}

constexpr std::size_t kBuffer = 72;  // room for any host type, whatever length is passed
constexpr int kMostReads = 30;

// The reads of one value piece by piece: until one is not cut short, and
// one more after it.
template <class Read>
std::vector<Outcome> readPieces(Read read) {
  std::vector<Outcome> pieces;
  bool last = false;
  for (int k = 0; k < kMostReads; ++k) {
    Outcome o;
    o.bytes.assign(kBuffer, 0xAB);
    o.indicator = 777;
    int error = 0;
    o.rc = read(o.bytes.data(), &o.indicator, error);
    o.error = o.rc == TROBIX_OK ? 0 : error;
    pieces.push_back(o);
    if (last) break;
    last = o.rc != TROBIX_DATA_TRUNC;
  }
  return pieces;
}

TEST_F(OutputValuesOnServer, GetObjectReadsAnOutputParameterAsTheSameValueInAColumn) {
  std::vector<TROBIX_HostType> hostTypes;
  for (int t = TROBIX_HOSTTYPE_BINARY; t <= TROBIX_HOSTTYPE_KUVO_ITAB; ++t)
    if (t != 3) hostTypes.push_back(static_cast<TROBIX_HostType>(t));
  const TROBIX_Length kSizes[] = {1, 2, 3, 4, 5, 6, 7, 8, 12, 13, 16, 24, 64};
  unsigned compared = 0;
  for (const TROBIX_HostType type : hostTypes) {
    for (const TROBIX_Length size : kSizes) {
      for (const bool terminate : {true, false}) {
        run("SELECT * FROM V");
        TROBIX_ResultSet* rows = statement->getResultSet();
        ASSERT_NE(nullptr, rows);
        ASSERT_EQ(TROBIX_OK, rows->next()) << errorOf(rows);
        ASSERT_EQ(TROBIX_OK, call->execute()) << errorOf(call);
        for (int i = 1; i <= kValues; ++i) {
          SCOPED_TRACE(testing::Message() << "value " << i << " (" << kTypes[i - 1] << ") as host type " << type
                                          << ", buffer " << size << (terminate ? ", terminated" : ""));
          // Reading another value first starts each at its beginning.
          std::vector<Outcome> column =
              readPieces([&](unsigned char* buffer, TROBIX_Length* indicator, int& error) {
                const TROBIX_Retcode rc = rows->getObject(i, type, buffer, indicator, size, terminate);
                error = rows->error().getErrorCode();
                return rc;
              });
          std::vector<Outcome> parameter =
              readPieces([&](unsigned char* buffer, TROBIX_Length* indicator, int& error) {
                const TROBIX_Retcode rc = call->getObject(i, type, buffer, indicator, size, terminate);
                error = call->error().getErrorCode();
                return rc;
              });
          // A number or date is read whole: where the column goes on from
          // within its text, the parameter refuses to, and its read ends.
          const bool whole = i >= 3 && i <= 8;
          for (std::size_t k = 1; whole && k < parameter.size(); ++k) {
            const Outcome& p = parameter[k];
            if (p.rc == TROBIX_NOT_OK && p.error == -10323) {
              EXPECT_EQ(777, p.indicator);
              EXPECT_EQ(std::vector<unsigned char>(kBuffer, 0xAB), p.bytes);
              column.resize(std::min(column.size(), k));
              parameter.resize(k);
              break;
            }
          }
          for (std::size_t k = 0; k < std::min(column.size(), parameter.size()); ++k) {
            const Outcome& c = column[k];
            Outcome& p = parameter[k];
            if (isHostLOBType(type)) {
              // A LOB handle names the object that holds the LOB, the
              // result or the statement; only the bytes after it must agree.
              std::copy(c.bytes.begin(), c.bytes.begin() + sizeof(TROBIX_LOB), p.bytes.begin());
            }
          }
          EXPECT_EQ(column, parameter);
          ++compared;
        }
      }
    }
  }
  EXPECT_EQ(hostTypes.size() * (sizeof kSizes / sizeof kSizes[0]) * 2 * kValues, compared);
}

// A second read of a text parameter in another host type goes on exactly
// where the first stopped, as a column's does, though a text host type
// counts the place in characters and BINARY in bytes.
TEST_F(OutputValuesOnServer, ASecondReadInAnotherHostTypeGoesOnAsAColumnsDoes) {
  const TROBIX_HostType types[] = {TROBIX_HOSTTYPE_UTF8, TROBIX_HOSTTYPE_UCS2_LE, TROBIX_HOSTTYPE_CESU8,
                                   TROBIX_HOSTTYPE_BINARY};
  for (const TROBIX_HostType first : types) {
    for (const TROBIX_HostType second : types) {
      for (const TROBIX_Length size : {1, 2, 3, 4, 5, 7, 9, 12, 40}) {
        SCOPED_TRACE(testing::Message() << "host type " << first << " into " << size << " bytes, then " << second);
        run("SELECT * FROM V");
        TROBIX_ResultSet* rows = statement->getResultSet();
        ASSERT_NE(nullptr, rows);
        ASSERT_EQ(TROBIX_OK, rows->next()) << errorOf(rows);
        ASSERT_EQ(TROBIX_OK, call->execute()) << errorOf(call);
        std::vector<Outcome> outcomes[2];
        for (int side = 0; side < 2; ++side) {
          for (const auto& [type, length] : {std::pair<TROBIX_HostType, TROBIX_Length>{first, size},
                                              std::pair<TROBIX_HostType, TROBIX_Length>{second, 40}}) {
            Outcome o;
            o.bytes.assign(kBuffer, 0xAB);
            o.indicator = 777;
            o.rc = side == 0 ? rows->getObject(1, type, o.bytes.data(), &o.indicator, length, false)
                             : call->getObject(1, type, o.bytes.data(), &o.indicator, length, false);
            o.error = o.rc == TROBIX_OK ? 0 : (side == 0 ? rows->error() : call->error()).getErrorCode();
            outcomes[side].push_back(o);
          }
        }
        EXPECT_EQ(outcomes[0], outcomes[1]);
      }
    }
  }
  // Written out: 'a' and a character beyond the basic plane as UTF8 (two
  // characters of a surrogate pair), then the rest as BINARY from 'b' on.
  ASSERT_EQ(TROBIX_OK, call->execute()) << errorOf(call);
  std::vector<unsigned char> buffer(40, 0xAB);
  TROBIX_Length indicator = 777;
  ASSERT_EQ(TROBIX_DATA_TRUNC, call->getObject(1, TROBIX_HOSTTYPE_UTF8, buffer.data(), &indicator, 5, false))
      << errorOf(call);
  EXPECT_EQ((std::vector<unsigned char>{0x61, 0xF0, 0x9F, 0x98, 0x80}),
            std::vector<unsigned char>(buffer.begin(), buffer.begin() + 5));
  buffer.assign(40, 0xAB);
  ASSERT_EQ(TROBIX_OK, call->getObject(1, TROBIX_HOSTTYPE_BINARY, buffer.data(), &indicator, 40, false))
      << errorOf(call);
  const std::vector<unsigned char> rest = {0x62, 0xC3, 0xA9, 0xE2, 0x82, 0xAC, 0xED, 0xA0, 0xBD, 0xED,
                                           0xB8, 0x80, 0xED, 0xA0, 0xBD, 0xED, 0xB8, 0x80, 0x63};
  EXPECT_EQ(static_cast<TROBIX_Length>(rest.size()), indicator);
  EXPECT_EQ(rest, std::vector<unsigned char>(buffer.begin(), buffer.begin() + rest.size()));
  // A text read after a BINARY piece that ended inside a character is
  // refused, as a column's is, and moves nothing: BINARY goes on there.
  ASSERT_EQ(TROBIX_OK, call->execute()) << errorOf(call);
  ASSERT_EQ(TROBIX_DATA_TRUNC, call->getObject(1, TROBIX_HOSTTYPE_BINARY, buffer.data(), &indicator, 2, false))
      << errorOf(call);
  EXPECT_EQ(TROBIX_NOT_OK, call->getObject(1, TROBIX_HOSTTYPE_UTF8, buffer.data(), &indicator, 40, false));
  EXPECT_EQ(-10427, call->error().getErrorCode()) << errorOf(call);
  buffer.assign(40, 0xAB);
  ASSERT_EQ(TROBIX_OK, call->getObject(1, TROBIX_HOSTTYPE_BINARY, buffer.data(), &indicator, 40, false))
      << errorOf(call);
  EXPECT_EQ(24, indicator);
  EXPECT_EQ((std::vector<unsigned char>{0xA0, 0xBD, 0xED}), std::vector<unsigned char>(buffer.begin(), buffer.begin() + 3));
}

// The value the comparison above starts from, written out: text beyond the
// basic plane as CESU-8, a surrogate pair of three bytes each.
TEST_F(OutputValuesOnServer, TextBeyondTheBasicPlaneReadsAsCesu8) {
  ASSERT_EQ(TROBIX_OK, call->execute()) << errorOf(call);
  const std::vector<unsigned char> expected = {0x61, 0xED, 0xA0, 0xBD, 0xED, 0xB8, 0x80, 0x62, 0xC3, 0xA9,
                                               0xE2, 0x82, 0xAC, 0xED, 0xA0, 0xBD, 0xED, 0xB8, 0x80, 0xED,
                                               0xA0, 0xBD, 0xED, 0xB8, 0x80, 0x63};
  std::vector<unsigned char> buffer(40, 0xAB);
  TROBIX_Length indicator = 777;
  ASSERT_EQ(TROBIX_OK, call->getObject(1, TROBIX_HOSTTYPE_CESU8, buffer.data(), &indicator,
                                       static_cast<TROBIX_Length>(buffer.size()), false))
      << errorOf(call);
  EXPECT_EQ(static_cast<TROBIX_Length>(expected.size()), indicator);
  EXPECT_EQ(expected, std::vector<unsigned char>(buffer.begin(), buffer.begin() + expected.size()));
  EXPECT_EQ(0xAB, buffer[expected.size()]);
}

// A binary read of an output LOB's handle from a position starts at the
// character there, though the read before stopped inside it.
TEST_F(OutputValuesOnServer, AHandleReadFromAPositionStartsAtItsCharacter) {
  ASSERT_EQ(TROBIX_OK, call->execute()) << errorOf(call);
  TROBIX_LOB lob;
  TROBIX_Length indicator = 0;
  ASSERT_EQ(TROBIX_OK, call->getObject(2, TROBIX_HOSTTYPE_BLOB, &lob, &indicator, sizeof lob, false))
      << errorOf(call);
  unsigned char buffer[4] = {};
  ASSERT_EQ(TROBIX_DATA_TRUNC, lob.getData(buffer, &indicator, 2, 2, false)) << errorOf(call);
  EXPECT_EQ(0xED, buffer[0]);
  EXPECT_EQ(0xA0, buffer[1]);
  ASSERT_EQ(TROBIX_DATA_TRUNC, lob.getData(buffer, &indicator, 3, 2, false)) << errorOf(call);
  EXPECT_EQ((std::vector<unsigned char>{0xED, 0xA0, 0xBD}), std::vector<unsigned char>(buffer, buffer + 3));
}

// The indicator of getObject is output only: whatever it held before the
// call, the handle is made and reads the value.
TEST_F(OutputValuesOnServer, AHandleReadsAlikeWhateverItsIndicatorHeld) {
  ASSERT_EQ(TROBIX_OK, call->execute()) << errorOf(call);
  for (const TROBIX_Length before : {TROBIX_Length{0}, TROBIX_Length{-7}, TROBIX_Length{-1}, TROBIX_Length{12345}}) {
    SCOPED_TRACE(before);
    TROBIX_LOB lob;
    TROBIX_Length indicator = before;
    ASSERT_EQ(TROBIX_OK, call->getObject(2, TROBIX_HOSTTYPE_BLOB, &lob, &indicator, sizeof lob, false))
        << errorOf(call);
    EXPECT_EQ(0, indicator);
    unsigned char buffer[2] = {};
    ASSERT_EQ(TROBIX_DATA_TRUNC, lob.getData(buffer, &indicator, 1, 1, false)) << errorOf(call);
    EXPECT_EQ(0x61, buffer[0]);
  }
}

}  // namespace
}  // namespace TROBIX
