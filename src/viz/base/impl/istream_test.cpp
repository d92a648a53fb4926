/*
 * Tests unformatted reading through an istream over an input stringbuf, comparing the characters
 * delivered, the count and the exact state bits. Several cases go on after a failure, because the
 * state one call leaves decides what the next may do. A RecordingBuf serves where flushes of a
 * tied stream are counted.
 */
#include "viz/base/istream.hpp"

#include <gtest/gtest.h>

#include <limits>
#include <string>

#include "viz/base/impl/ios_test_support.hpp"
#include "viz/base/sstream.hpp"

namespace viz {
namespace {

allocator& alloc() { return allocator::global_allocator(); }

TEST(Istream, ShortReadSetsEofAndFail) {
  stringbuf buf(string("abc", alloc()), ios_base::in, alloc());
  istream is(&buf);
  char out[8] = {};
  is.read(out, 5);
  EXPECT_EQ(3, is.gcount());
  EXPECT_EQ(std::string("abc"), std::string(out, 3));
  EXPECT_EQ(ios_base::eofbit | ios_base::failbit, is.rdstate());
  // A stream that is not good reads nothing and counts nothing.
  is.read(out, 1);
  EXPECT_EQ(0, is.gcount());
}

TEST(Istream, SingleCharacterOperations) {
  stringbuf buf(string("xy z", alloc()), ios_base::in, alloc());
  istream is(&buf);
  EXPECT_EQ('x', is.peek());
  EXPECT_EQ('x', is.get());
  char c = 0;
  is.get(c);
  EXPECT_EQ('y', c);
  is.unget();
  EXPECT_EQ('y', is.get());
  // Takes the space as well, so 'z' comes next; the largest count means that only the delimiter or
  // the end stops it.
  is.ignore(std::numeric_limits<streamsize>::max(), ' ');
  EXPECT_EQ('z', is.get());
  EXPECT_EQ(-1, is.get());
  EXPECT_EQ(ios_base::eofbit | ios_base::failbit, is.rdstate());
}

TEST(Istream, GetStopsBeforeTheDelimiter) {
  stringbuf buf(string("ab;cd", alloc()), ios_base::in, alloc());
  istream is(&buf);
  char out[8];
  is.get(out, sizeof(out), ';');
  EXPECT_STREQ("ab", out);
  EXPECT_EQ(';', is.get());
  // Nothing before the delimiter is a failure.
  stringbuf empty(string(";", alloc()), ios_base::in, alloc());
  istream is2(&empty);
  is2.get(out, sizeof(out), ';');
  EXPECT_STREQ("", out);
  EXPECT_TRUE(is2.fail());
}

TEST(Istream, GetlineIntoATooSmallBufferFails) {
  stringbuf buf(string("abcdef\n", alloc()), ios_base::in, alloc());
  istream is(&buf);
  char out[4];
  // Three characters and the terminator fill the array while 'd' is waiting, so failbit is set;
  // the end was not reached, hence no eofbit.
  is.getline(out, sizeof(out));
  EXPECT_STREQ("abc", out);
  EXPECT_TRUE(is.fail());
  EXPECT_FALSE(is.eof());
}

TEST(Istream, WsSkipsBlanksAndRecordsEof) {
  stringbuf buf(string(" \t\n ", alloc()), ios_base::in, alloc());
  istream is(&buf);
  is >> ws;
  EXPECT_EQ(ios_base::eofbit, is.rdstate());
}

TEST(Istream, SentryFailureRaisesWithFailbitInTheMask) {
  stringbuf buf(string("", alloc()), ios_base::in, alloc());
  istream is(&buf, ios_base::failbit);
  try {
    // sentry lets this pass, as it does not look ahead when told not to skip; the failure comes
    // from the setstate after the empty read.
    is.get();
    FAIL() << "no failure raised";
  } catch (const ios_base::failure& e) {
    e.dump();
    EXPECT_STREQ("basic_ios::clear", e.what());
  }
  // The bits are stored before the exception leaves, so the state can be read afterwards.
  EXPECT_EQ(ios_base::eofbit | ios_base::failbit, is.rdstate());
}

TEST(Istream, TiedStreamIsFlushedBeforeReading) {
  testing::RecordingBuf out_buf;
  ostream tied(&out_buf);
  stringbuf buf(string("q", alloc()), ios_base::in, alloc());
  istream is(&buf);
  is.tie(&tied);
  EXPECT_EQ('q', is.get());
  EXPECT_EQ(1, out_buf.syncs);
}

TEST(Istream, SeekAndTell) {
  stringbuf buf(string("0123456789", alloc()), ios_base::in, alloc());
  istream is(&buf);
  is.seekg(4);
  EXPECT_EQ(4, streamoff(is.tellg()));
  EXPECT_EQ('4', is.get());
  // Position 20 lies beyond the ten characters, so the seek is refused and failbit set; tellg then
  // answers -1 without asking the buffer.
  is.seekg(20);
  EXPECT_TRUE(is.fail());
  EXPECT_EQ(-1, streamoff(is.tellg()));
}

}  // namespace
}  // namespace viz
