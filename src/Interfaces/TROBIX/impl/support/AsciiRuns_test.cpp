// The converters that take runs of ASCII whole, held to what the character
// steps give: UTF-8 <-> CESU-8 and UTF-8/CESU-8 -> UCS-2 against the same
// converters stepping one character at a time, on valid text and on every
// kind of invalid sequence at every offset of a 16-byte block; and UTF-8 <->
// UTF-16 against iconv on valid text.

#include "Interfaces/TROBIX/impl/support/AsciiRuns.hpp"

#include <iconv.h>

#include <algorithm>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "Interfaces/TROBIX/impl/support/ConversionMatrix.hpp"
#include "Interfaces/TROBIX/impl/support/EncodingDescriptors.hpp"
#include "Interfaces/TROBIX/impl/support/Utf8Routines.hpp"

namespace support {
namespace legacy {
namespace {

using Bytes = std::vector<unsigned char>;

constexpr unsigned kSeed = 1212;

// Random text of n characters: mostly ASCII runs of random length, then
// characters of two, three and four UTF-8 bytes (surrogates left out).
Bytes randomUtf8(std::mt19937& rng, std::size_t n) {
  Bytes t;
  std::uniform_int_distribution<int> kind(0, 9);
  std::uniform_int_distribution<std::uint32_t> ascii(0, 0x7F);
  std::uniform_int_distribution<std::uint32_t> two(0x80, 0x7FF);
  std::uniform_int_distribution<std::uint32_t> three(0x800, 0xFFFF);
  std::uniform_int_distribution<std::uint32_t> four(0x10000, 0x10FFFF);
  while (n-- > 0) {
    const int k = kind(rng);
    std::uint32_t cp = k < 6 ? ascii(rng) : k < 7 ? two(rng) : k < 9 ? three(rng) : four(rng);
    if (cp >= 0xD800 && cp <= 0xDFFF) cp = 0x4E00;
    unsigned char b[4];
    const unsigned len = impl::UTF8_encoded_length(cp);
    impl::UTF8_encode(cp, len, b);
    t.insert(t.end(), b, b + len);
  }
  return t;
}

struct Outcome {
  int result;
  std::uint32_t parsed;
  std::uint32_t written;
  Bytes out;
  bool operator==(const Outcome& o) const {
    return result == o.result && parsed == o.parsed && written == o.written && out == o.out;
  }
};

std::ostream& operator<<(std::ostream& os, const Outcome& o) {
  return os << "result " << o.result << " parsed " << o.parsed << " written " << o.written;
}

Outcome cesu(bool toCesu8, bool runs, const Bytes& src, std::uint32_t room) {
  Outcome o{0, 0, 0, Bytes(room + 1, 0xEE)};
  o.result = impl::sp78convertUtf8Cesu8(toCesu8, runs, o.out.data(), room, &o.written, src.data(),
                                        static_cast<std::uint32_t>(src.size()), &o.parsed);
  EXPECT_EQ(0xEE, o.out[room]) << "wrote past the target";
  o.out.resize(o.written);
  return o;
}

Outcome ucs2(bool utf8, bool runs, bool le, const Bytes& src, std::uint32_t roomUnits) {
  tsp81_UCS2Char fill;
  fill.s = 0xEEEE;
  std::vector<tsp81_UCS2Char> out(roomUnits + 1, fill);
  const unsigned char* at = nullptr;
  tsp81_UCS2Char* destAt = nullptr;
  Outcome o;
  o.result = impl::convertToUCS2(utf8, runs, src.data(), src.data() + src.size(), &at, out.data(),
                                 out.data() + roomUnits, &destAt, le);
  EXPECT_EQ(0xEEEE, out[roomUnits].s) << "wrote past the target";
  o.parsed = static_cast<std::uint32_t>(at - src.data());
  o.written = static_cast<std::uint32_t>(destAt - out.data());
  const unsigned char* bytes = reinterpret_cast<const unsigned char*>(out.data());
  o.out.assign(bytes, bytes + 2 * o.written);
  return o;
}

// Every converter with runs against itself without, on one source and one
// target room.
void expectSameAsCharacterSteps(const Bytes& src, std::uint32_t room) {
  for (bool toCesu8 : {true, false}) {
    EXPECT_EQ(cesu(toCesu8, false, src, room), cesu(toCesu8, true, src, room)) << "to CESU-8 " << toCesu8;
  }
  for (bool utf8 : {true, false}) {
    for (bool le : {true, false}) {
      EXPECT_EQ(ucs2(utf8, false, le, src, room / 2), ucs2(utf8, true, le, src, room / 2))
          << "UCS-2 from UTF-8 " << utf8 << " little endian " << le;
    }
  }
}

TEST(AsciiRuns, PrefixStopsAtTheFirstHighByteAnywhere) {
  for (std::size_t n = 0; n <= 40; ++n) {
    for (std::size_t at = 0; at <= n; ++at) {
      Bytes b(n + 1, 'a');
      if (at < n) b[at] = 0x80;
      EXPECT_EQ(at, impl::asciiPrefix(b.data(), n)) << "length " << n << " high byte at " << at;
    }
  }
}

TEST(AsciiRuns, ValidTextGivesWhatTheCharacterStepsGive) {
  std::mt19937 rng(kSeed);
  SCOPED_TRACE(kSeed);
  for (int i = 0; i < 200; ++i) {
    const Bytes utf8 = randomUtf8(rng, rng() % 120);
    Bytes cesu8(3 * utf8.size() + 8);
    std::uint32_t written = 0, parsed = 0;
    ASSERT_EQ(sp78_Ok, impl::sp78convertUtf8Cesu8(true, false, cesu8.data(), static_cast<std::uint32_t>(cesu8.size()),
                                                  &written, utf8.data(), static_cast<std::uint32_t>(utf8.size()),
                                                  &parsed));
    cesu8.resize(written);
    // Whole, and cut by every room smaller than needed.
    for (std::uint32_t room : {std::uint32_t(3 * utf8.size() + 8), std::uint32_t(rng() % (utf8.size() + 1)),
                               std::uint32_t(rng() % (utf8.size() + 1))}) {
      SCOPED_TRACE(room);
      expectSameAsCharacterSteps(utf8, room);
      expectSameAsCharacterSteps(cesu8, room);
    }
  }
}

// Invalid and cut sequences; the CESU-8 ones (a pair cut after its high half,
// a high half followed by something else) matter to the CESU-8 readers.
const char* const kInvalid[] = {
    "\x80",                  // continuation byte without a lead
    "\xBF",                  // the last continuation byte
    "\xC3",                  // a lead with nothing after it
    "\xC3\x28",              // a lead followed by ASCII
    "\xE6\x97",              // three-byte sequence cut after two
    "\xE6\x28\x97",          // bad second byte
    "\xE6\x97\x28",          // bad third byte
    "\xF0\x9F\x98",          // four-byte sequence cut after three
    "\xF0\x9F\x98\x80",      // a valid four-byte sequence (refused by CESU-8 readers)
    "\xF8\x88\x80\x80\x80",  // five bytes
    "\xFE",                  // never a lead
    "\xFF",                  // never a lead
    "\xC0\x80",              // overlong NUL
    "\xED\xA0\xBD",          // lone high surrogate half
    "\xED\xB8\x80",          // lone low surrogate half
    "\xED\xA0\xBD\x41",      // high half followed by ASCII
    "\xED\xA0\xBD\xED\xB8",  // pair cut in its low half
    "\xF0\x9F\x98\x28",      // bad fourth byte
    "\xF0\x28\x98\x80",      // bad second byte of four
    "\xF0\x8F\xBF\xBF",      // overlong four-byte form of U+FFFF
    "\xF4\x90\x80\x80",      // beyond U+10FFFF
    "\xF5\x80\x80\x80",      // a lead past the last plane
    "\xF4\x8F\xBF\xBF",      // U+10FFFF, the last character
    "\xED\xA0\xBD\xED\xB8\x80",  // a valid pair (refused by UTF-8 readers)
    "\xED\xA0\xBD\xED\xB8\x28",  // pair with a bad last byte
    "\xED\xA0\xBD\xED\x9F\xBF",  // high half, then U+D7FF
    "\xED\xA0\xBD\xED\xA0\xBD",  // two high halves
    "\xED\x9F\xBF",          // U+D7FF, led by 0xED but no surrogate
    "\xED\xA0",              // high half cut after two
    "\xED\x28\xBD",          // 0xED with a bad second byte
};

TEST(AsciiRuns, InvalidSequencesAtEveryOffsetGiveTheSameResultAndPosition) {
  // Text before and after the sequence: ASCII, two- and three-byte, a
  // supplementary character and its CESU-8 pair.
  const std::string kFillers[] = {"x", "\xC3\xA9", "\xE4\xB8\xAD", "\xF0\x9F\x98\x80", "\xED\xA0\xBD\xED\xB8\x80"};
  for (const char* bad : kInvalid) {
    const std::string seq(bad);
    for (const std::string& filler : kFillers) {
      for (std::size_t count = 0; count < 32; ++count) {
        for (bool atEnd : {true, false}) {
          SCOPED_TRACE(testing::Message() << "sequence " << testing::PrintToString(seq) << " after " << count
                                          << " x " << testing::PrintToString(filler)
                                          << (atEnd ? " at the end" : " before more text"));
          Bytes src;
          for (std::size_t i = 0; i < count; ++i) src.insert(src.end(), filler.begin(), filler.end());
          const std::uint32_t before = static_cast<std::uint32_t>(src.size());
          src.insert(src.end(), seq.begin(), seq.end());
          for (std::size_t i = 0; !atEnd && i < 12; ++i) src.insert(src.end(), filler.begin(), filler.end());
          for (std::uint32_t room : {std::uint32_t(4 * src.size()), before, before + 1, before + 2, before + 3,
                                     before + 4, before + 5, std::uint32_t(3 * before / 2 + 5)}) {
            SCOPED_TRACE(room);
            expectSameAsCharacterSteps(src, room);
          }
        }
      }
    }
  }
}

// Long ASCII runs go 64 bytes per step: a sequence other than ASCII at
// every offset of four such steps and past them, alone or at the end, must
// stop the step where it stands, also where the target ends inside or just
// after the step. The character steps give the expected outcome; one case
// is written out by hand.
TEST(AsciiRuns, ASequenceAtEveryOffsetOfTheWideAsciiSteps) {
  const Bytes sequences[] = {
      {0xC3, 0xA9},              // U+00E9, two bytes
      {0xE6, 0x97, 0xA5},        // U+65E5, three bytes
      {0xF0, 0x9F, 0x98, 0x80},  // U+1F600: a pair in CESU-8
      {0xED, 0xA0, 0xBD},        // a lone high surrogate in CESU-8
      {0xFF},                    // never valid
  };
  for (const Bytes& seq : sequences) {
    for (std::size_t offset = 0; offset < 4 * 64 + 20; ++offset) {
      for (std::size_t after : {std::size_t(0), std::size_t(70)}) {
        SCOPED_TRACE(testing::Message() << testing::PrintToString(seq) << " at " << offset << ", " << after
                                        << " bytes after");
        Bytes src;
        for (std::size_t i = 0; i < offset; ++i) src.push_back(static_cast<unsigned char>('!' + i % 90));
        src.insert(src.end(), seq.begin(), seq.end());
        for (std::size_t i = 0; i < after; ++i) src.push_back(static_cast<unsigned char>('a' + i % 26));
        const std::uint32_t whole = static_cast<std::uint32_t>(2 * src.size() + 8);
        for (std::uint32_t room : {whole, std::uint32_t(offset), std::uint32_t(offset + 1), std::uint32_t(64),
                                   std::uint32_t(offset / 64 * 64)}) {
          SCOPED_TRACE(room);
          expectSameAsCharacterSteps(src, room);
        }
      }
    }
  }
  // 130 ASCII bytes, U+00E9, 3 more: copied as they are into CESU-8.
  Bytes src(130, 'q');
  src.push_back(0xC3);
  src.push_back(0xA9);
  src.insert(src.end(), {'x', 'y', 'z'});
  EXPECT_EQ((Outcome{sp78_Ok, 135u, 135u, src}), cesu(true, true, src, 200));
}

// The per-character check is inline now; with nothing available it must not
// read the lead byte (null stands for the end of a buffer here).
TEST(AsciiRuns, SequenceCheckOfNothingReadsNothing) {
  unsigned size = 99;
  EXPECT_EQ(sp83UTF8Convert_SourceExhausted, impl::checkSequence(nullptr, 0, &size));
  EXPECT_EQ(99u, size);
}

TEST(AsciiRuns, CopyablePrefixEndsOnASequenceBoundary) {
  std::mt19937 rng(kSeed + 2);
  auto none = [](const unsigned char*, std::size_t, unsigned char*, std::size_t, std::size_t*) -> std::size_t {
    return 0;
  };
  for (int i = 0; i < 500; ++i) {
    const Bytes t = randomUtf8(rng, rng() % 80);
    const std::size_t n = t.empty() ? 0 : rng() % (t.size() + 1);
    Bytes dest(n + 1, 0xEE);
    std::size_t k = 0;
    std::size_t written = 0;
    impl::convertPrefix(t.data(), n, dest.data(), n, false, none, &k, &written);
    ASSERT_LE(k, n);
    if (k < t.size()) {
      EXPECT_NE(0x80, t[k] & 0xC0) << "cut inside a sequence at " << k;
    }
    for (std::size_t j = 0; j < k; ++j) ASSERT_LT(t[j], 0xF0) << "took a four-byte sequence at " << j;
    EXPECT_EQ(k, written);
    EXPECT_TRUE(std::equal(t.begin(), t.begin() + static_cast<std::ptrdiff_t>(k), dest.begin()));
    for (std::size_t j = k; j <= n; ++j) ASSERT_EQ(0xEE, dest[j]) << "wrote past the prefix at " << j;
  }
}

// The supplementary characters are converted inside the run loop: one at
// every offset of a block, so at and across its end too, and the high half
// of a CESU-8 pair alone there. Hand-written bytes where the whole text fits,
// the character steps where the target cuts it.
TEST(AsciiRuns, SupplementaryCharacterAtEveryOffsetOfABlock) {
  const Bytes emojiUtf8 = {0xF0, 0x9F, 0x98, 0x80};              // U+1F600
  const Bytes emojiCesu8 = {0xED, 0xA0, 0xBD, 0xED, 0xB8, 0x80};  // the same as a pair
  const Bytes loneHigh = {0xED, 0xA0, 0xBD};
  for (std::size_t offset = 0; offset < 36; ++offset) {
    SCOPED_TRACE(offset);
    auto text = [&](const Bytes& middle) {
      Bytes t(offset, 'a');
      t.insert(t.end(), middle.begin(), middle.end());
      t.insert(t.end(), 20, 'b');
      return t;
    };
    const Bytes utf8 = text(emojiUtf8);
    const Bytes cesu8 = text(emojiCesu8);
    const std::uint32_t full = static_cast<std::uint32_t>(cesu8.size() + 16);
    EXPECT_EQ((Outcome{sp78_Ok, std::uint32_t(utf8.size()), std::uint32_t(cesu8.size()), cesu8}),
              cesu(true, true, utf8, full));
    EXPECT_EQ((Outcome{sp78_Ok, std::uint32_t(cesu8.size()), std::uint32_t(utf8.size()), utf8}),
              cesu(false, true, cesu8, full));
    const Bytes high = text(loneHigh);
    EXPECT_EQ((Outcome{sp78_Ok, std::uint32_t(high.size()), std::uint32_t(high.size()), high}),
              cesu(false, true, high, full));
    for (std::uint32_t room = static_cast<std::uint32_t>(offset); room < full; ++room) {
      SCOPED_TRACE(room);
      EXPECT_EQ(cesu(true, false, utf8, room), cesu(true, true, utf8, room));
      EXPECT_EQ(cesu(false, false, cesu8, room), cesu(false, true, cesu8, room));
      EXPECT_EQ(cesu(false, false, high, room), cesu(false, true, high, room));
    }
  }
}

// iconv's conversion of valid text, for comparison; empty on failure.
Bytes viaIconv(const char* to, const char* from, const Bytes& src) {
  iconv_t cd = iconv_open(to, from);
  if (cd == reinterpret_cast<iconv_t>(-1)) return Bytes();
  Bytes out(4 * src.size() + 16);
  char* in = const_cast<char*>(reinterpret_cast<const char*>(src.data()));
  std::size_t inLeft = src.size();
  char* o = reinterpret_cast<char*>(out.data());
  std::size_t outLeft = out.size();
  const std::size_t rc = iconv(cd, &in, &inLeft, &o, &outLeft);
  iconv_close(cd);
  if (rc == static_cast<std::size_t>(-1)) return Bytes();
  out.resize(out.size() - outLeft);
  return out;
}

TEST(AsciiRuns, Utf8AndUtf16MatchIconv) {
  std::mt19937 rng(kSeed + 1);
  SCOPED_TRACE(kSeed + 1);
  struct Order {
    const tsp77encoding* encoding;
    const char* iconvName;
  };
  const Order kOrders[] = {{sp77encodingUCS2Swapped, "UTF-16LE"}, {sp77encodingUCS2, "UTF-16BE"}};
  for (int i = 0; i < 100; ++i) {
    const Bytes utf8 = randomUtf8(rng, 1 + rng() % 300);
    for (const Order& order : kOrders) {
      SCOPED_TRACE(order.iconvName);
      const Bytes want = viaIconv(order.iconvName, "UTF-8", utf8);
      ASSERT_FALSE(want.empty());
      Bytes got(2 * utf8.size() + 8);
      std::uint32_t written = 0, parsed = 0;
      ASSERT_EQ(sp78_Ok, sp78convertBuffer(order.encoding, got.data(), static_cast<std::uint32_t>(got.size()),
                                           &written, sp77encodingUTF8, utf8.data(),
                                           static_cast<std::uint32_t>(utf8.size()), &parsed));
      got.resize(written);
      EXPECT_EQ(want, got);
      EXPECT_EQ(utf8.size(), parsed);
      // And back.
      Bytes back(2 * want.size() + 8);
      ASSERT_EQ(sp78_Ok, sp78convertBuffer(sp77encodingUTF8, back.data(), static_cast<std::uint32_t>(back.size()),
                                           &written, order.encoding, want.data(),
                                           static_cast<std::uint32_t>(want.size()), &parsed));
      back.resize(written);
      EXPECT_EQ(utf8, back);
    }
  }
}

}  // namespace
}  // namespace legacy
}  // namespace support
