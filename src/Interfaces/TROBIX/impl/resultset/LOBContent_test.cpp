#include "Interfaces/TROBIX/impl/lob/LOBContent.hpp"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "Interfaces/TROBIX/impl/resultset/HeapResultSetPart.hpp"
#include "Interfaces/TROBIX/impl/support/WellFormedText.hpp"
#include "api/Communication/Protocol/RawExecuteLOBDescriptor.hpp"
#include "viz/base/unicode.hpp"

namespace TROBIX {
namespace {

using namespace Communication::Protocol;

// One row of three LOB columns: a NULL BLOB, a CLOB with its whole chunk and
// a BLOB whose data is not included (its chunk size field must be ignored).
const unsigned char kRow[] = {
    // column 1: NULL BLOB, two bytes only
    0x01,  // kind BLOB
    0x01,  // options: null
    // column 2: CLOB "ab" + U+00E9, 3 characters in 4 bytes, all included
    0x02,                                            // kind CLOB
    0x06,                                            // options: data included, last data
    0x00, 0x00,                                      // filler
    0x03, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,  // character size 3
    0x04, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,  // byte size 4
    0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77, 0x88,  // locator
    0x04, 0x00, 0x00, 0x00,                          // chunk size 4
    0x61, 0x62, 0xC3, 0xA9,                          // chunk
    // column 3: BLOB of 0x0102030405060708 bytes without data
    0x01,                                            // kind BLOB
    0x00,                                            // options: none
    0xEE, 0xEE,                                      // filler, ignored
    0x08, 0x07, 0x06, 0x05, 0x04, 0x03, 0x02, 0x01,  // character size
    0x08, 0x07, 0x06, 0x05, 0x04, 0x03, 0x02, 0x01,  // byte size
    0xA1, 0xA2, 0xA3, 0xA4, 0xA5, 0xA6, 0xA7, 0xA8,  // locator
    0xFF, 0xFF, 0x00, 0x00,                          // chunk size, meaningless here
};

TEST(LOBDescriptor, RowValuesReadFieldByFieldAndStepByTheirExtent) {
  const std::uint8_t types[] = {TypeCode_BLOB, TypeCode_CLOB, TypeCode_BLOB};
  const std::size_t extents[] = {2, 36, 32};
  std::size_t offset = 0;
  for (int column = 0; column < 3; ++column) {
    SCOPED_TRACE(column);
    EXPECT_EQ(extents[column],
              ResultDataIterator::getColumnSize(types[column], kRow + offset, sizeof kRow - offset, 0));
    offset += extents[column];
  }
  EXPECT_EQ(sizeof kRow, offset);

  const NullCheckRawExecuteLOBDescriptor nullblob(kRow);
  EXPECT_TRUE(nullblob.isNull());
  EXPECT_EQ(LOBSourceType_BLOB, nullblob.getSourceType());

  const unsigned char* clobvalue = kRow + 2;
  EXPECT_FALSE(NullCheckRawExecuteLOBDescriptor(clobvalue).isNull());
  const RawExecuteLOBDescriptor clob(clobvalue);
  EXPECT_EQ(LOBSourceType_CLOB, clob.getSourceType());
  EXPECT_EQ(0x06, clob.getOptions());
  EXPECT_TRUE(clob.hasData());
  EXPECT_EQ(3u, clob.getCharacterSize());
  EXPECT_EQ(4u, clob.getByteSize());
  EXPECT_EQ(0x11, clob.getLocatorID()[0]);
  EXPECT_EQ(0x88, clob.getLocatorID()[7]);
  EXPECT_EQ(4u, clob.getChunkSize());
  EXPECT_EQ(3, cesu8ChunkCharacters(clobvalue + RawExecuteLOBDescriptor::kSize, clob.getChunkSize()));

  const RawExecuteLOBDescriptor blob(kRow + 38);
  EXPECT_FALSE(blob.hasData());
  EXPECT_EQ(0x0102030405060708u, blob.getCharacterSize());
  EXPECT_EQ(0x0102030405060708u, blob.getByteSize());
  EXPECT_EQ(0xA8, blob.getLocatorID()[7]);
}

TEST(LOBDescriptor, ChunkSizeCountsOnlyWithDataIncludedAndACutValueIsPastTheEnd) {
  unsigned char value[40] = {};
  value[0] = LOBSourceType_BLOB;
  value[28] = 8;  // chunk size 8
  EXPECT_EQ(32u, ResultDataIterator::getColumnSize(TypeCode_BLOB, value, sizeof value, 0));
  value[1] = 0x02;
  EXPECT_EQ(40u, ResultDataIterator::getColumnSize(TypeCode_BLOB, value, sizeof value, 0));
  value[28] = 0;
  EXPECT_EQ(32u, ResultDataIterator::getColumnSize(TypeCode_BLOB, value, sizeof value, 0));
  value[28] = 9;  // one byte more than the row holds
  EXPECT_EQ(ResultDataIterator::kPastTheEnd, ResultDataIterator::getColumnSize(TypeCode_BLOB, value, 40, 0));
  EXPECT_EQ(ResultDataIterator::kPastTheEnd, ResultDataIterator::getColumnSize(TypeCode_CLOB, value, 31, 0));
}

TEST(LOBContent, ContentTypeByDeclaredTypeAndKind) {
  struct Case {
    DataTypeCodeEnum declared;
    unsigned char kind;
    DataTypeCodeEnum content;
  };
  const Case cases[] = {
      {TypeCode_CLOB, 1, TypeCode_CLOB},        {TypeCode_NCLOB, 1, TypeCode_NCLOB},
      {TypeCode_NLOCATOR, 1, TypeCode_NCLOB},   {TypeCode_TEXT, 2, TypeCode_NCLOB},
      {TypeCode_BINTEXT, 1, TypeCode_NCLOB},    {TypeCode_BLOB, 3, TypeCode_BLOB},
      {TypeCode_LOCATOR, 2, TypeCode_CLOB},     {TypeCode_LOCATOR, 3, TypeCode_NCLOB},
      {TypeCode_LOCATOR, 1, TypeCode_BLOB},     {TypeCode_LOCATOR, 7, TypeCode_BLOB},
      {TypeCode_LOCATOR, 0, TypeCode_BLOB},     {TypeCode_INT, 2, TypeCode_NULL},
      {TypeCode_NVARCHAR, 3, TypeCode_NULL},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.declared) * 100 + c.kind);
    EXPECT_EQ(c.content, lobContentType(DataTypeCodeType(c.declared), c.kind));
  }
}

