// trobix_testserver_sample PORT: a native sample session against a running
// loopback test server: logon, CREATE, INSERT, Commit and SELECT, printed.
// `./dev demo` runs it through tests/python/testserver.py until the Python
// module exists.

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "ScriptedClient.hpp"
#include "api/Communication/Protocol/Part.hpp"

namespace P = Communication::Protocol;
using TestServer::Bytes;

namespace {

// The error text of a reply, or empty.
std::string errorOf(Bytes reply) {
  // An empty result means success to step(), so each failure path here must return some text.
  P::ReplySegment segment = TestServer::firstSegment(reply);
  if (!segment.isValid()) return "no valid reply";
  P::Part error = segment.FindPart(P::PartKind_Error);
  if (!error.isValid()) return std::string();
  // The text length is read at offset 8 of the error part and the text itself starts at offset 18.
  const int length = error.getInt4(8);
  const unsigned char* text = error.getReadData(18);
  // An error part without usable text still yields "error"; an empty string would make step()
  // report success.
  return text == nullptr || length <= 0 ? std::string("error") : std::string(text, text + length);
}

int rowsOf(Bytes reply) {
  P::ReplySegment segment = TestServer::firstSegment(reply);
  // A reply without a valid segment or without this part counts as 0 rows.
  P::Part part = segment.isValid() ? segment.FindPart(P::PartKind_RowsAffected) : P::Part();
  return part.isValid() ? part.getInt4(0) : 0;
}

bool step(const char* what, const Bytes& reply) {
  const std::string error = errorOf(reply);
  if (!error.empty()) {
    std::printf("%s: failed: %s\n", what, error.c_str());
    return false;
  }
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  // A missing or non-numeric argument gives 0, which the range check turns into the usage message
  // and exit code 2; a failed step exits with 1.
  const long port = argc == 2 ? std::strtol(argv[1], nullptr, 10) : 0;
  if (port <= 0 || port > 65535) {
    std::fprintf(stderr, "usage: %s PORT\n", argv[0]);
    return 2;
  }
  TestServer::ScriptedClient client(static_cast<std::uint16_t>(port));
  if (!step("logon", client.logon("SYSTEM", "Manager1"))) return 1;
  std::printf("logon: SYSTEM, session id %llu\n", static_cast<unsigned long long>(client.sessionId()));
  if (!step("CREATE", client.executeDirect("CREATE TABLE DEMO (ID INT, NAME NVARCHAR(20))", true))) return 1;
  for (const char* sql : {"INSERT INTO DEMO VALUES (1, 'alpha')", "INSERT INTO DEMO VALUES (2, 'beta')"}) {
    const Bytes reply = client.executeDirect(sql, false);
    if (!step("INSERT", reply)) return 1;
    std::printf("%s: %d row\n", sql, rowsOf(reply));
  }
  if (!step("Commit", client.simple(P::MessageType_Commit))) return 1;
  Bytes reply = client.executeDirect("SELECT ID, NAME FROM DEMO ORDER BY ID", true);
  if (!step("SELECT", reply)) return 1;
  P::ReplySegment segment = TestServer::firstSegment(reply);
  P::Part rows = segment.FindPart(P::PartKind_ResultSet);
  const Bytes data = TestServer::dataOf(rows);
  std::printf("SELECT ID, NAME FROM DEMO: %d rows\n", rows.getArgumentCount());
  // INT: indicator and 4 bytes; NVARCHAR: length byte and CESU-8 text.
  for (std::size_t at = 0; at + 6 <= data.size();) {
    std::int32_t id;
    // Copied rather than cast, because the value follows a one-byte indicator and may be
    // unaligned.
    std::memcpy(&id, &data[at + 1], 4);
    const std::size_t length = data[at + 5];
    // Stops at a row whose text would run past the buffer.
    if (at + 6 + length > data.size()) break;
    // The precision bounds the output, as the text has no terminator and the next row follows
    // directly.
    std::printf("  %d | %.*s\n", id, static_cast<int>(length), reinterpret_cast<const char*>(&data[at + 6]));
    at += 6 + length;
  }
  return 0;
}
