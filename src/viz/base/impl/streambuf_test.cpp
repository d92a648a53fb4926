/*
 * Exercises the stream buffer base class and its iterators through two small buffers: one that
 * refills its get area once, and a recording one that refuses characters beyond a limit. The
 * buffer tests drive the public calls, which reach the virtual functions underneath. The iterator
 * tests then check how end of input and a refused write show up in the state of an iterator.
 */
#include "viz/base/streambuf.hpp"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "viz/base/algorithm.hpp"
#include "viz/base/impl/ios_test_support.hpp"

namespace viz {
namespace {

using testing::RecordingBuf;

// A get area over a fixed text, refilled once from a second text by
// underflow, so that the default bulk read has to cross the refill.
class TwoPartBuf : public basic_streambuf<char> {
 public:
  TwoPartBuf(const char* first, const char* second) : first_(first), second_(second) {
    char* p = const_cast<char*>(first_);
    setg(p, p, p + std::strlen(first_));
  }

  int underflows = 0;

 protected:
  int_type underflow() override {
    ++underflows;
    // A null second_ means the refill is used up, so later calls report end of file.
    if (second_ == nullptr) return -1;
    char* p = const_cast<char*>(second_);
    setg(p, p, p + std::strlen(second_));
    second_ = nullptr;
    // The character is returned but not consumed. The cast keeps a byte such as 0xFF from reading
    // as the -1 that means end of file.
    return static_cast<unsigned char>(*p);
  }

 private:
  const char* first_;
  const char* second_;
};

TEST(Streambuf, DefaultBulkReadCrossesRefills) {
  TwoPartBuf buf("abc", "defg");
  char out[16] = {};
  // Three characters come from the first text and four from the refill; the next underflow ends
  // the read at 7 of 10.
  EXPECT_EQ(7, buf.sgetn(out, 10));
  EXPECT_STREQ("abcdefg", out);
  EXPECT_EQ(0, buf.sgetn(out, 0));
  EXPECT_EQ(-1, buf.sgetc());
}

TEST(Streambuf, DefaultBulkWriteStopsAtRefusal) {
  RecordingBuf buf(4);
  EXPECT_EQ(4, buf.sputn("abcdef", 6));
  EXPECT_EQ("abcd", buf.text);
  EXPECT_EQ(0, buf.sputn("x", -1));
}

TEST(Streambuf, DefaultVirtualsReportEndOfFile) {
  RecordingBuf buf;
  basic_streambuf<char>& base = buf;
  EXPECT_EQ(-1, streamoff(base.pubseekoff(0, ios_base::beg)));
  EXPECT_EQ(-1, streamoff(base.pubseekpos(0)));
  EXPECT_EQ(&base, base.pubsetbuf(nullptr, 0));
  EXPECT_EQ(-1, base.sgetc());
  EXPECT_EQ(-1, base.sbumpc());
  EXPECT_EQ(-1, base.sungetc());
  EXPECT_EQ(0, base.in_avail());
}

TEST(StreambufIterators, OutputIteratorFailsForGoodOnceRefused) {
  RecordingBuf buf(2);
  ostreambuf_iterator<char> it(&buf);
  // The third write is refused. The failed state travels in the returned copy, so it has to be
  // assigned back.
  it = fill_n(it, 3, 'x');
  EXPECT_TRUE(it.failed());
  const char more[] = "yz";
  it = copy(more, more + 2, it);
  EXPECT_EQ("xx", buf.text);

  ostreambuf_iterator<char> null_it(nullptr);
  EXPECT_TRUE(null_it.failed());
  null_it = 'q';
  EXPECT_TRUE(null_it.failed());
}

TEST(StreambufIterators, InputIteratorPeeksCachesAndEnds) {
  TwoPartBuf buf("ab", "c");
  istreambuf_iterator<char> it(&buf);
  const istreambuf_iterator<char> end;
  EXPECT_EQ('a', *it);
  EXPECT_EQ('a', *it);
  EXPECT_TRUE(it != end);
  ++it;
  EXPECT_EQ('b', *it++);
  EXPECT_EQ('c', *it);
  ++it;
  EXPECT_TRUE(it == end);
  EXPECT_EQ(-1, *it);
  // Every end-of-stream iterator equals every other.
  EXPECT_TRUE(istreambuf_iterator<char>(nullptr) == end);
}

}  // namespace
}  // namespace viz
