/*
 * Checks which translator class the factory picks for columns and parameters across types, modes
 * and data-format versions, and that a failed build keeps no memory and converting takes none. The
 * fixture sets the version on a fake connection item, has one translator made, turns its dynamic
 * type into a short name and destroys it, so most tests are tables of input and expected name. A
 * refused type shows up as "error", and its message is then read from the item, which holds the
 * errors of the latest call.
 */
#include "Interfaces/TROBIX/impl/conversion/Translator.hpp"

#include <cstring>
#include <string>
#include <typeinfo>

#include <gtest/gtest.h>

#include "Interfaces/TROBIX/impl/conversion/AlphanumTranslator.hpp"
#include "Interfaces/TROBIX/impl/conversion/BooleanTranslator.hpp"
#include "Interfaces/TROBIX/impl/conversion/ConverterMap.hpp"
#include "Interfaces/TROBIX/impl/conversion/DaydateTranslator.hpp"
#include "Interfaces/TROBIX/impl/conversion/DecimalTranslator.hpp"
#include "Interfaces/TROBIX/impl/conversion/FloatTranslators.hpp"
#include "Interfaces/TROBIX/impl/conversion/IntegerTranslators.hpp"
#include "Interfaces/TROBIX/impl/conversion/KuvoStreamTranslator.hpp"
#include "Interfaces/TROBIX/impl/conversion/KuvoStructTranslator.hpp"
#include "Interfaces/TROBIX/impl/conversion/SeconddateTranslator.hpp"
#include "Interfaces/TROBIX/impl/conversion/SecondtimeTranslator.hpp"
#include "Interfaces/TROBIX/impl/lob/LOBTranslator.hpp"
#include "Interfaces/TROBIX/impl/conversion/ShellTranslators.hpp"
#include "Interfaces/TROBIX/impl/conversion/TableTranslator.hpp"
#include "Interfaces/TROBIX/impl/lob/TranslatorFactory.hpp"
#include "testsupport/FakeTranslatorItem.hpp"
#include "testsupport/TestTranslator.hpp"
#include "api/Communication/Protocol/ParametersPart.hpp"
#include "api/Communication/Protocol/PartTestSupport.hpp"
#include "testsupport/BlockCountingAllocator.hpp"

namespace TROBIX {
namespace Conversion {
namespace {

using namespace Communication::Protocol;
using testsupport::columnEntry;
using testsupport::FakeTranslatorItem;
using testsupport::parameterEntry;

// Each helper call starts from an empty error list and destroys the translator it had made, so the
// cases of a table do not affect one another.
class FactoryTest : public ::testing::Test {
 protected:
  // The class made for a column, or "error" with the message checked.
  std::string column(std::uint8_t type, int version) {
    m_item.dataformatversion = version;
    m_item.error.clear();
    // nameOf destroys the translator, so the count of live blocks must be back where it was; a
    // block still held for one of its members would show here.
    const long before = m_allocator.liveBlocks();
    Translator* t = makeTranslator(1, columnEntry(type), ColumnNames(), m_item, m_item.error);
    const std::string name = nameOf(t);
    if (t != nullptr) {
      EXPECT_EQ(before, m_allocator.liveBlocks());
    }
    return name;
  }
  std::string parameter(std::uint8_t type, std::uint8_t mode, int version) {
    m_item.dataformatversion = version;
    m_item.error.clear();
    const long before = m_allocator.liveBlocks();
    // Index 2 and output index 1 differ, so the expected message with (2) also shows that the
    // error names the parameter index.
    Translator* t = makeTranslator(2, 1, parameterEntry(type, mode), NameBytes(), m_item, m_item.error);
    const std::string name = nameOf(t);
    if (t != nullptr) {
      EXPECT_EQ(before, m_allocator.liveBlocks());
    }
    return name;
  }
  std::string nameOf(Translator* t) {
    if (t == nullptr) return "error";
    std::string name;
    // typeid compares the exact class, so a class derived from one of these would not pass for it.
    // Classes not in the chain, LongdateTranslator for one, come out as "other".
    if (typeid(*t) == typeid(BooleanTranslator)) name = "Boolean";
    else if (typeid(*t) == typeid(TinyIntTranslator)) name = "TinyInt";
    else if (typeid(*t) == typeid(SmallIntTranslator)) name = "SmallInt";
    else if (typeid(*t) == typeid(IntTranslator)) name = "Int";
    else if (typeid(*t) == typeid(BigIntTranslator)) name = "BigInt";
    else if (typeid(*t) == typeid(DecimalTranslator)) name = "Decimal";
    else if (typeid(*t) == typeid(DoubleTranslator)) name = "Double";
    else if (typeid(*t) == typeid(RealTranslator)) name = "Real";
    else if (typeid(*t) == typeid(StringTranslator)) name = "String";
    else if (typeid(*t) == typeid(AlphanumTranslator)) name = "Alphanum";
    else if (typeid(*t) == typeid(BinaryTranslator)) name = "Binary";
    else if (typeid(*t) == typeid(LOBTranslator)) name = "LOB";
    else if (typeid(*t) == typeid(DateTranslator)) name = "Date";
    else if (typeid(*t) == typeid(TimeTranslator)) name = "Time";
    else if (typeid(*t) == typeid(EvalTypeDateTranslator)) name = "EvalTypeDate";
    else if (typeid(*t) == typeid(EvalTypeTimeTranslator)) name = "EvalTypeTime";
    else if (typeid(*t) == typeid(DaydateTranslator)) name = "Daydate";
    else if (typeid(*t) == typeid(SecondtimeTranslator)) name = "Secondtime";
    else if (typeid(*t) == typeid(TableTranslator)) name = "Table";
    else if (typeid(*t) == typeid(KuvoItabTranslator)) name = "KuvoItab";
    else if (typeid(*t) == typeid(KuvoStreamTranslator)) name = "KuvoStream";
    else name = "other";
    // From here on the pointer is dead; the callers still compare it with null but must not follow
    // it.
    Translator::destroy(t, m_allocator);
    return name;
  }

