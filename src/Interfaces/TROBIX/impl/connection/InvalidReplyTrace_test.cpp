// A reply that fails validation is traced with the packet trace on: what
// the trace shows of it must not carry its authentication part (a doubled
// or garbled logon reply holds the server proof and the session cookie).
#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>

#include "Interfaces/TROBIX/impl/runtime/ClientRuntime.hpp"
#include "Interfaces/TROBIX/impl/connection/Connection.hpp"
#include "TestServer.hpp"
#include "api/Communication/Protocol/Enumerations.hpp"
#include "testsupport/ConnectionOnServer.hpp"
#include "testsupport/MapProperties.hpp"
#include "testsupport/TraceFileOff.hpp"

namespace TROBIX {
namespace {

namespace P = Communication::Protocol;
using TestServer::Bytes;
using testsupport::ConnectionOnServer;
using testsupport::MapProperties;

ClientRuntime& rt() { return *static_cast<ClientRuntime*>(GetClientRuntime()); }

const std::string kProof = "PROOF-7f3a9c1e55d2b8";
const std::string kCookie = "COOKIE-c0ffee4badd00d";

// Answers the request with its session id and packet count, one reply
// segment that announces two parts and holds one: an authentication part
// with two fields, the proof and the cookie. The missing part fails
// validation.
Bytes invalidReplyWithAuthentication(const Bytes& request) {
  Bytes data = {2, 0};
  for (const std::string* field : {&kProof, &kCookie}) {
    data.push_back(static_cast<unsigned char>(field->size()));
    data.insert(data.end(), field->begin(), field->end());
  }
  const std::size_t padded = (data.size() + 7) / 8 * 8;
  const std::size_t segmentLength = 24 + 16 + padded;
  Bytes reply(32 + segmentLength, 0);
  for (std::size_t i = 0; i < 12; ++i) reply[i] = request[i];
  reply[12] = static_cast<unsigned char>(segmentLength);  // var-part length
  reply[16] = static_cast<unsigned char>(segmentLength);  // var-part size
  reply[20] = 1;                                          // one segment
  reply[32] = static_cast<unsigned char>(segmentLength);  // segment length
  reply[40] = 2;                                          // two parts announced
  reply[42] = 1;                                          // segment number
  reply[44] = 2;                                          // segment kind: reply
  unsigned char* part = &reply[32 + 24];
  part[0] = P::PartKind_Authentication;
  part[2] = 1;  // argument count
  part[8] = static_cast<unsigned char>(data.size());   // buffer length
  part[12] = static_cast<unsigned char>(padded);       // buffer size
  std::copy(data.begin(), data.end(), part + 16);
  return reply;
}

std::string hexSpaced(const std::string& bytes) {
  std::string out;
  char hex[4];
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    std::snprintf(hex, sizeof hex, "%02X", static_cast<unsigned char>(bytes[i]));
    if (i != 0) out += ' ';
    out += hex;
  }
  return out;
}

std::string readFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

TEST(InvalidReplyTrace, AuthenticationPartOfAnInvalidReplyIsNotInTheTrace) {
  char tmpl[] = "/tmp/invalid-reply-trace-XXXXXX";
  ASSERT_NE(nullptr, ::mkdtemp(tmpl));
  const std::string dir = tmpl;
  const std::string file = dir + "/trace.prt";
  TestServer::Server server;
  ASSERT_TRUE(server.start());
  {
    ConnectionOnServer client;
    ASSERT_EQ(TROBIX_OK, client.connect(server, {})) << client.errorText();
    MapProperties traces;
    traces.put("PACKET", "1");
    traces.put("FILENAME", file.c_str());
    rt().setTraceOptions(traces);
    server.setReplyBuilder(P::MessageType_ExecuteDirect, invalidReplyWithAuthentication);
    bool receiveFailed = false;
    EXPECT_EQ(TROBIX_NOT_OK, client.execute("SELECT 1 FROM DUMMY", client.connection->error(), receiveFailed));
    server.setReplyBuilder(P::MessageType_ExecuteDirect, nullptr);
    EXPECT_NE(std::string::npos, client.errorText().find("Invalid reply packet structure")) << client.errorText();
    rt().flushTrace();
  }
  const std::string trace = readFile(file);
  testsupport::switchTracesOffInto(rt(), file);
  server.stop();
  // Leftovers only; a file that is not there is no failure.
  (void)std::remove(file.c_str());
  (void)::rmdir(dir.c_str());

  ASSERT_NE(std::string::npos, trace.find("<INVALID REPLY>\n")) << trace;
  // Any four bytes of a secret, raw or as the dump writes them.
  for (const std::string* secret : {&kProof, &kCookie}) {
    for (std::size_t at = 0; at + 4 <= secret->size(); ++at) {
      const std::string window = secret->substr(at, 4);
      EXPECT_EQ(std::string::npos, trace.find(window)) << window;
      EXPECT_EQ(std::string::npos, trace.find(hexSpaced(window))) << hexSpaced(window) << "\n" << trace;
    }
  }
  // The reply's length is shown.
  EXPECT_NE(std::string::npos, trace.find("LENGTH: 120\n")) << trace;
}

}  // namespace
}  // namespace TROBIX
