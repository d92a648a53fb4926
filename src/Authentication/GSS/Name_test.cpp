#include "Authentication/GSS/Name.hpp"

#include <gtest/gtest.h>

#include "Authentication/Common/Allocator.hpp"
#include "Authentication/GSS/Oid.hpp"
#include "testsupport/Authentication/GssHelpers.hpp"

// Plain names need no library; names with a handle are tested over the
// fake and the real library (FakeLibrary_test.cpp, Library_test.cpp).

namespace Authentication {
namespace GSS {
namespace {

using testsupport::textOf;

TEST(GssName, PlainNamesCarryTextOnly) {
  const Name empty;
  EXPECT_EQ(GSS_C_NO_NAME, empty.getNameHandle());
  EXPECT_EQ("", textOf(empty));
  viz::smart_ptr<Oid> type;
  empty.getNameType(type);
  EXPECT_FALSE(type.is_valid());

  const Name none("ignored", 0);
  EXPECT_EQ("", textOf(none));
  EXPECT_EQ(0u, none.getNameLength());

  // Bytes are taken as they are, zero bytes included.
  const Name bytes("user\0x@REALM", 12);
  EXPECT_EQ(std::string("user\0x@REALM", 12), textOf(bytes));
  EXPECT_EQ(GSS_C_NO_NAME, bytes.getNameHandle());

  const Name copy(bytes);
  EXPECT_EQ(std::string("user\0x@REALM", 12), textOf(copy));
  const Name copyOfEmpty(empty);
  EXPECT_EQ("", textOf(copyOfEmpty));
}

TEST(GssName, TypeIsAFreshOidEachTime) {
  // A name without a type gives none, whatever the previous content.
  const Name plain("a", 1);
  viz::smart_ptr<Oid> type;
  new (type, Authentication::getAllocator()) Oid("1.2.3", Authentication::getAllocator());
  plain.getNameType(type);
  EXPECT_FALSE(type.is_valid());
}

}  // namespace
}  // namespace GSS
}  // namespace Authentication
