#include "Interfaces/TROBIX/impl/connection/LogonRecord.hpp"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "viz/base/allocator.hpp"
#include "viz/base/string.hpp"

namespace TROBIX {
namespace {

std::string utf8Of(const viz::string& s) { return std::string(s.c_str(), s.size()); }

// A reconnect after the connect details went must not find the secret.
TEST(LogonRecord, ClearForgetsEveryStringWithThePasswordAndKeepsTheCookie) {
  LogonRecord record(viz::allocator::global_allocator());
  record.sid().set("HDB", TROBIX_StringEncodingType::Ascii);
  record.hostname().set("host:30015", TROBIX_StringEncodingType::Ascii);
  record.databaseName().set("DB1", TROBIX_StringEncodingType::Ascii);
  record.username().set("SYSTEM", TROBIX_StringEncodingType::Ascii);
  record.password().set("s3cret", TROBIX_StringEncodingType::Ascii);
  std::strcpy(record.sessionCookie().getCookie(), "0123456789abcdef0123456789abcdef");

  record.clear();

  for (const EncodedString* s : {&record.sid(), &record.hostname(), &record.databaseName(), &record.username(),
                                 &record.password()}) {
    EXPECT_TRUE(s->isEmpty());
    EXPECT_EQ(0, s->length());
    EXPECT_STREQ("", s->buffer());
  }
  viz::string user(viz::allocator::global_allocator());
  viz::string password(viz::allocator::global_allocator());
  record.credentialsAsUTF8(user, password);
  EXPECT_TRUE(password.empty());
  // The reconnect that follows a close still logs on with the cookie.
  EXPECT_STREQ("0123456789abcdef0123456789abcdef", record.sessionCookie().getCookie());

  record.clearSessionCookie();
  EXPECT_TRUE(record.sessionCookie().isCookieEmpty());
  EXPECT_EQ(0u, record.sessionCookie().getCookieLength());
}

// Connect takes one encoding for user and password; each may have come in
// its own. Bytes by hand: U+004A U+00F6 ("J" and o with diaeresis).
TEST(LogonRecord, CredentialsComeOutAsUtf8WhateverTheirEncoding) {
  struct Case {
    const char* name;
    const char* bytes;
    TROBIX_Length length;
    TROBIX_StringEncoding encoding;
  };
  const Case cases[] = {
      {"UTF-8", "J\xC3\xB6", 3, TROBIX_StringEncodingType::UTF8},
      {"UCS-2 big-endian", "\x00J\x00\xF6", 4, TROBIX_StringEncodingType::UCS2BE},
      {"UCS-2 little-endian", "J\x00\xF6\x00", 4, TROBIX_StringEncodingType::UCS2LE},
      {"CESU-8", "J\xC3\xB6", 3, TROBIX_StringEncodingType::CESU8},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    LogonRecord record(viz::allocator::global_allocator());
    record.username().set(c.bytes, c.length, c.encoding);
    record.password().set(c.bytes, c.length, c.encoding);
    viz::string user(viz::allocator::global_allocator());
    viz::string password(viz::allocator::global_allocator());
    record.credentialsAsUTF8(user, password);
    EXPECT_EQ(std::string("J\xC3\xB6"), utf8Of(user));
    EXPECT_EQ(std::string("J\xC3\xB6"), utf8Of(password));
  }
}

// A logon without a password (a key, a cookie) hands on none.
TEST(LogonRecord, NoPasswordGivenGivesAnEmptyOne) {
  LogonRecord record(viz::allocator::global_allocator());
  record.username().set("SYSTEM", TROBIX_StringEncodingType::Ascii);
  viz::string user(viz::allocator::global_allocator());
  viz::string password(viz::allocator::global_allocator());
  record.credentialsAsUTF8(user, password);
  EXPECT_EQ("SYSTEM", utf8Of(user));
  EXPECT_TRUE(password.empty());
}

}  // namespace
}  // namespace TROBIX
