#pragma once
// A GoogleTest fixture that runs the loopback test server for each test: it
// starts on a free 127.0.0.1 port in SetUp and stops in TearDown. Like every
// server it takes the arguments of TROBIX_TESTSERVER_ARGS (kArgumentsVariable)
// on top of its options, so a suite runs against a big-endian server with
// TROBIX_TESTSERVER_ARGS=--big-endian.

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>

#include "ScriptedClient.hpp"
#include "TestServer.hpp"
#include "api/Communication/Protocol/DataParts.hpp"
#include "api/Communication/Protocol/OptionParts.hpp"

namespace TestServer {

class TestServerFixture : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(server.start()); }
  void TearDown() override { server.stop(); }

  // "velt:remote://127.0.0.1:<port>/<path>" plus "?<arguments>" when given.
  std::string uri(const std::string& arguments = std::string(), const std::string& path = "SYS/00") const {
    std::string text = "velt:remote://" + server.location() + "/" + path;
    if (!arguments.empty()) text += "?" + arguments;
    return text;
  }

  Server server;
};

inline Bytes cat(Bytes a, const Bytes& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

inline Bytes text(const char* s) { return Bytes(s, s + std::strlen(s)); }

inline Bytes le16(unsigned v) { return Bytes{static_cast<unsigned char>(v), static_cast<unsigned char>(v >> 8)}; }
inline Bytes le32(unsigned v) {
  return Bytes{static_cast<unsigned char>(v), static_cast<unsigned char>(v >> 8), static_cast<unsigned char>(v >> 16),
               static_cast<unsigned char>(v >> 24)};
}

// One topology line as the client reads it: count, then key, type, value.
inline Bytes topologyLine(unsigned volume, unsigned port, bool master, bool own) {
  Bytes line = le16(6 + (master ? 1 : 0) + (own ? 1 : 0));
  line = cat(line, cat(Bytes{0x05, 0x03}, le32(volume)));
  line = cat(line, cat(cat(Bytes{0x01, 0x1D}, le16(9)), text("127.0.0.1")));
  line = cat(line, cat(Bytes{0x02, 0x03}, le32(port)));
  line = cat(line, Bytes{0x03, 0x1D, 0x00, 0x00});
  line = cat(line, Bytes{0x04, 0x07, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0xF0, 0x3F});
  if (master) line = cat(line, Bytes{0x06, 0x1C, 0x01});
  if (own) line = cat(line, Bytes{0x07, 0x1C, 0x01});
  return cat(line, Bytes{0x08, 0x03, 0x03, 0x00, 0x00, 0x00});
}

// The code of a reply's first error entry; 0 without one.
inline int errorOf(Bytes reply) {
  namespace P = Communication::Protocol;
  P::ReplySegment segment = firstSegment(reply);
  P::Part error = segment.isValid() ? segment.FindPart(P::PartKind_Error) : P::Part();
  return error.isValid() ? error.getInt4(0) : 0;
}

// The text of a reply's first error entry; empty without one.
inline std::string errorTextOf(Bytes reply) {
  namespace P = Communication::Protocol;
  P::ReplySegment segment = firstSegment(reply);
  P::Part error = segment.isValid() ? segment.FindPart(P::PartKind_Error) : P::Part();
  if (!error.isValid() || error.getLength() < 18) return std::string();
  const auto length = static_cast<std::size_t>(error.getInt4(8));
  if (length > static_cast<std::size_t>(error.getLength()) - 18) return std::string();
  return std::string(reinterpret_cast<const char*>(error.getReadData(18)), length);
}

// The data of a reply's result-set part.
inline Bytes rowsOf(Bytes reply) {
  namespace P = Communication::Protocol;
  P::ReplySegment segment = firstSegment(reply);
  return dataOf(segment.isValid() ? segment.FindPart(P::PartKind_ResultSet) : P::Part());
}

// What a reply says, read through the protocol views.
struct Summary {
  bool valid = false;
  int functionCode = -1;
  int segmentKind = 0;
  int errorCode = 0;
  int errorLevel = -1;
  int rowsAffected = -99;  // the first entry; -99: no rows-affected part
  int rowsAffectedEntries = -1;
  bool committed = false;
  bool rolledBack = false;
  bool writeStarted = false;
  bool sessionClosing = false;
  bool statementContext = false;
  bool resultPart = false;
  int rows = -1;  // rows of the result-set part
  bool last = false;
  bool closed = false;
  bool notFound = false;
  Bytes data;  // of the result-set part
};

inline Summary summarize(Bytes reply) {
  namespace P = Communication::Protocol;
  Summary s;
  P::ReplySegment segment = firstSegment(reply);
  if (!segment.isValid()) return s;
  s.valid = true;
  s.functionCode = segment.GetFunctionCode();
  s.segmentKind = segment.getSegmentKind();
  P::Part error = segment.FindPart(P::PartKind_Error);
  if (error.isValid()) {
    s.errorCode = error.getInt4(0);
    s.errorLevel = error.getInt1(12);
  }
  P::Part affected = segment.FindPart(P::PartKind_RowsAffected);
  if (affected.isValid()) {
    s.rowsAffected = affected.getInt4(0);
    s.rowsAffectedEntries = affected.getArgumentCount();
  }
  P::TransactionFlagPart flags(segment.FindPart(P::PartKind_TransactionFlags));
  if (flags.isValid()) {
    s.committed = flags.isCommitted();
    s.rolledBack = flags.isRolledBack();
    s.writeStarted = flags.isWriteTransactionStarted();
    s.sessionClosing = flags.isSessionClosingTransactionErrror();
  }
  s.statementContext = segment.FindPart(P::PartKind_StatementContext).isValid();
  P::ResultSetPart part(segment.FindPart(P::PartKind_ResultSet));
  s.resultPart = part.isValid();
  if (s.resultPart) {
    s.rows = part.getNumberOfRows();
    s.last = part.isLastPart();
    s.closed = part.isResultSetClosed();
    s.notFound = part.isRowNotFound();
    s.data = dataOf(part);
  }
  return s;
}

// A scripted client logged on as the default user to the volume at `index`.
// `timeoutMs` bounds each read; tests moving megabytes raise it so that a
// slow sanitizer build is not taken for a silent server.
inline std::unique_ptr<ScriptedClient> logOn(const Server& server, std::size_t index,
                                             unsigned timeoutMs = 30000) {
  std::unique_ptr<ScriptedClient> client(new ScriptedClient(server.port(index), false, timeoutMs));
  Bytes reply = client->logon("SYSTEM", "Manager1");
  Communication::Protocol::ReplySegment segment = firstSegment(reply);
  EXPECT_TRUE(segment.isValid() && !segment.FindPart(Communication::Protocol::PartKind_Error).isValid());
  return client;
}

}  // namespace TestServer
