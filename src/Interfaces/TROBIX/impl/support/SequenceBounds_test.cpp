// Every routine that reads UTF-8 or CESU-8 sequences, handed a sequence cut
// by the end of a heap buffer of exactly the text's size: none may look at
// the byte after it (AddressSanitizer reports any such read), and each
// reports the cut instead of converting it.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "Interfaces/TROBIX/impl/support/CharIterators.hpp"
#include "Interfaces/TROBIX/impl/support/ConversionMatrix.hpp"
#include "Interfaces/TROBIX/impl/support/EncodedString.hpp"
#include "Interfaces/TROBIX/impl/support/UCExceptions.hpp"
#include "Interfaces/TROBIX/impl/support/Utf8Routines.hpp"
#include "testsupport/BlockCountingAllocator.hpp"
#include "viz/base/unicode.hpp"

namespace support {
namespace legacy {
namespace {

// The text on the heap, in a block of exactly its size.
class ExactBuffer {
 public:
  // The block leaves out the string's terminator: "a\xC3" takes exactly two bytes. A routine that
  // relies on a 0 byte to stop therefore reads outside the block as well.
  explicit ExactBuffer(const std::string& text)
      : size_(text.size()), bytes_(new unsigned char[text.size()]) {
    for (std::size_t i = 0; i < size_; ++i) bytes_[i] = static_cast<unsigned char>(text[i]);
  }
  unsigned char* begin() { return bytes_.get(); }
  // One past the last byte: valid as a limit, never to be dereferenced.
  unsigned char* end() { return bytes_.get() + size_; }
  std::uint32_t size() const { return static_cast<std::uint32_t>(size_); }

