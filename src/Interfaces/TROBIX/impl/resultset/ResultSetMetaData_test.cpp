/*
 * Checks how column and parameter descriptions answer from translators, with the two presentation
 * flags on and off. A Translators fixture builds the translators through the factory and owns
 * them, while Columns and Parameters are minimal implementations that hold only pointers and look
 * them up by 1-based index. A test therefore keeps its Translators alive for as long as it queries
 * a Columns or Parameters object. Because the flags are fixed at construction, a test compares
 * settings by building several objects over the same translators.
 */
#include "Interfaces/TROBIX/impl/lob/TranslatorFactory.hpp"
#include "Interfaces/TROBIX/impl/resultset/ResultSetMetaData.hpp"

#include <gtest/gtest.h>

#include <vector>

#include "Interfaces/TROBIX/impl/conversion/Translator.hpp"
#include "testsupport/FakeTranslatorItem.hpp"
#include "testsupport/TestTranslator.hpp"

namespace TROBIX {
namespace {

using namespace Communication::Protocol;
using Conversion::Translator;

// Translators made by the factory, destroyed with the test.
class Translators {
 public:
  ~Translators() {
    // The destructor body runs before the members are destroyed, so the allocator inside item
    // still exists here.
    for (Translator* t : list) Translator::destroy(t, item.getAllocator());
  }
  Translator* column(std::uint8_t type, std::int16_t length = 10, std::uint16_t frac = 0) {
    // The number is taken before the push, so the first translator gets 1, matching the 1-based
    // lookup.
    list.push_back(makeTranslator(static_cast<unsigned>(list.size() + 1),
                                      testsupport::columnEntry(type, length, frac), Conversion::ColumnNames(), item,
                                      item.error));
    return list.back();
  }
  Translator* parameter(std::uint8_t type, std::uint8_t mode = 1) {
    // The same 1-based position is passed for both numbers; the default mode 1 reads back as
    // parameterModeIn.
    list.push_back(makeTranslator(static_cast<unsigned>(list.size() + 1), static_cast<unsigned>(list.size() + 1),
                                      testsupport::parameterEntry(type, mode), Conversion::NameBytes(), item,
                                      item.error));
    return list.back();
  }
  testsupport::FakeTranslatorItem item;
  std::vector<Translator*> list;
};

class Columns : public ResultSetMetaData {
 public:
  Columns(bool decfloatscale, bool mapdatatypes, std::vector<Translator*> t)
      : ResultSetMetaData(decfloatscale, mapdatatypes), m_t(std::move(t)) {}
  std::uint32_t getColumnCount() const override { return static_cast<std::uint32_t>(m_t.size()); }
  Translator* getColumnTranslator(std::size_t index) const override {
    // Index 0 is refused before the subtraction can wrap. A caller's -1 arrives as the largest
    // size_t, so the upper bound check refuses it too.
    return index == 0 || index > m_t.size() ? nullptr : m_t[index - 1];
  }
  const CodePage* getCodePage() const override { return nullptr; }

 private:
  std::vector<Translator*> m_t;
};

class Parameters : public ParameterMetaData {
 public:
  Parameters(bool decfloatscale, bool mapdatatypes, std::vector<Translator*> t)
      : ParameterMetaData(decfloatscale, mapdatatypes), m_t(std::move(t)) {}
  std::uint32_t getParameterCount() const override { return static_cast<std::uint32_t>(m_t.size()); }
  Translator* getParameterTranslator(std::uint32_t index) const override {
    // Here -1 arrives as 4294967295, again beyond any list these tests build.
    return index == 0 || index > m_t.size() ? nullptr : m_t[index - 1];
  }
  const CodePage* getCodePage() const override { return nullptr; }

