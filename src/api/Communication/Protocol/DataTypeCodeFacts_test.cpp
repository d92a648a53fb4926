#include "api/Communication/Protocol/DataTypeCodeFacts.hpp"

#include <gtest/gtest.h>

#include <climits>
#include <cstdint>
#include <set>

namespace Communication {
namespace Protocol {
namespace {

using F = TypeFamily;
using R = RowForm;
using L = LobForm;
using S = SlotForm;
using P = ParamForm;
using T = TextKind;
using O = OptionForm;

// Every enumerator below 128 with what the wire says of its values, written
// out here rather than read from the table: the size of a value in a row
// (TINYINT 2, ..., a length prefix, a LOB descriptor, none), which codes are
// LOB values, which a row-slot image keeps in variable groups or as LOBs,
// how a parameters part sends a value (after a length indicator, or in a
// fixed number of bytes: an integer without its NULL marker, a CLOB in a
// 9-byte descriptor, TEXT as text), and which codes a connection without
// spatial types reads as VARBINARY, and which kind of text a character code
// carries (the CHAR kinds, the N kinds, the server's text types), and how
// an option value of the type lies (INT 4 bytes, BIGINT and DOUBLE 8,
// BOOLEAN 1, STRING, NSTRING and BSTRING after a 2-byte length).
struct Expected {
  DataTypeCodeEnum code;
  TypeFamily family;
  RowForm row;
  int rowSize;
  LobForm lob;
  SlotForm slot;
  ParamForm param;
  int paramSize;
  bool binaryWithoutSpatialTypes;
  TextKind text;
  OptionForm option;
  int optionSize;
};
const Expected kCodes[] = {
    {TypeCode_NULL, F::kNone, R::kNone, 0, L::kNone, S::kFixed, P::kFixed, 0, false, T::kNone, O::kNone, 0},
    {TypeCode_TINYINT, F::kNumber, R::kMarked, 2, L::kNone, S::kFixed, P::kFixed, 1, false, T::kNone, O::kNone, 0},
    {TypeCode_SMALLINT, F::kNumber, R::kMarked, 3, L::kNone, S::kFixed, P::kFixed, 2, false, T::kNone, O::kNone, 0},
    {TypeCode_INT, F::kNumber, R::kMarked, 5, L::kNone, S::kFixed, P::kFixed, 4, false, T::kNone, O::kFixed, 4},
    {TypeCode_BIGINT, F::kNumber, R::kMarked, 9, L::kNone, S::kFixed, P::kFixed, 8, false, T::kNone, O::kFixed, 8},
    {TypeCode_DECIMAL, F::kNumber, R::kFixed, 16, L::kNone, S::kFixed, P::kFixed, 16, false, T::kNone, O::kNone, 0},
    {TypeCode_REAL, F::kNumber, R::kFixed, 4, L::kNone, S::kFixed, P::kFixed, 4, false, T::kNone, O::kNone, 0},
    {TypeCode_DOUBLE, F::kNumber, R::kFixed, 8, L::kNone, S::kFixed, P::kFixed, 8, false, T::kNone, O::kFixed, 8},
    {TypeCode_CHAR, F::kCharacter, R::kPrefixed, 0, L::kNone, S::kFixed, P::kPrefixed, 0, false, T::kChar, O::kNone, 0},
    {TypeCode_VARCHAR1, F::kCharacter, R::kPrefixed, 0, L::kNone, S::kVariable, P::kPrefixed, 0, false, T::kChar, O::kNone, 0},
    {TypeCode_NCHAR, F::kCharacter, R::kPrefixed, 0, L::kNone, S::kFixed, P::kPrefixed, 0, false, T::kNChar, O::kNone, 0},
    {TypeCode_NVARCHAR, F::kCharacter, R::kPrefixed, 0, L::kNone, S::kVariable, P::kPrefixed, 0, false, T::kNChar, O::kNone, 0},
    {TypeCode_BINARY, F::kBinary, R::kPrefixed, 0, L::kNone, S::kFixed, P::kPrefixed, 0, false, T::kNone, O::kNone, 0},
    {TypeCode_VARBINARY, F::kBinary, R::kPrefixed, 0, L::kNone, S::kVariable, P::kPrefixed, 0, false, T::kNone, O::kNone, 0},
    {TypeCode_DATE, F::kDateTime, R::kFixed, 4, L::kNone, S::kFixed, P::kFixed, 4, false, T::kNone, O::kNone, 0},
    {TypeCode_TIME, F::kDateTime, R::kFixed, 4, L::kNone, S::kFixed, P::kFixed, 4, false, T::kNone, O::kNone, 0},
    {TypeCode_TIMESTAMP, F::kDateTime, R::kFixed, 8, L::kNone, S::kFixed, P::kFixed, 8, false, T::kNone, O::kNone, 0},
    {TypeCode_CLOB, F::kCharacter, R::kLobDescriptor, 0, L::kLob, S::kLob, P::kFixed, 9, false, T::kChar, O::kNone, 0},
    {TypeCode_NCLOB, F::kCharacter, R::kLobDescriptor, 0, L::kLob, S::kLob, P::kFixed, 9, false, T::kNChar, O::kNone, 0},
    {TypeCode_BLOB, F::kBinary, R::kLobDescriptor, 0, L::kLob, S::kLob, P::kFixed, 9, false, T::kNone, O::kNone, 0},
    {TypeCode_BOOLEAN, F::kBoolean, R::kFixed, 1, L::kNone, S::kFixed, P::kFixed, 1, false, T::kNone, O::kFixed, 1},
    {TypeCode_STRING, F::kCharacter, R::kPrefixed, 0, L::kNone, S::kVariable, P::kPrefixed, 0, false, T::kChar, O::kPrefixed, 0},
    {TypeCode_NSTRING, F::kCharacter, R::kPrefixed, 0, L::kNone, S::kVariable, P::kPrefixed, 0, false, T::kNChar, O::kPrefixed, 0},
    {TypeCode_LOCATOR, F::kBinary, R::kLobDescriptor, 0, L::kLocator, S::kFixed, P::kFixed, 0, false, T::kNone, O::kNone, 0},
    {TypeCode_NLOCATOR, F::kCharacter, R::kLobDescriptor, 0, L::kLocator, S::kFixed, P::kFixed, 0, false, T::kNChar, O::kNone, 0},
    {TypeCode_BSTRING, F::kBinary, R::kPrefixed, 0, L::kNone, S::kVariable, P::kPrefixed, 0, false, T::kNone, O::kPrefixed, 0},
    {TypeCode_VARCHAR2, F::kCharacter, R::kPrefixed, 0, L::kNone, S::kVariable, P::kPrefixed, 0, false, T::kChar, O::kNone, 0},
    {TypeCode_TABLE, F::kNone, R::kFixed, 8, L::kNone, S::kFixed, P::kFixed, 0, false, T::kNone, O::kNone, 0},
    {TypeCode_KUVOSTREAM, F::kKuvo, R::kNone, 0, L::kNone, S::kFixed, P::kPrefixed, 0, false, T::kNone, O::kNone, 0},
    {TypeCode_KUVOSTRUCT, F::kKuvo, R::kPrefixed, 0, L::kNone, S::kFixed, P::kPrefixed, 0, false, T::kNone, O::kNone, 0},
    {TypeCode_TEXT, F::kCharacter, R::kLobDescriptor, 0, L::kTextLob, S::kFixed, P::kPrefixed, 0, false, T::kTextType, O::kNone, 0},
    {TypeCode_SHORTTEXT, F::kCharacter, R::kPrefixed, 0, L::kNone, S::kFixed, P::kPrefixed, 0, false, T::kTextType, O::kNone, 0},
    {TypeCode_BINTEXT, F::kBinary, R::kLobDescriptor, 0, L::kTextLob, S::kFixed, P::kPrefixed, 0, false, T::kNone, O::kNone, 0},
    {TypeCode_ALPHANUM, F::kCharacter, R::kPrefixed, 0, L::kNone, S::kFixed, P::kPrefixed, 0, false, T::kTextType, O::kNone, 0},
    {TypeCode_LONGDATE, F::kDateTime, R::kFixed, 8, L::kNone, S::kFixed, P::kFixed, 8, false, T::kNone, O::kNone, 0},
    {TypeCode_SECONDDATE, F::kDateTime, R::kFixed, 8, L::kNone, S::kFixed, P::kFixed, 8, false, T::kNone, O::kNone, 0},
    {TypeCode_DAYDATE, F::kDateTime, R::kFixed, 4, L::kNone, S::kFixed, P::kFixed, 4, false, T::kNone, O::kNone, 0},
    {TypeCode_SECONDTIME, F::kDateTime, R::kFixed, 4, L::kNone, S::kFixed, P::kFixed, 4, false, T::kNone, O::kNone, 0},
    {TypeCode_ST_GEOMETRY, F::kSpatial, R::kPrefixed, 0, L::kNone, S::kFixed, P::kPrefixed, 0, true, T::kNone, O::kNone, 0},
    {TypeCode_ST_POINT, F::kSpatial, R::kPrefixed, 0, L::kNone, S::kFixed, P::kPrefixed, 0, true, T::kNone, O::kNone, 0},
    {TypeCode_KUVO_ITAB, F::kKuvo, R::kNone, 0, L::kNone, S::kFixed, P::kFixed, 0, false, T::kNone, O::kNone, 0},
    {TypeCode_ST_POINTZ, F::kSpatial, R::kNone, 0, L::kNone, S::kFixed, P::kPrefixed, 0, false, T::kNone, O::kNone, 0},
};

// Every NULL variant an enumerator names, with the code it stands for.
struct NullVariant {
  DataTypeCodeEnum variant;
  DataTypeCodeEnum of;
};
const NullVariant kNamedNullVariants[] = {
    {TypeCode_NULL_NULL, TypeCode_NULL},
    {TypeCode_TINYINT_NULL, TypeCode_TINYINT},
    {TypeCode_DECIMAL_NULL, TypeCode_DECIMAL},
    {TypeCode_REAL_NULL, TypeCode_REAL},
    {TypeCode_DOUBLE_NULL, TypeCode_DOUBLE},
    {TypeCode_BINARY_NULL, TypeCode_BINARY},
    {TypeCode_DATE_NULL, TypeCode_DATE},
    {TypeCode_TIME_NULL, TypeCode_TIME},
    {TypeCode_TIMESTAMP_NULL, TypeCode_TIMESTAMP},
    {TypeCode_CLOB_NULL, TypeCode_CLOB},
    {TypeCode_NCLOB_NULL, TypeCode_NCLOB},
    {TypeCode_BLOB_NULL, TypeCode_BLOB},
    {TypeCode_BOOLEAN_NULL, TypeCode_BOOLEAN},
    {TypeCode_KUVOSTRUCT_NULL, TypeCode_KUVOSTRUCT},
    {TypeCode_TEXT_NULL, TypeCode_TEXT},
    // These two are not their code plus 128.
    {TypeCode_ALPHANUM_NULL, TypeCode_ALPHANUM},
    {TypeCode_SHORTTEXT_NULL, TypeCode_SHORTTEXT},
};

TEST(DataTypeCodeFacts, EveryEnumeratorHasItsFacts) {
  for (const Expected& e : kCodes) {
    SCOPED_TRACE(static_cast<int>(e.code));
    const DataTypeCodeFacts& facts = typeCodeFacts(static_cast<std::uint8_t>(e.code));
    EXPECT_EQ(e.code, facts.code);
    EXPECT_TRUE(facts.named);
    EXPECT_FALSE(facts.nullVariant);
    EXPECT_EQ(e.code, facts.valueCode);
    EXPECT_EQ(e.family, facts.family);
    EXPECT_EQ(e.row, facts.row);
    EXPECT_EQ(e.rowSize, facts.rowSize);
    EXPECT_EQ(e.lob, facts.lob);
    EXPECT_EQ(e.slot, facts.slot);
    EXPECT_EQ(e.param, facts.param);
    EXPECT_EQ(e.paramSize, facts.paramSize);
    EXPECT_EQ(e.binaryWithoutSpatialTypes, facts.binaryWithoutSpatialTypes);
    EXPECT_EQ(e.text, facts.text);
    EXPECT_EQ(e.option, facts.option);
    EXPECT_EQ(e.optionSize, facts.optionSize);
  }
}

TEST(DataTypeCodeFacts, EveryNamedNullVariantStandsForItsCode) {
  for (const NullVariant& n : kNamedNullVariants) {
    SCOPED_TRACE(static_cast<int>(n.variant));
    const DataTypeCodeFacts& facts = typeCodeFacts(static_cast<std::uint8_t>(n.variant));
    EXPECT_TRUE(facts.named);
    EXPECT_TRUE(facts.nullVariant);
    EXPECT_EQ(n.of, facts.valueCode);
    EXPECT_EQ(&typeCodeFacts(static_cast<std::uint8_t>(n.of)), &valueFacts(static_cast<std::uint8_t>(n.variant)));
    // A NULL variant carries no value of its own, but is a LOB's when its
    // code is.
    EXPECT_EQ(RowForm::kNone, facts.row);
    EXPECT_EQ(typeCodeFacts(static_cast<std::uint8_t>(n.of)).lob, facts.lob);
  }
}

// Every byte a reply may carry: the enumerators are named and no other
// code is; the NULL variants are their code plus 128 but for ALPHANUM's and
// SHORTTEXT's; a code nobody names has no facts.
TEST(DataTypeCodeFacts, EveryByteHasARowAndOnlyTheEnumeratorsAreNamed) {
  std::set<int> named;
  std::set<int> codes;
  for (const Expected& e : kCodes) {
    named.insert(e.code);
    codes.insert(e.code);
  }
  for (const NullVariant& n : kNamedNullVariants) named.insert(n.variant);
  for (int b = 0; b < 256; ++b) {
    SCOPED_TRACE(b);
    const DataTypeCodeFacts& facts = typeCodeFacts(static_cast<std::uint8_t>(b));
    EXPECT_EQ(b, facts.code);
    EXPECT_EQ(named.count(b) == 1, facts.named);
    int of = -1;
    if (b == TypeCode_ALPHANUM_NULL) {
      of = TypeCode_ALPHANUM;
    } else if (b == TypeCode_SHORTTEXT_NULL) {
      of = TypeCode_SHORTTEXT;
    } else if (b >= 128 && codes.count(b - 128) == 1 && b - 128 != TypeCode_ALPHANUM && b - 128 != TypeCode_SHORTTEXT) {
      of = b - 128;
    }
    EXPECT_EQ(of >= 0, facts.nullVariant);
    EXPECT_EQ(of >= 0 ? of : b, facts.valueCode);
    if (codes.count(b) == 0) {
      EXPECT_EQ(TypeFamily::kNone, facts.family);
      EXPECT_EQ(RowForm::kNone, facts.row);
      EXPECT_EQ(0, facts.rowSize);
      EXPECT_EQ(of >= 0 ? typeCodeFacts(static_cast<std::uint8_t>(of)).lob : LobForm::kNone, facts.lob);
      EXPECT_EQ(SlotForm::kFixed, facts.slot);
      // A NULL variant or an unnamed code sends no value of its own.
      EXPECT_EQ(ParamForm::kFixed, facts.param);
      EXPECT_EQ(0, facts.paramSize);
      EXPECT_FALSE(facts.binaryWithoutSpatialTypes);
      EXPECT_EQ(TextKind::kNone, facts.text);
      EXPECT_EQ(OptionForm::kNone, facts.option);
      EXPECT_EQ(0, facts.optionSize);
    }
  }
}

// The two questions most code asks, over every byte: which codes are LOB
// values (their NULL variants too), and which carry a length prefix in rows.
TEST(DataTypeCodeFacts, LobValuesAndLengthPrefixesOverEveryByte) {
  const std::set<int> lobs = {TypeCode_CLOB, TypeCode_NCLOB, TypeCode_BLOB, TypeCode_LOCATOR, TypeCode_NLOCATOR,
                              TypeCode_TEXT, TypeCode_BINTEXT,
                              // their NULL variants
                              153, 154, 155, 159, 160, 179, 181};
  const std::set<int> prefixed = {TypeCode_CHAR,      TypeCode_VARCHAR1,   TypeCode_NCHAR,      TypeCode_NVARCHAR,
                                  TypeCode_BINARY,    TypeCode_VARBINARY,  TypeCode_STRING,     TypeCode_NSTRING,
                                  TypeCode_BSTRING,   TypeCode_VARCHAR2,   TypeCode_KUVOSTRUCT, TypeCode_SHORTTEXT,
                                  TypeCode_ALPHANUM,  TypeCode_ST_GEOMETRY, TypeCode_ST_POINT};
  // A parameters part gives a length indicator to these: the row's
  // length-prefixed codes and four more.
  std::set<int> sentPrefixed = prefixed;
  sentPrefixed.insert({TypeCode_KUVOSTREAM, TypeCode_TEXT, TypeCode_BINTEXT, TypeCode_ST_POINTZ});
  for (int b = 0; b < 256; ++b) {
    SCOPED_TRACE(b);
    EXPECT_EQ(lobs.count(b) == 1, isLOBValueCode(static_cast<std::uint8_t>(b)));
    EXPECT_EQ(prefixed.count(b) == 1, isLengthPrefixedInRows(static_cast<std::uint8_t>(b)));
    EXPECT_EQ(sentPrefixed.count(b) == 1, isLengthPrefixedInParameters(static_cast<std::uint8_t>(b)));
  }
}

// A code held in an int finds its row only when a byte holds it: a value
// past either end gives no row rather than the row it would wrap onto (256
// onto NULL, -1 onto 255).
TEST(DataTypeCodeFacts, FindTypeCodeFactsAnswersNoRowOutsideTheBytes) {
  for (int outside : {-1, 256, 257, -256, 511, INT_MIN, INT_MAX}) {
    SCOPED_TRACE(outside);
    EXPECT_EQ(nullptr, findTypeCodeFacts(outside));
  }
  struct Case {
    int code;
    bool named;
    F family;
    R row;
    int rowSize;
    L lob;
  };
  const Case cases[] = {
      {0, true, F::kNone, R::kNone, 0, L::kNone},               // NULL
      {3, true, F::kNumber, R::kMarked, 5, L::kNone},           // INT
      {11, true, F::kCharacter, R::kPrefixed, 0, L::kNone},     // NVARCHAR
      {27, true, F::kBinary, R::kLobDescriptor, 0, L::kLob},    // BLOB
      {155, true, F::kNone, R::kNone, 0, L::kLob},              // BLOB's NULL variant
      {127, false, F::kNone, R::kNone, 0, L::kNone},            // no enumerator
      {255, false, F::kNone, R::kNone, 0, L::kNone},            // the last byte
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.code);
    const DataTypeCodeFacts* facts = findTypeCodeFacts(c.code);
    ASSERT_NE(nullptr, facts);
    EXPECT_EQ(c.code, facts->code);
    EXPECT_EQ(c.named, facts->named);
    EXPECT_EQ(c.family, facts->family);
    EXPECT_EQ(c.row, facts->row);
    EXPECT_EQ(c.rowSize, facts->rowSize);
    EXPECT_EQ(c.lob, facts->lob);
  }
  static_assert(findTypeCodeFacts(-1) == nullptr && findTypeCodeFacts(256) == nullptr,
                "an int past either end of a byte has no row");
}

}  // namespace
}  // namespace Protocol
}  // namespace Communication