 private:
  std::size_t size_;
  std::unique_ptr<unsigned char[]> bytes_;
};

struct Cut {
  const char* name;
  std::string text;
  // A CESU-8 high surrogate half is a whole UTF-8 character.
  bool wholeInUtf8;
};

// Each of the first six texts ends one or more bytes before its last sequence is complete;
// "\xE2\x82", for example, lacks the third byte its lead announces. The last two end in ED A0 BD,
// which is U+D83D: complete as a three-byte UTF-8 pattern, but in CESU-8 only the first half of a
// pair whose low half would take three more bytes.
const Cut kCuts[] = {
    {"two-byte lead", "a\xC3", false},
    {"three-byte lead", "a\xE2", false},
    {"three-byte, one continuation", "a\xE2\x82", false},
    {"four-byte, two continuations", "\xF0\x9F\x98", false},
    {"five-byte, three continuations", "\xF8\x88\x80\x80", false},
    {"six-byte, four continuations", "\xFC\x84\x80\x80\x80", false},
    {"high surrogate half as the last character", "\xED\xA0\xBD", true},
    {"high surrogate half after text", "ab\xED\xA0\xBD", true},
};

TEST(SequenceBounds, CheckSequenceWithNothingLeft) {
  ExactBuffer b("x");
  unsigned size = 0;
  // With a remaining length of 0 not even the lead byte may be read, so the answer must come from
  // the length alone.
  EXPECT_EQ(sp83UTF8Convert_SourceExhausted, impl::checkSequence(b.end(), 0, &size));
}

TEST(SequenceBounds, Utf8Routines) {
  for (const Cut& c : kCuts) {
    SCOPED_TRACE(c.name);
    ExactBuffer b(c.text);
    // No text is longer than five bytes, so 16 units are ample and a conversion that stops early
    // stops because of its source, not because the target is full.
    tsp81_UCS2Char ucs2[16];
    const unsigned char* at = nullptr;
    tsp81_UCS2Char* ucs2At = nullptr;
    const auto utf8 = sp83UTF8ConvertToUCS2(b.begin(), b.end(), &at, ucs2, ucs2 + 16, &ucs2At, false);
    const auto cesu8 = sp83CESU8ConvertToUCS2(b.begin(), b.end(), &at, ucs2, ucs2 + 16, &ucs2At, false);
    // Expected for each row, whatever wholeInUtf8 says: a high half without its low half is
    // incomplete in CESU-8.
    EXPECT_EQ(sp83UTF8Convert_SourceExhausted, cesu8);
    unsigned char ascii[16];
    std::uint32_t parsed = 0, written = 0, replaced = 0, chars = 0, bytes = 0;
    const auto toAscii = sp83UTF8toASCII(b.begin(), b.size(), &parsed, ascii, 16, '?', &replaced, &written);
    const auto bytelen = sp83UTF8_Bytelen(b.begin(), b.size(), &chars, &bytes);
    bool terminated = false, corrupted = false, exhausted = false;
    sp83UTF8StringInfo(b.begin(), b.size(), true, &chars, &bytes, &terminated, &corrupted, &exhausted);
    std::uint32_t complete = 0;
    const int cut = sp83UTF8StringComplete(b.begin(), b.size(), &complete);
    unsigned char* stop = nullptr;
    // Gets the buffer as writable memory, so it stays behind the calls that must read the original
    // text.
    const auto lower = sp83UTF8StringToLower(b.begin(), &stop, b.size());
    // The result of sp83UTF8toASCII is checked only in the other branch; for a lone surrogate half
    // this test sets no expectation on it.
    if (c.wholeInUtf8) {
      EXPECT_EQ(sp83UTF8Convert_Success, utf8);
      EXPECT_EQ(sp83UTF8Convert_Success, bytelen);
      EXPECT_FALSE(exhausted);
      EXPECT_EQ(0, cut);
      EXPECT_EQ(sp83UTF8Convert_Success, lower);
    } else {
      EXPECT_EQ(sp83UTF8Convert_SourceExhausted, utf8);
      EXPECT_EQ(sp83UTF8Convert_SourceExhausted, toAscii);
      EXPECT_EQ(sp83UTF8Convert_SourceExhausted, bytelen);
      EXPECT_TRUE(exhausted);
      EXPECT_EQ(1, cut);
      EXPECT_EQ(sp83UTF8Convert_SourceExhausted, lower);
    }
  }
}

TEST(SequenceBounds, ConversionMatrix) {
  for (const Cut& c : kCuts) {
    SCOPED_TRACE(c.name);
    const tsp77encoding* const targets[] = {sp77encodingAscii, sp77encodingUCS2, sp77encodingUCS4,
                                            sp77encodingUTF8, sp77encodingCESU8};
    for (const tsp77encoding* source : {sp77encodingUTF8, sp77encodingCESU8}) {
      for (const tsp77encoding* target : targets) {
        ExactBuffer b(c.text);
        unsigned char out[64];
        std::uint32_t written = 0, parsed = 0;
        // Only the number of source bytes parsed is checked below; the result code just names the
        // outcome in a failure message.
        const t_sp78ConversionResult r = sp78convertBuffer(target, out, sizeof out, &written, source,
                                                           b.begin(), b.size(), &parsed);
        // The cut character is never converted (a copy into the same
        // encoding passes the bytes as they are).
        if ((source == sp77encodingCESU8 && target != source) || !c.wholeInUtf8) {
          EXPECT_LT(parsed, b.size()) << sp78errString(r);
        }
      }
    }
  }
}

// Counts the steps from begin to end. Dereferencing at each step makes the iterator decode the
// character there, so a read beyond the block shows up. The limit of 64 ends the loop if the
// iterator never reaches its end, and the caller's EXPECT_GT(64u, ...) then fails.
template <int N>
std::size_t walk(ExactBuffer& b) {
  std::size_t steps = 0;
  UC::char_iterator<N> it(b.begin(), b.end());
  for (; it != it.end() && steps < 64; ++it) {
    static_cast<void>(*it);
    ++steps;
  }
  return steps;
}

TEST(SequenceBounds, CharacterIterators) {
  for (const Cut& c : kCuts) {
    SCOPED_TRACE(c.name);
    ExactBuffer b(c.text);
    EXPECT_GT(64u, walk<4>(b));
    EXPECT_GT(64u, walk<5>(b));
    // Here each byte is a character of its own, so no sequence can be cut and the steps equal the
    // size.
    EXPECT_EQ(b.size(), walk<1>(b));
    std::uint32_t value = 0;
    std::size_t length = 0;
    // Reading at the very end must report that there is no character instead of touching memory.
    EXPECT_FALSE(UC::impl::readCharacter<4>(b.end(), b.end(), &value, &length));
    EXPECT_FALSE(UC::impl::readCharacter<1>(b.end(), b.end(), &value, &length));
  }
}

// Unlike the tests above, this one does not look at wholeInUtf8: all four converters must refuse
// every row, surrogate halves included.
TEST(SequenceBounds, ToolkitConverters) {
  for (const Cut& c : kCuts) {
    SCOPED_TRACE(c.name);
    ExactBuffer b(c.text);
    const viz::UC::utf8* at = nullptr;
    viz::UC::utf16 u16[16];
    viz::UC::utf16* u16At = nullptr;
    viz::UC::ucs4 u4[16];
    viz::UC::ucs4* u4At = nullptr;
    viz::UC::ascii a[16];
    viz::UC::ascii* aAt = nullptr;
    std::size_t replaced = 0, chars = 0, bytes = 0;
    const viz::UC::ConversionResult results[] = {
        viz::UC::convertToUTF16(b.begin(), b.end(), at, u16, u16 + 16, u16At),
        viz::UC::convertToUCS4(b.begin(), b.end(), at, u4, u4 + 16, u4At),
        viz::UC::convertToASCII(b.begin(), b.end(), at, a, a + 16, aAt, '?', replaced),
        viz::UC::bytelen(b.begin(), b.end(), at, chars, bytes),
    };
    // The toolkit refuses encoded surrogates outright.
    for (viz::UC::ConversionResult r : results) EXPECT_NE(viz::UC::Success, r);
  }
}

TEST(SequenceBounds, EncodedStringSetAndAppend) {
  for (const Cut& c : kCuts) {
    SCOPED_TRACE(c.name);
    viz::testing::BlockCountingAllocator alloc;
    {
      ExactBuffer b(c.text);
      const char* text = reinterpret_cast<const char*>(b.begin());
      TROBIX::EncodedString s(alloc);
      // set reports the cut by an exception, while append below returns false. CESU-8 refuses
      // every row, UTF-8 only those whose last sequence is incomplete.
      EXPECT_THROW(s.set(text, b.size(), TROBIX_StringEncodingType::CESU8), UC::incomplete_character);
      if (!c.wholeInUtf8) {
        EXPECT_THROW(s.set(text, b.size(), TROBIX_StringEncodingType::UTF8), UC::incomplete_character);
      }
      TROBIX::EncodedString t("x", TROBIX_StringEncodingType::UTF8, alloc);
      EXPECT_FALSE(t.append(text, TROBIX_StringEncodingType::CESU8, b.size()));
      // A refused append leaves the old text as it was, without the complete characters that
      // precede the cut, such as the "ab" of the last row.
      EXPECT_STREQ("x", t.buffer());
    }
    // Also covers the paths left by an exception: a block allocated before set threw must have
    // been released.
    EXPECT_EQ(0, alloc.liveBlocks());
  }
}

}  // namespace
}  // namespace legacy
}  // namespace support
