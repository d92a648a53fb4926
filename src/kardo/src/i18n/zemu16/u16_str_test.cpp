#include "kardo/src/i18n/zemu16/u16_str.h"

#include <errno.h>

#include <gtest/gtest.h>

namespace {

TEST(StrtokRRFB, EmptyFieldsAreSkippedAndTheEndIsReported) {
  char text[] = "a,,b";
  char* save = reinterpret_cast<char*>(1);
  EXPECT_STREQ("a", strtok_rRFB(text, ",", &save));
  EXPECT_EQ(text + 2, save);
  EXPECT_STREQ("b", strtok_rRFB(nullptr, ",", &save));
  EXPECT_EQ(nullptr, save);
  errno = 0;
  EXPECT_EQ(nullptr, strtok_rRFB(nullptr, ",", &save));
  EXPECT_EQ(EINVAL, errno);
}

TEST(StrtokRRFB, OnlyDelimitersGiveNull) {
  char text[] = ",,,";
  char* save = text;
  EXPECT_EQ(nullptr, strtok_rRFB(text, ",", &save));
  EXPECT_EQ(nullptr, save);
  char empty[] = "";
  EXPECT_EQ(nullptr, strtok_rRFB(empty, ",", &save));
}

TEST(StrtokRRFB, TrailingDelimiterLeavesAnEmptyRest) {
  char text[] = " x ";
  char* save = nullptr;
  EXPECT_STREQ("x", strtok_rRFB(text, " ", &save));
  ASSERT_NE(nullptr, save);
  EXPECT_STREQ("", save);
  EXPECT_EQ(nullptr, strtok_rRFB(nullptr, " ", &save));
  EXPECT_EQ(nullptr, save);
}

}  // namespace
