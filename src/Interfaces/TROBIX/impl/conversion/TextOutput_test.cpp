#include "Interfaces/TROBIX/impl/conversion/TextOutput.hpp"

#include <cstdio>
#include <string>

#include <gtest/gtest.h>

namespace TROBIX {
namespace Conversion {
namespace {

// The date and time texts are what the printf formats of the same fields
// give, also for values outside the fields' ranges that a peer may send.
TEST(DateTimeText, FieldsAsPrintfWritesThem) {
  const int values[] = {0, 1, 9, 10, 59, 99, 100, 999, 1582, 9999, 10000, 32767, 65535, -1, -5, -32768};
  for (int a : values) {
    for (int b : {0, 1, 12, 65535, -7}) {
      char mine[64], reference[64];
      std::snprintf(reference, sizeof reference, "%.4d-%.2d-%.2d", a, b, a);
      EXPECT_EQ(std::string(reference), std::string(mine, static_cast<std::size_t>(impl::dateText(mine, a, b, a, true))));
      std::snprintf(reference, sizeof reference, "%.4d%.2d%.2d", a, b, b);
      EXPECT_EQ(std::string(reference), std::string(mine, static_cast<std::size_t>(impl::dateText(mine, a, b, b, false))));
      std::snprintf(reference, sizeof reference, "%.2d:%.2d:%.2d", b, a, b);
      EXPECT_EQ(std::string(reference), std::string(mine, static_cast<std::size_t>(impl::timeText(mine, b, a, b, true))));
    }
  }
  const SQL_TIMESTAMP_STRUCT ts{-32768, 65535, 0, 24, 60, 61, 4294967295u};
  char mine[64], reference[64];
  std::snprintf(reference, sizeof reference, "%.4d-%.2d-%.2d %.2d:%.2d:%.2d.%.9u", ts.year, ts.month, ts.day,
                ts.hour, ts.minute, ts.second, ts.fraction);
  EXPECT_EQ(std::string(reference), std::string(mine, static_cast<std::size_t>(impl::timestampText(mine, ts, true, true))));
  const SQL_TIMESTAMP_STRUCT small{2024, 3, 15, 1, 2, 3, 400};
  EXPECT_EQ("20240315010203000000400", std::string(mine, static_cast<std::size_t>(impl::timestampText(mine, small, false, true))));
  // Cut like snprintf: the terminator always, the full length returned.
  char cut[5] = {'x', 'x', 'x', 'x', 'x'};
  EXPECT_EQ(10, impl::copyFormatted(cut, 4, "2024-03-15", 10));
  EXPECT_STREQ("202", cut);
  EXPECT_EQ('x', cut[4]);
}

}  // namespace
}  // namespace Conversion
}  // namespace TROBIX
