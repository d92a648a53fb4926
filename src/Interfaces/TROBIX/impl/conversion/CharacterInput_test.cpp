/*
 * Checks how text in several encodings is turned into CESU-8 and appended to a row of a parameters
 * part, behind a type code and a length header. The text goes through the translator's
 * addCharacterData, by way of add or directly, and the tests compare the bytes and offsets left in
 * the part. A committed value has to move the row on by exactly its size, while refused or
 * oversized text has to leave the row as it was. The part and the recorded errors last for a whole
 * test, so the loops set the row offset before each case. The closing test covers ucs4_padlength
 * alone.
 */
#include "Interfaces/TROBIX/impl/conversion/Translator.hpp"

#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "api/Communication/Protocol/ParametersPart.hpp"
#include "api/Communication/Protocol/PartTestSupport.hpp"
#include "testsupport/FakeTranslatorItem.hpp"
#include "testsupport/TestTranslator.hpp"

namespace TROBIX {
namespace Conversion {
namespace {

using namespace Communication::Protocol;
using Communication::Protocol::testing::Bytes;
using Communication::Protocol::testing::PartBuffer;
using testsupport::FakeTranslatorItem;
using testsupport::parameterEntry;

class CharacterInputTest : public ::testing::Test {
 protected:
  // The source encoding is a template argument, so tables that hold it as a number need a switch
  // to get here. With commit false the value stays open and the row offset does not move; reused
  // appends to the value written before; dae opens a value that later pieces may extend.
  template <int N>
  TROBIX_Retcode add(const Bytes& text, bool commit = true, bool reused = false, bool dae = false,
                     DataTypeCodeEnum type = TypeCode_STRING) {
    return m_translator.addCharacterData<N>(m_datapart, m_item, type, text.data(), text.data() + text.size(), commit,
                                            reused, dae);
  }
  // Ends at the row offset, so bytes of a value that is still open do not show up here.
  Bytes row() const {
    const unsigned char* start = m_datapart.getWriteData();
    return Bytes(start, start + m_datapart.m_rowOffset);
  }

