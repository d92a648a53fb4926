// Logon values handed to the exported connect with their lengths: a value
// the library could take only in part (a zero character inside, a stray
// byte after the last unit) or not at all (text invalid in its encoding) is
// refused before a socket opens, never cut into another user's logon.

#include <gtest/gtest.h>

#include <string>

#include "Interfaces/TROBIX/impl/runtime/ClientRuntime.hpp"
#include "Interfaces/TROBIX/include/TROBIX.hpp"
#include "TestServer.hpp"

namespace TROBIX {
namespace {

using Enc = TROBIX_StringEncodingType;

// `ascii` in UCS-2, little endian.
std::string ucs2le(const std::string& ascii) {
  std::string out;
  for (char c : ascii) {
    out += c;
    out += '\0';
  }
  return out;
}

std::string ucs2be(const std::string& ascii) {
  std::string out;
  for (char c : ascii) {
    out += '\0';
    out += c;
  }
  return out;
}

std::string ucs4le(const std::string& ascii) {
  std::string out;
  for (char c : ascii) out += std::string(1, c) + std::string(3, '\0');
  return out;
}

std::string ucs4be(const std::string& ascii) {
  std::string out;
  for (char c : ascii) out += std::string(3, '\0') + std::string(1, c);
  return out;
}

// The values of one connect; the host is the server's, followed by
// `afterHost`. User, password and SID go with their byte lengths, or as
// zero-terminated texts (length -3) when `zeroTerminated`.
struct Logon {
  std::string afterHost;
  std::string user;
  std::string password;
  TROBIX_StringEncoding encoding;
  std::string sid = "SYS/00";
  bool zeroTerminated = false;
};

const std::string kZero(1, '\0');

class ConnectLogonValues : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(server.start()); }
  void TearDown() override { server.stop(); }

  // Connects a new connection through the form with properties or the one
  // without; returns its code and leaves its error text in `text`.
  TROBIX_Retcode connect(const Logon& logon, bool withProperties, int& code, std::string& text) {
    TROBIX_Connection* connection = environment.createConnection();
    EXPECT_NE(nullptr, connection);
    if (connection == nullptr) return TROBIX_NOT_OK;
    const std::string host = server.location() + logon.afterHost;
    const auto length = [&](const std::string& value) {
      return logon.zeroTerminated ? TROBIX_Length{-3} : static_cast<TROBIX_Length>(value.size());
    };
    TROBIX_ConnectProperties properties;
    const TROBIX_Retcode rc =
        withProperties
            ? connection->connect(host.data(), static_cast<TROBIX_Length>(host.size()), logon.sid.c_str(),
                                  length(logon.sid), logon.user.c_str(), length(logon.user), logon.password.c_str(),
                                  length(logon.password), logon.encoding, properties)
            : connection->connect(host.data(), static_cast<TROBIX_Length>(host.size()), logon.sid.c_str(),
                                  length(logon.sid), logon.user.c_str(), length(logon.user), logon.password.c_str(),
                                  length(logon.password), logon.encoding);
    code = connection->error().getErrorCode();
    text = connection->error().getErrorText();
    environment.releaseConnection(connection);
    return rc;
  }

  TestServer::Server server;
  TROBIX_Environment environment{GetClientRuntime()};
};