 private:
  std::vector<Translator*> m_t;
};

TEST(ResultSetMetaData, TypesMappedOnlyWithCompatibleMetadata) {
  struct Case {
    std::uint8_t type;
    int plain, mapped;
  };
  // NSTRING and INT keep their type under mapping, so the table also catches a mapping that
  // reaches too far.
  const Case cases[] = {
      {TypeCode_SHORTTEXT, 52, 11}, {TypeCode_DAYDATE, 63, 14}, {TypeCode_NSTRING, 30, 30},
      {TypeCode_ALPHANUM, 55, 11},  {TypeCode_LONGDATE, 61, 16}, {TypeCode_INT, 3, 3},
  };
  for (const Case& c : cases) {
    // The cast makes a failure print the type code as a number, since a uint8_t would print as a
    // character.
    SCOPED_TRACE(static_cast<int>(c.type));
    Translators t;
    const std::vector<Translator*> one = {t.column(c.type)};
    EXPECT_EQ(c.plain, Columns(false, false, one).getColumnType(1));
    EXPECT_EQ(c.mapped, Columns(false, true, one).getColumnType(1));
  }
}

TEST(ResultSetMetaData, DecimalFloatScaleOnlyWhenAskedFor) {
  Translators t;
  // A braced list is evaluated left to right, so these become columns 1 and 2. The first flag
  // changes only column 1, whose fraction 32767 is reported as 0 without it; the fraction 2 is
  // reported either way.
  const std::vector<Translator*> cols = {t.column(TypeCode_DECIMAL, 34, 32767), t.column(TypeCode_DECIMAL, 10, 2)};
  EXPECT_EQ(0, Columns(false, false, cols).getScale(1));
  EXPECT_EQ(32767, Columns(true, false, cols).getScale(1));
  EXPECT_EQ(2, Columns(false, false, cols).getScale(2));
  EXPECT_EQ(2, Columns(true, false, cols).getScale(2));
  EXPECT_EQ(10, Columns(false, false, cols).getPrecision(2));
}

TEST(ResultSetMetaData, IndexWithoutTranslatorGetsUnknownAnswers) {
  Translators t;
  // With one column, 0, -1 and 2 cover zero, negative and just past the end. Mapping is on to show
  // that an unknown type stays unknown.
  const Columns cols(false, true, {t.column(TypeCode_INT)});
  char name[8];
  TROBIX_Length length = 0;
  for (int index : {0, -1, 2}) {
    SCOPED_TRACE(index);
    EXPECT_EQ(TROBIX_SQLTYPE_UNKNOWN, cols.getColumnType(index));
    EXPECT_EQ(ResultSetMetaData::columnNullableUnknown, cols.isNullable(index));
    EXPECT_EQ(0, cols.getScale(index));
    EXPECT_EQ(0, cols.getColumnLength(index));
    EXPECT_FALSE(cols.isIdentity(index));
    EXPECT_EQ(TROBIX_NOT_OK, cols.getColumnName(index, name, TROBIX_StringEncodingType::Ascii, sizeof name, &length));
  }
  // This call takes no column index, so it stands outside the loop.
  EXPECT_EQ(TROBIX_NOT_OK, cols.getTableLiteralName(name, TROBIX_StringEncodingType::Ascii, sizeof name, &length));
}

TEST(ParameterMetaData, TypesAndModes) {
  Translators t;
  const std::vector<Translator*> params = {t.parameter(TypeCode_NSTRING), t.parameter(TypeCode_TABLE, 4),
                                           t.parameter(TypeCode_INT, 2)};
  const Parameters plain(false, false, params);
  const Parameters mapped(false, true, params);
  EXPECT_EQ(30, plain.getParameterType(1));
  // Parameters map differently from columns: an NSTRING column stays 30 under mapping, while an
  // NSTRING parameter becomes 11.
  EXPECT_EQ(11, mapped.getParameterType(1));
  EXPECT_EQ(TROBIX_SQLTYPE_UNKNOWN, plain.getParameterType(2));  // a table either way
  EXPECT_EQ(TROBIX_SQLTYPE_UNKNOWN, mapped.getParameterType(2));
  EXPECT_EQ(ParameterMetaData::parameterModeIn, plain.getParameterMode(1));
  EXPECT_EQ(ParameterMetaData::parameterModeOut, plain.getParameterMode(2));
  EXPECT_EQ(ParameterMetaData::parameterModeInOut, plain.getParameterMode(3));
  // Index 4 is one past the three parameters, and index 0 below covers the other end.
  EXPECT_EQ(ParameterMetaData::parameterModeUnknown, plain.getParameterMode(4));
  EXPECT_EQ(ParameterMetaData::parameterNullableUnknown, plain.isNullable(0));
}

}  // namespace
}  // namespace TROBIX