  // Declared before m_item, whose initializer takes it: members are built in the order of
  // declaration and destroyed in reverse.
  viz::testing::BlockCountingAllocator m_allocator;
  FakeTranslatorItem m_item{m_allocator};
};

TEST_F(FactoryTest, ColumnsByVersion) {
  struct Case {
    std::uint8_t type;
    int version;
    const char* made;
  };
  // The rows stand on both sides of the version limits: BOOLEAN at 6, 7 and 8, DATE at 2 and 3,
  // ALPHANUM at 3 and 4. Version 8 counts as level 1, so TIME goes from Secondtime at 7 back to
  // EvalTypeTime at 8.
  const Case cases[] = {
      {TypeCode_BOOLEAN, 6, "error"},      {TypeCode_BOOLEAN, 7, "Boolean"},   {TypeCode_BOOLEAN, 8, "error"},
      {TypeCode_BINTEXT, 5, "error"},      {TypeCode_BINTEXT, 6, "LOB"},       {TypeCode_DATE, 1, "EvalTypeDate"},
      {TypeCode_DATE, 2, "EvalTypeDate"},  {TypeCode_DATE, 3, "Daydate"},      {TypeCode_TIME, 7, "Secondtime"},
      {TypeCode_TIME, 8, "EvalTypeTime"},  {TypeCode_ALPHANUM, 3, "String"},   {TypeCode_ALPHANUM, 4, "Alphanum"},
      {TypeCode_ST_POINT, 5, "Binary"},    {TypeCode_TABLE, 7, "error"},       {TypeCode_KUVO_ITAB, 7, "error"},
      {TypeCode_ST_POINTZ, 7, "error"},    {TypeCode_TINYINT, 1, "TinyInt"},   {TypeCode_DECIMAL, 0, "Decimal"},
      {TypeCode_DOUBLE, 7, "Double"},      {TypeCode_REAL, 7, "Real"},         {TypeCode_NVARCHAR, 7, "String"},
  };
  for (const Case& c : cases) {
    // A uint8_t would be streamed as a character, so the type is cast to print as a number.
    SCOPED_TRACE(static_cast<int>(c.type));
    SCOPED_TRACE(c.version);
    EXPECT_EQ(c.made, column(c.type, c.version));
    if (std::string(c.made) == "error") {
      EXPECT_EQ("Unsupported database type in parameter/column (1), unexpected type (" +
                    std::to_string(static_cast<int>(c.type)) + ").",
                std::string(m_item.firstMessage()));
      EXPECT_EQ(-10333, m_item.error.getErrorCode(0));
    }
  }
}

TEST_F(FactoryTest, ParametersByModeAndVersion) {
  const std::uint8_t in = ParameterMode_input, inout = ParameterMode_inoutput, out = ParameterMode_output;
  struct Case {
    std::uint8_t type;
    std::uint8_t mode;
    int version;
    const char* made;
  };
  // At version 1 TABLE is made for output and refused for input, KUVO_ITAB the other way round; at
  // version 0 TABLE is made for input too. ALPHANUM shows that the mode counts beside the version:
  // at version 8 output gives Alphanum and input String.
  const Case cases[] = {
      {TypeCode_TINYINT, in, 7, "Int"},         {TypeCode_TINYINT, inout, 7, "TinyInt"},
      {TypeCode_SMALLINT, in, 1, "Int"},        {TypeCode_SMALLINT, out, 1, "SmallInt"},
      {TypeCode_TINYINT, in, 0, "Int"},         {TypeCode_TINYINT, out, 0, "TinyInt"},
      {TypeCode_BOOLEAN, in, 0, "error"},       {TypeCode_BOOLEAN, in, 1, "Boolean"},
      {TypeCode_TEXT, in, 0, "error"},          {TypeCode_TABLE, in, 0, "Table"},
      {TypeCode_TABLE, in, 1, "error"},         {TypeCode_TABLE, out, 1, "Table"},
      {TypeCode_KUVO_ITAB, in, 1, "KuvoItab"},  {TypeCode_KUVO_ITAB, out, 1, "error"},
      {TypeCode_ALPHANUM, out, 3, "String"},    {TypeCode_ALPHANUM, out, 4, "Alphanum"},
      {TypeCode_ALPHANUM, out, 8, "Alphanum"},  {TypeCode_ALPHANUM, in, 8, "String"},
      {TypeCode_KUVOSTREAM, in, 0, "KuvoStream"}, {TypeCode_ST_POINTZ, in, 7, "error"},
      {TypeCode_DATE, in, 7, "Date"},           {TypeCode_DATE, inout, 7, "EvalTypeDate"},
      {TypeCode_INT, 9, 7, "Int"},              {TypeCode_LONGDATE, in, 0, "error"},
      // Output values of DATE and TIME are 4 bytes at level 0 too.
      {TypeCode_DATE, in, 0, "Date"},           {TypeCode_DATE, out, 0, "EvalTypeDate"},
      {TypeCode_TIME, in, 0, "Time"},           {TypeCode_TIME, inout, 0, "EvalTypeTime"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.type));
    SCOPED_TRACE(static_cast<int>(c.mode));
    SCOPED_TRACE(c.version);
    EXPECT_EQ(c.made, parameter(c.type, c.mode, c.version));
    if (std::string(c.made) == "error") {
      // Parameters are refused with a message that has the index but no type number, unlike
      // columns.
      EXPECT_STREQ("Unsupported database type in parameter/column (2).", m_item.firstMessage());
    }
  }
}

// The translator class follows the converter of the plain form, for
// columns and parameters alike: a type added to a converter changes class
// with it.
TEST_F(FactoryTest, TypesOfOneConverterShareOneTranslatorClass) {
  // The counter is an int because a uint8_t would wrap from 255 to 0 and the loop would not end.
  for (int code = 0; code <= 0xFF; ++code) {
    const OutputConverterKind kind = outputConverterOf(code, ConversionForm::Plain);
    if (kind != OutputConverterKind::String && kind != OutputConverterKind::Binary) continue;
    SCOPED_TRACE(code);
    const std::string made = kind == OutputConverterKind::String ? "String" : "Binary";
    const std::uint8_t type = static_cast<std::uint8_t>(code);
    // Versions 1 and 7 give the lowest and the highest level for columns, so the class must not
    // depend on it. Version 0 is left out: its parameter table refuses some types before the
    // converter is asked.
    EXPECT_EQ(made, column(type, 1));
    EXPECT_EQ(made, column(type, 7));
    EXPECT_EQ(made, parameter(type, ParameterMode_input, 7));
    EXPECT_EQ(made, parameter(type, ParameterMode_output, 7));
  }
}

TEST_F(FactoryTest, FlagsFromTheConnection) {
  m_item.decimalseparator = ',';
  m_item.chopblanks = true;
  m_item.spaceoption = true;
  Translator* t = makeTranslator(1, 1, parameterEntry(TypeCode_VARCHAR1), NameBytes(), m_item, m_item.error);
  const StringTranslator* s = dynamic_cast<const StringTranslator*>(t);
  // Stops the test on a wrong class, before the pointer is followed.
  ASSERT_NE(nullptr, s);
  // The input flag was not set above, so its being false while the output flag is true shows that
  // the two are not swapped on their way into the constructor.
  EXPECT_TRUE(s->m_chopblanks);
  EXPECT_FALSE(s->m_chopblanks_input);
  EXPECT_TRUE(s->m_spaceoption);
  Translator::destroy(t, m_allocator);
  // A failing allocation reaches the caller as bad_alloc, nothing kept.
  const long before = m_allocator.liveBlocks();
  // The first allocation fails, that of the translator object itself.
  m_allocator.setMalfunctionStartCounter(1);
  EXPECT_ANY_THROW(makeTranslator(1, columnEntry(TypeCode_INT), ColumnNames(), m_item, m_item.error));
  // Switched off again at once, so that nothing but the call under test runs into the failure.
  m_allocator.setMalfunctionStartCounter(0);
  EXPECT_EQ(before, m_allocator.liveBlocks());
  // A name that cannot be copied gives the object's memory back.
  ColumnNames names;
  // The name has to be long: a short one might be stored without a second allocation, and the
  // failure set below would not strike.
  const unsigned char name[] = "A_COLUMN_NAME_LONG_ENOUGH_TO_NEED_ITS_OWN_BLOCK_OF_MEMORY";
  names.column.data = name;
  // The closing zero byte of the literal does not belong to the name.
  names.column.length = sizeof name - 1;
  // The first allocation, for the object, succeeds and the second, for the copy of the name,
  // fails; the live count then shows that the memory of the half-built object was given back.
  m_allocator.setMalfunctionStartCounter(2);
  EXPECT_ANY_THROW(makeTranslator(1, columnEntry(TypeCode_INT), names, m_item, m_item.error));
  m_allocator.setMalfunctionStartCounter(0);
  EXPECT_EQ(before, m_allocator.liveBlocks());
}

}  // namespace
}  // namespace Conversion
}  // namespace TROBIX