// Characters are code units, a pair two; code points take a pair once.
TEST(LOBContent, ChunkCharactersCountCodeUnits) {
  struct Case {
    const char* name;
    std::vector<unsigned char> bytes;
    std::int64_t characters;
    std::int64_t codePoints;
  };
  const Case cases[] = {
      {"empty", {}, 0, 0},
      {"ascii", {0x61, 0x62, 0x63}, 3, 3},
      {"two-byte", {0xC3, 0xA9, 0xC3, 0xA9}, 2, 2},
      {"three-byte", {0xE2, 0x82, 0xAC}, 1, 1},
      // a, U+00E9, then U+1F600 as a surrogate pair: the halves count apart
      {"pair counts 2", {0x61, 0xC3, 0xA9, 0xED, 0xA0, 0xBD, 0xED, 0xB8, 0x80}, 4, 3},
      {"pair alone", {0xED, 0xA0, 0x80, 0xED, 0xB0, 0x80}, 2, 1},
      {"two pairs", {0xED, 0xA0, 0xBD, 0xED, 0xB8, 0x80, 0xED, 0xA0, 0xBD, 0xED, 0xB8, 0x80}, 4, 2},
      {"high half before a non-low", {0xED, 0xA0, 0xBD, 0xED, 0x9F, 0xBF}, 2, 2},
      {"cut three-byte is not yet a character", {0x61, 0xE2, 0x82}, 1, 1},
      {"cut after the lead", {0xE2}, 0, 0},
      {"cut low half after a high half", {0xED, 0xA0, 0xBD, 0xED, 0xB8}, 1, 1},
      {"non-lead first", {0x80, 0x61, 0x62}, 1, 1},
      {"non-lead later", {0x61, 0xBF, 0x61}, 2, 2},
      {"four-byte lead", {0xF0, 0x9F, 0x98, 0x80, 0x61}, 2, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(c.characters, cesu8ChunkCharacters(c.bytes.data(), c.bytes.size()));
    EXPECT_EQ(c.codePoints, cesu8CodePoints(c.bytes.data(), c.bytes.size()));
  }
}

TEST(LOBContent, CharacterBytesStopAtTheChunkEnd) {
  const unsigned char text[] = {0x61, 0xC3, 0xA9, 0xED, 0xA0, 0xBD, 0xED, 0xB8, 0x80, 0x7A};
  const std::size_t expected[] = {0, 1, 3, 6, 9, 10, 10, 10};
  for (std::int64_t n = 0; n < 8; ++n) {
    SCOPED_TRACE(n);
    EXPECT_EQ(expected[n], cesu8CharacterBytes(text, sizeof text, n));
  }
  const unsigned char cut[] = {0x61, 0xE2, 0x82};
  EXPECT_EQ(1u, cesu8CharacterBytes(cut, sizeof cut, 2));
  const unsigned char nonlead[] = {0x61, 0x80, 0x61};
  EXPECT_EQ(3u, cesu8CharacterBytes(nonlead, sizeof nonlead, 2));
}

// Long texts of every kind of piece, counted sixteen bytes at a time where
// they can be: the same as character by character with the lead byte's
// length, a cut sequence left out and a non-lead byte ending the walk.
TEST(LOBContent, LongTextsCountAsCharacterByCharacter) {
  const auto reference = [](const std::vector<unsigned char>& text, std::int64_t limit, std::int64_t& counted) {
    std::size_t pos = 0;
    counted = 0;
    while (pos < text.size() && (limit < 0 || counted < limit)) {
      const std::size_t length = viz::UC::impl::UTF8_element_size[text[pos]];
      if (length > text.size() - pos) return pos;
      ++counted;
      if (length == 0) return text.size();
      pos += length;
    }
    return pos;
  };
  const std::vector<std::vector<unsigned char>> pieces = {
      {0x61}, {0x7F}, {0xC3, 0xA9}, {0xE2, 0x82, 0xAC}, {0xED, 0xA0, 0xBD, 0xED, 0xB8, 0x80},
      {0x80},  // a non-lead byte
      {0xE2, 0x82},  // a cut sequence
      {0xF0, 0x9F, 0x98, 0x80}, {0xFC, 0x80, 0x80, 0x80, 0x80, 0x80}, {0xFF}, {0x00},
      // leads of 5 and 6 bytes followed by what a 4-byte lead calls for
      {0xF8, 0x80, 0x80, 0x80}, {0xFC, 0x80, 0x80, 0x80},
  };
  std::mt19937 random(7);
  for (int round = 0; round < 3000; ++round) {
    // Mostly well-formed text, now and then a fault in it.
    std::vector<unsigned char> text;
    const std::size_t length = 16 + random() % 200;
    while (text.size() < length) {
      const std::size_t pick = random() % 100 < 97 ? random() % 5 : random() % pieces.size();
      text.insert(text.end(), pieces[pick].begin(), pieces[pick].end());
    }
    text.resize(length - random() % 3);  // maybe a cut at the end
    SCOPED_TRACE(round);
    std::int64_t all = 0;
    reference(text, -1, all);
    ASSERT_EQ(all, cesu8ChunkCharacters(text.data(), text.size()));
    for (std::int64_t limit : {std::int64_t(0), std::int64_t(1), std::int64_t(7), std::int64_t(8),
                               std::int64_t(15), std::int64_t(16), std::int64_t(17), all / 2, all - 1,
                               all, all + 5}) {
      std::int64_t expected = 0;
      const std::size_t bytes = reference(text, limit, expected);
      std::int64_t counted = -1;
      ASSERT_EQ(bytes, cesu8CharacterBytes(text.data(), text.size(), limit, counted)) << limit;
      ASSERT_EQ(expected, counted) << limit;
    }
  }
}

// Bytes that end a value count a sequence cut by their end as a character:
// nothing brings its rest, and the value's lengths count it.
TEST(LOBContent, ACutSequenceCountsWhereTheBytesEndTheValue) {
  const unsigned char cut[] = {0x61, 0xE0, 0xA0};
  EXPECT_EQ(1, cesu8ChunkCharacters(cut, sizeof cut));
  EXPECT_EQ(2, cesu8ChunkCharacters(cut, sizeof cut, true));
  EXPECT_EQ(1u, cesu8CharacterBytes(cut, sizeof cut, 5));
  EXPECT_EQ(3u, cesu8CharacterBytes(cut, sizeof cut, 5, true));
  EXPECT_EQ(1u, cesu8CharacterBytes(cut, sizeof cut, 1, true));
  struct Case {
    std::vector<unsigned char> bytes;
    bool cut;
  };
  const Case cases[] = {
      {{}, false},           {{0x61}, false},          {{0xC3}, true},
      {{0x61, 0xC3}, true},  {{0xC3, 0xA9}, false},    {{0xE0, 0xA0}, true},
      {{0xE0, 0xA0, 0x80}, false}, {{0xF0, 0x9F, 0x98}, true}, {{0xED, 0xA0}, true},
      {{0x61, 0x80}, false},  // a stray byte is no cut sequence
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.bytes.size());
    EXPECT_EQ(c.cut, cesu8EndsCut(c.bytes.data(), c.bytes.size()));
  }
}

