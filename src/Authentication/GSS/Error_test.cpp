#include "Authentication/GSS/Error.hpp"

#include <gtest/gtest.h>

#include "Authentication/Common/Allocator.hpp"
#include "Authentication/GSS/Oid.hpp"

// Formatting needs the manager, whose state never resets; those tests run in
// processes of their own (Library_test.cpp). These need no manager.

namespace Authentication {
namespace GSS {
namespace {

viz::allocator& alloc() { return Authentication::getAllocator(); }

TEST(GssError, StartsEmptyWithTheKerberosPrefix) {
  Error e(alloc());
  EXPECT_EQ(0u, e.getMajor());
  EXPECT_EQ(0u, e.getMinor());
  EXPECT_EQ(Error::NullMessage, e.getMessageType());
  EXPECT_EQ(nullptr, e.getMechanism());
  viz::string prefix(alloc());
  e.getPrefix(prefix);
  EXPECT_STREQ("Kerberos error. ", prefix.c_str());
  // Nothing assigned: the output stays as it was.
  viz::string out("unchanged", alloc());
  e.toString(out);
  EXPECT_STREQ("unchanged", out.c_str());
}

TEST(GssError, AssignKeepsItsOwnCopyOfTheMechanism) {
  Error e(alloc());
  {
    const Oid krb5("1.2.840.113554.1.2.2", alloc());
    e.assign(&krb5, GSS_S_BAD_NAME, 5);
    ASSERT_NE(nullptr, e.getMechanism());
    EXPECT_NE(&krb5, e.getMechanism());
  }
  EXPECT_TRUE(e.getMechanism()->equals("1.2.840.113554.1.2.2"));
  EXPECT_EQ(Error::GSSAPIMessage, e.getMessageType());
  EXPECT_EQ(GSS_S_BAD_NAME, e.getMajor());
  EXPECT_EQ(5u, e.getMinor());

  // Re-assigning the error's own mechanism copies it before the old copy goes.
  e.assign(e.getMechanism(), GSS_S_FAILURE, 0);
  ASSERT_NE(nullptr, e.getMechanism());
  EXPECT_TRUE(e.getMechanism()->equals("1.2.840.113554.1.2.2"));
  e.assign(e.getMechanism(), "text");
  ASSERT_NE(nullptr, e.getMechanism());
  EXPECT_TRUE(e.getMechanism()->equals("1.2.840.113554.1.2.2"));

  // An empty mechanism counts as none.
  const Oid empty("", alloc());
  e.assign(&empty, GSS_S_FAILURE, 0);
  EXPECT_EQ(nullptr, e.getMechanism());
}

TEST(GssError, TextFormSetsTheFailureStatus) {
  Error e(alloc());
  e.assign(nullptr, "abc");
  EXPECT_EQ(Error::TextMessage, e.getMessageType());
  EXPECT_EQ(static_cast<std::uint32_t>(GSS_S_FAILURE), e.getMajor());
  EXPECT_EQ(0u, e.getMinor());
  viz::string minor(alloc());
  e.getMinorString(minor);
  EXPECT_STREQ("", minor.c_str());  // texts are computed by toString

  e.assign(nullptr, static_cast<const char*>(nullptr));
  EXPECT_EQ(Error::TextMessage, e.getMessageType());
  EXPECT_EQ(0u, e.getMajor());
  EXPECT_EQ(0u, e.getMinor());
}

}  // namespace
}  // namespace GSS
}  // namespace Authentication
