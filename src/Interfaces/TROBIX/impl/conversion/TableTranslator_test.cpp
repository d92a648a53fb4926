/*
 * Checks the two translators through the calls that a statement makes: translateOutput for a TABLE
 * output parameter and translateInput for a KUVO_ITAB input. The TABLE tests share a fixture whose
 * fill() builds a binding and feeds it a fixed eight-byte value. They check which bindings are
 * ignored, which are refused and with what error, and what a refusal leaves in the trace. The
 * input test checks how far the write position of the part moves.
 */
#include "Interfaces/TROBIX/impl/conversion/TableTranslator.hpp"

#include <mutex>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "Interfaces/TROBIX/impl/conversion/Parameter.hpp"
#include "Interfaces/TROBIX/impl/conversion/ResultColumnSource.hpp"
#include "Interfaces/TROBIX/impl/errortrace/CallTrace.hpp"
#include "api/Communication/Protocol/ParametersPart.hpp"
#include "api/Communication/Protocol/PartTestSupport.hpp"
#include "testsupport/FakeTranslatorItem.hpp"
#include "testsupport/TestTranslator.hpp"

namespace TROBIX {
namespace Conversion {
namespace {

using namespace Communication::Protocol;
using Communication::Protocol::testing::PartBuffer;
using testsupport::FakeTranslatorItem;
using testsupport::parameterEntry;

constexpr int kZemkalo = TranslatorItem::kSqlModeZemkalo;
// A TABLE output value as it stands among the output parameters: 8 bytes,
// the first of them 0xFF, which would mark NULL for a prefixed value.
const unsigned char kTableValue[8] = {0xFF, 0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07};

// Hands out the same eight bytes for whatever column is asked, so the tests need no real result
// part.
class OneValue : public ResultColumnSource {
 public:
  const unsigned char* getColumnData(int) override { return kTableValue; }
};

class TableTranslatorTest : public ::testing::Test {
 protected:
  // Reads the TABLE output parameter into a binding of `hosttype`, the way
  // an execute fills output parameters.
  TROBIX_Retcode fill(TROBIX_HostType hosttype, void* data, TROBIX_Length length, TROBIX_Length* indicator) {
    Parameter p;
    p.m_hosttype = hosttype;
    p.m_data = data;
    p.m_byteslength = length;
    p.m_lengthindicator = indicator;
    OneValue part;
    return m_table.translateOutput(part, p, 0, 0, m_item);
  }