TEST_F(ConnectLogonValues, TakenWholeOrRefusedBeforeAnythingIsSent) {
  const struct Case {
    const char* what;
    Logon logon;
    bool refused;
  } cases[] = {
      {"zero byte in the user", {"", "SYSTEM" + kZero + "x", "Manager1", Enc::UTF8}, true},
      {"zero byte in the password", {"", "SYSTEM", "Manager1" + kZero + "x", Enc::UTF8}, true},
      {"zero byte ending the password", {"", "SYSTEM", "Manager1" + kZero, Enc::Ascii}, true},
      {"invalid UTF-8 in the password", {"", "SYSTEM", "Manager1\xFF", Enc::UTF8}, true},
      {"truncated UTF-8 in the user", {"", "SYSTEM\xC3", "Manager1", Enc::UTF8}, true},
      {"invalid CESU-8 in the password", {"", "SYSTEM", "Manager1\xF0\x9F\x98\x80", Enc::CESU8}, true},
      {"stray byte after a UCS-2 password", {"", ucs2le("SYSTEM"), ucs2le("Manager1") + "x", Enc::UCS2LE}, true},
      {"stray byte after a UCS-2 user", {"", ucs2le("SYSTEM") + "x", ucs2le("Manager1"), Enc::UCS2LE}, true},
      {"zero unit in a UCS-2 user",
       {"", ucs2le("SYSTEM") + kZero + kZero + ucs2le("x"), ucs2le("Manager1"), Enc::UCS2LE}, true},
      {"partial unit after a UCS-4 password", {"", ucs4le("SYSTEM"), ucs4le("Manager1") + "xy", Enc::UCS4LE}, true},
      {"password in an encoding without support", {"", "SYSTEM", "Manager1", Enc::UTF16LE}, true},
      // Whole units that hold no character: the logon could not convert them.
      {"high surrogate ending a UCS-2 LE password",
       {"", ucs2le("SYSTEM"), ucs2le("Manager1") + std::string("\x00\xD8", 2), Enc::UCS2LE}, true},
      {"high surrogate ending a UCS-2 BE user",
       {"", ucs2be("SYSTEM") + std::string("\xD8\x00", 2), ucs2be("Manager1"), Enc::UCS2BE}, true},
      {"lone low surrogate in a UCS-2 LE password",
       {"", ucs2le("SYSTEM"), ucs2le("Mana") + std::string("\x00\xDC", 2) + ucs2le("ger1"), Enc::UCS2LE}, true},
      {"high surrogate before a letter in a UCS-2 BE user",
       {"", ucs2be("SYS") + std::string("\xD8\x00", 2) + ucs2be("TEM"), ucs2be("Manager1"), Enc::UCS2BE}, true},
      {"code point above U+10FFFF in a UCS-4 LE user",
       {"", ucs4le("SYSTEM") + std::string("\x00\x00\x11\x00", 4), ucs4le("Manager1"), Enc::UCS4LE}, true},
      {"surrogate code point in a UCS-4 BE password",
       {"", ucs4be("SYSTEM"), ucs4be("Manager1") + std::string("\x00\x00\xDC\x00", 4), Enc::UCS4BE}, true},
      {"invalid UTF-8 in a zero-terminated password", {"", "SYSTEM", "Manager1\xFF", Enc::UTF8, "SYS/00", true}, true},
      // Bytes written out: ED A0 80 is U+D800 in the three-byte shape,
      // ED BF BF U+DFFF; both are CESU-8 halves, never UTF-8.
      {"encoded high surrogate in a UTF-8 password", {"", "SYSTEM", "Manager1\xED\xA0\x80", Enc::UTF8}, true},
      {"encoded low surrogate in a UTF-8 user", {"", "SYS\xED\xBF\xBFTEM", "Manager1", Enc::UTF8}, true},
      {"encoded surrogate pair in a UTF-8 password",
       {"", "SYSTEM", "Manager1\xED\xA0\xBD\xED\xB8\x80", Enc::UTF8}, true},
      {"encoded surrogate in a zero-terminated UTF-8 user",
       {"", "SYSTEM\xED\xA0\x80", "Manager1", Enc::UTF8, "SYS/00", true}, true},
      {"overlong slash in a UTF-8 password", {"", "SYSTEM", "Manager1\xC0\xAF", Enc::UTF8}, true},
      {"overlong zero in a UTF-8 user", {"", "SYSTEM\xE0\x80\x80", "Manager1", Enc::UTF8}, true},
      {"zero byte in the SID", {"", "SYSTEM", "Manager1", Enc::Ascii, "SYS" + kZero + "/00"}, true},
      // A zero byte in the host list would drop the hosts after it.
      {"zero byte in the host", {kZero + ";x", "SYSTEM", "Manager1", Enc::Ascii}, true},
      // Whole values log on, in every encoding of the logon.
      {"ASCII", {"", "SYSTEM", "Manager1", Enc::Ascii}, false},
      {"UTF-8", {"", "SYSTEM", "Manager1", Enc::UTF8}, false},
      {"CESU-8", {"", "SYSTEM", "Manager1", Enc::CESU8}, false},
      {"UCS-2", {"", ucs2le("SYSTEM"), ucs2le("Manager1"), Enc::UCS2LE}, false},
      {"UCS-4", {"", ucs4le("SYSTEM"), ucs4le("Manager1"), Enc::UCS4LE}, false},
      {"UCS-2 BE", {"", ucs2be("SYSTEM"), ucs2be("Manager1"), Enc::UCS2BE}, false},
      {"UCS-4 BE", {"", ucs4be("SYSTEM"), ucs4be("Manager1"), Enc::UCS4BE}, false},
      {"zero-terminated UTF-8", {"", "SYSTEM", "Manager1", Enc::UTF8, "SYS/00", true}, false},
  };
  std::size_t loggedOn = 0;
  for (bool withProperties : {true, false}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(c.what) + (withProperties ? ", with properties" : ", without properties"));
      int code = 0;
      std::string text;
      const TROBIX_Retcode rc = connect(c.logon, withProperties, code, text);
      if (!c.refused) {
        EXPECT_EQ(TROBIX_OK, rc) << code << " " << text;
        ++loggedOn;
        continue;
      }
      EXPECT_EQ(TROBIX_NOT_OK, rc) << text;
      EXPECT_EQ(-10408, code) << text;
      EXPECT_EQ("Character conversion failed", text);
    }
  }
  // Sessions are accepted in the order they arrive: had any refused connect
  // opened a socket, the server would have counted it before the last one
  // that logged on.
  EXPECT_EQ(loggedOn, server.sessionCount());
}

}  // namespace
}  // namespace TROBIX