  FakeTranslatorItem m_item;
  // Members are built in the order they are declared: the item has to stand before the translator
  // that takes it, and the buffer before the part laid over it.
  testsupport::BaseOnlyTranslator m_translator{3, 3, parameterEntry(TypeCode_NVARCHAR), NameBytes(), m_item};
  // The longest value below is 65536 bytes of text behind a six-byte header, 65542 in all.
  PartBuffer m_buffer{70000};
  ParametersPart m_datapart{m_buffer.raw()};
};

TEST_F(CharacterInputTest, EncodingsToCesu8) {
  struct Case {
    int encoding;
    Bytes text;
    Bytes value;  // type code, header, CESU-8 bytes
  };
  // The length counts the CESU-8 bytes, not the source bytes: 41 00 E9 00 in encoding 3 is four
  // bytes but yields three. U+1F600 shows the split above U+FFFF: less 0x10000 it is 0xF600, whose
  // upper ten bits give D83D and lower ten DE00, and each half is spelt in three bytes, ED A0 BD
  // and ED B8 80.
  const Case cases[] = {
      {1, {}, {0x1D, 0x00}},
      {1, {'a', 'b'}, {0x1D, 0x02, 'a', 'b'}},
      {1, {0xE9}, {0x1D, 0x02, 0xC3, 0xA9}},
      {4, {0xE2, 0x82, 0xAC}, {0x1D, 0x03, 0xE2, 0x82, 0xAC}},
      {4, {0xF0, 0x9F, 0x98, 0x80}, {0x1D, 0x06, 0xED, 0xA0, 0xBD, 0xED, 0xB8, 0x80}},
      // The characters next to the surrogate code points, which UTF-8 has not.
      {4, {0xED, 0x9F, 0xBF}, {0x1D, 0x03, 0xED, 0x9F, 0xBF}},
      {4, {0xEE, 0x80, 0x80}, {0x1D, 0x03, 0xEE, 0x80, 0x80}},
      {2, {0xD8, 0x3D, 0xDE, 0x00}, {0x1D, 0x06, 0xED, 0xA0, 0xBD, 0xED, 0xB8, 0x80}},
      {3, {0x41, 0x00, 0xE9, 0x00}, {0x1D, 0x03, 0x41, 0xC3, 0xA9}},
      {3, {0x3D, 0xD8, 0x00, 0xDE, 0x41, 0x00}, {0x1D, 0x07, 0xED, 0xA0, 0xBD, 0xED, 0xB8, 0x80, 0x41}},
      // The characters next to the surrogate code points.
      {2, {0xD7, 0xFF, 0xE0, 0x00}, {0x1D, 0x06, 0xED, 0x9F, 0xBF, 0xEE, 0x80, 0x80}},
      {9, {0xFF, 0xD7, 0x00, 0x00, 0x00, 0xE0, 0x00, 0x00}, {0x1D, 0x06, 0xED, 0x9F, 0xBF, 0xEE, 0x80, 0x80}},
      {8, {0x00, 0x01, 0xF6, 0x00}, {0x1D, 0x06, 0xED, 0xA0, 0xBD, 0xED, 0xB8, 0x80}},
      {9, {0x41, 0x00, 0x00, 0x00, 0xFF, 0x07, 0x00, 0x00}, {0x1D, 0x03, 0x41, 0xDF, 0xBF}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.encoding);
    m_datapart.m_rowOffset = 0;
    // Starts as a failure, so a row whose encoding has no case in the switch cannot pass.
    TROBIX_Retcode rc = TROBIX_NOT_OK;
    switch (c.encoding) {
      case 1: rc = add<1>(c.text); break;
      case 2: rc = add<2>(c.text); break;
      case 3: rc = add<3>(c.text); break;
      case 4: rc = add<4>(c.text); break;
      case 8: rc = add<8>(c.text); break;
      case 9: rc = add<9>(c.text); break;
    }
    EXPECT_EQ(TROBIX_OK, rc);
    EXPECT_EQ(c.value, row());
    // A committed value belongs to the row; nothing may be left counted as an open field.
    EXPECT_EQ(0u, m_datapart.m_fieldsize);
  }
  EXPECT_EQ(0u, m_item.error.getTotalErrorCount());
}

// Text around and past runs of eight ASCII bytes: what is copied as it
// stands and what has to be spelt anew lie side by side.
TEST_F(CharacterInputTest, LongAsciiRunsBesideOtherCharacters) {
  // One byte more than a word of eight, so whatever follows a run starts off the eight-byte step.
  const Bytes nine = {'0', '1', '2', '3', '4', '5', '6', '7', '8'};
  auto join = [](std::initializer_list<Bytes> parts) {
    Bytes all;
    for (const Bytes& part : parts) all.insert(all.end(), part.begin(), part.end());
    return all;
  };
  struct Case {
    const char* what;
    int encoding;
    Bytes text;
    Bytes value;  // type code, length, CESU-8 bytes
  };
  // The lengths follow from the parts: a two-byte character between two runs gives 9 + 2 + 9 = 20,
  // and U+10000, four bytes in UTF-8 but six in CESU-8, gives 9 + 6 + 1 = 16.
  const Case cases[] = {
      {"ASCII only", 4, join({nine, nine}), join({{0x1D, 18}, nine, nine})},
      {"two bytes after a run", 4, join({nine, {0xC3, 0xA9}, nine}), join({{0x1D, 20}, nine, {0xC3, 0xA9}, nine})},
      {"three bytes in the last word", 4, join({{'a', 'b', 'c', 'd', 'e'}, {0xE2, 0x82, 0xAC}}),
       {0x1D, 8, 'a', 'b', 'c', 'd', 'e', 0xE2, 0x82, 0xAC}},
      {"beyond the BMP after a run", 4, join({nine, {0xF0, 0x90, 0x80, 0x80}, {'z'}}),
       join({{0x1D, 16}, nine, {0xED, 0xA0, 0x80, 0xED, 0xB0, 0x80, 'z'}})},
      {"beyond the BMP, highest", 4, join({{0xF4, 0x8F, 0xBF, 0xBF}, nine}),
       join({{0x1D, 15}, {0xED, 0xAF, 0xBF, 0xED, 0xBF, 0xBF}, nine})},
      {"ASCII host byte above 0x7F after a run", 1, join({nine, {0xFF}, nine}),
       join({{0x1D, 20}, nine, {0xC3, 0xBF}, nine})},
      {"ASCII host text", 1, join({nine, nine}), join({{0x1D, 18}, nine, nine})},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    m_datapart.m_rowOffset = 0;
    EXPECT_EQ(TROBIX_OK, c.encoding == 1 ? add<1>(c.text) : add<4>(c.text));
    EXPECT_EQ(c.value, row());
  }
  EXPECT_EQ(0u, m_item.error.getTotalErrorCount());

  // A fault past a long run is still found, and the row does not grow.
  const Case faults[] = {
      {"stray continuation byte", 4, join({nine, {0x80}, nine}), {}},
      {"overlong form", 4, join({nine, nine, {0xE0, 0x80, 0x80}}), {}},
      {"sequence cut by ASCII", 4, join({nine, {0xF0, 0x90, 0x80}, nine}), {}},
      {"lone high surrogate", 4, join({nine, {0xED, 0xA0, 0x80}}), {}},
      {"lone low surrogate", 4, join({{0xED, 0xBF, 0xBF}, nine}), {}},
  };
  for (const Case& c : faults) {
    SCOPED_TRACE(c.what);
    // Without this the message of an earlier case could be the one compared.
    m_item.error.clear();
    m_datapart.m_rowOffset = 0;
    EXPECT_EQ(TROBIX_NOT_OK, add<4>(c.text));
    EXPECT_EQ(0u, m_datapart.m_rowOffset);
    EXPECT_STREQ("Conversion of character parameter (3) failed with return code 2", m_item.firstMessage());
  }

  // A further piece of a value is copied the same way.
  m_item.error.clear();
  m_datapart.m_rowOffset = 0;
  // Opening with dae reserves the four-byte length although one byte would do for 'a'. The next
  // piece can then raise the length in place, from 1 to 1 + 9 + 2 = 12, and adds no type code or
  // header of its own.
  ASSERT_EQ(TROBIX_OK, add<4>({'a'}, true, false, true));
  ASSERT_EQ(TROBIX_OK, add<4>(join({nine, {0xC3, 0xA9}}), true, true));
  EXPECT_EQ(join({{0x1D, 0xF7, 12, 0, 0, 0, 'a'}, nine, {0xC3, 0xA9}}), row());
}

TEST_F(CharacterInputTest, HeaderBySize) {
  struct Case {
    std::size_t length;
    bool dae;
    Bytes header;
  };
  // Each pair sits on a boundary. 245 is the last length that fits the single byte, as 0xF6 and
  // 0xF7 announce a length of two or four bytes, low byte first. With dae even an empty value
  // takes the four-byte form, since its final length is not known yet.
  const Case cases[] = {
      {245, false, {0x1D, 0xF5}},
      {246, false, {0x1D, 0xF6, 0xF6, 0x00}},
      {65535, false, {0x1D, 0xF6, 0xFF, 0xFF}},
      {65536, false, {0x1D, 0xF7, 0x00, 0x00, 0x01, 0x00}},
      {0, true, {0x1D, 0xF7, 0x00, 0x00, 0x00, 0x00}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.length);
    m_datapart.m_rowOffset = 0;
    ASSERT_EQ(TROBIX_OK, add<1>(Bytes(c.length, 'x'), true, false, c.dae));
    const Bytes written = row();
    // The total size also catches a header of the wrong width, which comparing its first bytes
    // alone would miss.
    ASSERT_EQ(c.header.size() + c.length, written.size());
    EXPECT_EQ(c.header, Bytes(written.begin(), written.begin() + static_cast<long>(c.header.size())));
  }
  // Two-byte characters count twice: 123 of them take the four-byte header.
  m_datapart.m_rowOffset = 0;
  Bytes twoByte;
  for (int i = 0; i < 123; ++i) twoByte.insert(twoByte.end(), {0x00, 0xE9});
  ASSERT_EQ(TROBIX_OK, add<2>(twoByte));
  EXPECT_EQ(0xF6, row()[1]);
}

TEST_F(CharacterInputTest, TextThatIsNoCharacterIsRefused) {
  struct Case {
    int encoding;
    Bytes text;
    int code;
  };
  // Code 1 stands for text that ends inside a character, code 2 for bytes that are wrong whatever
  // might follow. The first fault decides: 00 41 DE 00 D8 3D has a lone low half before a high
  // half cut by the end, and yields 2.
  const Case cases[] = {
      {4, {0x61, 0x80, 0x62}, 2},        // a stray continuation byte
      {4, {0x61, 0xE2, 0x82}, 1},        // a sequence cut by the end
      {4, {0xC0, 0x80}, 2},              // an overlong form
      {4, {0xF4, 0x90, 0x80, 0x80}, 2},  // above U+10FFFF
      {4, {0xF8, 0x88, 0x80, 0x80, 0x80}, 2},
      {4, {0xE2, 0x41, 0x41}, 2},        // a continuation byte missing
      // Surrogate code points are no UTF-8, also where they pair as CESU-8.
      {4, {0xED, 0xA0, 0xBD, 0xED, 0xB8, 0x80}, 2},
      {4, {0xED, 0xA0, 0x80}, 2},
      {4, {0xED, 0xAF, 0xBF}, 2},
      {4, {0xED, 0xB0, 0x80}, 2},
      {4, {0x61, 0xED, 0xBF, 0xBF}, 2},
      {8, {0x00, 0x11, 0x00, 0x00}, 2},  // above U+10FFFF
      {9, {0x41, 0x00, 0x00}, 1},        // a cut unit
      {2, {0x00, 0x41, 0x00}, 1},
      // UTF-16 surrogate halves without their partner.
      {2, {0xD8, 0x00}, 1},                    // a high half cut by the end
      {2, {0xD8, 0x00, 0x00, 0x41}, 2},        // a high half before no low half
      {2, {0xD8, 0x3D, 0xD8, 0x3D}, 2},        // two high halves
      {2, {0xDC, 0x00}, 2},                    // a lone low half
      {2, {0x00, 0x41, 0xDE, 0x00, 0xD8, 0x3D}, 2},  // a pair the wrong way round
      {3, {0x00, 0xD8, 0x41, 0x00}, 2},
      {3, {0xFF, 0xDB}, 1},
      {3, {0x41, 0x00, 0xFF, 0xDF}, 2},
      {3, {0x00, 0xDE, 0x3D, 0xD8}, 2},
      // Surrogate code points are no UCS-4 characters either.
      {8, {0x00, 0x00, 0xD8, 0x00}, 2},
      {8, {0x00, 0x00, 0x00, 0x41, 0x00, 0x00, 0xDF, 0xFF}, 2},
      {9, {0x00, 0xDC, 0x00, 0x00}, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.encoding);
    m_item.error.clear();
    // Three different values other than zero, so that a reset shows up as well as an advance.
    m_datapart.m_rowOffset = 3;
    m_datapart.m_previousrowoffset = 1;
    m_datapart.m_previouslength = 2;
    // Starts as a success, the opposite of what is expected, so an encoding missing from the
    // switch fails the test.
    TROBIX_Retcode rc = TROBIX_OK;
    switch (c.encoding) {
      case 2: rc = add<2>(c.text); break;
      case 3: rc = add<3>(c.text); break;
      case 4: rc = add<4>(c.text); break;
      case 8: rc = add<8>(c.text); break;
      case 9: rc = add<9>(c.text); break;
    }
    EXPECT_EQ(TROBIX_NOT_OK, rc);
    EXPECT_EQ("Conversion of character parameter (3) failed with return code " + std::to_string(c.code),
              std::string(m_item.firstMessage()));
    EXPECT_EQ(3u, m_datapart.m_rowOffset);
    EXPECT_EQ(1u, m_datapart.m_previousrowoffset);
    EXPECT_EQ(2u, m_datapart.m_previouslength);
    // Offset 3 is where the new value would begin; the untouched filler shows that not even a type
    // code was written.
    EXPECT_EQ(0xEE, m_datapart.getWriteData()[3]);
  }
}

TEST_F(CharacterInputTest, OpenValueAndFullPart) {
  // Left uncommitted, the value blocks the next one: a new value is refused until the open one is
  // finished, and the refusal changes neither the field size nor the row.
  ASSERT_EQ(TROBIX_OK, add<1>({'a', 'b'}, false));
  EXPECT_EQ(2u, m_datapart.m_fieldsize);
  EXPECT_EQ(TROBIX_NOT_OK, add<4>({'c'}));
  EXPECT_STREQ("Conversion of parameter/column (3) from data type UTF8 to NVARCHAR failed", m_item.firstMessage());
  EXPECT_EQ(2u, m_datapart.m_fieldsize);
  EXPECT_EQ(0u, m_datapart.m_rowOffset);

  // Type code, length byte and four characters need exactly six bytes. From offset 1 only five are
  // left and the part counts as full; from offset 0 the same value fits to the last byte.
  PartBuffer small(6);
  ParametersPart tight(small.raw());
  tight.m_rowOffset = 1;
  const Bytes text = {'a', 'b', 'c', 'd'};
  EXPECT_EQ(TROBIX_BUFFER_FULL, m_translator.addCharacterData<1>(tight, m_item, TypeCode_STRING, text.data(),
                                                                 text.data() + 4, true, false, false));
  EXPECT_EQ(1u, tight.m_rowOffset);
  EXPECT_EQ(0u, tight.m_fieldsize);
  EXPECT_EQ(0xEE, tight.getWriteData()[1]);
  tight.m_rowOffset = 0;
  EXPECT_EQ(TROBIX_OK, m_translator.addCharacterData<1>(tight, m_item, TypeCode_STRING, text.data(),
                                                        text.data() + 4, true, false, false));
  EXPECT_EQ(6u, tight.m_rowOffset);
}

TEST_F(CharacterInputTest, ContinuationGrowsTheValueOpenedForExpansion) {
  // Starting behind two bytes proves that the length is patched where the value begins, not at the
  // start of the row. The first piece ends at 2 + 6 + 10 = 18, the second at 22, and the length
  // becomes 14.
  m_datapart.m_rowOffset = 2;
  ASSERT_EQ(TROBIX_OK, add<1>(Bytes(10, 'a'), true, false, true));
  EXPECT_EQ(18u, m_datapart.m_rowOffset);
  ASSERT_EQ(TROBIX_OK, add<4>({'b', 0xC3, 0xA9, 'c'}, true, true));
  const Bytes written = row();
  ASSERT_EQ(22u, written.size());
  EXPECT_EQ((Bytes{0x1D, 0xF7, 14, 0, 0, 0}), Bytes(written.begin() + 2, written.begin() + 8));
  EXPECT_EQ((Bytes{'b', 0xC3, 0xA9, 'c'}), Bytes(written.begin() + 18, written.end()));
  EXPECT_EQ(14u, m_datapart.m_previouslength);

  // A piece needs room for itself behind the row; without it nothing changes.
  PartBuffer small(12);
  ParametersPart tight(small.raw());
  const Bytes first(4, 'x');
  ASSERT_EQ(TROBIX_OK, m_translator.addCharacterData<1>(tight, m_item, TypeCode_STRING, first.data(),
                                                        first.data() + 4, true, false, true));
  EXPECT_EQ(10u, tight.m_rowOffset);
  const Bytes piece(3, 'y');
  EXPECT_EQ(TROBIX_BUFFER_FULL, m_translator.addCharacterData<1>(tight, m_item, TypeCode_STRING, piece.data(),
                                                                 piece.data() + 3, true, true, false));
  EXPECT_EQ(10u, tight.m_rowOffset);
  EXPECT_EQ(4u, tight.m_previouslength);
  // The lowest length byte, behind the type code and the 0xF7 marker; it must still say 4 after
  // the refused piece.
  EXPECT_EQ(4, tight.getWriteData()[2]);
  EXPECT_EQ(TROBIX_OK, m_translator.addCharacterData<1>(tight, m_item, TypeCode_STRING, piece.data(),
                                                        piece.data() + 2, true, true, false));
  EXPECT_EQ(12u, tight.m_rowOffset);
  EXPECT_EQ(6, tight.getWriteData()[2]);
  EXPECT_EQ(0u, m_item.error.getTotalErrorCount());
}

TEST(Ucs4PadLength, TrailingPadUnits) {
  const unsigned char beABlanks[] = {0, 0, 0, 'A', 0, 0, 0, ' ', 0, 0, 0, ' '};
  const unsigned char leBlanks[] = {' ', 0, 0, 0, ' ', 0, 0, 0, ' ', 0, 0, 0};
  // The result is the length in bytes without the trailing pad units. Read in the wrong byte order
  // a blank is no pad, so all 12 bytes stay.
  EXPECT_EQ(4, ucs4_padlength(beABlanks, 12, ' ', false));
  EXPECT_EQ(12, ucs4_padlength(beABlanks, 12, ' ', true));
  EXPECT_EQ(0, ucs4_padlength(leBlanks, 12, ' ', true));
  // A cut unit at the end is ignored: 7 bytes count as 4, and 3 bytes as none.
  EXPECT_EQ(4, ucs4_padlength(beABlanks, 7, ' ', false));
  EXPECT_EQ(0, ucs4_padlength(leBlanks, 7, ' ', true));
  EXPECT_EQ(0, ucs4_padlength(beABlanks, 3, ' ', false));
  EXPECT_EQ(0, ucs4_padlength(beABlanks, 0, ' ', false));
}

}  // namespace
}  // namespace Conversion
}  // namespace TROBIX
