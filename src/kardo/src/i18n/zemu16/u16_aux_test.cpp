/*
 * Tests the diagnostics by replacing the trace function with one that stores each piece of text in
 * a vector. The fixture sets the process-wide level, function and command line flag before each
 * test and restores level and function afterwards, so the tests don't depend on their order.
 * Checks then look at the number of pieces, their layout and their text after the header, whose
 * process id and time vary.
 */
#include "kardo/src/i18n/zemu16/u16_aux.h"

#include <errno.h>
#include <stdlib.h>
#include <string.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

std::vector<std::string> captured;

// Builds the string from the given length, so the checks on size also verify the length passed on.
void capture(const char* text, int length) { captured.emplace_back(text, static_cast<size_t>(length)); }

// Routes the diagnostics into `captured` at a given level and restores the
// defaults afterwards.
class U16Diagnostics : public testing::Test {
 protected:
  void SetUp() override {
    u16_trace_func = capture;
    u16_trace_level = medium;
    // Marks the command line as already sent; otherwise the first message of a test would carry it
    // in front of its text. The first test clears the flag to see it.
    u16_cmdline_traced = 1;
    captured.clear();
  }
  void TearDown() override {
    u16_trace_func = u16_trace_to_stderr;
    u16_trace_level = medium;
  }
  // The message text after the header line.
  static std::string body(const std::string& m) { return m.substr(m.find('\n') + 1); }
};

TEST_F(U16Diagnostics, MessageHeaderCmdlineAndEndLine) {
  u16_set_cmdline("prog --opt");
  // Makes the next message count as the first of the process.
  u16_cmdline_traced = 0;
  u16_traceMsg("first", "file.c", 7, 1);
  u16_traceMsg("second", "file.c", 8, 0);
  ASSERT_EQ(2u, captured.size());
  const std::string head = "--- Unicode interface [file.c line 7] pid = ";
  EXPECT_EQ(head, captured[0].substr(0, head.size()));
  EXPECT_EQ("Cmdline : prog --opt\n\nfirst\n--- Unicode interface ------ End of message ------", body(captured[0]));
  EXPECT_EQ("second", body(captured[1]));  // the command line comes once
  EXPECT_EQ(1, u16_cmdline_traced);
}

TEST_F(U16Diagnostics, LongMessagesAreCutAndKeepTheEndLine) {
  const std::string longText(3000, 'x');
  u16_traceMsg(longText.c_str(), "f", 1, 1);
  u16_traceMsg(longText.c_str(), "f", 1, 0);
  ASSERT_EQ(2u, captured.size());
  EXPECT_LE(captured[0].size(), 1023u);
  // The compared tail has 28 characters. It is intact only if the text was cut early enough to
  // leave room for the full end line.
  EXPECT_EQ("------ End of message ------", captured[0].substr(captured[0].size() - 28));
  // Without an end line the text may fill the buffer up to 1020 bytes, header included.
  EXPECT_EQ(1020u, captured[1].size());
}

TEST_F(U16Diagnostics, SetTraceReportsExceptWhenQuietingFromMedium) {
  // Two of the three calls report: none to high, and high to none. The call from medium to none
  // stays silent.
  u16_set_trace(nullptr, none);  // from medium
  EXPECT_TRUE(captured.empty());
  u16_set_trace(nullptr, high);
  u16_set_trace(nullptr, none);  // from high
  ASSERT_EQ(2u, captured.size());
  EXPECT_NE(std::string::npos, captured[0].find("[u16_aux.cpp line 113]"));
  EXPECT_EQ(0u, body(captured[1]).find("U16 trace level set to none\n"));
}

TEST_F(U16Diagnostics, MallocErrorSetsErrnoEvenWhenQuiet) {
  u16_trace_level = none;
  errno = 0;
  u16_malloc_error("fn", "f.c", 1);
  EXPECT_EQ(ENOMEM, errno);
  EXPECT_TRUE(captured.empty());
}

TEST_F(U16Diagnostics, UnknownFormatOnlyFromMedium) {
  // Starting from fmt + 1, the low bytes give 'q', 'x' and 'A' (from 0x141); the zero low byte of
  // 0x200 then hides the 'y'.
  const utf16_t fmt[] = {'%', 'q', 'x', 0x141, 0x200, 'y', 0};  // 0x200 has a zero low byte
  u16_trace_level = low;
  u16_unknownFormatStr(fmt + 1, 'q', "f.c", 3);
  EXPECT_TRUE(captured.empty());
  u16_trace_level = high;
  u16_unknownFormatStr(fmt + 1, 'q', "f.c", 3);
  ASSERT_EQ(1u, captured.size());
  EXPECT_EQ(0u, body(captured[0]).find("Error in format string at or near 'q':\nqxA\n"));
}

