#include "Interfaces/SecureStore/impl/Configuration.hpp"

#include <cstring>

#include <gtest/gtest.h>

namespace TROBIX {
namespace {

TEST(Configuration, TraceFileNameIsTheDefaultCutToTheBuffer) {
  struct Case {
    std::size_t length;
    const char* expected;
  };
  const Case cases[] = {{4000, "trobixtrace-%p.prt"}, {19, "trobixtrace-%p.prt"}, {8, "trobixt"}, {1, ""}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.length);
    char buffer[4000];
    std::memset(buffer, 'x', sizeof(buffer));
    EXPECT_EQ(TROBIX_OK, Configuration::getTraceFileName(nullptr, "TROBIX", "", buffer, c.length, nullptr, 0));
    EXPECT_STREQ(c.expected, buffer);
  }
}

TEST(Configuration, TraceFileNameWithoutBufferFails) {
  EXPECT_EQ(TROBIX_NOT_OK, Configuration::getTraceFileName(nullptr, "TROBIX", "", nullptr, 10, nullptr, 0));
  char one = 'x';
  EXPECT_EQ(TROBIX_NOT_OK, Configuration::getTraceFileName(nullptr, "TROBIX", "", &one, 0, nullptr, 0));
  EXPECT_EQ('x', one);
}

}  // namespace
}  // namespace TROBIX
