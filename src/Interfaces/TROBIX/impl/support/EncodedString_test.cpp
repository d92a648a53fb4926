/*
 * Checks EncodedString through its public methods: storing, refusing, growing, copying, converting
 * and comparing text. The strings draw from the fixture's counting allocator, which shows how
 * often and how much they allocate, can be made to fail, and must have no live block when a test
 * ends. Expected results are mostly raw bytes, lengths and return codes, often in tables of cases.
 * Refusal tests first store a known text and then check that it survived.
 */
#include "Interfaces/TROBIX/impl/support/EncodedString.hpp"

#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "Interfaces/TROBIX/impl/support/UCExceptions.hpp"
#include "testsupport/BlockCountingAllocator.hpp"
#include "viz/base/new.hpp"
#include "viz/base/stdexcept.hpp"

namespace TROBIX {
namespace {

using Enc = TROBIX_StringEncodingType;
using Bytes = std::vector<unsigned char>;

// Takes length() bytes, so zero bytes inside wide text are compared too, which a C string
// comparison would stop at. The terminator is not included.
Bytes bytesOf(const EncodedString& s) {
  const unsigned char* p = reinterpret_cast<const unsigned char*>(s.buffer());
  return Bytes(p, p + s.length());
}

// The pointer is valid only while b lives unchanged. For an empty vector it may be null, which set
// accepts together with length 0.
const char* chars(const Bytes& b) { return reinterpret_cast<const char*>(b.data()); }

class EncodedStringTest : public ::testing::Test {
 protected:
  // Runs after the body of a test has destroyed its local strings, so a block still alive here was
  // never given back.
  ~EncodedStringTest() override { EXPECT_EQ(0, alloc.liveBlocks()); }
  viz::testing::BlockCountingAllocator alloc;
};

TEST_F(EncodedStringTest, NoValueUntilSet) {
  EncodedString s(alloc);
  EXPECT_TRUE(s.isEmpty());
  EXPECT_EQ(0, s.length());
  EXPECT_EQ(Enc::Ascii, s.encoding());
  EXPECT_STREQ("", s.buffer());
  // buffer() answered with the shared empty text, without asking the allocator.
  EXPECT_EQ(0, alloc.allocations());

  s.set("abc", Enc::Ascii);
  EXPECT_FALSE(s.isEmpty());
  EXPECT_EQ(3, s.strlen());
  // "abc" left a block of 4 bytes, enough for the two-byte UCS-2 terminator, so clear needs no new
  // one.
  s.clear(Enc::UCS2);
  EXPECT_TRUE(s.isEmpty());
  EXPECT_EQ(0, s.length());
  EXPECT_EQ(Enc::UCS2, s.encoding());
  EXPECT_EQ(1, alloc.allocations());  // the buffer is kept

  EncodedString empty("", Enc::UTF8, alloc);
  EXPECT_FALSE(empty.isEmpty());  // an empty text is a value
  // The copy constructor takes over the encoding but does not call set, so the copy has no value
  // either.
  EncodedString copyOfNone(EncodedString(Enc::UTF8, alloc), alloc);
  EXPECT_TRUE(copyOfNone.isEmpty());
  EXPECT_EQ(Enc::UTF8, copyOfNone.encoding());
}

TEST_F(EncodedStringTest, SetMeasuresTheText) {
  EncodedString s(alloc);
  // Five bytes are offered, but the zero byte after "ab" ends the text.
  s.set("ab\0cd", 5, Enc::Ascii);
  EXPECT_EQ(2, s.length());
  EXPECT_STREQ("ab", s.buffer());

  // Two big-endian units and half of a third; the half is dropped, not refused.
  const Bytes odd = {0x00, 0x61, 0x00, 0x62, 0x00};
  s.set(chars(odd), 5, Enc::UCS2);
  EXPECT_EQ(4, s.length());
  EXPECT_EQ(2, s.strlen());
  EXPECT_EQ(0, std::memcmp("\0\0", s.buffer() + 4, 2));  // a two-byte terminator

  // U+1F600 and "A" in little-endian order: four bytes each, whatever the character.
  const Bytes ucs4 = {0x00, 0xF6, 0x01, 0x00, 0x41, 0x00, 0x00, 0x00};
  s.set(chars(ucs4), 8, Enc::UCS4LE);
  EXPECT_EQ(2, s.strlen());
  EXPECT_EQ(0, std::memcmp("\0\0\0\0", s.buffer() + 8, 4));

  s.set("x\xC3\xA9", Enc::UTF8);
  EXPECT_EQ(3, s.length());
  EXPECT_EQ(2, s.strlen());
}

// A UTF-8 or CESU-8 text measures the same whether it is ASCII from end to
// end or not: a zero byte ends it, and a fault after an ASCII run is found,
// wherever either stands against the eight-byte steps of the ASCII scan.
TEST_F(EncodedStringTest, SetMeasuresAsciiRunsAndWhatEndsThem) {
  for (const TROBIX_StringEncoding encoding : {Enc::UTF8, Enc::CESU8}) {
    // 26 bytes are three full steps of eight and two bytes more, so each possible remainder for
    // the byte loop occurs.
    for (std::size_t length = 1; length <= 26; ++length) {
      SCOPED_TRACE(::testing::Message() << "encoding " << static_cast<int>(encoding) << " length " << length);
      std::string text(length, 'a');
      // Gives values from 0x21 to 0x7E that do not repeat within 26 bytes, so a misplaced or
      // skipped byte would show in the comparison.
      for (std::size_t i = 0; i < length; ++i) text[i] = static_cast<char>(0x21 + (i * 7) % 0x5E);
      // The highest byte that still belongs to an ASCII run, placed last.
      text[length - 1] = '\x7F';
      EncodedString s(alloc);
      s.set(text.data(), static_cast<TROBIX_Length>(length), encoding);
      EXPECT_EQ(text, std::string(s.buffer(), static_cast<std::size_t>(s.length())));
      EXPECT_EQ('\0', s.buffer()[length]);
      if (encoding == Enc::UTF8) {
        EXPECT_EQ(static_cast<TROBIX_Length>(length), s.strlen());
      }
      for (std::size_t at = 0; at < length; ++at) {
        SCOPED_TRACE(at);
        std::string cut = text;
        // The text now ends at this position; at 0 it becomes the empty text.
        cut[at] = '\0';
        s.set(cut.data(), static_cast<TROBIX_Length>(length), encoding);
        EXPECT_EQ(static_cast<TROBIX_Length>(at), s.length());
        std::string wide = text;
        // One byte is replaced by the two of U+00E9, so the byte length grows by one while the
        // character count stays.
        wide[at] = '\xC3';
        wide.insert(at + 1, 1, '\xA9');
        s.set(wide.data(), static_cast<TROBIX_Length>(wide.size()), encoding);
        EXPECT_EQ(static_cast<TROBIX_Length>(wide.size()), s.length());
        if (encoding == Enc::UTF8) {
          EXPECT_EQ(static_cast<TROBIX_Length>(length), s.strlen());
        }
        std::string bad = text;
        // A continuation byte with no lead byte before it.
        bad[at] = '\x80';
        EXPECT_THROW(s.set(bad.data(), static_cast<TROBIX_Length>(length), encoding), support::UC::invalid_character);
        std::string overlong = text;
        // C0 AF is an overlong "/": well formed in structure, so only the check of the shortest
        // form can refuse it.
        overlong[at] = '\xC0';
        overlong.insert(at + 1, 1, '\xAF');
        EXPECT_THROW(s.set(overlong.data(), static_cast<TROBIX_Length>(overlong.size()), encoding),
                     support::UC::invalid_character);
        // The text stops right after a lead byte that needs one more, so the fault is incomplete
        // and not invalid.
        std::string cutShort = text.substr(0, at + 1);
        cutShort[at] = '\xC3';
        EXPECT_THROW(s.set(cutShort.data(), static_cast<TROBIX_Length>(at) + 1, encoding),
                     support::UC::incomplete_character);
      }
    }
  }
}

// Invalid or cut UTF-8 and CESU-8 is refused and the string keeps its text.
TEST_F(EncodedStringTest, SetRefusesInvalidUtf8) {
  EncodedString s("keep", Enc::Ascii, alloc);
  EXPECT_THROW(s.set("a\xC3", 2, Enc::UTF8), support::UC::incomplete_character);
  // The literal is split because "b" is a hex digit and would otherwise join the escape before it.
  EXPECT_THROW(s.set("a\x80" "b", 3, Enc::UTF8), support::UC::invalid_character);
  // A high half at the very end could still get its partner, so this counts as cut.
  EXPECT_THROW(s.set("\xED\xA0\xBD", 3, Enc::CESU8), support::UC::incomplete_character);
  // CESU-8 writes characters above U+FFFF as two halves of three bytes, so a four-byte sequence is
  // invalid in it.
  EXPECT_THROW(s.set("\xF0\x9F\x98\x80", 4, Enc::CESU8), support::UC::invalid_character);
  // A low half without a high half before it cannot be completed by more input.
  EXPECT_THROW(s.set("\xED\xB8\x80", 3, Enc::CESU8), support::UC::invalid_character);
  // The high half is followed by something other than a low half, which makes it invalid where the
  // same bytes at the end were incomplete.
  EXPECT_THROW(s.set("\xED\xA0\xBD" "a", 4, Enc::CESU8), support::UC::invalid_character);
  EXPECT_THROW(s.set("a\xC3\x41", -3, Enc::UTF8), support::UC::invalid_character);
  EXPECT_EQ(Bytes({'k', 'e', 'e', 'p'}), bytesOf(s));
  EXPECT_EQ(Enc::Ascii, s.encoding());
  try {
    s.set("\xFF", 1, Enc::UTF8);
    // Reached only if set did not throw; without it a missing exception would pass unnoticed.
    ADD_FAILURE();
  } catch (viz::exception& e) {
    EXPECT_EQ(1000010, e.error_no());
    e.dump();
  }
  // Of the negative lengths only -3 has a meaning.
  EXPECT_THROW(s.set("ab", -1, Enc::Ascii), viz::invalid_argument);
  EXPECT_THROW(s.set(nullptr, 2, Enc::Ascii), viz::invalid_argument);
  EXPECT_THROW(s.set("ab", 2, Enc::UTF16LE), viz::invalid_argument);
  EXPECT_EQ(Bytes({'k', 'e', 'e', 'p'}), bytesOf(s));
  // A null buffer is refused only together with a positive length; with -3 it stores the empty
  // text.
  s.set(nullptr, -3, Enc::Ascii);
  EXPECT_EQ(0, s.length());
}

// Overlong forms and values beyond U+10FFFF are not UTF-8: accepted, C0 AF
// would convert into "/" and E0 80 80 into a zero byte inside the text.
TEST_F(EncodedStringTest, SetRefusesOverlongAndOutOfRangeSequences) {
  struct Case {
    const char* text;
    TROBIX_StringEncoding encoding;
  };
  // Several cases sit one step outside a limit: C1 BF is 0x7F in two bytes, E0 9F BF is 0x7FF in
  // three, F0 8F BF BF is 0xFFFF in four, and F4 90 80 80 is 0x110000. F8 would open a five-byte
  // sequence.
  const Case refused[] = {
      {"x\xC0\xAFy", Enc::UTF8},          {"x\xC1\xBFy", Enc::UTF8},
      {"x\xE0\x80\x80y", Enc::UTF8},     {"x\xE0\x9F\xBFy", Enc::UTF8},
      {"x\xF0\x8F\xBF\xBFy", Enc::UTF8}, {"\xF4\x90\x80\x80", Enc::UTF8},
      {"\xF8\x88\x80\x80\x80", Enc::UTF8}, {"x\xC0\xAFy", Enc::CESU8},
      {"x\xE0\x80\x80y", Enc::CESU8},
  };
  EncodedString s("keep", Enc::Ascii, alloc);
  for (const Case& c : refused) {
    SCOPED_TRACE(c.text);
    EXPECT_THROW(s.set(c.text, c.encoding), support::UC::invalid_character);
    // append reports the same refusal as false instead of an exception.
    EXPECT_FALSE(s.append(c.text, c.encoding, -3));
  }
  EXPECT_EQ(Bytes({'k', 'e', 'e', 'p'}), bytesOf(s));
  // The shortest forms at each length boundary stay valid.
  const char* accepted[] = {"\x7F", "\xC2\x80", "\xDF\xBF", "\xE0\xA0\x80", "\xEF\xBF\xBF",
                            "\xF0\x90\x80\x80", "\xF4\x8F\xBF\xBF"};
  // In order these are U+007F, U+0080, U+07FF, U+0800, U+FFFF, U+10000 and U+10FFFF, the last and
  // first values of each length.
  for (const char* text : accepted) {
    SCOPED_TRACE(text);
    EXPECT_NO_THROW(s.set(text, Enc::UTF8));
    EXPECT_EQ(static_cast<TROBIX_Length>(std::strlen(text)), s.length());
  }
}

TEST_F(EncodedStringTest, Cesu8CountsAPairOnce) {
  // The halves D83D and DE00, together U+1F600.
  const char* pair = "\xED\xA0\xBD\xED\xB8\x80";
  EncodedString s(pair, 6, Enc::CESU8, alloc);
  EXPECT_EQ(1, s.strlen());
  EncodedString t("", 0, Enc::CESU8, alloc);
  EXPECT_TRUE(t.append(pair, Enc::CESU8, 6));
  EXPECT_EQ(1, t.strlen());
  // Two pairs in 12 bytes. The CESU-8 count is not added up but taken again from the bytes.
  EXPECT_TRUE(t.append(s));
  EXPECT_EQ(2, t.strlen());
  // Cuts exactly between the pairs; the cached 2 must not survive.
  t.shrink(6);
  EXPECT_EQ(1, t.strlen());
  // An empty suffix skips all characters and then expects the end, so it fails if count and walk
  // disagree on a pair.
  EXPECT_TRUE(t.endsWith(""));
}

TEST_F(EncodedStringTest, Utf16HasNoCount) {
  EncodedString s(Enc::UTF16LE, alloc);
  EXPECT_EQ(0, s.strlen());
  // Allowed although UTF-16 has no support, because a text of length 0 is not measured.
  s.clear(Enc::UTF16LE);
  EXPECT_EQ(0, s.strlen());
  // The encodings are checked before the walk, so even an empty string gets -4.
  EXPECT_EQ(-4, s.byteLengthInEncoding(Enc::UTF8, nullptr));
}

TEST_F(EncodedStringTest, ExpandRoundsSmallSizesAndDoublesLargeOnes) {
  EncodedString s(alloc);
  s.expand(33);
  EXPECT_EQ(64u, alloc.lastSize());
  EncodedString big(alloc);
  // Above the limit for rounding, and there is no earlier buffer to double, so the exact size is
  // requested.
  big.expand(200000);
  EXPECT_EQ(200000u, alloc.lastSize());
  // One byte too many for the block of 200000, which is therefore doubled.
  big.expand(200001);
  EXPECT_EQ(400000u, alloc.lastSize());

  // Appending piece by piece allocates a logarithmic number of times.
  EncodedString grow("", Enc::Ascii, alloc);
  const std::string chunk(4096, 'x');
  const long before = alloc.allocations();
  // With 4096 bytes added each time, the buffer grows through the sizes 8192, 16384 and so on up
  // to 524288. That makes seven blocks besides one temporary for each call.
  for (int i = 0; i < 100; ++i) ASSERT_TRUE(grow.append(chunk.data(), Enc::Ascii, 4096));
  EXPECT_EQ(409600, grow.length());
  EXPECT_EQ(409600, grow.strlen());
  EXPECT_LT(alloc.allocations() - before, 100 + 20);  // 100 temporaries, a few buffers
}

TEST_F(EncodedStringTest, ExpandRetriesWithTheExactSize) {
  EncodedString s("ab", Enc::Ascii, alloc);
  alloc.setMalfunctionStartCounter(1);
  // The first try asks for 128 bytes, 100 rounded up, and the second for exactly 100.
  EXPECT_THROW(s.expand(100), viz::bad_alloc);  // both tries fail
  alloc.setMalfunctionStartCounter(0);
  // expand gives up the old block only after the new one is filled, so the text is still there.
  EXPECT_STREQ("ab", s.buffer());
}

TEST_F(EncodedStringTest, AllocationFailureLeavesTheStringAsItWas) {
  EncodedString s("ab", Enc::Ascii, alloc);
  for (std::uint32_t k = 1; k <= 2; ++k) {
    alloc.setMalfunctionStartCounter(k);
    try {
      // The text and terminator need 26 bytes and the string holds a block of 3, so set has to
      // allocate.
      s.set("a longer text than before", Enc::Ascii);
      alloc.setMalfunctionStartCounter(0);
      break;
    } catch (viz::bad_alloc& e) {
      // Switched off first, so the rest of the handler does not run with a failing allocator.
      alloc.setMalfunctionStartCounter(0);
      e.dump();
      EXPECT_STREQ("ab", s.buffer());
    }
  }
}

TEST_F(EncodedStringTest, Copy) {
  char out[8];
  // Starts as a different value, so the check below shows that copy wrote it even when the text
  // was cut.
  TROBIX_StringEncoding e = Enc::Unknown;
  TROBIX_Length len = 0;
  EncodedString a("abc", Enc::Ascii, alloc);
  // One byte has room for the terminator alone: nothing of the text is copied, yet the full length
  // is reported.
  EXPECT_EQ(TROBIX_DATA_TRUNC, a.copy(out, e, 1, &len));
  EXPECT_EQ(3, len);
  EXPECT_EQ(0, out[0]);
  EXPECT_EQ(Enc::Ascii, e);
  // Here not even the terminator fits, so out is left alone.
  EXPECT_EQ(TROBIX_DATA_TRUNC, a.copy(out, e, 0, &len));
  EXPECT_EQ(TROBIX_OK, a.copy(out, e, 4, &len));
  EXPECT_EQ(3, len);
  EXPECT_STREQ("abc", out);
  EncodedString empty("", Enc::Ascii, alloc);
  EXPECT_EQ(TROBIX_OK, empty.copy(out, e, 1, &len));
  EXPECT_EQ(0, len);
}

TEST_F(EncodedStringTest, ConvertIntoCallerBuffers) {
  struct Case {
    const char* name;
    Bytes text;
    TROBIX_StringEncoding own;
    TROBIX_StringEncoding target;
    TROBIX_Length size;
    bool terminate;
    TROBIX_Retcode rc;
    TROBIX_Length length;
    Bytes out;
  };
  // In the pair case "a" takes 2 bytes and the pair 4, so 6 are reported; of the 4 bytes offered
  // the last two become the terminator. A length of -99 means that convert must not touch the
  // variable.
  const Case cases[] = {
      {"fits", {'a', 'b', 'c'}, Enc::UTF8, Enc::Ascii, 4, true, TROBIX_OK, 3, {'a', 'b', 'c', 0}},
      {"one short", {'a', 'b', 'c'}, Enc::UTF8, Enc::Ascii, 3, true, TROBIX_DATA_TRUNC, 3, {'a', 'b', 0}},
      {"no room", {'a', 'b', 'c'}, Enc::UTF8, Enc::Ascii, 0, true, TROBIX_DATA_TRUNC, 3, {}},
      {"empty into terminator", {}, Enc::UTF8, Enc::Ascii, 1, true, TROBIX_OK, 0, {0}},
      {"empty own encoding", {}, Enc::UTF8, Enc::UTF8, 1, true, TROBIX_OK, 0, {0}},
      {"without terminator", {0xC3, 0xA9}, Enc::UTF8, Enc::UCS2, 2, false, TROBIX_OK, 2, {0x00, 0xE9}},
      {"needed length of a pair", {'a', 0xF0, 0x9F, 0x98, 0x80}, Enc::UTF8, Enc::UCS2LE, 4, true, TROBIX_DATA_TRUNC,
       6, {'a', 0, 0, 0}},
      {"lossy into ascii", {0xE2, 0x82, 0xAC}, Enc::UTF8, Enc::Ascii, 8, true, TROBIX_NOT_OK, -99, {}},
      {"ucs2 pair into ucs4", {0xD8, 0x3D, 0xDE, 0x00}, Enc::UCS2, Enc::UCS4LE, 8, true, TROBIX_OK, 4,
       {0x00, 0xF6, 0x01, 0x00, 0, 0, 0, 0}},
      {"ucs2 pair into short ucs4", {0xD8, 0x3D, 0xDE, 0x00}, Enc::UCS2, Enc::UCS4LE, 7, true, TROBIX_DATA_TRUNC, 4,
       {0, 0, 0, 0, 0, 0, 0}},
      {"into utf16", {'a'}, Enc::Ascii, Enc::UTF16LE, 8, true, TROBIX_NOT_OK, -99, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EncodedString s(chars(c.text), static_cast<TROBIX_Length>(c.text.size()), c.own, alloc);
    // One byte more than convert is told about, filled with 0xEE. The last check of the loop finds
    // any write past the end.
    Bytes out(static_cast<std::size_t>(c.size) + 1, 0xEE);
    TROBIX_Length length = -99;
    EXPECT_EQ(c.rc, s.convert(reinterpret_cast<char*>(out.data()), c.target, c.size, &length, nullptr, c.terminate));
    EXPECT_EQ(c.length, length);
    // After a failed conversion the content of the output is not fixed, so it is not compared.
    if (c.rc != TROBIX_NOT_OK) {
      EXPECT_EQ(c.out, Bytes(out.begin(), out.begin() + static_cast<std::ptrdiff_t>(c.out.size())));
    }
    EXPECT_EQ(0xEE, out[static_cast<std::size_t>(c.size)]);
  }
}

TEST_F(EncodedStringTest, ConvertIntoAByteString) {
  const Bytes ucs2 = {0x00, 0x61, 0x00, 0xE9};
  EncodedString s(chars(ucs2), 4, Enc::UCS2, alloc);
  viz::string out(alloc);
  EXPECT_EQ(TROBIX_OK, s.convert(out, Enc::UTF8));
  EXPECT_EQ(std::string("a\xC3\xA9"), std::string(out.data(), out.size()));
  // The encoding is already right, so the bytes are taken over without conversion.
  EXPECT_EQ(TROBIX_OK, s.convert(out, Enc::UCS2));
  // The length is passed because the text begins with a zero byte, where a plain literal would
  // end.
  EXPECT_EQ(std::string("\0a\0\xE9", 4), std::string(out.data(), out.size()));
  EXPECT_EQ(TROBIX_OK, s.convert(out, Enc::UCS2LE));
  EXPECT_EQ(std::string("a\0\xE9\0", 4), std::string(out.data(), out.size()));
  EXPECT_EQ(TROBIX_OK, s.convert(out, Enc::UCS4BE));
  EXPECT_EQ(std::string("\0\0\0a\0\0\0\xE9", 8), std::string(out.data(), out.size()));
  EncodedString empty("", Enc::UTF8, alloc);
  EXPECT_EQ(TROBIX_OK, empty.convert(out, Enc::UCS2));
  EXPECT_EQ(0u, out.size());
  EncodedString euro("\xE2\x82\xAC", Enc::UTF8, alloc);
  // U+20AC has no Ascii form, so the call fails and leaves the target empty rather than partly
  // filled.
  EXPECT_EQ(TROBIX_NOT_OK, euro.convert(out, Enc::Ascii));
  EXPECT_EQ(0u, out.size());
}

TEST_F(EncodedStringTest, Append) {
  EncodedString s("ab", Enc::Ascii, alloc);
  EXPECT_TRUE(s.append("", Enc::UTF8, 0));  // nothing to add
  EXPECT_STREQ("ab", s.buffer());
  EXPECT_TRUE(s.append(EncodedString(Enc::UCS2, alloc)));  // never held text
  // Appending a string to itself has to work from a copy, as growing may replace the block being
  // read.
  EXPECT_TRUE(s.append(s));
  EXPECT_STREQ("abab", s.buffer());
  EXPECT_EQ(4, s.strlen());
  EXPECT_TRUE(s.append("\xC3\xA9", Enc::UTF8, -3));
  // U+00E9 was two bytes in UTF-8 and is one here, converted into the string's own encoding.
  EXPECT_EQ(Bytes({'a', 'b', 'a', 'b', 0xE9}), bytesOf(s));
  EXPECT_FALSE(s.append("\xE2\x82\xAC", Enc::UTF8, 3));  // the euro sign has no byte
  EXPECT_FALSE(s.append("\xE2\x82", Enc::UTF8, 2));      // cut
  EXPECT_FALSE(s.append("\x80", Enc::UTF8, 1));          // invalid
  EXPECT_EQ(Bytes({'a', 'b', 'a', 'b', 0xE9}), bytesOf(s));
  // The failed conversion had room behind the text to write into; the terminator must be back at
  // the old end.
  EXPECT_EQ(0, s.buffer()[5]);

  EncodedString u(Enc::UCS2LE, alloc);
  EXPECT_TRUE(u.append("a\xF0\x9F\x98\x80", Enc::UTF8, -3));
  // The units 0061, D83D and DE00, each with its low byte first.
  EXPECT_EQ(Bytes({'a', 0, 0x3D, 0xD8, 0x00, 0xDE}), bytesOf(u));
  EXPECT_FALSE(u.isEmpty());
  EXPECT_EQ(3, u.strlen());  // UCS-2 counts units
}

TEST_F(EncodedStringTest, ByteLengthInEncoding) {
  EncodedString s("a\xE2\x82\xAC\xF0\x9F\x98\x80", Enc::UTF8, alloc);
  EXPECT_EQ(8, s.byteLengthInEncoding(Enc::UTF8, nullptr));
  // 2 bytes for "a", 2 for U+20AC and 4 for the surrogate pair; that this equals the UTF-8 length
  // is chance.
  EXPECT_EQ(8, s.byteLengthInEncoding(Enc::UCS2, nullptr));
  // 1 and 3 bytes as in UTF-8, then 6 for the two halves of the pair.
  EXPECT_EQ(10, s.byteLengthInEncoding(Enc::CESU8, nullptr));
  EXPECT_EQ(12, s.byteLengthInEncoding(Enc::UCS4LE, nullptr));
  // One byte for each character, although two of the three could not be converted.
  EXPECT_EQ(3, s.byteLengthInEncoding(Enc::Ascii, nullptr));
  EXPECT_EQ(-4, s.byteLengthInEncoding(Enc::UTF16BE, nullptr));
  // A surrogate pair, a low half on its own and U+00E9.
  const Bytes ucs2 = {0xD8, 0x3D, 0xDE, 0x00, 0xDC, 0x00, 0x00, 0xE9};
  EncodedString u(chars(ucs2), 8, Enc::UCS2, alloc);
  EXPECT_EQ(4 + 3 + 2, u.byteLengthInEncoding(Enc::UTF8, nullptr));
  EXPECT_EQ(6 + 3 + 2, u.byteLengthInEncoding(Enc::CESU8, nullptr));
  EXPECT_EQ(8, u.byteLengthInEncoding(Enc::UCS2LE, nullptr));
  EncodedString a("a\xE9", Enc::Ascii, alloc);
  // 0xE9 is one byte in Ascii and two in UTF-8.
  EXPECT_EQ(3, a.byteLengthInEncoding(Enc::UTF8, nullptr));
  EXPECT_EQ(4, a.byteLengthInEncoding(Enc::UCS2, nullptr));
}

TEST_F(EncodedStringTest, CompareAndAffixes) {
  EncodedString a("a", Enc::Ascii, alloc);
  EncodedString ab("ab", Enc::Ascii, alloc);
  // Both are Ascii, so strcmp answers and only the sign can be relied on.
  EXPECT_LT(EncodedString::compare(a, ab), 0);
  EXPECT_TRUE(a < ab);
  EncodedString abcAscii("abc", Enc::Ascii, alloc);
  const Bytes abc2 = {0, 'a', 0, 'b', 0, 'c'};
  EncodedString abcUcs2(chars(abc2), 6, Enc::UCS2, alloc);
  EXPECT_EQ(0, EncodedString::compare(abcAscii, abcUcs2));
  // With a UTF-8 operand the walk over code points decides, which returns exactly -1, 0 or 1.
  EXPECT_EQ(1, EncodedString::compare(EncodedString("b", Enc::Ascii, alloc), EncodedString("a", Enc::UTF8, alloc)));
  EXPECT_EQ(-1, EncodedString::compare(EncodedString("\xE9", Enc::Ascii, alloc),
                                       EncodedString("\xC3\xAA", Enc::UTF8, alloc)));
  EXPECT_EQ(-1, EncodedString::compare(abcUcs2, EncodedString("abcd", Enc::UTF8, alloc)));
  EncodedString cesu("a", Enc::CESU8, alloc);
  EXPECT_THROW(EncodedString::compare(a, cesu), support::UC::invalid_character_encoding);

  EXPECT_TRUE(abcUcs2.startsWith("ab"));
  EXPECT_FALSE(abcUcs2.startsWith("abcd"));
  EXPECT_TRUE(abcUcs2.endsWith("bc"));
  EXPECT_TRUE(abcUcs2.endsWith(""));
  // The suffix has more characters than the text, which is settled before any comparison.
  EXPECT_FALSE(abcUcs2.endsWith("xabc"));
  // Three characters in eight bytes. The literal is split so that "ab" does not become part of the
  // last hex escape.
  EncodedString pair("\xED\xA0\xBD\xED\xB8\x80" "ab", Enc::CESU8, alloc);
  EXPECT_TRUE(pair.endsWith("ab"));
  EXPECT_FALSE(pair.startsWith("a"));
  EncodedString latin("\xC3\xA9t\xC3\xA9", Enc::UTF8, alloc);
  EXPECT_TRUE(latin.startsWith("\xE9t"));  // bytes compare with code points
  EXPECT_TRUE(latin.endsWith("t\xE9"));
  // UCS-4 can be stored and converted, but both affix tests refuse it.
  const Bytes ucs4 = {0x41, 0, 0, 0};
  EncodedString u4(chars(ucs4), 4, Enc::UCS4LE, alloc);
  EXPECT_THROW(u4.startsWith("A"), support::UC::invalid_character_encoding);
  EXPECT_THROW(u4.endsWith("A"), support::UC::invalid_character_encoding);
}

TEST_F(EncodedStringTest, FromToolkitStrings) {
  viz::string narrow("a\xE9", alloc);
  EncodedString s(narrow, alloc);
  EXPECT_EQ(Enc::Ascii, s.encoding());
  EXPECT_EQ(2, s.length());
  // Two wide characters of four bytes each, so eight bytes reach set.
  viz::wstring wide(L"a\U0001F600", alloc);
  EncodedString w(wide, alloc);
  EXPECT_EQ(Enc::UCS4LE, w.encoding());
  EXPECT_EQ(Bytes({'a', 0, 0, 0, 0x00, 0xF6, 0x01, 0x00}), bytesOf(w));
  EXPECT_EQ(2, w.strlen());
}

}  // namespace
}  // namespace TROBIX
