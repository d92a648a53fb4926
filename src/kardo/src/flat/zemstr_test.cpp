/*
 * Checks the field routines against tables of cases. The loops run each case under a SCOPED_TRACE,
 * so that a failure names the inputs that caused it. Most tests that copy into a buffer first fill
 * it with '@', which makes a character written too far, or not at all, visible in the comparison.
 * The tests share no data, but memtr depends on the process locale, so the test that changes it
 * must put it back.
 */
#include "kardo/src/flat/zemstr.h"

#include <locale.h>
#include <string.h>

#include <string>

#include <gtest/gtest.h>

namespace {

// Fields are written out with their blanks; a null field is marked by kNull.
const char* const kNull = nullptr;

// The whole 8-byte target is compared, not just the field. "abc" with length 5 must give three
// letters, two blanks and three '@', which proves both the padding and that no terminator follows
// it.
TEST(Strfcpy, StringIntoField) {
  struct Case {
    const char* from;
    int len;
    std::string field;  // the whole target afterwards, 8 bytes
  };
  const Case kCases[] = {
      {"abc", 5, "abc  @@@"},
      {"abcdef", 3, "abc@@@@@"},  // cut, no terminator
      {"abc", 3, "abc@@@@@"},
      {kNull, 4, "    @@@@"},
      {"", 2, "  @@@@@@"},
      {"abc", 0, "@@@@@@@@"},
      {"abc", -1, "@@@@@@@@"},
  };
  for (const Case& c : kCases) {
    // A std::string must not be built from a null pointer, so the null case gets a printable name.
    SCOPED_TRACE(std::string(c.from ? c.from : "(null)") + "/" + std::to_string(c.len));
    char field[8];
    memset(field, '@', sizeof field);
    strfcpy(field, c.from, c.len);
    // The length is given explicitly because a field has no NUL to stop at.
    EXPECT_EQ(c.field, std::string(field, 8));
  }
  // There is nothing to compare here; the call passes by returning without touching memory.
  strfcpy(nullptr, "abc", 3);  // no target: nothing happens
}

// Source and target lengths vary independently. The case "ab" with source length 0 shows that the
// length decides and not the text: the target becomes three blanks.
TEST(Strffcpy, FieldIntoField) {
  struct Case {
    const char* from;
    int from_len;
    int to_len;
    std::string field;
  };
  const Case kCases[] = {
      {"abcd", 4, 2, "ab@@@@"},
      {"ab", 2, 4, "ab  @@"},
      {"a c", 3, 3, "a c@@@"},
      {kNull, 3, 4, "    @@"},
      {kNull, 0, 4, "    @@"},  // a null source always gives blanks
      {"ab", 0, 3, "   @@@"},
      {"ab", 2, 0, "@@@@@@"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(std::to_string(c.from_len) + "->" + std::to_string(c.to_len));
    char field[6];
    memset(field, '@', sizeof field);
    strffcpy(field, c.to_len, c.from, c.from_len);
    EXPECT_EQ(c.field, std::string(field, 6));
  }
}

// The field length is the size of the std::string, blanks included. Leading blanks are part of the
// value, so " a " gives " a".
TEST(Strzcpy, FieldIntoString) {
  struct Case {
    std::string field;
    std::string expected;
  };
  const Case kCases[] = {
      {"ab  ", "ab"},
      {"    ", ""},
      {" a ", " a"},
      {"a\tb\t", "a\tb\t"},  // only 0x20 is a blank
      {"", ""},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE("[" + c.field + "]");
    char out[16];
    memset(out, '@', sizeof out);
    strzcpy(out, c.field.data(), static_cast<int>(c.field.size()));
    // Reading out as a string also checks the place of the NUL, since all other bytes after the
    // text are '@'.
    EXPECT_EQ(c.expected, std::string(out));
  }
  // A null field counts as empty whatever length is passed, so only the NUL is written and two
  // bytes suffice for a length of 4.
  char out[2] = {'@', '@'};
  strzcpy(out, nullptr, 4);
  EXPECT_STREQ("", out);
}

// Whether the text fits is judged by the significant length plus the NUL, not by the field length.
// "abc " needs 3 + 1 = 4, so it fits in 4 and is cut to "ab" in 3. Four blanks need only the NUL
// and fit in 1.
TEST(Strz3cpy, FieldIntoBoundedBuffer) {
  struct Case {
    std::string field;
    int tolen;
    std::string expected;  // "@" marks an untouched buffer
    ZEM_BOOL fits;
  };
  const Case kCases[] = {
      {"abcd", 3, "ab", 0},
      {"abc ", 5, "abc", 1},
      {"abc ", 4, "abc", 1},
      {"abc ", 3, "ab", 0},
      {"abc ", 1, "", 0},
      {"abc ", 0, "@", 0},
      {"    ", 1, "", 1},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE("[" + c.field + "]/" + std::to_string(c.tolen));
    char out[8];
    memset(out, '@', sizeof out);
    // The last byte lies beyond the largest tolen used, 5. It ends the buffer, so that a missing
    // terminator shows as a wrong string instead of a read past the array.
    out[7] = '\0';
    // 7 is neither of the two expected results, so a flag that is never set fails the check.
    ZEM_BOOL fits = 7;
    strz3cpy(out, c.tolen, c.field.data(), static_cast<int>(c.field.size()), &fits);
    EXPECT_EQ(c.fits, fits);
    // With a tolen of 0 there is no room even for the NUL, so the first byte must stay as it was.
    if (c.expected == "@") {
      EXPECT_EQ('@', out[0]);
    } else {
      EXPECT_EQ(c.expected, std::string(out));
    }
  }
  char out[4];
  strz3cpy(out, 4, "ab", 2, nullptr);  // the flag is optional
  EXPECT_STREQ("ab", out);
}

// Covers each way to stop: a blank, the NUL before the length is reached, the length itself, and a
// length of 0 or less, which still gives an empty string.
TEST(Strz2cpy, StopsAtBlankNulOrLength) {
  struct Case {
    const char* from;
    int len;
    const char* expected;
  };
  const Case kCases[] = {
      {"ab cd", 10, "ab"}, {"abcd", 2, "ab"}, {"ab", 10, "ab"}, {"ab", 0, ""}, {"ab", -2, ""},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(std::string(c.from) + "/" + std::to_string(c.len));
    char out[16];
    memset(out, '@', sizeof out);
    EXPECT_EQ(static_cast<int>(strlen(c.expected)), strz2cpy(out, c.from, c.len));
    EXPECT_STREQ(c.expected, out);
    ZEM_RAW raw[16];
    // The raw variant must agree with the character variant in both count and text.
    EXPECT_EQ(static_cast<int>(strlen(c.expected)),
              strz2cpyR(raw, reinterpret_cast<const ZEM_RAW*>(c.from), c.len));
    EXPECT_STREQ(c.expected, reinterpret_cast<const char*>(raw));
  }
}

TEST(FieldMeasures, LengthEmptyAllChr) {
  EXPECT_EQ(2, strflen("ab  ", 4));
  // The leading blank counts: the last non-blank stands at position 2, so the length is 3.
  EXPECT_EQ(3, strflen(" ab ", 4));
  EXPECT_EQ(0, strflen("    ", 4));
  EXPECT_EQ(0, strflen(nullptr, 4));
  EXPECT_EQ(0, strflen("ab", 0));
  EXPECT_EQ(0, strflen("ab", -1));

  EXPECT_EQ(1, strfempty("   ", 3));
  EXPECT_EQ(0, strfempty("  x", 3));
  // With length 0 the 'x' is not looked at, and an empty field passes as all blank; strfall
  // behaves the same way below.
  EXPECT_EQ(1, strfempty("x", 0));

  EXPECT_EQ(1, strfall("***", '*', 3));
  EXPECT_EQ(0, strfall("*+*", '*', 3));
  EXPECT_EQ(1, strfall("+", '*', 0));
  const ZEM_RAW raw[3] = {0xFF, 0xFF, 0xFF};
  EXPECT_EQ(1, strfallR(raw, 0xFF, 3));
  EXPECT_EQ(0, strfallR(raw, 0xFE, 3));

  const char* field = "ab b";
  EXPECT_EQ(field + 1, strfchr(field, 'b', 4));
  // Length 1 covers only the 'a', so the 'b' right behind it must not be found.
  EXPECT_EQ(nullptr, strfchr(field, 'b', 1));
  EXPECT_EQ(nullptr, strfchr(field, 'z', 4));
  EXPECT_EQ(nullptr, strfchr(field, 'a', 0));
}

// One table serves two functions: a from_len of -1 selects strfeql, where the other side is a
// string, and 0 or more selects strffeql.
TEST(FieldEquality, FieldAgainstStringAndField) {
  struct Case {
    const char* to;
    int to_len;
    const char* from;
    int from_len;  // -1: from is a string (strfeql)
    ZEM_BOOL expected;
  };
  const Case kCases[] = {
      {"ab  ", 4, "ab", -1, 1},
      {"ab  ", 4, "ab ", -1, 0},  // the string's blanks count
      {"ab  ", 4, "abc", -1, 0},
      {"    ", 4, "", -1, 1},
      {kNull, 4, kNull, -1, 1},
      {kNull, 4, "", -1, 0},
      {"ab  ", 4, "ab", 2, 1},
      {"ab x", 4, "ab", 2, 0},
      {"ab", 2, "ab  ", 4, 1},
      {"ab", 2, "ac", 2, 0},
      {"ab", 2, "ab", 2, 1},
      {kNull, 2, kNull, 2, 1},
      {"ab", 2, kNull, 2, 0},
      {"ab", 0, "  ", 2, 1},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(std::string(c.to ? c.to : "(null)") + "|" + (c.from ? c.from : "(null)") +
                 "|" + std::to_string(c.from_len));
    if (c.from_len < 0) {
      EXPECT_EQ(c.expected, strfeql(c.to, c.from, c.to_len));
    } else {
      EXPECT_EQ(c.expected, strffeql(c.to, c.to_len, c.from, c.from_len));
      // Equality of two fields must not depend on their order, so the arguments are also swapped.
      EXPECT_EQ(c.expected, strffeql(c.from, c.from_len, c.to, c.to_len));
    }
  }
}

// The exact results are pinned, which is stricter than the promise that only the sign matters.
// "abc  " has significant length 3 and "ab" ends after two equal characters, so the result is the
// value of 'c'. A null side is treated as empty. 0xE9 must come out as 233; as a signed character
// it would be negative.
TEST(FieldOrder, FieldAgainstString) {
  struct Case {
    const char* to;
    int len;
    const char* from;
    int expected;
  };
  const Case kCases[] = {
      {"abc ", 4, "abd", -1},
      {"abd ", 4, "abc", 1},
      {"abc  ", 5, "ab", 'c'},
      {"ab  ", 4, "abc", -'c'},
      {"ab  ", 4, "ab", 0},
      {"\xE9", 1, "a", 1},  // bytes are unsigned
      {"ab", 2, kNull, 'a'},
      {kNull, 2, kNull, 0},
      {kNull, 2, "xy", -'x'},
      {"ab", 0, "xy", -'x'},
      {"ab", 0, "", 0},
      {"\xE9", 1, kNull, 0xE9},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(std::string(c.to ? c.to : "(null)") + "|" + (c.from ? c.from : "(null)"));
    EXPECT_EQ(c.expected, strfcmp(c.to, c.from, c.len));
  }
}

// Blank against empty differs from strffeql, which takes two blanks and an empty field as equal:
// here four blanks against length 0 give ' ', 32. A caller cannot swap one function for the other
// in that case.
TEST(FieldOrder, FieldAgainstField) {
  struct Case {
    const char* to;
    int to_len;
    const char* from;
    int from_len;
    int expected;
  };
  const Case kCases[] = {
      {"    ", 4, "", 0, ' '},  // not compared: the first character's value
      {"ab", 0, "xy", 2, -'x'},
      {"ab", 0, "xy", -1, 0},  // a negative length is an empty field
      {kNull, 2, kNull, 2, 0},
      {"abc ", 4, "abd", 3, -1},
      {"ab  ", 4, "ab", 2, 0},
      {"abc", 3, "ab  ", 4, 'c'},
      {"ab", 2, "abc", 3, -'c'},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(std::string(c.to ? c.to : "(null)") + "|" + (c.from ? c.from : "(null)"));
    EXPECT_EQ(c.expected, strffcmp(c.to, c.to_len, c.from, c.from_len));
  }
}

TEST(Underscores, TrailingOrAll) {
  struct Case {
    const char* in;
    const char* trailing;
    const char* all;
  };
  const Case kCases[] = {
      {"a__", "a  ", "a  "}, {"__", "  ", "  "}, {"_a_", "_a ", " a "}, {"", "", ""},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.in);
    // Both functions change the text in place, so each gets its own copy. Taking &t[0] is valid
    // for the empty case too, where it is the terminator.
    std::string t = c.in;
    EXPECT_EQ(&t[0], strct_(&t[0]));
    EXPECT_EQ(c.trailing, t);
    std::string a = c.in;
    EXPECT_EQ(&a[0], strca_(&a[0]));
    EXPECT_EQ(c.all, a);
  }
}

// "ab" stands at positions 0 and 3, so the forward and the backward search must give different
// answers on the same data.
TEST(Searches, ForwardAndBackward) {
  const char* seq = "abxab";
  EXPECT_EQ(seq + 3, MemFindRevMem(seq, 5, "ab", 2));
  EXPECT_EQ(seq, MemFindMem(seq, 5, "ab", 2));
  EXPECT_EQ(seq, UcaFindUca(seq, 5, "ab", 2));
  EXPECT_EQ(seq + 2, MemFindMem(seq, 5, "xa", 2));
  EXPECT_EQ(seq, MemFindMem(seq, 5, "", 0));
  EXPECT_EQ(seq + 5, MemFindRevMem(seq, 5, "", 0));
  EXPECT_EQ(nullptr, MemFindMem(seq, 5, "abxabc", 6));
  EXPECT_EQ(nullptr, MemFindRevMem(seq, 5, "abxabc", 6));
  EXPECT_EQ(nullptr, MemFindMem(seq, 5, "yy", 2));
  EXPECT_EQ(nullptr, MemFindRevMem(seq, 5, "yy", 2));
  // A pattern as long as the text leaves exactly one candidate, position 5 - 5 = 0, the edge of
  // the backward search.
  EXPECT_EQ(seq, MemFindRevMem(seq, 5, "abxab", 5));
  // The search stays within ln: the second "ab" lies beyond 4 characters.
  EXPECT_EQ(seq, MemFindRevMem(seq, 4, "ab", 2));

  EXPECT_EQ(seq + 3, UcsFindRevUcs(seq, "ab"));
  EXPECT_EQ(seq + 5, UcsFindRevUcs(seq, ""));
  EXPECT_EQ(nullptr, UcsFindRevUcs(seq, "q"));
}

TEST(Translation, TablesAndSingleByteLocale) {
  ZEM_RAW table[256];
  // The table mirrors the byte range: 0x41 is 65 and becomes 190, which is 0xBE.
  for (int i = 0; i < 256; ++i) table[i] = static_cast<ZEM_RAW>(255 - i);
  const ZEM_RAW from[4] = {0x00, 0x41, 0x80, 0xFF};
  ZEM_RAW to[4];
  memctr(to, from, 4, table);
  EXPECT_EQ(0xFF, to[0]);
  EXPECT_EQ(0xBE, to[1]);
  EXPECT_EQ(0x7F, to[2]);
  EXPECT_EQ(0x00, to[3]);

  // The "C" locale is single-byte: every byte is translated, high ones too.
  ZEM_RAW buf[4] = {0x00, 0x41, 0xC3, 0xA9};
  // No locale is set here; a C program starts in the "C" locale, and the test relies on that still
  // being in force.
  memtr(buf, 4, table);
  EXPECT_EQ(0xFF, buf[0]);
  EXPECT_EQ(0xBE, buf[1]);
  EXPECT_EQ(0x3C, buf[2]);
  EXPECT_EQ(0x56, buf[3]);
}

TEST(Translation, TwoByteCharactersOfAMultiByteLocaleStay) {
  const char* old = setlocale(LC_CTYPE, nullptr);
  // The string is copied because a later setlocale call may overwrite the one returned.
  const std::string saved = old != nullptr ? old : "C";
  if (setlocale(LC_CTYPE, "C.UTF-8") == nullptr) GTEST_SKIP() << "no C.UTF-8 locale";
  ZEM_RAW table[256];
  // Flipping one bit changes every byte value, so a byte that keeps its value was surely left
  // alone.
  for (int i = 0; i < 256; ++i) table[i] = static_cast<ZEM_RAW>(i ^ 0x20);
  // 'a', then U+00E9 as C3 A9, then a lone 0xC3 at the end.
  ZEM_RAW buf[4] = {'a', 0xC3, 0xA9, 0xC3};
  memtr(buf, 4, table);
  // Restored before the checks, so that later tests find the locale they expect.
  setlocale(LC_CTYPE, saved.c_str());
  EXPECT_EQ('A', buf[0]);
  EXPECT_EQ(0xC3, buf[1]);
  EXPECT_EQ(0xA9, buf[2]);
  // The last 0xC3 has no second byte within the length, so it is translated like a single byte:
  // 0xC3 ^ 0x20 = 0xE3.
  EXPECT_EQ(0xE3, buf[3]);
}

}  // namespace
