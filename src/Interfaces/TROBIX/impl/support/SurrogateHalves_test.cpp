#include "Interfaces/TROBIX/impl/support/SurrogateHalves.hpp"

#include <cstdint>
#include <vector>

#include <gtest/gtest.h>

#include "Interfaces/TROBIX/impl/support/WellFormedText.hpp"

namespace support {
namespace UC {
namespace {

using Bytes = std::vector<unsigned char>;

bool wellFormedCesu8(const Bytes& text) {
  return checkWellFormed(CHAR_ENCODING_CESU8, text.data(), text.size()) == TextForm::WellFormed;
}

// Three bytes are a high half exactly when a low half after them makes
// well-formed CESU-8, and a low half exactly when they make it after a high
// half: the full check of the text says so for every first and second byte
// (the third from the bytes that border the continuation range).
TEST(SurrogateHalves, AnswerAsTheCheckOfTheTextAtEveryByte) {
  const Bytes high = {0xED, 0xA0, 0x80};
  const Bytes low = {0xED, 0xB0, 0x80};
  for (unsigned first = 0; first < 256; ++first) {
    for (unsigned second = 0; second < 256; ++second) {
      for (const unsigned third : {0x00u, 0x7Fu, 0x80u, 0xBFu, 0xC0u, 0xEDu, 0xFFu}) {
        const Bytes half = {static_cast<unsigned char>(first), static_cast<unsigned char>(second),
                            static_cast<unsigned char>(third)};
        Bytes withLow = half;
        withLow.insert(withLow.end(), low.begin(), low.end());
        Bytes afterHigh = high;
        afterHigh.insert(afterHigh.end(), half.begin(), half.end());
        SCOPED_TRACE(testing::Message() << std::hex << first << ' ' << second << ' ' << third);
        ASSERT_EQ(wellFormedCesu8(withLow), isHighHalf(half.data()));
        ASSERT_EQ(wellFormedCesu8(afterHigh), isLowHalf(half.data()));
        ASSERT_EQ(wellFormedCesu8(withLow), isSurrogatePair(withLow.data()));
        ASSERT_EQ(wellFormedCesu8(afterHigh), isSurrogatePair(afterHigh.data()));
        // The lead forms leave the third byte to the check of the text.
        const Bytes completed = {half[0], half[1], 0x80};
        ASSERT_EQ(isHighHalf(completed.data()), leadsHighHalf(half.data()));
        ASSERT_EQ(isLowHalf(completed.data()), leadsLowHalf(half.data()));
        Bytes pairLead = completed;
        pairLead.insert(pairLead.end(), {0xED, 0xB0, 0x80});
        ASSERT_EQ(isSurrogatePair(pairLead.data()), leadsSurrogatePair(pairLead.data()));
      }
    }
  }
}

// Cut after every byte, well-formed text ends in a high half exactly when
// its check finds it incomplete and a low half completes it.
TEST(SurrogateHalves, EndInAHighHalfAtEveryLength) {
  const Bytes text = {0x61, 0xED, 0xA0, 0xBD, 0xED, 0xB8, 0x80, 0xC3, 0xA9, 0xED, 0x9F, 0xBF,
                      0xED, 0xAF, 0xBF, 0xED, 0xBF, 0xBF, 0xE2, 0x82, 0xAC, 0xED, 0xA0, 0x80};
  ASSERT_EQ(TextForm::Incomplete, checkWellFormed(CHAR_ENCODING_CESU8, text.data(), text.size()));
  for (std::size_t size = 0; size <= text.size(); ++size) {
    Bytes completed(text.begin(), text.begin() + static_cast<std::ptrdiff_t>(size));
    completed.insert(completed.end(), {0xED, 0xB0, 0x80});
    const bool expected = checkWellFormed(CHAR_ENCODING_CESU8, text.data(), size) == TextForm::Incomplete &&
                          wellFormedCesu8(completed);
    EXPECT_EQ(expected, endsInHighHalfLead(text.data(), size)) << size;
  }
}

// A UTF-16 unit alone is a cut pair when it is a high half and no
// character when it is a low one; a UCS-4 unit is no character when it is
// either: so the check of the text says for every unit and code point.
TEST(SurrogateHalves, CodePointsAnswerAsTheCheckOfTheText) {
  for (std::uint32_t u = 0; u <= 0xFFFF; ++u) {
    const unsigned char unit[] = {static_cast<unsigned char>(u >> 8), static_cast<unsigned char>(u)};
    const TextForm form = checkWellFormed(CHAR_ENCODING_UCS2_BE, unit, sizeof unit);
    ASSERT_EQ(form == TextForm::Incomplete, isHighSurrogate(u)) << std::hex << u;
    ASSERT_EQ(form == TextForm::Malformed, isLowSurrogate(u)) << std::hex << u;
  }
  for (std::uint32_t v = 0; v <= 0x10FFFF; ++v) {
    const unsigned char unit[] = {0, static_cast<unsigned char>(v >> 16), static_cast<unsigned char>(v >> 8),
                                  static_cast<unsigned char>(v)};
    ASSERT_EQ(checkWellFormed(CHAR_ENCODING_UCS4_BE, unit, sizeof unit) == TextForm::Malformed, isSurrogate(v))
        << std::hex << v;
  }
}

// Halves written by hand for the ends and one character between.
TEST(SurrogateHalves, SplitAndCombineKnownCharacters) {
  struct Pair {
    std::uint32_t cp, high, low;
  };
  const Pair kPairs[] = {
      {0x10000, 0xD800, 0xDC00},   // the first character above U+FFFF
      {0x1F600, 0xD83D, 0xDE00},   // a face
      {0x103FF, 0xD800, 0xDFFF},   // the last of the first high half
      {0x10400, 0xD801, 0xDC00},   // the first of the second
      {0x10FFFF, 0xDBFF, 0xDFFF},  // the last code point
  };
  for (const Pair& p : kPairs) {
    EXPECT_EQ(p.high, highSurrogateOf(p.cp)) << std::hex << p.cp;
    EXPECT_EQ(p.low, lowSurrogateOf(p.cp)) << std::hex << p.cp;
    EXPECT_EQ(p.cp, combineSurrogates(p.high, p.low)) << std::hex << p.cp;
  }
}

// Every pair of halves makes one code point of U+10000-U+10FFFF, each once,
// and splits back into itself; every such code point splits into a high
// and a low half.
TEST(SurrogateHalves, EveryPairCombinesAndSplitsBack) {
  std::vector<bool> seen(0x100000, false);
  for (std::uint32_t high = 0xD800; high <= 0xDBFF; ++high) {
    for (std::uint32_t low = 0xDC00; low <= 0xDFFF; ++low) {
      const std::uint32_t cp = combineSurrogates(high, low);
      ASSERT_TRUE(cp >= kFirstSupplementary && cp <= 0x10FFFF) << std::hex << high << ' ' << low;
      ASSERT_FALSE(seen[cp - kFirstSupplementary]) << std::hex << cp;
      seen[cp - kFirstSupplementary] = true;
      ASSERT_EQ(high, highSurrogateOf(cp)) << std::hex << cp;
      ASSERT_EQ(low, lowSurrogateOf(cp)) << std::hex << cp;
    }
  }
  for (std::uint32_t cp = kFirstSupplementary; cp <= 0x10FFFF; ++cp) {
    ASSERT_TRUE(isHighSurrogate(highSurrogateOf(cp))) << std::hex << cp;
    ASSERT_TRUE(isLowSurrogate(lowSurrogateOf(cp))) << std::hex << cp;
  }
}

std::uint64_t wordOf(const Bytes& p) {
  std::uint64_t w = 0;
  for (std::size_t i = 0; i < p.size(); ++i) w |= static_cast<std::uint64_t>(p[i]) << (8 * i);
  return w;
}

// Calls check(bytes, word) for `base` with every two of its bytes set to
// every pair of values; stops at the first false.
template <class Check>
void forEveryBytePair(const Bytes& base, Check check) {
  Bytes p = base;
  for (std::size_t i = 0; i < base.size(); ++i) {
    for (std::size_t j = i + 1; j < base.size(); ++j) {
      for (unsigned x = 0; x < 256; ++x) {
        for (unsigned y = 0; y < 256; ++y) {
          p[i] = static_cast<unsigned char>(x);
          p[j] = static_cast<unsigned char>(y);
          if (!check(p, wordOf(p))) {
            ADD_FAILURE() << std::hex << "bytes " << i << ' ' << j << " set to " << x << ' ' << y << " in "
                          << wordOf(base);
            return;
          }
        }
      }
      p[i] = base[i];
      p[j] = base[j];
    }
  }
}

// The word forms answer as the byte forms whatever two bytes of a half or
// a pair are set to (the others as in the half or pair), and look at no
// byte beyond those asked about.
TEST(SurrogateHalves, WordFormsAnswerAsTheByteFormsForEveryBytePair) {
  for (const unsigned char b : {0x00, 0xED, 0xFF}) {
    for (const Bytes& base : {Bytes{0xED, 0xA0, 0x80, 0xED, 0xB0, 0x80, b, b},
                              Bytes{0xED, 0xAF, 0xBF, 0xED, 0xBF, 0xBF, b, b}}) {
      forEveryBytePair(base, [](const Bytes& p, std::uint64_t w) {
        return isSurrogatePair(p.data()) == wordIsSurrogatePair(w);
      });
    }
    for (const Bytes& base : {Bytes{0xED, 0xA0, 0x80, b}, Bytes{0xED, 0xB0, 0x80, b}, Bytes{0xED, 0x80, 0x80, b}}) {
      forEveryBytePair(base, [](const Bytes& p, std::uint64_t word) {
        const auto w = static_cast<std::uint32_t>(word);
        // 0xED and two continuation bytes: a half, or a character below
        // them that UTF-8 writes the same way.
        const bool edSequence =
            p[0] == 0xED && (isHighHalf(p.data()) || isLowHalf(p.data()) ||
                             checkWellFormed(CHAR_ENCODING_UTF8, p.data(), 3) == TextForm::WellFormed);
        return edSequence == wordIsEdSequence(w) && (!edSequence || isHighHalf(p.data()) == edWordIsHighHalf(w)) &&
               isLowHalf(p.data()) == wordIsLowHalf(w);
      });
    }
  }
}

}  // namespace
}  // namespace UC
}  // namespace support