// Half of a pair alone, placed at every position of texts long and short
// (the long ones are looked at sixteen positions at a time): found as the
// text's own check of CESU-8 finds it.
TEST(LOBContent, LoneSurrogateHalvesAreFoundAtEveryPosition) {
  const std::vector<std::vector<unsigned char>> inserts = {
      {0xED, 0xA0, 0xBD, 0xED, 0xB8, 0x80},                    // a pair
      {0xED, 0xA0, 0x80},                                      // a high half
      {0xED, 0xB0, 0x80},                                      // a low half
      {0xED, 0xA0, 0x80, 0xED, 0xA0, 0x80, 0xED, 0xB0, 0x80},  // high, then a pair
      {0xED, 0x9F, 0xBF},                                      // U+D7FF, no half
      {0xED, 0xA0, 0x80, 0x61, 0xED, 0xB0, 0x80},              // halves apart
  };
  for (const std::size_t length : {0u, 5u, 19u, 20u, 36u, 67u, 68u, 90u, 150u}) {
    for (std::size_t at = 0; at <= length; ++at) {
      for (std::size_t k = 0; k < inserts.size(); ++k) {
        for (const unsigned char filler : {0x61, 0xC3}) {
          std::vector<unsigned char> text;
          for (std::size_t i = 0; i < at;) {
            if (filler == 0x61 || i + 2 > at) {
              text.push_back(0x61);
              ++i;
            } else {
              text.insert(text.end(), {0xC3, 0xA9});
              i += 2;
            }
          }
          text.insert(text.end(), inserts[k].begin(), inserts[k].end());
          text.resize(text.size() + (length - at), 0x62);
          SCOPED_TRACE(std::to_string(length) + " " + std::to_string(at) + " " + std::to_string(k));
          const bool lone = support::UC::checkWellFormed(support::UC::CHAR_ENCODING_CESU8, text.data(),
                                                         text.size()) != support::UC::TextForm::WellFormed;
          ASSERT_EQ(lone, cesu8LoneSurrogate(text.data(), text.size(), text.size(), false));
        }
      }
    }
  }
  // Only the first `size` bytes are looked at; a pair may reach past them,
  // and a low half that opens them passes when its high half lies before.
  const unsigned char pair[] = {0x61, 0xED, 0xA0, 0xBD, 0xED, 0xB8, 0x80};
  EXPECT_FALSE(cesu8LoneSurrogate(pair, 4, sizeof pair, false));
  EXPECT_TRUE(cesu8LoneSurrogate(pair, 4, 4, false));
  EXPECT_FALSE(cesu8LoneSurrogate(pair + 4, 3, 3, true));
  EXPECT_TRUE(cesu8LoneSurrogate(pair + 4, 3, 3, false));
}

}  // namespace
}  // namespace TROBIX
