/*
 * Checks the path string functions and the text forms of flags and rights, with no file system
 * access. Tables list inputs with the results expected, and a loop runs each row; joins and splits
 * go through a string form and a stream form that must agree. Refused joins are checked for the
 * error and for an output left as it was. The tests share no changing state but the global
 * allocator, so their order does not matter.
 */
#include "BasisClient/IO/FileAccess/SimpleFile.hpp"

#include <errno.h>

#include <string>

#include <gtest/gtest.h>

#include "BasisClient/Diagnose/Assert.hpp"
#include "viz/base/allocator.hpp"
#include "viz/base/exception.hpp"

namespace FileAccess {
namespace {

viz::allocator& ma() { return viz::allocator::global_allocator(); }

struct JoinCase {
  const char* parent;
  const char* sub;
  const char* joined;
};
const JoinCase kJoinCases[] = {
    {"/usr", "lib", "/usr/lib"},
    {"/usr/", "lib", "/usr/lib"},
    {"", "lib", "lib"},
    {"/usr", "", "/usr"},
    {"/", "etc", "/etc"},
    {"a//", "b", "a//b"},  // no normalisation
    {"", "", ""},
};

TEST(JoinPath, Table) {
  for (const JoinCase& c : kJoinCases) {
    // The trace names the row in a failure message, since the checks are the same for all rows.
    SCOPED_TRACE(std::string(c.parent) + " + " + c.sub);
    viz::string out(ma());
    EXPECT_EQ(Diagnose::SYSRC_OK, joinPath(c.parent, c.sub, out));
    EXPECT_STREQ(c.joined, out.c_str());
    viz::buffer_stream<64> os(viz::ios_base::goodbit);
    EXPECT_EQ(Diagnose::SYSRC_OK, joinPath(viz::string(c.parent, ma()), viz::string(c.sub, ma()), os.getStream()));
    EXPECT_STREQ(c.joined, os.c_str());
  }
}

TEST(JoinPath, AbsoluteSubPathIsACatchableAssertion) {
  viz::string out("unchanged", ma());
  // FAIL() is reached just when joinPath returns normally; the check at the end shows that the
  // assertion came before out was written.
  try {
    joinPath("/usr", "/lib", out);
    FAIL() << "no assertion";
  } catch (Diagnose::AssertError& e) {
    e.mark_processed();
  }
  EXPECT_STREQ("unchanged", out.c_str());
}

TEST(JoinPath, TooLongIsRefusedNotCut) {
  const std::string parent(300, 'p');
  const std::string sub(211, 's');  // 300 + 1 + 211 = 512: one too many
  viz::string out("unchanged", ma());
  EXPECT_EQ(ENAMETOOLONG, joinPath(parent.c_str(), sub.c_str(), out));
  EXPECT_STREQ("unchanged", out.c_str());
  const std::string fits(210, 's');  // 511 characters
  EXPECT_EQ(Diagnose::SYSRC_OK, joinPath(parent.c_str(), fits.c_str(), out));
  EXPECT_EQ(511u, out.size());
  // 513 characters fail the limit on a single part, before the joined length matters, and the
  // stream must stay empty.
  const std::string huge(PATH_MAX_LENGTH + 1, 'h');
  viz::buffer_stream<16> os(viz::ios_base::goodbit);
  EXPECT_EQ(ENAMETOOLONG, joinPath(huge.c_str(), "x", os.getStream()));
  EXPECT_TRUE(os.empty());
}

struct SplitCase {
  const char* full;
  const char* path;
  const char* name;
};
// Rows with several trailing "/" need all of them dropped; "//" must stop at one and stay the
// root.
const SplitCase kSplitCases[] = {
    {"/a/b", "/a", "b"}, {"/a", "/", "a"},   {"a", "", "a"},     {"/a/b/", "/a", "b"},
    {"/", "/", ""},      {"/a/b//", "/a", "b"}, {"", "", ""},     {"a/b", "a", "b"},
    {"//", "/", ""},
};

TEST(SplitPath, Table) {
  for (const SplitCase& c : kSplitCases) {
    SCOPED_TRACE(c.full);
    // Starting from "old" shows that both outputs are replaced, also where the expected text is
    // empty.
    viz::string p("old", ma());
    viz::string n("old", ma());
    EXPECT_EQ(Diagnose::SYSRC_OK, splitPath(viz::string(c.full, ma()), p, n));
    EXPECT_STREQ(c.path, p.c_str());
    EXPECT_STREQ(c.name, n.c_str());
    viz::buffer_stream<64> ps(viz::ios_base::goodbit);
    viz::buffer_stream<64> ns(viz::ios_base::goodbit);
    EXPECT_EQ(Diagnose::SYSRC_OK, splitPath(c.full, ps.getStream(), ns.getStream()));
    EXPECT_STREQ(c.path, ps.c_str());
    EXPECT_STREQ(c.name, ns.c_str());
  }
  viz::string p(ma());
  viz::string n(ma());
  EXPECT_EQ(ENAMETOOLONG, splitPath(viz::string(std::string(PATH_MAX_LENGTH + 1, 'a').c_str(), ma()), p, n));
}

struct EqualCase {
  const char* a;
  const char* b;
  bool equal;
};
// "a//b" and "a/b//" show that just one final "/" is dropped and nothing inside the path is
// changed.
const EqualCase kEqualCases[] = {
    {"a/b/", "a/b", true}, {"a/b", "a/b/", true}, {"a/b/", "a/b/", true}, {"a/b", "a/bc", false},
    {"a//b", "a/b", false}, {"a/b//", "a/b", false}, {"", "/", true},      {"", "", true},
};

TEST(EqualPath, Table) {
  for (const EqualCase& c : kEqualCases) {
    SCOPED_TRACE(std::string(c.a) + " vs " + c.b);
    EXPECT_EQ(c.equal, equalPath(viz::string(c.a, ma()), viz::string(c.b, ma())));
  }
}

TEST(PathNames, AbsoluteRelativeAndSeparators) {
  EXPECT_TRUE(isAbsolute("/x"));
  EXPECT_FALSE(isAbsolute(""));
  EXPECT_TRUE(isRelative("x/y"));
  // The length decides: 0 characters of "/x" are an empty path, which is relative.
  EXPECT_TRUE(isRelative("/x", 0));
  EXPECT_TRUE(isAbsolute(viz::string("/", ma())));
  EXPECT_TRUE(hasPathSeparators("a/b"));
  EXPECT_FALSE(hasPathSeparators("ab"));
}

struct FlagsCase {
  int flags;
  const char* text;
};
// 11 is 1 + 2 + 8. Bit 4 has no name, so 4 alone reads as none and 63 shows five names, not six.
const FlagsCase kFlagsCases[] = {
    {11, "DIRECT|MUST_EXIST|TRUNCATE"},
    {4, "<none>"},
    {0, "<none>"},
    {63, "DIRECT|MUST_EXIST|TRUNCATE|APPEND|MULTI_WRITERS"},
    {48, "APPEND|MULTI_WRITERS"},
};

TEST(FileAccessText, Flags) {
  for (const FlagsCase& c : kFlagsCases) {
    viz::buffer_stream<128> os(viz::ios_base::goodbit);
    os.getStream() << static_cast<Flags>(c.flags);
    EXPECT_STREQ(c.text, os.c_str()) << c.flags;
  }
}

struct RightsCase {
  int rights;
  const char* text;
};
// 420 is 0644 in decimal. 0421 sets a different bit in each group, so a swapped group or letter
// would show.
const RightsCase kRightsCases[] = {
    {420, "rw-r--r--"}, {0640, "rw-r-----"}, {0, "---------"},
    {511, "rwxrwxrwx"}, {-1, "<INVALID>"},   {0421, "r---w---x"},
};

TEST(FileAccessText, AccessRights) {
  for (const RightsCase& c : kRightsCases) {
    viz::buffer_stream<32> os(viz::ios_base::goodbit);
    os.getStream() << static_cast<AccessRights>(c.rights);
    EXPECT_STREQ(c.text, os.c_str()) << c.rights;
  }
}

TEST(FileAccessText, ExceptionArguments) {
  viz::exception e("f", 1, 5, "flags $flags$ rights $accessrights$", nullptr);
  // 24 is 8 + 16, TRUNCATE and APPEND; the argument names match the places marked with $ in the
  // message.
  e << static_cast<Flags>(24) << static_cast<AccessRights>(0640);
  char buf[128];
  e.first_node()->expand(buf, sizeof buf);
  EXPECT_STREQ("flags TRUNCATE|APPEND rights rw-r-----", buf);
  e.mark_processed();
}

}  // namespace
}  // namespace FileAccess
