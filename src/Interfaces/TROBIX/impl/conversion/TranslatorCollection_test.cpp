#include "Interfaces/TROBIX/impl/conversion/TranslatorCollection.hpp"

#include <cstdint>
#include <functional>
#include <vector>

#include <gtest/gtest.h>

#include "testsupport/FakeTranslatorItem.hpp"
#include "viz/base/allocator.hpp"

namespace TROBIX {
namespace Conversion {
namespace {

using testsupport::FakeTranslatorItem;

// A collection serves a later execute only for the metadata and settings it
// was made from: any byte, the count or a setting its translators read
// tells it apart.
TEST(TranslatorCollection, ServesAgainOnlyForItsOwnSource) {
  FakeTranslatorItem item;
  const TranslatorSettings settings = TranslatorSettings::of(item);
  const std::vector<std::uint8_t> bytes = {0x03, 0x00, 0x00, 0x00, 0x01, 0x00, 0x00, 0x00, 0x58, 0x00};
  TranslatorCollection collection(viz::allocator::global_allocator(), false);
  EXPECT_FALSE(collection.madeFrom(1, bytes.data(), bytes.size(), settings)) << "nothing remembered yet";
  collection.rememberSource(1, bytes.data(), bytes.size(), settings);
  EXPECT_TRUE(collection.madeFrom(1, bytes.data(), bytes.size(), settings));

  std::vector<std::uint8_t> lastByte = bytes;
  lastByte.back() = 0x59;
  std::vector<std::uint8_t> longer = bytes;
  longer.push_back(0x00);
  struct Case {
    const char* what;
    int count;
    std::vector<std::uint8_t> data;
    std::function<void(FakeTranslatorItem&)> change;
  };
  const Case cases[] = {
      {"count", 2, bytes, nullptr},
      {"last byte", 1, lastByte, nullptr},
      {"length", 1, longer, nullptr},
      {"shorter", 1, std::vector<std::uint8_t>(bytes.begin(), bytes.end() - 1), nullptr},
      {"data format version", 1, bytes, [](FakeTranslatorItem& i) { i.dataformatversion += 1; }},
      {"sql mode", 1, bytes, [](FakeTranslatorItem& i) { i.sqlmode = TranslatorItem::kSqlModeZemkalo + 1; }},
      {"spatial", 1, bytes, [](FakeTranslatorItem& i) { i.spatialsupport = !i.spatialsupport; }},
      {"chop blanks", 1, bytes, [](FakeTranslatorItem& i) { i.chopblanks = !i.chopblanks; }},
      {"time format", 1, bytes, [](FakeTranslatorItem& i) { i.kuvotimeformat = !i.kuvotimeformat; }},
      {"no date to text", 1, bytes, [](FakeTranslatorItem& i) { i.disablekuvotime = !i.disablekuvotime; }},
  };
  for (const Case& c : cases) {
    FakeTranslatorItem other;
    if (c.change) c.change(other);
    EXPECT_FALSE(collection.madeFrom(c.count, c.data.data(), c.data.size(), TranslatorSettings::of(other))) << c.what;
  }

  // A new source replaces the old one; a refused one leaves none.
  collection.rememberSource(1, lastByte.data(), lastByte.size(), settings);
  EXPECT_TRUE(collection.madeFrom(1, lastByte.data(), lastByte.size(), settings));
  EXPECT_FALSE(collection.madeFrom(1, bytes.data(), bytes.size(), settings));
  collection.rememberSource(-1, bytes.data(), bytes.size(), settings);
  EXPECT_FALSE(collection.madeFrom(-1, bytes.data(), bytes.size(), settings));
  EXPECT_FALSE(collection.madeFrom(1, lastByte.data(), lastByte.size(), settings));
}

// The metadata is compared a word at a time with a last word that may
// overlap: a difference in any one byte, at any length, is seen.
TEST(TranslatorCollection, SeesOneDifferentByteAnywhere) {
  FakeTranslatorItem item;
  const TranslatorSettings settings = TranslatorSettings::of(item);
  TranslatorCollection collection(viz::allocator::global_allocator(), false);
  for (std::size_t length = 1; length <= 40; ++length) {
    std::vector<std::uint8_t> bytes(length);
    for (std::size_t i = 0; i < length; ++i) bytes[i] = static_cast<std::uint8_t>(0x30 + i);
    collection.rememberSource(1, bytes.data(), bytes.size(), settings);
    EXPECT_TRUE(collection.madeFrom(1, bytes.data(), bytes.size(), settings)) << length;
    for (std::size_t at = 0; at < length; ++at) {
      std::vector<std::uint8_t> other = bytes;
      other[at] ^= 0x80;
      EXPECT_FALSE(collection.madeFrom(1, other.data(), other.size(), settings)) << length << " at " << at;
    }
  }
}

// Translators that change hands take what they were made from along: the
// side left with the other's translators no longer claims the old source.
TEST(TranslatorCollection, SwappedSourcesGoWithTheirSides) {
  FakeTranslatorItem item;
  const TranslatorSettings settings = TranslatorSettings::of(item);
  const std::vector<std::uint8_t> first = {0x03, 0x00, 0x00, 0x00, 0x01, 0x00, 0x00, 0x00, 0x41, 0x00};
  const std::vector<std::uint8_t> second = {0x04, 0x00, 0x00, 0x00, 0x01, 0x00, 0x00, 0x00, 0x42, 0x00};
  TranslatorCollection a(viz::allocator::global_allocator(), false);
  TranslatorCollection b(viz::allocator::global_allocator(), false);
  a.rememberSource(1, first.data(), first.size(), settings);
  a.swapSource(b);
  EXPECT_FALSE(a.madeFrom(1, first.data(), first.size(), settings)) << "a kept the source it gave away";
  EXPECT_TRUE(b.madeFrom(1, first.data(), first.size(), settings));

  a.rememberSource(1, second.data(), second.size(), settings);
  a.swapSource(b);
  EXPECT_TRUE(a.madeFrom(1, first.data(), first.size(), settings));
  EXPECT_FALSE(a.madeFrom(1, second.data(), second.size(), settings));
  EXPECT_TRUE(b.madeFrom(1, second.data(), second.size(), settings));
  EXPECT_FALSE(b.madeFrom(1, first.data(), first.size(), settings));
}

}  // namespace
}  // namespace Conversion
}  // namespace TROBIX
