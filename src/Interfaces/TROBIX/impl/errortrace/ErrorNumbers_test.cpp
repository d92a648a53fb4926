#include "Interfaces/TROBIX/impl/errortrace/ErrorNumbers.hpp"

#include <cstdint>

#include <gtest/gtest.h>

namespace TROBIX {
namespace {

// Numbers written out from the table of client errors: each code finds its
// own row, not a neighbour's.
TEST(ErrorNumbers, EachCodeHasItsRowsNumber) {
  const struct {
    ErrorCode code;
    std::int32_t number;
  } cases[] = {
      {TROBIX_ERR_UNKNOWN, -10899},
      {TROBIX_ERR_CONNECTION_DOWN_IIS, -10807},
      {TROBIX_ERR_INVALID_PARAMETERINDEX_I, -10300},
      {TROBIX_ERR_STREAM_OVERFLOW_III, -10331},
      {TROBIX_ERR_NUMERIC_OVERFLOW_ISSS, -10811},
  };
  for (const auto& c : cases) EXPECT_EQ(c.number, errorNumber(c.code)) << c.code;
}

// Only a number that did not fit is an overflow: the server's 314 and the
// library's own numeric overflow; neither sign turned round, nor the
// stream's overflow of a buffer, nor a neighbour.
TEST(ErrorNumbers, OverflowIsTheServersAndTheLibrarysNumericOverflow) {
  const struct {
    std::int32_t number;
    bool overflow;
  } cases[] = {
      {314, true},     {-10811, true},  {-314, false},   {313, false},   {315, false},
      {10811, false},  {-10810, false}, {-10812, false}, {-10331, false}, {0, false},
      {-10899, false}, {INT32_MIN, false}, {INT32_MAX, false},
  };
  for (const auto& c : cases) EXPECT_EQ(c.overflow, isOverflowNumber(c.number)) << c.number;
}

// The Python module names its own errors by the library's numbers in
// constants: the numbers must be known while compiling.
static_assert(errorNumber(TROBIX_ERR_NUMERIC_OVERFLOW_ISSS) == -10811, "the library's numeric overflow");
static_assert(isOverflowNumber(-10811) && isOverflowNumber(314) && !isOverflowNumber(-314),
              "overflow is told while compiling as at run time");

}  // namespace
}  // namespace TROBIX
