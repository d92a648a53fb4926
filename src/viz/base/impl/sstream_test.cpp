/*
 * Checks the string buffer and its streams from outside: growth, handing text over, reading back,
 * seeking, putting back, caller arrays and exchange. ProbeBuf opens the protected calls and put
 * area, so tests can compare exact capacities and call the seek functions directly. Tests about
 * memory use a counting allocator that can be told to fail, and check for leftover blocks after
 * the tested objects are gone.
 */
#include "viz/base/sstream.hpp"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "testsupport/BlockCountingAllocator.hpp"
#include "viz/base/allocator.hpp"
#include "viz/base/new.hpp"

namespace viz {
namespace {

allocator& alloc() { return allocator::global_allocator(); }

streamoff off_type_of(streampos p) { return streamoff(p); }

// Shows the areas of a string buffer.
class ProbeBuf : public stringbuf {
 public:
  using stringbuf::stringbuf;
  size_t putCapacity() const { return static_cast<size_t>(epptr() - pbase()); }
  bool hasPutArea() const { return pbase() != nullptr; }
  using stringbuf::overflow;
  using stringbuf::pbackfail;
  using stringbuf::seekoff;
  using stringbuf::seekpos;
  using stringbuf::setbuf;
};

// ---- Growth ----

TEST(Stringbuf, FirstCharacterAllocates512ThenCapacityDoubles) {
  ProbeBuf buf(ios_base::out, alloc());
  EXPECT_FALSE(buf.hasPutArea());
  ostream os(&buf);
  os << 'x';
  EXPECT_EQ(512u, buf.putCapacity());
  // Together with the 'x' this makes 512 characters, which fill the put area exactly. The 'z' is
  // the first that does not fit and doubles it.
  for (int i = 1; i < 512; ++i) os << 'y';
  EXPECT_EQ(512u, buf.putCapacity());
  os << 'z';
  EXPECT_EQ(1024u, buf.putCapacity());
  EXPECT_EQ(513u, buf.size());
  EXPECT_EQ('x', buf.c_str()[0]);
  EXPECT_EQ('y', buf.c_str()[511]);
  EXPECT_EQ('z', buf.c_str()[512]);
  EXPECT_EQ(513u, std::strlen(buf.c_str()));
}

TEST(Stringbuf, InitialTextOfCapacity600GrowsTo1200) {
  string text(600, 'a', alloc());
  ProbeBuf buf(text, ios_base::out | ios_base::ate, alloc());
  const size_t cap = buf.putCapacity();
  ASSERT_GE(cap, 600u);
  ostream os(&buf);
  // The string may have reserved more than 600, so the loop runs up to and including cap: it fills
  // the spare room and then writes one character too many, which forces a single growth.
  for (size_t i = 600; i <= cap; ++i) os << 'b';
  EXPECT_EQ(2 * cap, buf.putCapacity());
  EXPECT_EQ(cap + 1, buf.size());
}

TEST(Stringbuf, GrowthFailureSetsBadbitAndKeepsTheText) {
  testing::BlockCountingAllocator counting;
  {
    // The inner scope destroys the stream before the blocks are counted. big uses the other
    // allocator, so only the stream's growth can meet the failure.
    ostringstream os(counting);
    os << "abc";
    string big(600, 'q', alloc());
    counting.setMalfunctionStartCounter(1);
    os << big.c_str();
    EXPECT_TRUE(os.bad());
    counting.setMalfunctionStartCounter(0);
    // Only what fitted before the failed growth was written.
    EXPECT_EQ(512u, os.size());
    EXPECT_EQ(0, std::strncmp("abcqqq", os.c_str(), 6));
  }
  EXPECT_EQ(0, counting.liveBlocks());
}

TEST(Stringbuf, GrowthFailureRaisesWithBadbitInTheMask) {
  testing::BlockCountingAllocator counting;
  // With badbit in the mask the stream rethrows the allocator's exception instead of only
  // recording the state. The inner handler passes it on with a plain throw, so its type is kept.
  ostringstream os(counting, ios_base::badbit);
  counting.setMalfunctionStartCounter(1);
  EXPECT_THROW(
      try { os << 'a'; } catch (const bad_alloc& e) {
        e.dump();
        throw;
      },
      bad_alloc);
  counting.setMalfunctionStartCounter(0);
  EXPECT_TRUE(os.bad());
}

// ---- Taking the text out ----

TEST(Ostringstream, CStrShowsWrittenTextAndSwapHandsItOver) {
  ostringstream os(alloc());
  os << "a" << 'b' << "c";
  EXPECT_STREQ("abc", os.c_str());
  EXPECT_EQ(3u, os.size());

  string s("former", alloc());
  os.swap(s);
  EXPECT_EQ(3u, s.size());
  EXPECT_TRUE(s == "abc");
  // Short text moved into the string's own buffer.
  EXPECT_EQ(39u, s.capacity());
  // Without app the buffer starts over on s's former content.
  os << "XY";
  EXPECT_STREQ("XYrmer", os.c_str());
}

TEST(Ostringstream, AppendModeContinuesAfterSwappedInText) {
  ostringstream os(ios_base::app, alloc());
  os << "first";
  string s("base-", alloc());
  os.swap(s);
  EXPECT_TRUE(s == "first");
  // In app mode the swap puts the write position behind "base-", at 5, so nothing is overwritten.
  os << "more";
  EXPECT_STREQ("base-more", os.c_str());
}

TEST(Ostringstream, LongTextSwappedOutKeepsItsBuffer) {
  ostringstream os(alloc());
  for (int i = 0; i < 100; ++i) os << "0123456789";
  // A thousand characters exceed the string's internal room of 39, so the text lives in an
  // allocated block. Equal addresses after the swap prove that the block changed owner without
  // copying.
  const char* written = os.c_str();
  string s(alloc());
  os.swap(s);
  EXPECT_EQ(1000u, s.size());
  EXPECT_EQ(written, s.c_str());
  EXPECT_EQ(0u, os.size());
}

TEST(Ostringstream, StrCopiesAndReplaces) {
  ostringstream os(alloc());
  os << "hello";
  string copy(os.str(alloc()));
  os << " world";
  EXPECT_TRUE(copy == "hello");
  // Without app or ate, str() sets the write position to 0, which is why 'N' replaces the 'n'.
  os.str(string("new", alloc()));
  os << "N";
  EXPECT_STREQ("New", os.c_str());
  os.clear(false);
  EXPECT_EQ(0u, os.size());
  os << 12;
  EXPECT_STREQ("12", os.c_str());
}

TEST(Ostringstream, NumbersAndFloatingPoint) {
  ostringstream os(alloc());
  os << 2.0 / 3.0 << ' ' << -17 << ' ' << hex << 255;
  EXPECT_STREQ("0.666667 -17 ff", os.c_str());
}

// ---- Reading back ----

TEST(Stringstream, ReadsBackWhatWasWritten) {
  stringstream ss(alloc());
  ss << "hello world";
  char word[6] = {};
  ss.read(word, 5);
  EXPECT_STREQ("hello", word);
  EXPECT_EQ(5, ss.gcount());
  // Writing goes on at the end although reading stopped at 5, because the two positions are
  // independent. The next read asks for 15 characters and gets 7, which sets both eofbit and
  // failbit.
  ss << "!";
  char rest[16] = {};
  ss.read(rest, sizeof(rest) - 1);
  EXPECT_STREQ(" world!", rest);
  EXPECT_EQ(ios_base::eofbit | ios_base::failbit, ss.rdstate());
}

TEST(Stringstream, GetlineAndSkipping) {
  stringstream ss(string("  one\ntwo", alloc()), alloc());
  char line[8];
  ss >> ws;
  ss.getline(line, sizeof(line));
  EXPECT_STREQ("one", line);
  // The last line has no newline, so getline meets the end and sets eofbit; having extracted
  // characters, it does not set failbit.
  ss.getline(line, sizeof(line));
  EXPECT_STREQ("two", line);
  EXPECT_TRUE(ss.eof());
  EXPECT_FALSE(ss.fail());
}

// ---- Seeking ----

TEST(Stringbuf, SeekWithinTheWrittenText) {
  ProbeBuf buf(alloc());
  ostream os(&buf);
  os << "0123456789";
  EXPECT_EQ(10, off_type_of(buf.seekoff(0, ios_base::end, ios_base::out)));
  EXPECT_EQ(4, off_type_of(buf.seekpos(4, ios_base::out)));
  // Overwriting at 4 must not shorten the text: the seek recorded the end at 10 before moving the
  // put position back to 4.
  os << "x";
  EXPECT_STREQ("0123x56789", buf.c_str());
  EXPECT_EQ(-1, off_type_of(buf.seekpos(11, ios_base::in)));
  EXPECT_EQ(10, off_type_of(buf.seekpos(10, ios_base::in)));
  EXPECT_EQ(-1, off_type_of(buf.seekoff(-11, ios_base::end, ios_base::in)));
  EXPECT_EQ(2, off_type_of(buf.seekoff(2, ios_base::beg, ios_base::in | ios_base::out)));
  // cur with both areas at once is refused.
  EXPECT_EQ(-1, off_type_of(buf.seekoff(0, ios_base::cur, ios_base::in | ios_base::out)));
  // The previous successful seek left the read position at 2, and the refused one did not move it,
  // so one step on gives 3.
  EXPECT_EQ(3, off_type_of(buf.seekoff(1, ios_base::cur, ios_base::in)));
  EXPECT_EQ('3', buf.sgetc());
}

TEST(Stringbuf, OutputOnlyBufferSeeksThePutPosition) {
  ProbeBuf buf(ios_base::out, alloc());
  ostream os(&buf);
  os << "0123456789";
  EXPECT_EQ(10, off_type_of(buf.seekoff(0, ios_base::end, ios_base::out)));
  EXPECT_EQ(0, off_type_of(buf.seekoff(0, ios_base::beg, ios_base::out)));
  // Returning to 0 must not make the buffer forget its length, so the end is still 10.
  EXPECT_EQ(10, off_type_of(buf.seekoff(0, ios_base::end, ios_base::out)));
  EXPECT_EQ(-1, off_type_of(buf.seekpos(0, ios_base::in)));
}

TEST(Stringbuf, EmptyBufferSeeksOnlyToZero) {
  // Nothing has been written, so there are no areas yet and offset 0 is the one position that
  // exists.
  ProbeBuf buf(alloc());
  EXPECT_EQ(0, off_type_of(buf.seekpos(0, ios_base::in)));
  EXPECT_EQ(-1, off_type_of(buf.seekpos(1, ios_base::in)));
  EXPECT_EQ(-1, off_type_of(buf.seekoff(1, ios_base::beg, ios_base::out)));
}

// ---- Putting back ----

TEST(Stringbuf, PutbackOfADifferentCharacterNeedsOutputMode) {
  ProbeBuf both(string("abc", alloc()), ios_base::in | ios_base::out, alloc());
  EXPECT_EQ('a', both.sbumpc());
  // Reading 'a' left the position at 1, so 'z' can replace it. After that the position is 0 and
  // nothing lies before it.
  EXPECT_EQ('z', both.sputbackc('z'));
  EXPECT_EQ('z', both.sgetc());
  EXPECT_EQ(-1, both.sputbackc('y'));  // at the beginning

  ProbeBuf in_only(string("abc", alloc()), ios_base::in, alloc());
  EXPECT_EQ('a', in_only.sbumpc());
  EXPECT_EQ(-1, in_only.sputbackc('z'));
  EXPECT_EQ('a', in_only.sputbackc('a'));
  EXPECT_EQ('a', in_only.sbumpc());
  // Passing eof steps back without comparing or storing a character, and success is reported as 0.
  EXPECT_EQ(0, in_only.pbackfail(-1));
  EXPECT_EQ('a', in_only.sgetc());
}

// ---- A caller's array ----

TEST(Stringbuf, CallersArrayNeverGrows) {
  char array[6];
  std::memset(array, '#', sizeof(array));
  ProbeBuf buf(ios_base::out, alloc());
  buf.setbuf(array, sizeof(array));
  ostream os(&buf);
  // Six bytes leave room for five characters, so 'f' finds the area full and the stream goes bad.
  os << "abcdefgh";
  EXPECT_TRUE(os.bad());
  // One character is kept for the terminator.
  EXPECT_STREQ("abcde", buf.c_str());
  EXPECT_EQ(array, buf.c_str());
  string s(alloc());
  // The string receives a copy of the array's text, since the array itself cannot change owner.
  buf.swap(s);
  EXPECT_TRUE(s == "abcde");
}

TEST(Stringbuf, CallersArrayReadInPlace) {
  char array[] = "hello!";
  ProbeBuf buf(ios_base::in, alloc());
  // The array has seven bytes counting its own terminator. Passing six makes five readable, and
  // c_str() later puts its terminator over the '!'.
  buf.setbuf(array, sizeof(array) - 1);
  char out[8] = {};
  EXPECT_EQ(5, buf.sgetn(out, 7));
  EXPECT_STREQ("hello", out);
  EXPECT_STREQ("hello", buf.c_str());
}

TEST(Stringbuf, SetbufRefusesNullOrEmptyArrays) {
  ProbeBuf buf(alloc());
  char array[1];
  // Each refused call has to leave the buffer on its own string, which the later write shows.
  buf.setbuf(nullptr, 4);
  buf.setbuf(array, 0);
  buf.setbuf(array, -3);
  ostream os(&buf);
  os << "text";
  EXPECT_STREQ("text", buf.c_str());
}

// ---- Exchanging ----

TEST(Stringbuf, SwapOfBuffersExchangesTextAndPositions) {
  ostringstream a(alloc());
  ostringstream b(alloc());
  a << "alpha";
  b << "beta";
  b.setstate(ios_base::eofbit);
  a.swap(b);
  EXPECT_STREQ("beta", a.c_str());
  EXPECT_STREQ("alpha", b.c_str());
  EXPECT_EQ(ios_base::eofbit, a.rdstate());
  EXPECT_TRUE(b.good());
  // The write position travelled with "alpha", so the mark lands behind it and not at the front.
  b << "!";
  EXPECT_STREQ("alpha!", b.c_str());
}

TEST(Stringbuf, CopyWithAnotherAllocator) {
  testing::BlockCountingAllocator counting;
  ProbeBuf src(alloc());
  ostream os(&src);
  for (int i = 0; i < 10; ++i) os << "0123456789";
  {
    // A hundred characters do not fit the string's internal room, so the copy has to take a block
    // from counting, which its destructor must give back before the check below.
    ProbeBuf copy(src, counting);
    EXPECT_EQ(100u, copy.size());
    EXPECT_STREQ(src.c_str(), copy.c_str());
    EXPECT_EQ(&counting, &copy.get_allocator());
  }
  EXPECT_EQ(0, counting.liveBlocks());
}

}  // namespace
}  // namespace viz