namespace TROBIX {
namespace Conversion {
namespace {

// Converting allocates nothing: every buffer is local or the caller's.
TEST(ConversionAllocations, NoneWhileConverting) {
  viz::testing::BlockCountingAllocator allocator;
  testsupport::FakeTranslatorItem item(allocator);
  // The part works on this buffer's memory, so the buffer is declared first and outlives it.
  Communication::Protocol::testing::PartBuffer buffer(256);
  ParametersPart part(buffer.raw());
  Translator* columns[] = {
      makeTranslator(1, columnEntry(TypeCode_BIGINT), ColumnNames(), item, item.error),
      makeTranslator(2, columnEntry(TypeCode_DECIMAL, 34, 32767), ColumnNames(), item, item.error),
      makeTranslator(3, columnEntry(TypeCode_DOUBLE), ColumnNames(), item, item.error),
  };
  // A DECIMAL(38,0), which takes the largest unsigned integer.
  Translator* decimal = makeTranslator(1, 1, parameterEntry(TypeCode_DECIMAL, 1, 38), NameBytes(), item, item.error);
  // Taken after the translators are built, because building them allocates; the conversions up to
  // the comparison must leave the count as it is.
  const long before = allocator.allocations();
  const unsigned char bigint[] = {1, 5, 0, 0, 0, 0, 0, 0, 0};
  const unsigned char dec[] = {0x39, 0x30, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0x3C, 0x30};
  const unsigned char dbl[] = {0, 0, 0, 0, 0, 0, 0xF0, 0x3F};
  // values[i] is the wire image for columns[i], so the two arrays must keep the same order and the
  // length of 3 that the loop uses.
  const unsigned char* values[] = {bigint, dec, dbl};
  for (int i = 0; i < 3; ++i) {
    char text[64];
    TROBIX_Length ind = 0;
    double d = 0;
    std::int64_t i64 = 0;
    // The requirement is that none of the four conversions fails; a return code other than plain
    // success is let through.
    EXPECT_NE(TROBIX_NOT_OK, columns[i]->translateAsciiOutput(values[i], text, sizeof text, &ind, true, false, item,
                                                              nullptr));
    EXPECT_NE(TROBIX_NOT_OK, columns[i]->translateUCS2Output(values[i], text, true, sizeof text, &ind, true, item));
    EXPECT_NE(TROBIX_NOT_OK, columns[i]->translateOutput(values[i], d, &ind, item));
    EXPECT_NE(TROBIX_NOT_OK, columns[i]->translateOutput(values[i], i64, &ind, item));
  }
  const char text[] = "  1234,5";
  // Two blanks and the six characters of 1234,5 make 8, given both as the indicator and as the
  // data length.
  TROBIX_Length length = 8;
  const double value = 2.5;
  // This value has 20 digits, twice as many as a DECIMAL(10,0) can hold.
  const std::uint64_t big = 18446744073709551615ull;
  EXPECT_EQ(TROBIX_OK, decimal->translateAsciiInput(part, item, reinterpret_cast<const unsigned char*>(text), &length,
                                                    8, false, false));
  EXPECT_EQ(TROBIX_OK, decimal->translateInput(part, item, value, nullptr));
  EXPECT_EQ(TROBIX_OK, decimal->translateInput(part, item, big, nullptr));
  EXPECT_EQ(before, allocator.allocations());
  // The allocator is a local of this test, so the translators go back to it before it ends.
  for (Translator* t : columns) Translator::destroy(t, allocator);
  Translator::destroy(decimal, allocator);
}

}  // namespace
}  // namespace Conversion
}  // namespace TROBIX
