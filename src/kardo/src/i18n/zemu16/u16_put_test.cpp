/*
 * Checks the bytes, counts and failure results of the UTF-16 stream writers. Most cases write to a
 * temporary file and read it back through contents; failures come from /dev/full, and putsU16 is
 * observed by capturing stdout.
 */
#include "kardo/src/i18n/zemu16/u16_put.h"

#include <stdio.h>

#include <gtest/gtest.h>

#include <string>

namespace {

// The flush and rewind let a stream that was just written be read from its start.
std::string contents(FILE* f) {
  fflush(f);
  rewind(f);
  std::string s;
  int c;
  while ((c = fgetc(f)) != EOF) s.push_back(static_cast<char>(c));
  return s;
}

TEST(StreamOutputU16, EncodesEachUnitOnItsOwn) {
  FILE* f = tmpfile();
  ASSERT_NE(nullptr, f);
  // A, e-acute, a three-byte unit, and a surrogate pair as two 3-byte forms.
  const utf16_t text[] = {0x41, 0xE9, 0x20AC, 0xD83D, 0xDE00, 0};
  EXPECT_EQ(1 + 2 + 3 + 6, fputsU16(text, f));
  EXPECT_EQ(std::string("A"
                        "\xC3\xA9"
                        "\xE2\x82\xAC"
                        "\xED\xA0\xBD"
                        "\xED\xB8\x80"),
            contents(f));
  fclose(f);
}

TEST(StreamOutputU16, ItemCountsAndByteCount) {
  FILE* f = tmpfile();
  ASSERT_NE(nullptr, f);
  // 0x7FF is the last unit that takes two bytes and 0x800 the first that takes three.
  const utf16_t text[] = {0x41, 0x42, 0x7FF, 0x800};
  size_t bytes = 99;
  EXPECT_EQ(2u, u16_fwriteU16(text, 2, 2, f, &bytes));
  EXPECT_EQ(1u + 1 + 2 + 3, bytes);
  EXPECT_EQ(0u, u16_fwriteU16(text, 2, 0, f, &bytes));
  EXPECT_EQ(0u, bytes);
  EXPECT_EQ(0x120AC, fputcU16(0x120AC, f));  // writes the low 16 bits, returns wc
  EXPECT_EQ(std::string("AB\xDF\xBF\xE0\xA0\x80\xE2\x82\xAC"), contents(f));
  fclose(f);
}

TEST(StreamOutputU16, FailedBytesAreReported) {
  FILE* f = fopen("/dev/full", "w");
  if (f == nullptr) GTEST_SKIP() << "no /dev/full";
  // Without a buffer each byte is written at once, so the error shows in the call itself and not
  // at a later flush.
  setvbuf(f, nullptr, _IONBF, 0);
  const utf16_t text[] = {0x41, 0};
  size_t bytes = 99;
  EXPECT_EQ(-1, fwrite_unlockedU16(text, 1, 1, f, &bytes, 1));
  // The same failure without flPut gives 0 whole items and does set the byte count.
  EXPECT_EQ(0, fwrite_unlockedU16(text, 1, 1, f, &bytes, 0));
  EXPECT_EQ(0u, bytes);
  EXPECT_EQ(-1, fputsU16(text, f));
  EXPECT_EQ(-1, putc_unlockedU16('A', f));
  fclose(f);
}

TEST(StreamOutputU16, PutsAddsANewline) {
  testing::internal::CaptureStdout();
  const utf16_t text[] = {0xE9, 0};
  const int rc = putsU16(text);
  fflush(stdout);
  EXPECT_EQ("\xC3\xA9\n", testing::internal::GetCapturedStdout());
  EXPECT_EQ(3, rc);
}

}  // namespace