TEST_F(U16Diagnostics, DumpLineLayouts) {
  // 17 bytes force a second line holding a single byte, which shows the padding. 0x20 and 0x7F sit
  // next to 0x7E to pin both ends of the range printed as characters.
  const unsigned char raw[17] = {'A', 0x20, 0x7E, 0x7F, 0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 'z'};
  u16_rawDump(raw, 17);
  ASSERT_EQ(2u, captured.size());
  EXPECT_EQ(" 41 20 7e 7f 00 01 02 03 04 05 06 07 08 09 0a 0b |A.~.............|", captured[0]);
  EXPECT_EQ(67u, captured[0].size());
  EXPECT_EQ(" 7a                                              |z               |", captured[1]);
  captured.clear();
  // The same edges for units: 0x20 and 0x7F are kept, while 0x1F and 0x80 become dots. The ninth
  // unit starts a new line.
  const utf16_t units[9] = {'a', 0x20, 0x7F, 0x80, 0xE9, 0x1F, 'b', 'c', 'd'};
  u16_charDump(units, 9);
  ASSERT_EQ(2u, captured.size());
  EXPECT_EQ(" 0061 0020 007f 0080 00e9 001f 0062 0063  |a \x7f...bc|", captured[0]);
  EXPECT_EQ(52u, captured[0].size());
  EXPECT_EQ(" 0064                                     |d       |", captured[1]);
  captured.clear();
  // An empty range gives no line at all, not an empty one.
  u16_rawDump(raw, 0);
  EXPECT_TRUE(captured.empty());
}

TEST_F(U16Diagnostics, InvalidUtf8IsLocated) {
  const char src[] = "ab\xC3\xA9\xE2\x28\xA1z";  // E2 followed by a non-continuation byte
  utf16_t dest[16];
  u16_utf8conv_error(dest, src, 16, "conv.c", 9, "conv");
  // Pieces arrive in a fixed order: message, bad bytes, heading, decoded units, heading, source
  // bytes, end line.
  ASSERT_GE(captured.size(), 6u);
  EXPECT_EQ("conv encountered invalid UTF-8", body(captured[0]));
  EXPECT_EQ(" e2 28", captured[1].substr(0, 6));           // the two bad bytes
  EXPECT_EQ("Characters previously read:", captured[2]);
  EXPECT_EQ(" 0061 0062 00e9", captured[3].substr(0, 15));  // decoded before them
  EXPECT_EQ("All bytes to process", captured[4]);
  EXPECT_EQ("--- Unicode interface ------ End of message ------", captured.back());

  captured.clear();
  // A destination of zero units is full at once, so decoding stops before any byte is examined and
  // no bad place can be named.
  u16_utf8conv_error(dest, "abc", 0, "conv.c", 9, "conv");
  EXPECT_EQ("conv encountered invalid UTF-8 (but where?)", body(captured[0]));
  captured.clear();
  u16_utf8conv_error(nullptr, "abc", 0, "conv.c", 9, "conv");  // valid text: the zero is reached
  EXPECT_EQ("conv encountered invalid UTF-8 (but where?)", body(captured[0]));
  captured.clear();
  u16_trace_level = none;
  u16_utf8conv_error(nullptr, src, 0, "conv.c", 9, "conv");
  EXPECT_TRUE(captured.empty());
}

TEST_F(U16Diagnostics, OddAddressesAreReported) {
  // The alignment makes bytes + 1 odd for certain. The zero after "hi" ends the printed text.
  alignas(4) char bytes[8] = {'x', 'h', 'i', 0, 0, 0, 0, 0};
  const utf16_t* odd = reinterpret_cast<const utf16_t*>(bytes + 1);
  EXPECT_EQ(odd, dbgAlignCheckStringU16(odd));
  ASSERT_EQ(1u, captured.size());
  EXPECT_NE(std::string::npos, captured[0].find("[<unknown> line 0]"));
  EXPECT_NE(std::string::npos, captured[0].find("unaligned:\nhi\n"));
  captured.clear();
  dbgAlignCheckStringU16(reinterpret_cast<const utf16_t*>(bytes));
  EXPECT_TRUE(captured.empty());
}

TEST_F(U16Diagnostics, FileDumpOnlyWhenAsked) {
  FILE* f = tmpfile();
  ASSERT_NE(nullptr, f);
  fputs("data", f);
  rewind(f);
  unsetenv("NLSUI_FILE_TRACE");
  // Must leave the stream untouched, since the second call expects to read "data" from the start.
  u16_rawFileDumpOpt(f);
  EXPECT_TRUE(captured.empty());
  setenv("NLSUI_FILE_TRACE", "1", 1);
  u16_rawFileDumpOpt(f);
  unsetenv("NLSUI_FILE_TRACE");
  ASSERT_EQ(1u, captured.size());
  EXPECT_EQ(" 64 61 74 61", captured[0].substr(0, 12));
  fclose(f);
}

}  // namespace
