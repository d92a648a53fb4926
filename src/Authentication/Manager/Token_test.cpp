/*
 * Pins the Kerberos token's wire format byte by byte and the way its readers and writers fail.
 * Tokens are written and compared with literal bytes, or literal bytes are assigned and read back.
 * The helpers turn text into OIDs, tokens into byte vectors and byte vectors into tokens. A table
 * drives the reader cases and after each one looks at the next parameter, which shows whether the
 * read consumed anything.
 */
#include "Authentication/Manager/Token.hpp"

#include <gtest/gtest.h>

#include <cstring>

#include "Authentication/GSS/Oid.hpp"
#include "testsupport/ScramTestServer.hpp"

namespace Authentication {
namespace {

using testing::Bytes;
using testing::alloc;

// 20 characters, hence the length byte 0x14 before it in kClosingToken.
const char* const kKerberos5 = "1.2.840.113554.1.2.2";

// Takes text that is no OID as well; the result then has empty dotted text, which the writer test
// relies on.
viz::smart_ptr<GSS::Oid> oidOf(const char* text) {
  viz::smart_ptr<GSS::Oid> oid;
  new (oid, alloc()) GSS::Oid(text, alloc());
  return oid;
}

// A failed read comes back as empty Bytes, so empty() in the tests below means that the token
// holds no parameters.
Bytes encodingOf(Token& token) {
  void* data = nullptr;
  std::size_t length = 0;
  if (!token.read(data, length)) return Bytes();
  const unsigned char* p = static_cast<const unsigned char*>(data);
  return Bytes(p, p + length);
}

viz::smart_ptr<Token> received(const Bytes& bytes) {
  viz::smart_ptr<Token> token = Token::create(alloc());
  // EXPECT rather than ASSERT, since a fatal assertion returns without a value and cannot be used
  // in a function that returns one.
  EXPECT_TRUE(token->assign(bytes.data(), bytes.size()));
  return token;
}

// The client's closing token: type 5 without a GSS-API token.
const Bytes kClosingToken = {
    0x02, 0x00,                                            // 2 parameters
    0x14,                                                  // 20 bytes of mechanism text
    0x31, 0x2E, 0x32, 0x2E, 0x38, 0x34, 0x30, 0x2E, 0x31,  // "1.2.840.1"
    0x31, 0x33, 0x35, 0x35, 0x34, 0x2E, 0x31, 0x2E, 0x32,  // "13554.1.2"
    0x2E, 0x32,                                            // ".2"
    0x01, 0x05,                                            // type: established request
};

TEST(KerberosToken, ClosingTokenAndItsEnvelopeAreTheWorkedExample) {
  viz::smart_ptr<Token> token = Token::create(alloc());
  ASSERT_TRUE(token->writeOid(oidOf(kKerberos5)));
  ASSERT_TRUE(token->writeType(Token::TypeEstablishedRequest));
  EXPECT_EQ(kClosingToken, encodingOf(*token));
  // 2 header bytes, 1 + 20 for the mechanism and 1 + 1 for the type make 25.
  ASSERT_EQ(25u, kClosingToken.size());

  // 0x19 is 25, the length of the token that follows; 2 + 1 + 3 + 1 + 25 gives the 32 bytes
  // checked below.
  Bytes envelope = {0x02, 0x00, 0x03, 'G', 'S', 'S', 0x19};
  envelope.insert(envelope.end(), kClosingToken.begin(), kClosingToken.end());
  EXPECT_EQ(32u, envelope.size());
  EXPECT_EQ(envelope, testing::list({testing::bytesOf("GSS"), kClosingToken}));

  // The reader takes the same bytes back.
  viz::smart_ptr<Token> back = received(kClosingToken);
  viz::smart_ptr<GSS::Oid> mechanism;
  Token::Type type = Token::TypeReject;
  ASSERT_TRUE(back->readOid(mechanism, alloc()));
  EXPECT_TRUE(mechanism->equals(kKerberos5));
  ASSERT_TRUE(back->readType(type));
  EXPECT_EQ(Token::TypeEstablishedRequest, type);
  std::size_t length = 0;
  // Both parameters are consumed, so even asking for a length fails.
  EXPECT_FALSE(back->readParameter(length));
}

TEST(KerberosToken, ServicePrincipalNameReplyLayout) {
  viz::smart_ptr<Token> token = Token::create(alloc());
  ASSERT_TRUE(token->writeOid(oidOf("1.3.6.1.5.5.2")));
  ASSERT_TRUE(token->writeType(Token::TypeServicePrincipalNameReply));
  ASSERT_TRUE(token->writeOid(oidOf("1.2.840.113554.1.2.1.4")));
  ASSERT_TRUE(token->writeName(viz::string("zyr@h", alloc())));
  // An empty logon name has to go through writeParameter, because writeName refuses empty text. It
  // adds the single byte 00 and still counts as the fifth parameter.
  ASSERT_TRUE(token->writeParameter("", 0));
  const Bytes expected = {
      0x05, 0x00,                                                        // 5 parameters
      0x0D, '1', '.', '3', '.', '6', '.', '1', '.', '5', '.', '5', '.', '2',  // SPNEGO
      0x01, 0x02,                                                        // SPN reply
      0x16, '1', '.', '2', '.', '8', '4', '0', '.', '1', '1', '3', '5', '5', '4', '.', '1', '.',
      '2', '.', '1', '.', '4',                                           // host-based name
      0x05, 'z', 'y', 'r', '@', 'h',                                     // service principal
      0x00,                                                              // empty logon name
  };
  EXPECT_EQ(expected, encodingOf(*token));
}

// One read on a received token: the bytes, the read to try, its expected result and what must come
// next. type, text and nextLength matter only where op, ok and nextPresent call for them.
struct ReaderCase {
  const char* what;
  Bytes token;      // received bytes
  int readsBefore;  // parameters taken with readName first
  enum Op { Type, Oid, Name, NamePointer } op;
  bool ok;
  int type;                  // for Type: the value read
  const char* text;          // for Oid: its dotted text ("" empty); for Name: the name
  std::size_t nextLength;    // length of the parameter that is next afterwards
  bool nextPresent;
};

// In the first row the type parameter has length 2, so readType fails and the next length is still
// 2. In the second, type 9 is taken and the next parameter is the one byte 0x41. An empty type is
// likewise left in place: a next length of 0 with nextPresent true is a parameter, not the end.
const ReaderCase kReaderCases[] = {
    {"type of two bytes refused, not consumed", {0x01, 0x00, 0x02, 0x05, 0x05}, 0,
     ReaderCase::Type, false, 0, "", 2, true},
    {"unknown type read as it is", {0x02, 0x00, 0x01, 0x09, 0x01, 0x41}, 0, ReaderCase::Type,
     true, 9, "", 1, true},
    {"empty type refused", {0x01, 0x00, 0x00}, 0, ReaderCase::Type, false, 0, "", 0, true},
    {"text that is no OID reads as an empty OID", {0x01, 0x00, 0x03, 'a', '.', 'b'}, 0,
     ReaderCase::Oid, true, 0, "", 0, false},
    {"OID text", {0x01, 0x00, 0x03, '1', '.', '2'}, 0, ReaderCase::Oid, true, 0, "1.2", 0, false},
    {"zero-length logon name reads empty", {0x02, 0x00, 0x01, 'x', 0x00}, 1, ReaderCase::Name,
     true, 0, "", 0, false},
    {"missing logon name fails", {0x01, 0x00, 0x01, 'x'}, 1, ReaderCase::Name, false, 0, "", 0,
     false},
    {"reading past the last parameter fails", {0x01, 0x00, 0x01, 'x'}, 1, ReaderCase::Oid, false,
     0, "", 0, false},
    {"name with its terminating NUL counted", {0x01, 0x00, 0x02, 'a', 'b'}, 0,
     ReaderCase::NamePointer, true, 0, "ab", 0, false},
};

TEST(KerberosToken, ReaderTable) {
  for (const ReaderCase& c : kReaderCases) {
    SCOPED_TRACE(c.what);
    viz::smart_ptr<Token> token = received(c.token);
    for (int i = 0; i < c.readsBefore; ++i) {
      viz::string skipped(alloc());
      // readName takes a parameter whatever its bytes are, so it serves to skip one.
      ASSERT_TRUE(token->readName(skipped));
    }
    switch (c.op) {
      case ReaderCase::Type: {
        // Starts at a value other than TypeReject, so the refused rows, which expect 0, prove that
        // readType resets it.
        Token::Type type = Token::TypeConnectReply;
        EXPECT_EQ(c.ok, token->readType(type));
        EXPECT_EQ(c.type, static_cast<int>(type));
        break;
      }
      case ReaderCase::Oid: {
        viz::smart_ptr<GSS::Oid> oid;
        EXPECT_EQ(c.ok, token->readOid(oid, alloc()));
        if (c.ok) {
          viz::string text(alloc());
          oid->toASN1(text);
          EXPECT_STREQ(c.text, text.c_str());
          // No row holds the Kerberos OID, so neither an empty OID nor "1.2" may compare equal to
          // it.
          EXPECT_FALSE(oid->equals(kKerberos5));
        }
        break;
      }
      case ReaderCase::Name: {
        // Starts with text, so the zero-length row shows that a successful read empties the
        // string.
        viz::string name("before", alloc());
        EXPECT_EQ(c.ok, token->readName(name));
        if (c.ok) {
          EXPECT_STREQ(c.text, name.c_str());
        }
        break;
      }
      case ReaderCase::NamePointer: {
        viz::smart_ptr<viz::string> name;
        // This readName fills an existing string and fails on a null pointer, so one is made
        // first.
        new (name, alloc()) viz::string(alloc());
        ASSERT_TRUE(token->readName(name));
        ASSERT_TRUE(name.is_valid());
        // The NUL counts in the size: "ab" must give 3.
        EXPECT_EQ(std::strlen(c.text) + 1, name->size());
        EXPECT_STREQ(c.text, name->c_str());
        break;
      }
    }
    // 99 is no row's expected length, so a call that reports success without setting the length is
    // caught.
    std::size_t next = 99;
    EXPECT_EQ(c.nextPresent, token->readParameter(next));
    if (c.nextPresent) {
      EXPECT_EQ(c.nextLength, next);
    }
  }
}

TEST(KerberosToken, WritersRefuseWhatCannotBeWrittenAndKeepEarlierParameters) {
  viz::smart_ptr<Token> token = Token::create(alloc());
  // The OID object is valid here but its text is empty; the next line passes a null pointer, the
  // other way to be refused.
  EXPECT_FALSE(token->writeOid(oidOf("not an oid")));
  EXPECT_FALSE(token->writeOid(viz::smart_ptr<GSS::Oid>()));
  EXPECT_TRUE(encodingOf(*token).empty());  // nothing written yet: read fails
  ASSERT_TRUE(token->writeType(Token::TypeServicePrincipalNameRequest));
  // Count 1, then length 1 and type 1. The refused writes that follow must change neither the
  // count nor the bytes.
  const Bytes afterType = {0x01, 0x00, 0x01, 0x01};
  EXPECT_FALSE(token->writeName(viz::string(alloc())));
  EXPECT_FALSE(token->writeParameter(nullptr, 3));
  EXPECT_EQ(afterType, encodingOf(*token));
  EXPECT_TRUE(token->writeParameter("", 0));
  // The empty parameter raises the count to 2 and adds only its length byte 00.
  EXPECT_EQ((Bytes{0x02, 0x00, 0x01, 0x01, 0x00}), encodingOf(*token));
}

TEST(KerberosToken, AssignValidatesReceivedBytes) {
  viz::smart_ptr<Token> token = received({0x01, 0x00, 0x01, 0x07});
  // Nothing to assign: the content stays.
  EXPECT_FALSE(token->assign(nullptr, 4));
  // Gives a non-null address, so the length 0 alone causes the refusal.
  const unsigned char none = 0;
  EXPECT_FALSE(token->assign(&none, 0));
  Token::Type type = Token::TypeReject;
  // The parameter can still be read after both refusals, so the old content was kept.
  ASSERT_TRUE(token->readType(type));
  EXPECT_EQ(Token::TypeConnectReply, type);

  // Malformed bytes: refused, and the token is left empty.
  const Bytes malformed[] = {
      {0x02, 0x00, 0x01, 0x07},        // count says 2, one present
      {0x01, 0x00, 0x05, 'a'},         // parameter runs past the end
      {0x01, 0x00, 0x01, 0x07, 0x00},  // trailing byte
      {0x01},                          // no whole header
  };
  for (const Bytes& bad : malformed) {
    // Each round starts from a token with content, so finding it empty afterwards shows that the
    // refused assign dropped the old parameter.
    viz::smart_ptr<Token> t = received({0x01, 0x00, 0x01, 0x07});
    EXPECT_FALSE(t->assign(bad.data(), bad.size()));
    EXPECT_TRUE(encodingOf(*t).empty());
    std::size_t length = 0;
    EXPECT_FALSE(t->readParameter(length));
  }
}

}  // namespace
}  // namespace Authentication