  // Must stand before m_table, whose initializer uses it: members are constructed in the order of
  // their declaration.
  FakeTranslatorItem m_item;
  // The first number, 2, is the parameter index that the error messages show in parentheses.
  TableTranslator m_table{2, 1, parameterEntry(TypeCode_TABLE, ParameterMode_output), NameBytes(), m_item};
};

TEST_F(TableTranslatorTest, UnboundOutputIsIgnoredOnlyInZemkaloWithNoBuffer) {
  alignas(8) char buffer[8] = {};
  // The first three rows are the ignored bindings; the others break the rule in some way. The
  // UTF-8 row has the right mode, no buffer and length 0, and is still refused, because only the
  // ASCII and UCS-2 conversions know the exception.
  const struct {
    const char* name;
    int sqlmode;
    TROBIX_HostType hosttype;
    bool buffer;
    TROBIX_Length length;
    TROBIX_Retcode rc;
  } cases[] = {
      {"ASCII, unbound", kZemkalo, TROBIX_HOSTTYPE_ASCII, false, 0, TROBIX_OK},
      {"UCS-2 BE, unbound", kZemkalo, TROBIX_HOSTTYPE_UCS2_BE, false, 0, TROBIX_OK},
      {"UCS-2 LE, unbound", kZemkalo, TROBIX_HOSTTYPE_UCS2_LE, false, 0, TROBIX_OK},
      {"length 1", kZemkalo, TROBIX_HOSTTYPE_ASCII, false, 1, TROBIX_NOT_OK},
      {"a buffer", kZemkalo, TROBIX_HOSTTYPE_UCS2_LE, true, 0, TROBIX_NOT_OK},
      {"another SQL mode", 1, TROBIX_HOSTTYPE_ASCII, false, 0, TROBIX_NOT_OK},
      {"another SQL mode, UCS-2", 0, TROBIX_HOSTTYPE_UCS2_BE, false, 0, TROBIX_NOT_OK},
      {"another host type", kZemkalo, TROBIX_HOSTTYPE_INT4, true, 4, TROBIX_NOT_OK},
      {"UTF-8", kZemkalo, TROBIX_HOSTTYPE_UTF8, false, 0, TROBIX_NOT_OK},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    m_item.error.clear();
    m_item.sqlmode = c.sqlmode;
    // An arbitrary value that must survive both outcomes. A first byte of 0xFF taken for NULL
    // would show up here as a changed indicator.
    TROBIX_Length indicator = 77;
    EXPECT_EQ(c.rc, fill(c.hosttype, c.buffer ? buffer : nullptr, c.length, &indicator));
    // Never NULL, and never written: the application's indicator stays.
    EXPECT_EQ(77, indicator);
    if (c.rc == TROBIX_OK) {
      EXPECT_EQ(0u, m_item.error.getTotalErrorCount()) << m_item.firstMessage();
    } else {
      // Ends the test when there is no error, since the lines below read error 0.
      ASSERT_EQ(1u, m_item.error.getTotalErrorCount());
      EXPECT_EQ(-10404, m_item.error.getErrorCode(0));
      // Only the start of the message is compared, because the target type at its end differs from
      // row to row.
      EXPECT_EQ(0u, std::string(m_item.firstMessage())
                        .find("Conversion not supported for parameter/column (2), source type TABLE and target type "))
          << m_item.firstMessage();
    }
  }
}

// Asks the check directly, without a conversion around it. Each refusal changes just one of the
// three conditions: the buffer, the length or the SQL mode.
TEST_F(TableTranslatorTest, ThePredicateIsTheRule) {
  char buffer[1];
  m_item.sqlmode = kZemkalo;
  EXPECT_TRUE(TableTranslator::isParameterIgnored(nullptr, 0, m_item));
  EXPECT_FALSE(TableTranslator::isParameterIgnored(buffer, 0, m_item));
  EXPECT_FALSE(TableTranslator::isParameterIgnored(nullptr, 1, m_item));
  m_item.sqlmode = 0;
  EXPECT_FALSE(TableTranslator::isParameterIgnored(nullptr, 0, m_item));
}

TEST_F(TableTranslatorTest, OnlyTableOutputsPassTheNullPointerCheck) {
  m_item.sqlmode = kZemkalo;
  EXPECT_TRUE(m_table.isNullPointerForOutputParameterHandled());
  // The value begins with 0xFF, which a string translator would read as NULL; a TABLE value is not
  // judged by its first byte.
  EXPECT_FALSE(m_table.isNull(kTableValue, m_item));
  // A translator that keeps the base's answer, for contrast. With the same SQL mode and a binding
  // without a buffer, it stops at the null pointer check with an error.
  testsupport::BaseOnlyTranslator other{2, 1, parameterEntry(TypeCode_INT, ParameterMode_output), NameBytes(),
                                        m_item};
  EXPECT_FALSE(other.isNullPointerForOutputParameterHandled());
  Parameter p;
  p.m_hosttype = TROBIX_HOSTTYPE_ASCII;
  OneValue part;
  EXPECT_EQ(TROBIX_NOT_OK, other.translateOutput(part, p, 0, 0, m_item));
  EXPECT_STREQ("Parameter (2) contains null pointer", m_item.firstMessage());
}

// The trace writer is passed as a plain function, which can hold no state of its own, so the
// recorded lines go to globals. The lock guards the list while a line is added.
std::mutex g_linesMutex;
std::vector<std::string> g_lines;
void recordLine(const char* text, std::size_t length) {
  std::lock_guard<std::mutex> guard(g_linesMutex);
  // Copies the text by its length, so the line stays valid after the call and needs no terminator.
  g_lines.emplace_back(text, length);
}

// A refused conversion shows the value's eight bytes in the SQL trace.
TEST_F(TableTranslatorTest, FailedConversionTracesTheEightBytes) {
  m_item.runtime.setExternalTracewriter(&recordLine);
  // The flags are followed by refreshTraceFlags both here and at the end of the test, where they
  // go back to 0.
  m_item.runtime.flags = 0x10;
  refreshTraceFlags(m_item.runtime);
  // Drops lines from earlier steps, so that only those of the conversion below are looked at.
  g_lines.clear();
  char buffer[4];
  TROBIX_Length indicator = 0;
  // The buffer is not null, so the parameter is not taken as unbound, whatever the SQL mode is,
  // and the conversion is refused.
  EXPECT_EQ(TROBIX_NOT_OK, fill(TROBIX_HOSTTYPE_ASCII, buffer, sizeof buffer, &indicator));
  std::vector<std::string> lines;
  for (const std::string& l : g_lines) {
    if (l.find("SOURCE DATA") != std::string::npos) lines.push_back(l);
  }
  // Comparing the whole list also proves that the value is traced once, not once per layer that
  // sees the failure.
  EXPECT_EQ(std::vector<std::string>{"SOURCE DATA: FF01020304050607\n"}, lines);
  m_item.runtime.flags = 0;
  refreshTraceFlags(m_item.runtime);
}

TEST(KuvoItabTranslatorTest, PlaceholderOnlyForItsHostType) {
  FakeTranslatorItem item;
  KuvoItabTranslator t{1, 0, parameterEntry(TypeCode_KUVO_ITAB, ParameterMode_input), NameBytes(), item};
  PartBuffer buffer(64);
  ParametersPart part(buffer.raw());
  char itab[8] = {};
  Parameter p;
  p.m_hosttype = TROBIX_HOSTTYPE_KUVO_ITAB;
  p.m_data = itab;
  // Must succeed before the written byte is read below.
  ASSERT_EQ(TROBIX_OK, t.translateInput(part, p, item, 0, 0, 64));
  // The placeholder is a single byte, the type code 77, so the row offset moves from 0 to 1.
  EXPECT_EQ(1u, part.m_rowOffset);
  EXPECT_EQ(77, part.getWriteData()[0]);

  char text[] = "abc";
  TROBIX_Length length = 3;
  Parameter other;
  other.m_hosttype = TROBIX_HOSTTYPE_ASCII;
  other.m_data = text;
  other.m_lengthindicator = &length;
  other.m_byteslength = 3;
  EXPECT_EQ(TROBIX_NOT_OK, t.translateInput(part, other, item, 0, 0, 64));
  // The refused ASCII binding adds nothing: the offset is still the 1 left by the placeholder.
  EXPECT_EQ(1u, part.m_rowOffset);
  // The item was not cleared in between, so a count of one also shows that the accepted binding
  // reported no error.
  ASSERT_EQ(1u, item.error.getTotalErrorCount());
  EXPECT_EQ(-10404, item.error.getErrorCode(0));
}

}  // namespace
}  // namespace Conversion
}  // namespace TROBIX
