/*
 * Checks the property map through its public methods: null and empty values, boolean words, key
 * rules and deep copies. The tests compare single values, the error number of a rejected key, or
 * the whole map as traced text, which also fixes the order of entries. The copy test counts
 * allocator blocks to find leaks.
 */
#include "Interfaces/TROBIX/impl/ConnectProperties.hpp"

#include <gtest/gtest.h>

#include <string>

#include "viz/base/allocator.hpp"
#include "testsupport/ErrorNumber.hpp"
#include "viz/base/exception.hpp"
#include "testsupport/BlockCountingAllocator.hpp"
#include "viz/base/sstream.hpp"

namespace TROBIX {
namespace {

viz::allocator& alloc() { return viz::allocator::global_allocator(); }

std::string traced(const ConnectProperties& p) {
  viz::ostringstream os(alloc());
  os << p;
  return os.c_str();
}

using testsupport::errorOf;

TEST(ConnectProperties, NullValueIsPresentButReadsAsNull) {
  ConnectProperties p(alloc());
  p.setProperty("K", nullptr, TROBIX_StringEncodingType::Ascii);
  EXPECT_TRUE(p.containsProperty("K"));
  const char* fallback = "default";
  EXPECT_EQ(nullptr, p.getProperty("K", fallback));
  // The stored empty value counts as not given for a boolean, so the default comes back, though
  // getProperty above ignored its own.
  EXPECT_TRUE(p.getBooleanProperty("K", true));
  EXPECT_EQ(fallback, p.getProperty("absent", fallback));  // the very pointer passed
}

struct BoolCase {
  const char* value;  // null: absent
  bool expected;
};

TEST(ConnectProperties, BooleanValues) {
  // Each row is read with true as the default, so a false result proves that the text was
  // evaluated; the empty and absent rows show the default itself.
  const BoolCase cases[] = {
      {"yes", true}, {"True", true}, {"1", true}, {"YES", true}, {"0", false}, {"no", false},
      {"FALSE", false}, {"2", false}, {"on", false}, {"", true /* empty: the default */}, {nullptr, true},
  };
  for (const BoolCase& c : cases) {
    SCOPED_TRACE(c.value ? c.value : "(absent)");
    ConnectProperties p(alloc());
    if (c.value) p.put("B", c.value);
    EXPECT_EQ(c.expected, p.getBooleanProperty("B", true));
  }
  ConnectProperties p(alloc());
  p.setBooleanProperty("F", false);
  p.setBooleanProperty("T", true);
  EXPECT_STREQ("0", p.getProperty("F"));
  // The default is the opposite of the stored value here and in the next line, so falling back to
  // it would fail the test.
  EXPECT_FALSE(p.getBooleanProperty("F", true));
  EXPECT_TRUE(p.getBooleanProperty("T", false));
}

TEST(ConnectProperties, KeysAreExactAndStoredOnce) {
  ConnectProperties p(alloc());
  p.put("A", "1");
  // The second put replaces the first, leaving one entry; the lower-case key further down becomes
  // an entry of its own.
  p.put("A", "2");
  EXPECT_EQ(1u, p.size());
  EXPECT_EQ("  A: 2\n", traced(p));
  p.put("a", "3");
  EXPECT_EQ("  A: 2\n  a: 3\n", traced(p));
  EXPECT_FALSE(p.containsProperty("b"));
}

TEST(ConnectProperties, KeyRules) {
  ConnectProperties p(alloc());
  EXPECT_EQ(200001, errorOf([&] { p.put("", "x"); }));
  EXPECT_EQ(200001, errorOf([&] { p.put(nullptr, "x"); }));
  EXPECT_EQ(200001, errorOf([&] { p.erase(""); }));
  EXPECT_EQ(200001, errorOf([&] { p.erase(nullptr); }));
  // The result 0 stands for no exception: erasing a valid key that is absent does nothing.
  EXPECT_EQ(0, errorOf([&] { p.erase("absent"); }));
  EXPECT_TRUE(p.empty());
  p.put("X", "1");
  p.erase("X");
  EXPECT_TRUE(p.empty());
  EXPECT_EQ("", traced(p));
}

TEST(ConnectProperties, CopiesAreDeepAndLeakNothing) {
  // Lives outside the block, so the maps using it are destroyed before the live blocks are
  // counted.
  viz::testing::BlockCountingAllocator counting;
  {
    ConnectProperties p(counting);
    p.put("A", "1");
    // The length 2 cuts "xyz" to "xy", which is what the copy must hold.
    p.setProperty("B", "xyz", 2, TROBIX_StringEncodingType::Ascii);
    ConnectProperties q(p);
    ConnectProperties r(p, alloc());
    ConnectProperties s(counting);
    // This entry has to vanish on assignment, which replaces the contents and does not merge them.
    s.put("Z", "9");
    s = p;
    const ConnectProperties& same = s;
    // Self-assignment, which must leave the entries as they are.
    s = same;
    // Changed after the copies were made: a value shared with q or s would show up in the checks
    // below.
    p.put("A", "changed");
    EXPECT_STREQ("1", q.getProperty("A"));
    EXPECT_STREQ("xy", r.getProperty("B"));
    EXPECT_STREQ("1", s.getProperty("A"));
    EXPECT_FALSE(s.containsProperty("Z"));
    EncodedString value("encoded", TROBIX_StringEncodingType::Ascii, alloc());
    s.setProperty("E", value);
    EXPECT_STREQ("encoded", s.getProperty("E"));
  }
  EXPECT_EQ(0, counting.liveBlocks());
}

}  // namespace
}  // namespace TROBIX
