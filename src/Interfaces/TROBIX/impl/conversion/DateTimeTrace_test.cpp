/*
 * Checks which source data line each date and time translator writes to the trace, and that the
 * line follows the runtime's trace flags. Seven translators share one fake item. Its runtime sends
 * trace text to recordLine, which collects it in g_lines, and the test compares what one
 * traceReadData call left there with the expected line.
 */
#include <mutex>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "Interfaces/TROBIX/impl/conversion/DaydateTranslator.hpp"
#include "Interfaces/TROBIX/impl/conversion/SeconddateTranslator.hpp"
#include "Interfaces/TROBIX/impl/conversion/SecondtimeTranslator.hpp"
#include "Interfaces/TROBIX/impl/conversion/ShellTranslators.hpp"
#include "Interfaces/TROBIX/impl/errortrace/CallTrace.hpp"
#include "testsupport/FakeTranslatorItem.hpp"
#include "testsupport/TestTranslator.hpp"

namespace TROBIX {
namespace Conversion {
namespace {

using namespace Communication::Protocol;
using testsupport::columnEntry;
using testsupport::FakeTranslatorItem;

std::mutex g_linesMutex;
std::vector<std::string> g_lines;
// Copies exactly length characters, so the text needs no terminator. The test looks at g_lines
// right after traceReadData returns, so the lines must have arrived by then.
void recordLine(const char* text, std::size_t length) {
  std::lock_guard<std::mutex> guard(g_linesMutex);
  g_lines.emplace_back(text, length);
}

// With the SQL trace on, a value read is traced as its wire bytes: eight
// for the timestamps, four for the dates and times.
TEST(DateTimeTraceTest, SourceDataLinesShowTheValuesBytes) {
  FakeTranslatorItem item;
  item.runtime.setExternalTracewriter(&recordLine);
  const ColumnNames names;
  const LongdateTranslator longdate{1, columnEntry(TypeCode_LONGDATE), names, item};
  const SeconddateTranslator seconddate{2, columnEntry(TypeCode_SECONDDATE), names, item};
  const DaydateTranslator daydate{3, columnEntry(TypeCode_DAYDATE), names, item};
  const SecondtimeTranslator secondtime{4, columnEntry(TypeCode_SECONDTIME), names, item};
  const TimestampTranslator timestamp{5, columnEntry(TypeCode_TIMESTAMP), names, item};
  const EvalTypeDateTranslator date{6, columnEntry(TypeCode_DATE), names, item};
  const EvalTypeTimeTranslator time{7, columnEntry(TypeCode_TIME), names, item};
  // The ninth byte, FF, belongs to no value: a translator that traced too many bytes would show it
  // in its line.
  const unsigned char value[] = {0x01, 0x23, 0x45, 0x67, 0x89, 0xAB, 0xCD, 0xEF, 0xFF};
  const struct {
    const Translator* t;
    const char* line;
  } cases[] = {
      {&longdate, "SOURCE DATA: 0123456789ABCDEF\n"},  {&seconddate, "SOURCE DATA: 0123456789ABCDEF\n"},
      {&daydate, "SOURCE DATA: 01234567\n"},           {&secondtime, "SOURCE DATA: 01234567\n"},
      {&timestamp, "SOURCE DATA: 0123456789ABCDEF\n"}, {&date, "SOURCE DATA: 01234567\n"},
      {&time, "SOURCE DATA: 01234567\n"},
  };
  // The first setting must give exactly one line per value, the second none.
  for (unsigned flags : {0x10u, 0x01u}) {
    item.runtime.flags = flags;
    refreshTraceFlags(item.runtime);
    for (const auto& c : cases) {
      g_lines.clear();
      c.t->traceReadData(value, item);
      std::vector<std::string> lines;
      for (const std::string& l : g_lines) {
        // Lines holding "SYSTEM: " are not part of the comparison.
        if (l.find("SYSTEM: ") == std::string::npos) lines.push_back(l);
      }
      if (flags == 0x10u) {
        EXPECT_EQ(std::vector<std::string>{c.line}, lines) << c.line;
      } else {
        EXPECT_TRUE(lines.empty()) << c.line;
      }
    }
  }
  // Clears the flags and refreshes once more, so that the tracing set up in the loop does not stay
  // on.
  item.runtime.flags = 0;
  refreshTraceFlags(item.runtime);
}

}  // namespace
}  // namespace Conversion
}  // namespace TROBIX
