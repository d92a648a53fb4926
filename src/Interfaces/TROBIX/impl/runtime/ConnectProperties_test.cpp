/*
 * Exercises the map through its public calls: presence against emptiness, boolean reading, key
 * rules, deep copies and the cutting of malformed text. Each test builds its own maps, and the
 * tables of malformed text store an earlier value first, so a setter that dropped the write would
 * be noticed. Where leaks matter, the maps sit on a counting allocator that must show no live
 * blocks once they are destroyed.
 */
#include "Interfaces/TROBIX/impl/runtime/ConnectProperties.hpp"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "viz/base/allocator.hpp"
#include "testsupport/ErrorNumber.hpp"
#include "viz/base/exception.hpp"
#include "testsupport/BlockCountingAllocator.hpp"
#include "viz/base/sstream.hpp"

namespace TROBIX {
namespace {

viz::allocator& alloc() { return viz::allocator::global_allocator(); }

// Goes through operator<< and so covers it along with trace. The result ends at the first zero
// byte, which makes it fit for narrow text only.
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
  // EXPECT_EQ on char pointers compares addresses. The key is present, so the fallback must not
  // come back although the value is empty.
  EXPECT_EQ(nullptr, p.getProperty("K", fallback));
  // The boolean read differs from the string read: an empty value gives the default.
  EXPECT_TRUE(p.getBooleanProperty("K", true));
  EXPECT_EQ(fallback, p.getProperty("absent", fallback));  // the very pointer passed
}

// `expected` is the result with a default of true. A false row therefore proves that the text was
// read, while the empty and absent rows must show the default.
struct BoolCase {
  const char* value;  // null: absent
  bool expected;
};

TEST(ConnectProperties, BooleanValues) {
  const BoolCase cases[] = {
      {"yes", true}, {"True", true}, {"1", true}, {"YES", true}, {"0", false}, {"no", false},
      {"FALSE", false}, {"2", false}, {"on", false}, {"", true /* empty: the default */}, {nullptr, true},
  };
  for (const BoolCase& c : cases) {
    SCOPED_TRACE(c.value ? c.value : "(absent)");
    // A new map per row keeps the absent row truly absent.
    ConnectProperties p(alloc());
    if (c.value) p.put("B", c.value);
    EXPECT_EQ(c.expected, p.getBooleanProperty("B", true));
  }
  ConnectProperties p(alloc());
  p.setBooleanProperty("F", false);
  p.setBooleanProperty("T", true);
  EXPECT_STREQ("0", p.getProperty("F"));
  // Each flag is read with the opposite default, so a lost entry would give the wrong answer.
  EXPECT_FALSE(p.getBooleanProperty("F", true));
  EXPECT_TRUE(p.getBooleanProperty("T", false));
}

TEST(ConnectProperties, KeysAreExactAndStoredOnce) {
  ConnectProperties p(alloc());
  p.put("A", "1");
  p.put("A", "2");
  EXPECT_EQ(1u, p.size());
  EXPECT_EQ("  A: 2\n", traced(p));
  p.put("a", "3");
  // Keys that differ only in case are two entries, and "A" (0x41) sorts before "a" (0x61).
  EXPECT_EQ("  A: 2\n  a: 3\n", traced(p));
  EXPECT_FALSE(p.containsProperty("b"));
}

// put and erase both pass through checkKey, so the four bad keys give the same error number.
// Erasing an absent key is no error, which errorOf shows as 0.
TEST(ConnectProperties, KeyRules) {
  ConnectProperties p(alloc());
  EXPECT_EQ(200001, errorOf([&] { p.put("", "x"); }));
  EXPECT_EQ(200001, errorOf([&] { p.put(nullptr, "x"); }));
  EXPECT_EQ(200001, errorOf([&] { p.erase(""); }));
  EXPECT_EQ(200001, errorOf([&] { p.erase(nullptr); }));
  EXPECT_EQ(0, errorOf([&] { p.erase("absent"); }));
  // The refused puts must not have left an entry behind.
  EXPECT_TRUE(p.empty());
  p.put("X", "1");
  p.erase("X");
  EXPECT_TRUE(p.empty());
  EXPECT_EQ("", traced(p));
}

TEST(ConnectProperties, CopiesAreDeepAndLeakNothing) {
  viz::testing::BlockCountingAllocator counting;
  {
    ConnectProperties p(counting);
    p.put("A", "1");
    // Length 2 takes only "xy" of the three bytes.
    p.setProperty("B", "xyz", 2, TROBIX_StringEncodingType::Ascii);
    ConnectProperties q(p);
    // This copy lives on the global allocator, so its blocks are outside the count.
    ConnectProperties r(p, alloc());
    ConnectProperties s(counting);
    s.put("Z", "9");
    // Assignment replaces the whole content instead of merging, so "Z" must be gone afterwards.
    s = p;
    const ConnectProperties& same = s;
    // Assigning through a reference to itself must leave the entries intact.
    s = same;
    // Changed after the copies were made: they must still read "1".
    p.put("A", "changed");
    EXPECT_STREQ("1", q.getProperty("A"));
    EXPECT_STREQ("xy", r.getProperty("B"));
    EXPECT_STREQ("1", s.getProperty("A"));
    EXPECT_FALSE(s.containsProperty("Z"));
    // The source sits on another allocator, and the map makes its own copy on the counting one.
    EncodedString value("encoded", TROBIX_StringEncodingType::Ascii, alloc());
    s.setProperty("E", value);
    EXPECT_STREQ("encoded", s.getProperty("E"));
  }
  EXPECT_EQ(0, counting.liveBlocks());
}

// The bytes the value under `key` holds.
std::string heldBytes(const ConnectProperties& p, const char* key) {
  // Absent gets a text of its own, since an empty value would otherwise look the same. Buffer and
  // length are used together to keep zero bytes inside wide text.
  const EncodedString* value = p.getValue(key);
  if (value == nullptr) return "(absent)";
  return std::string(value->buffer(), static_cast<std::size_t>(value->length()));
}

// The values hold no zero byte before their end, so one row serves both setters, with strlen
// giving the length for the counted one.
struct MalformedCase {
  const char* name;
  const char* value;  // zero-terminated
  TROBIX_StringEncoding encoding;
  const char* kept;  // null: the whole value
};

// A setting in malformed UTF-8 or CESU-8 replaces the earlier value with the
// well-formed start of the new one, through both setters.
TEST(ConnectProperties, MalformedTextKeepsItsWellFormedStart) {
  const TROBIX_StringEncoding utf8 = TROBIX_StringEncodingType::UTF8;
  const TROBIX_StringEncoding cesu8 = TROBIX_StringEncodingType::CESU8;
  // Some literals are split, as in "\x80" "cd", because a hex escape would take the following c
  // and d as further digits. ED A0 BD and ED B8 80 are the surrogates D83D and DE00: together one
  // character in CESU-8, but not allowed in UTF-8. C0 AF would spell "/" in two bytes where one is
  // enough, and F4 90 80 80 would be U+110000, one past the last code point.
  const MalformedCase cases[] = {
      {"invalid byte in the middle", "h\xC3\xA9llo\xC3(w", utf8, "h\xC3\xA9llo"},
      {"lone continuation byte", "ab\x80" "cd", utf8, "ab"},
      {"two-byte sequence cut at the end", "caf\xC3", utf8, "caf"},
      {"four-byte sequence cut at the end, nothing before", "\xF0\x9F\x98", utf8, ""},
      {"overlong slash", "a/\xC0\xAF" "b", utf8, "a/"},
      {"overlong zero byte", "x\xE0\x80\x80" "y", utf8, "x"},
      {"beyond U+10FFFF", "\xE2\x82\xAC\xF4\x90\x80\x80", utf8, "\xE2\x82\xAC"},
      {"five-byte form", "a\xF8\x88\x80\x80\x80", utf8, "a"},
      // Encoded surrogates are no UTF-8, also where they would pair as CESU-8.
      {"CESU-8 pair given as UTF-8", "a\xED\xA0\xBD\xED\xB8\x80" "b", utf8, "a"},
      {"lone surrogate half in UTF-8", "ab\xED\xA0\x80" "c", utf8, "ab"},
      {"shortest forms at every length, then a lone continuation byte",
       "\x7F\xC2\x80\xDF\xBF\xE0\xA0\x80\xEF\xBF\xBF\xF0\x90\x80\x80\xF4\x8F\xBF\xBF\x80", utf8,
       "\x7F\xC2\x80\xDF\xBF\xE0\xA0\x80\xEF\xBF\xBF\xF0\x90\x80\x80\xF4\x8F\xBF\xBF"},
      {"four-byte sequence given as CESU-8", "a\xF0\x9F\x98\x80" "b", cesu8, "a"},
      {"high surrogate half without its low half", "a\xED\xA0\xBD" "b", cesu8, "a"},
      {"high surrogate half cut at the end", "a\xED\xA0\xBD", cesu8, "a"},
      {"lone low surrogate half", "a\xED\xB8\x80", cesu8, "a"},
      {"overlong in CESU-8", "ab\xC1\xBF", cesu8, "ab"},
      {"pair, then a two-byte sequence cut at the end", "\xC2\x80\xED\xA0\xBD\xED\xB8\x80\xC3", cesu8,
       "\xC2\x80\xED\xA0\xBD\xED\xB8\x80"},
  };
  // Declared outside the loop, so the final count covers every row.
  viz::testing::BlockCountingAllocator counting;
  for (const MalformedCase& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string kept = c.kept != nullptr ? c.kept : c.value;
    ConnectProperties p(counting);
    p.setProperty("K", "old", c.encoding);
    p.setProperty("K", c.value, c.encoding);
    EXPECT_EQ(kept, heldBytes(p, "K"));
    EXPECT_EQ(c.encoding, p.getValue("K")->encoding());
    // Puts the old value back, so that the counted setter has to do the replacing itself.
    p.setProperty("K", "old", c.encoding);
    p.setProperty("K", c.value, static_cast<TROBIX_Length>(std::strlen(c.value)), c.encoding);
    EXPECT_EQ(kept, heldBytes(p, "K"));
    EXPECT_EQ(c.encoding, p.getValue("K")->encoding());
    // Four writes to one key must leave one entry.
    EXPECT_EQ(1u, p.size());
  }
  // The refused attempts left nothing behind.
  EXPECT_EQ(0, counting.liveBlocks());
}

// UCS-2 read as UTF-16 and UCS-4 keep what comes before a surrogate half
// without its partner: whole, it would go out as a half the server cannot
// read, or make the request carrying it unwritable.
TEST(ConnectProperties, WideTextKeepsItsWellFormedStart) {
  // The texts are std::string with explicit sizes because wide text contains zero bytes, at which
  // a plain literal would end.
  struct Case {
    const char* name;
    std::string value;
    TROBIX_StringEncoding encoding;
    std::string kept;
  };
  const TROBIX_StringEncoding le = TROBIX_StringEncodingType::UCS2Swapped;
  const TROBIX_StringEncoding be = TROBIX_StringEncodingType::UCS2;
  // D83D and DE00 in little-endian order, a complete pair that must survive whole.
  const std::string pairLe("\x3D\xD8\x00\xDE", 4);
  // Kept lengths fall on whole units: 2 bytes for UCS-2 and 4 for UCS-4. In the row with the high
  // half before a letter, D800 is followed by 0062, which is no low half; nothing stands before
  // it, so the value becomes empty.
  const Case cases[] = {
      {"pair", pairLe + std::string("a\0", 2), le, pairLe + std::string("a\0", 2)},
      {"lone low half", std::string("a\0\x00\xDC" "b\0", 6), le, std::string("a\0", 2)},
      {"high half before a letter", std::string("\x00\xD8" "b\0", 4), le, ""},
      {"high half at the end", std::string("a\0\x00\xD8", 4), le, std::string("a\0", 2)},
      {"big-endian lone low half", std::string("\0a\xDC\x00", 4), be, std::string("\0a", 2)},
      {"UCS-4 surrogate", std::string("a\0\0\0\x00\xD8\0\0", 8), TROBIX_StringEncodingType::UCS4LE,
       std::string("a\0\0\0", 4)},
      {"UCS-4 beyond U+10FFFF", std::string("\0\0\0a\0\x11\0\0", 8), TROBIX_StringEncodingType::UCS4BE,
       std::string("\0\0\0a", 4)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ConnectProperties p(alloc());
    // The earlier value is ASCII, so the encoding check below shows that the encoding is replaced
    // along with the bytes.
    p.setProperty("K", "old", TROBIX_StringEncodingType::Ascii);
    p.setProperty("K", c.value.data(), static_cast<TROBIX_Length>(c.value.size()), c.encoding);
    EXPECT_EQ(c.kept, heldBytes(p, "K"));
    EXPECT_EQ(c.encoding, p.getValue("K")->encoding());
  }
}

// A length that ends inside a sequence, or a zero byte within one, cuts the
// value at the character before.
TEST(ConnectProperties, ALengthOrZeroByteInsideASequenceKeepsTheCharactersBefore) {
  struct Cut {
    const char* value;
    TROBIX_Length length;
    TROBIX_StringEncoding encoding;
    const char* kept;
  };
  // In the first row length 4 falls between C3 and A9, which leaves "caf". In the second the zero
  // byte ends the text after C3. In the third the low half lacks its last byte, so the high half
  // before it has no partner and goes too, which leaves "x".
  const Cut cuts[] = {
      {"caf\xC3\xA9", 4, TROBIX_StringEncodingType::UTF8, "caf"},
      {"a\xC3\0\xA9", 4, TROBIX_StringEncodingType::UTF8, "a"},
      {"x\xED\xA0\xBD\xED\xB8\x80", 6, TROBIX_StringEncodingType::CESU8, "x"},
  };
  for (const Cut& c : cuts) {
    SCOPED_TRACE(c.kept);
    ConnectProperties p(alloc());
    p.put("K", "old");
    p.setProperty("K", c.value, c.length, c.encoding);
    EXPECT_EQ(std::string(c.kept), heldBytes(p, "K"));
  }
}

}  // namespace
}  // namespace TROBIX
