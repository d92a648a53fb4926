// A logon against the loopback server with every trace switched on leaves
// no password and no byte of the authentication exchange in the trace file;
// statements that set a password leave it in neither the SQL nor the
// packet trace.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "Interfaces/TROBIX/impl/runtime/ClientRuntime.hpp"
#include "Interfaces/TROBIX/impl/statement/PreparedServerFixture.hpp"
#include "FaultProxy.hpp"
#include "Logon.hpp"
#include "TestServer.hpp"
#include "testsupport/ConnectionOnServer.hpp"
#include "testsupport/MapProperties.hpp"
#include "testsupport/TraceFileOff.hpp"

namespace TROBIX {
namespace {

using TestServer::Bytes;
using testsupport::ConnectionOnServer;
using testsupport::MapProperties;

ClientRuntime& rt() { return *static_cast<ClientRuntime*>(GetClientRuntime()); }

std::uint32_t le32At(const Bytes& b, std::size_t at) {
  return b[at] | b[at + 1] << 8 | b[at + 2] << 16 | static_cast<std::uint32_t>(b[at + 3]) << 24;
}

// The data of every authentication part in the packets of `stream` (one
// packet after another, each a 32-byte header whose var-part length is at
// offset 12, then segments of a 24-byte header, then parts of a 16-byte
// header and data padded to 8).
void authenticationParts(const Bytes& stream, std::vector<Bytes>& out) {
  for (std::size_t packet = 0; packet + 32 <= stream.size();) {
    const std::size_t end = packet + 32 + le32At(stream, packet + 12);
    if (end > stream.size()) return;
    for (std::size_t segment = packet + 32; segment + 24 <= end;) {
      const std::size_t length = le32At(stream, segment);
      const unsigned parts = stream[segment + 8] | stream[segment + 9] << 8;
      std::size_t part = segment + 24;
      for (unsigned i = 0; i < parts && part + 16 <= end; ++i) {
        const std::size_t size = le32At(stream, part + 8);
        if (part + 16 + size > end) break;
        if (stream[part] == 33) out.emplace_back(stream.begin() + static_cast<long>(part + 16),
                                                 stream.begin() + static_cast<long>(part + 16 + size));
        part += 16 + (size + 7) / 8 * 8;
      }
      if (length < 24) break;
      segment += length;
    }
    packet = end;
  }
}

// Every field of a token and of the tokens nested in it.
void fieldsOf(const Bytes& token, std::vector<Bytes>& out, int depth = 0) {
  std::vector<Bytes> params;
  if (depth > 4 || !TestServer::decodeToken(token.data(), token.size(), params)) return;
  for (const Bytes& p : params) {
    out.push_back(p);
    fieldsOf(p, out, depth + 1);
  }
}

// Names (user and method names) are no secret and are written elsewhere in
// the trace; random values and proofs are what must not appear.
bool isName(const Bytes& value) {
  for (unsigned char c : value)
    if (!((c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'))) return false;
  return true;
}

std::string hex(const Bytes& b, bool upper, const char* separator) {
  std::string out;
  for (std::size_t i = 0; i < b.size(); ++i) {
    char digits[3];
    std::snprintf(digits, sizeof digits, upper ? "%02X" : "%02x", b[i]);
    if (i != 0) out += separator;
    out += digits;
  }
  return out;
}

std::string base64(const Bytes& b) {
  static const char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  for (std::size_t i = 0; i + 3 <= b.size(); i += 3) {
    const std::uint32_t v = static_cast<std::uint32_t>(b[i]) << 16 | b[i + 1] << 8 | b[i + 2];
    for (int shift = 18; shift >= 0; shift -= 6) out += kAlphabet[(v >> shift) & 0x3F];
  }
  return out;  // whole groups only: a piece of a longer encoding
}

std::string utf16(const Bytes& b, bool bigEndian) {
  std::string out;
  for (unsigned char c : b) {
    if (bigEndian) out += '\0';
    out += static_cast<char>(c);
    if (!bigEndian) out += '\0';
  }
  return out;
}

// Each way a value could be written into the trace. A long value is split
// into windows of 6 bytes, as a dump breaks it over lines; the windows for
// Base64 start at multiples of 3, where the encoding of the whole value
// holds theirs.
std::vector<std::string> formsOf(const Bytes& value) {
  std::vector<std::string> forms;
  constexpr std::size_t kWindow = 6;
  for (std::size_t at = 0; at + kWindow <= value.size() || at == 0; ++at) {
    const Bytes w(value.begin() + static_cast<long>(at),
                  value.begin() + static_cast<long>(std::min(value.size(), at + kWindow)));
    forms.emplace_back(w.begin(), w.end());
    forms.push_back(hex(w, true, ""));
    forms.push_back(hex(w, false, ""));
    forms.push_back(hex(w, true, " "));
    forms.push_back(hex(w, false, " "));
    forms.push_back(utf16(w, false));
    forms.push_back(utf16(w, true));
    if (at % 3 == 0 && w.size() == kWindow) forms.push_back(base64(w));
    if (at + kWindow >= value.size()) break;
  }
  return forms;
}

std::string readFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// The forms of a password searched for: whole, in the encodings a trace
// could write it in.
std::vector<std::string> passwordForms(const std::string& password) {
  const Bytes pw(password.begin(), password.end());
  return {password,          hex(pw, true, ""),  hex(pw, false, ""), hex(pw, true, " "),
          hex(pw, false, " "), utf16(pw, false), utf16(pw, true),    base64(pw)};
}

// A directory of its own for one test's trace file, so that no run reads
// another's trace; `remove` takes away what the test left.
class TraceDirectory {
 public:
  // `pattern` ends in the six X that mkdtemp replaces. False when no
  // directory could be made.
  bool create(std::string pattern) {
    if (::mkdtemp(&pattern[0]) == nullptr) return false;
    m_dir = pattern;
    m_file = m_dir + "/trace.prt";
    return true;
  }
  void remove() const {
    // Leftovers only; a file that is not there is no failure.
    (void)std::remove(m_file.c_str());
    (void)::rmdir(m_dir.c_str());
  }
  const std::string& file() const { return m_file; }
  // Every trace off, the trace file still this directory's.
  void switchTracesOff() const { testsupport::switchTracesOffInto(rt(), m_file); }

 private:
  std::string m_dir;
  std::string m_file;
};

struct Variant {
  const char* name;
  bool md5;
};

class TraceSecrets : public ::testing::TestWithParam<Variant> {
 protected:
  void SetUp() override { ASSERT_TRUE(m_trace.create("/tmp/trace-secrets-XXXXXX")); }
  void TearDown() override {
    m_trace.switchTracesOff();
    m_trace.remove();
  }
  TraceDirectory m_trace;
};

TEST_P(TraceSecrets, LogonWithEveryTraceOnLeavesNoSecretInTheFile) {
  TestServer::Server::Options options;
  options.scramMD5 = GetParam().md5;
  TestServer::Server server(options);
  ASSERT_TRUE(server.start());
  // Relays only, and keeps the server's half of the exchange.
  TestServer::FaultProxy::Options relayOnly;
  relayOnly.damagedSessions = 0;
  TestServer::FaultProxy relay(server.port(), relayOnly);
  ASSERT_TRUE(relay.start());

  MapProperties traces;
  for (const char* key : {"DEBUG", "PACKET", "SQL", "DISTRIBUTION", "API", "APPLICATION"}) traces.put(key, "1");
  traces.put("FILENAME", m_trace.file().c_str());
  rt().setTraceOptions(traces);
  {
    ConnectionOnServer c;
    ASSERT_EQ(TROBIX_OK, c.connectTo(relay.location(), {})) << c.errorText();
    bool receiveFailed = false;
    EXPECT_EQ(TROBIX_OK, c.execute("SELECT 1 FROM DUMMY", c.connection->error(), receiveFailed)) << c.errorText();
  }
  relay.stop();
  const std::vector<Bytes> fromServer = relay.replies(0);
  server.stop();
  rt().flushTrace();
  const std::string trace = readFile(m_trace.file());

  // The values of the exchange, from both sides.
  std::vector<Bytes> parts;
  for (const Bytes& request : server.requests(0)) authenticationParts(request, parts);
  const std::size_t requestParts = parts.size();
  for (const Bytes& reply : fromServer) authenticationParts(reply, parts);
  ASSERT_GE(requestParts, 2u);
  ASSERT_GE(parts.size() - requestParts, 2u);
  std::vector<Bytes> secrets;
  for (const Bytes& part : parts) fieldsOf(part, secrets);
  std::size_t searched = 0;
  const std::string password = "Manager1";
  // The password whole: pieces of it are words of the trace's own text.
  std::vector<std::string> forms = passwordForms(password);
  for (const Bytes& value : secrets) {
    if (value.size() < 8 || isName(value)) continue;
    ++searched;
    const std::vector<std::string> more = formsOf(value);
    forms.insert(forms.end(), more.begin(), more.end());
  }
  // Client challenge and proof, salt and server challenge at least.
  ASSERT_GE(searched, 4u);
  for (const std::string& form : forms) {
    EXPECT_EQ(std::string::npos, trace.find(form))
        << "secret written as \"" << hex(Bytes(form.begin(), form.end()), true, " ") << "\"";
  }

  // The rest of the trace is there, the authentication parts masked.
  EXPECT_NE(std::string::npos, trace.find("MESSAGE TYPE: AUTHENTICATE\n"));
  EXPECT_NE(std::string::npos, trace.find("      PART 1 AUTHENTICATION\n"));
  EXPECT_NE(std::string::npos, trace.find("        DATA:\n        FIELDS: "));
  EXPECT_NE(std::string::npos, trace.find("          FIELD 1: ***\n"));
  EXPECT_NE(std::string::npos, trace.find("<REPLY>\n"));
  EXPECT_NE(std::string::npos, trace.find("|SELECT 1 FROM DU|"));
}

class TraceSecretsOfStatements : public preparedtest::PreparedOnServer {
 protected:
  void SetUp() override {
    preparedtest::PreparedOnServer::SetUp();
    ASSERT_TRUE(m_trace.create("/tmp/trace-statements-XXXXXX"));
  }
  void TearDown() override {
    m_trace.switchTracesOff();
    preparedtest::PreparedOnServer::TearDown();
    m_trace.remove();
  }
  TraceDirectory m_trace;
};

// A password written into the text, bound to a marker, and put in pieces at
// execute: with the packet and SQL traces on, none of them is in the file,
// while the statements, their masked literals and the masked values are.
TEST_F(TraceSecretsOfStatements, PasswordInTheTextBoundOrPutInPiecesIsInNoTrace) {
  MapProperties traces;
  for (const char* key : {"PACKET", "SQL"}) traces.put(key, "1");
  traces.put("FILENAME", m_trace.file().c_str());
  rt().setTraceOptions(traces);
  connectOrFail();
  run("CREATE TABLE CREDS (NAME VARCHAR(20), PASSWORD VARCHAR(40))");
  run("INSERT INTO CREDS (NAME, PASSWORD) VALUES ('T', 'Literal7x')");
  run("UPDATE CREDS SET PASSWORD = 'Quoted5k' WHERE NAME = 'T'");

  ASSERT_EQ(TROBIX_OK, prepare(*prepared, "INSERT INTO CREDS (NAME, PASSWORD) VALUES ('B', ?)")) << preparedError();
  char bound[] = "BoundPw8z";
  TROBIX_Length boundLength = 9;
  ASSERT_EQ(TROBIX_OK, prepared->bindParameter(1, TROBIX_HOSTTYPE_ASCII, bound, &boundLength, 9, 0, 0, false));
  ASSERT_EQ(TROBIX_OK, prepared->execute()) << preparedError();

  PreparedStatement* pieces = newPrepared();
  ASSERT_EQ(TROBIX_OK, prepare(*pieces, "INSERT INTO CREDS (NAME, PASSWORD) VALUES ('P', ?)"))
      << errorText(pieces->error());
  char unused[8] = {};
  TROBIX_Length atExecute = -2;
  ASSERT_EQ(TROBIX_OK, pieces->bindParameter(1, TROBIX_HOSTTYPE_ASCII, unused, &atExecute, 8, 0, 0, false));
  ASSERT_EQ(TROBIX_NEED_DATA, pieces->execute()) << errorText(pieces->error());
  short index = 0;
  void* address = nullptr;
  ASSERT_EQ(TROBIX_NEED_DATA, pieces->nextParameter(index, address));
  for (const char* piece : {"Pq7Zx", "Wv3Kj"}) {
    TROBIX_Length length = 5;
    ASSERT_EQ(TROBIX_OK, pieces->putData(const_cast<char*>(piece), &length)) << errorText(pieces->error());
  }
  EXPECT_EQ(TROBIX_OK, pieces->nextParameter(index, address)) << errorText(pieces->error());
  release(pieces);

  // What the table holds shows each value reached the server.
  ASSERT_EQ(TROBIX_OK, direct->execute("SELECT COUNT(*) FROM CREDS WHERE PASSWORD IN "
                                       "('Quoted5k', 'BoundPw8z', 'Pq7ZxWv3Kj')",
                                       -3, TROBIX_StringEncodingType::Ascii, true))
      << errorText(direct->error());
  EXPECT_EQ((std::vector<int>{3}), intColumn(*direct));
  rt().flushTrace();
  const std::string trace = readFile(m_trace.file());

  for (const char* password : {"Literal7x", "Quoted5k", "BoundPw8z", "Pq7Zx", "Wv3Kj", "Pq7ZxWv3Kj"})
    for (const std::string& form : passwordForms(password))
      EXPECT_EQ(std::string::npos, trace.find(form))
          << password << " written as \"" << hex(Bytes(form.begin(), form.end()), true, " ") << "\" in\n"
          << trace.substr(trace.find(form) > 600 ? trace.find(form) - 600 : 0, 800);

  EXPECT_NE(std::string::npos, trace.find("SQL COMMAND : INSERT INTO CREDS (NAME, PASSWORD) VALUES (***, ***)\n"));
  EXPECT_NE(std::string::npos, trace.find("SQL COMMAND : UPDATE CREDS SET PASSWORD = *** WHERE NAME = ***\n"));
  EXPECT_NE(std::string::npos, trace.find("SQL COMMAND: INSERT INTO CREDS (NAME, PASSWORD) VALUES (***, ?)\n"));
  // The execute carries no text: the statement marks its values secret.
  EXPECT_NE(std::string::npos, trace.find("MESSAGE TYPE: EXECUTE\n"));
  EXPECT_NE(std::string::npos, trace.find("      PART 3 PARAMETERS\n        LENGTH: ")) << trace;
  EXPECT_NE(std::string::npos, trace.find("        DATA:\n          ***\n")) << trace;
  EXPECT_NE(std::string::npos, trace.find("|UPDATE CREDS SET|")) << trace;
}

INSTANTIATE_TEST_SUITE_P(Scram, TraceSecrets, ::testing::Values(Variant{"Sha256", false}, Variant{"Md5", true}),
                         [](const ::testing::TestParamInfo<Variant>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace TROBIX
