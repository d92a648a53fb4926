/*
 * Checks that a stream over a fixed array keeps at most size - 1 characters and drops the rest
 * silently unless its exception mask holds badbit. Text goes in through operator<< and is read
 * back through c_str or straight from the caller's array. Each test builds its own streams, so
 * their order does not matter.
 */
#include "viz/ext/buffer_stream.hpp"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "viz/base/ios.hpp"
#include "viz/base/viz_except.hpp"

namespace viz {
namespace {

TEST(BufferStream, KeepsSizeMinusOneCharactersAndStaysGood) {
  // The put area ends one short of N, so 511 of the 600 characters stay and 89 are dropped.
  buffer_stream<512> bs(ios_base::goodbit);
  const std::string text(600, 'x');
  bs << text.c_str();
  EXPECT_TRUE(bs.getStream().good());
  EXPECT_EQ(std::string(511, 'x'), bs.c_str());
  EXPECT_EQ(511u, bs.size());
}

TEST(BufferStream, CallerArrayTable) {
  struct Case {
    size_t size;
    const char* text;
    const char* kept;
  };
  const Case kCases[] = {
      {1, "abc", ""},               // no room: only the terminator
      {10, "0123456789", "012345678"},  // ten written, nine kept
      {10, "0123", "0123"},
      {4, "", ""},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.text);
    char array[16];
    std::memset(array, '#', sizeof array);
    {
      buffer_stream<1> bs(array, c.size, ios_base::goodbit);
      bs << c.text;
      EXPECT_STREQ(c.kept, bs.c_str());
      EXPECT_TRUE(bs.getStream().good());
    }
    // The destructor terminated the text inside the caller's array.
    EXPECT_STREQ(c.kept, array);
    // With size 10 the NUL lands at index 9 at most, so index 10 must keep its '#'.
    EXPECT_EQ('#', array[c.size]);
  }
}

TEST(BufferStream, EmptyClearAndContinuedText) {
  buffer_stream<8> bs(ios_base::goodbit);
  EXPECT_TRUE(bs.empty());
  EXPECT_STREQ("", bs.c_str());
  bs << 'a';
  EXPECT_FALSE(bs.empty());
  const char* first = bs.c_str();
  bs << "bc";
  // c_str does not move the write position: the text continues.
  EXPECT_EQ(first, bs.c_str());
  EXPECT_STREQ("abc", bs.c_str());
  bs.getStream().setstate(ios_base::eofbit);
  bs.clear();
  EXPECT_TRUE(bs.empty());
  EXPECT_EQ(ios_base::eofbit, bs.getStream().rdstate());
}

TEST(BufferStream, FillBeyondTheRoomIsDropped) {
  buffer_stream<6> bs(ios_base::goodbit);
  // setw(8) puts seven blanks before "c"; only five characters fit, so three blanks stay and "c"
  // is lost.
  bs << "ab" << setw(8) << "c";
  EXPECT_STREQ("ab   ", bs.c_str());
  EXPECT_TRUE(bs.getStream().good());
}

TEST(BufferStream, FlushTerminatesInPlace) {
  char array[8];
  std::memset(array, '#', sizeof array);
  buffer_stream<1> bs(array, sizeof array, ios_base::goodbit);
  bs << "hi";
  // flush reaches sync, which stores the NUL; the array is read directly because c_str would store
  // one itself.
  bs.getStream().flush();
  EXPECT_STREQ("hi", array);
}

TEST(BufferStream, OverflowRaisesOnlyWithBadbitInTheMask) {
  {
    buffer_stream<4> quiet(ios_base::failbit | ios_base::eofbit);
    quiet << "abcdef";
    EXPECT_STREQ("abc", quiet.c_str());
    EXPECT_TRUE(quiet.getStream().good());
  }
  // Declared outside the try block so that its state and text can be checked after the throw.
  buffer_stream<4> loud(ios_base::badbit);
  try {
    loud << "abcdef";
    FAIL() << "no failure raised";
  } catch (const ios_base::failure& e) {
    e.dump();
    EXPECT_STREQ("buffer_stream::overflow", e.what());
    EXPECT_EQ(1000087, e.error_no());
    EXPECT_STREQ("viz/ext/buffer_stream", e.file());
    EXPECT_EQ(137, e.line());
  }
  EXPECT_TRUE(loud.getStream().bad());
  // What fitted stays.
  EXPECT_STREQ("abc", loud.c_str());
}

}  // namespace
}  // namespace viz
