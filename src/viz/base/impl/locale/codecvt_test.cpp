/*
 * Checks the char and wchar_t conversion facets of the classic locale through their public calls.
 * Each conversion test looks at three things together: the result code, how far the source pointer
 * moved and how far the destination pointer moved. The cases cover full conversion, a destination
 * that is too small, a character with no one-byte form, and empty input.
 */
#include "viz/base/codecvt.hpp"

#include <gtest/gtest.h>

#include <cstring>

namespace viz {
namespace {

typedef codecvt<char, char, std::mbstate_t> NarrowCvt;
typedef codecvt<wchar_t, char, std::mbstate_t> WideCvt;

// The facets are taken from the classic locale and not constructed here, so the tests exercise the
// instances the locale hands out.
const NarrowCvt& narrowCvt() { return use_facet<NarrowCvt>(locale::classic()); }
const WideCvt& wideCvt() { return use_facet<WideCvt>(locale::classic()); }

TEST(CodecvtChar, ConvertsNothing) {
  const NarrowCvt& cvt = narrowCvt();
  std::mbstate_t st = std::mbstate_t();
  const char in[] = "abc";
  const char* from_next = nullptr;
  char out[4];
  char* to_next = nullptr;
  // The range ends at in + 3 to leave out the terminator. Both next pointers start as null, so the
  // checks below prove that the call set them.
  EXPECT_EQ(codecvt_base::noconv, cvt.out(st, in, in + 3, from_next, out, out + 4, to_next));
  EXPECT_EQ(in, from_next);
  EXPECT_EQ(out, to_next);
  EXPECT_EQ(codecvt_base::noconv, cvt.in(st, in, in + 3, from_next, out, out + 4, to_next));
  EXPECT_EQ(in, from_next);
  EXPECT_EQ(codecvt_base::noconv, cvt.unshift(st, out, out + 4, to_next));
  EXPECT_EQ(out, to_next);
  EXPECT_EQ(1, cvt.encoding());
  EXPECT_TRUE(cvt.always_noconv());
  EXPECT_EQ(1, cvt.max_length());
  // The length is the smaller of the characters available and max: of 3 and 10 it is 3, of 3 and 2
  // it is 2.
  EXPECT_EQ(3, cvt.length(st, in, in + 3, 10));
  EXPECT_EQ(2, cvt.length(st, in, in + 3, 2));
  EXPECT_EQ(0, cvt.length(st, in, in + 3, 0));
}

TEST(CodecvtWchar, OutStoresOneBytePerCharacter) {
  const WideCvt& cvt = wideCvt();
  std::mbstate_t st = std::mbstate_t();
  // 0xFF is the highest code that still fits one byte. The closing 0 lies outside the converted
  // range.
  const wchar_t in[] = {L'a', 0xE9, 0xFF, 0};
  const wchar_t* from_next = nullptr;
  char out[8];
  char* to_next = nullptr;
  EXPECT_EQ(codecvt_base::ok, cvt.out(st, in, in + 3, from_next, out, out + 8, to_next));
  EXPECT_EQ(in + 3, from_next);
  ASSERT_EQ(out + 3, to_next);
  // The output has no terminator, so it is compared by length and not as a string.
  EXPECT_EQ(0, std::memcmp(out, "a\xE9\xFF", 3));
}

TEST(CodecvtWchar, OutWithTooLittleRoomIsPartial) {
  const WideCvt& cvt = wideCvt();
  std::mbstate_t st = std::mbstate_t();
  const wchar_t in[] = L"0123456789";
  const wchar_t* from_next = nullptr;
  char out[4];
  char* to_next = nullptr;
  EXPECT_EQ(codecvt_base::partial, cvt.out(st, in, in + 10, from_next, out, out + 4, to_next));
  EXPECT_EQ(in + 4, from_next);
  EXPECT_EQ(out + 4, to_next);
  EXPECT_EQ(0, std::memcmp(out, "0123", 4));
  // Resuming with more room finishes the job.
  char rest[8];
  // from_next is both the start and the output here. That works because do_out takes the start by
  // value and sets from_next only at the end. Four of ten characters are done, so six remain for
  // rest.
  EXPECT_EQ(codecvt_base::ok, cvt.out(st, from_next, in + 10, from_next, rest, rest + 8, to_next));
  EXPECT_EQ(in + 10, from_next);
  EXPECT_EQ(rest + 6, to_next);
}

TEST(CodecvtWchar, OutStopsAtACharacterWithoutAByte) {
  const WideCvt& cvt = wideCvt();
  std::mbstate_t st = std::mbstate_t();
  // 0x141 is above 255. The 'x' after it would convert, which shows that the conversion stops at
  // the bad character and does not skip it.
  const wchar_t in[] = {L'o', L'k', 0x141, L'x'};
  const wchar_t* from_next = nullptr;
  char out[8];
  char* to_next = nullptr;
  EXPECT_EQ(codecvt_base::error, cvt.out(st, in, in + 4, from_next, out, out + 8, to_next));
  EXPECT_EQ(in + 2, from_next);
  EXPECT_EQ(out + 2, to_next);
}

TEST(CodecvtWchar, InWidensBytesAndReportsPartialInput) {
  const WideCvt& cvt = wideCvt();
  std::mbstate_t st = std::mbstate_t();
  // The 'z' is no hex digit, so it ends the escape before it and counts as a character of its own.
  const char in[] = "a\xE9\xFFz";
  const char* from_next = nullptr;
  wchar_t out[8];
  wchar_t* to_next = nullptr;
  EXPECT_EQ(codecvt_base::ok, cvt.in(st, in, in + 4, from_next, out, out + 8, to_next));
  EXPECT_EQ(in + 4, from_next);
  ASSERT_EQ(out + 4, to_next);
  EXPECT_EQ(L'a', out[0]);
  EXPECT_EQ(0xE9, out[1]);  // zero-extended, never negative
  EXPECT_EQ(0xFF, out[2]);
  // Two slots for four bytes: the call fills both and leaves from_next on the third byte.
  EXPECT_EQ(codecvt_base::partial, cvt.in(st, in, in + 4, from_next, out, out + 2, to_next));
  EXPECT_EQ(in + 2, from_next);
  EXPECT_EQ(out + 2, to_next);
  // Empty input is complete at once.
  EXPECT_EQ(codecvt_base::ok, cvt.in(st, in, in, from_next, out, out + 2, to_next));
  EXPECT_EQ(out, to_next);
}

TEST(CodecvtWchar, LengthUnshiftAndProperties) {
  const WideCvt& cvt = wideCvt();
  std::mbstate_t st = std::mbstate_t();
  const char in[] = "abcdef";
  EXPECT_EQ(6, cvt.length(st, in, in + 6, 100));
  EXPECT_EQ(4, cvt.length(st, in, in + 6, 4));
  // An empty range has length 0 whatever the limit.
  EXPECT_EQ(0, cvt.length(st, in, in, 4));
  char out[2];
  char* to_next = nullptr;
  EXPECT_EQ(codecvt_base::noconv, cvt.unshift(st, out, out + 2, to_next));
  EXPECT_EQ(out, to_next);
  EXPECT_EQ(1, cvt.encoding());
  EXPECT_EQ(1, cvt.max_length());
  EXPECT_TRUE(cvt.always_noconv());
}

}  // namespace
}  // namespace viz
