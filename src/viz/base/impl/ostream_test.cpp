/*
 * Tests the state, formatting, flushing and exception rules of the output stream against
 * RecordingBuf, a buffer that keeps the text it receives and counts syncs. Given a limit it
 * refuses further characters, and it can be told to fail a sync or raise an exception. Most checks
 * compare the recorded text and the exact state bits, because badbit alone and badbit with failbit
 * tell apart a failed write and a refused sentry. The last group uses a locale without facets to
 * show which errors the guard absorbs and which reach the caller.
 */
#include "viz/base/ostream.hpp"

#include <gtest/gtest.h>

#include <climits>
#include <cstring>
#include <string>

#include "viz/base/impl/ios_test_support.hpp"
#include "viz/base/impl/locale/locale_impl.hpp"
#include "viz/base/ios.hpp"
#include "viz/base/stdexcept.hpp"

namespace viz {
namespace {

using testing::RecordingBuf;

// The text of the stream failure a statement raises, or "" when none.
template <class F>
std::string failureText(F f) {
  // Other exception types are not caught here, so one raised by mistake fails the test instead of
  // looking like an empty text.
  try {
    f();
  } catch (const ios_base::failure& e) {
    e.dump();
    // Copied into the returned string, so the text outlives the exception.
    return e.what();
  }
  return "";
}

// ---- State bits and exception masks ----

TEST(BasicIos, ClearRaisesOnlyForBitsInTheMask) {
  RecordingBuf buf;
  ostream os(&buf);
  // A new stream has an empty mask, so this sets the bit silently.
  os.setstate(ios_base::eofbit);
  EXPECT_EQ(ios_base::eofbit, os.rdstate());
  EXPECT_FALSE(os.fail());

  os.clear();
  os.exceptions(ios_base::failbit);
  // eofbit is not in the mask. It stays set, which is why the final state holds both bits.
  EXPECT_EQ("", failureText([&] { os.setstate(ios_base::eofbit); }));
  EXPECT_EQ("basic_ios::clear", failureText([&] { os.setstate(ios_base::failbit); }));
  // The state is set before the failure is raised.
  EXPECT_EQ(ios_base::eofbit | ios_base::failbit, os.rdstate());
}

TEST(BasicIos, SettingTheMaskRechecksTheCurrentState) {
  RecordingBuf buf;
  ostream os(&buf);
  os.setstate(ios_base::badbit);
  // badbit is already set, so installing the mask raises at once. The mask is stored nevertheless,
  // as the next check shows.
  EXPECT_EQ("basic_ios::clear", failureText([&] { os.exceptions(ios_base::badbit); }));
  EXPECT_EQ(ios_base::badbit, os.exceptions());
}

TEST(BasicIos, AnyErrorIsZero) { EXPECT_EQ(0, static_cast<int>(ios_base::any_error)); }

TEST(BasicIos, WithoutBufferTheStreamIsBadAndWritesNothing) {
  ostream os(nullptr);
  EXPECT_TRUE(os.bad());
  // The constructor set badbit; the refused sentry of the insertions adds failbit.
  os << "text" << 12;
  EXPECT_EQ(ios_base::badbit | ios_base::failbit, os.rdstate());
  // clear cannot make a stream without buffer good.
  os.clear();
  EXPECT_EQ(ios_base::badbit, os.rdstate());
}

TEST(BasicIos, WithoutBufferANonEmptyMaskRaisesAtInit) {
  // The missing buffer sets badbit, yet a mask of failbit is enough to raise. The text comes from
  // init, not from clear.
  const std::string text = failureText([] { ostream os(nullptr, ios_base::failbit); });
  EXPECT_EQ("viz::basic_ios<Char,Traits>::init invalid buffer", text);
}

TEST(BasicIos, NewStreamHasTheDefaultFormat) {
  RecordingBuf buf;
  ostream os(&buf);
  EXPECT_EQ(6, os.precision());
  EXPECT_EQ(0, os.width());
  EXPECT_EQ(ios_base::skipws | ios_base::dec, os.flags());
  // Pins the numeric value of the combined flags, so renumbering the constants fails here even if
  // the symbolic check above still passes.
  EXPECT_EQ(4098, static_cast<int>(os.flags()));
  EXPECT_EQ(' ', os.fill());
  EXPECT_TRUE(os.good());
}

TEST(BasicIos, StreamGuardRestoresFormatAndMask) {
  RecordingBuf buf;
  ostream os(&buf);
  os.fill('*');
  os.width(7);
  {
    // Saves the current format and mask, and installs badbit as the mask for the scope.
    basic_ios<char>::stream_guard guard(os, ios_base::badbit);
    EXPECT_EQ(ios_base::badbit, os.exceptions());
    os.fill('#');
    os.width(3);
    os.precision(2);
    os.setf(ios_base::hex, ios_base::basefield);
    // A bit set inside the guarded scope is not raised on the way out.
    os.exceptions(ios_base::goodbit);
    // Silent, because the mask was just emptied. The next call installs eofbit, which does not
    // match failbit, so it does not raise either.
    os.setstate(ios_base::failbit);
    os.exceptions(ios_base::eofbit);
  }
  EXPECT_EQ('*', os.fill());
  EXPECT_EQ(7, os.width());
  EXPECT_EQ(6, os.precision());
  EXPECT_EQ(ios_base::skipws | ios_base::dec, os.flags());
  // The mask from before the guard, not the badbit it installed.
  EXPECT_EQ(ios_base::goodbit, os.exceptions());
}

// ---- Sentry and tie ----

TEST(OstreamSentry, TiedStreamIsFlushedOnlyWhileThisStreamIsGood) {
  RecordingBuf tied_buf;
  ostream tied(&tied_buf);
  RecordingBuf buf;
  ostream os(&buf);
  os.tie(&tied);

  os << "a";
  os << 'b';
  // One sync of the tied buffer for each insertion, string or character.
  EXPECT_EQ(2, tied_buf.syncs);

  os.setstate(ios_base::eofbit);
  // The sentry sees eofbit, so it skips the tied flush and refuses the text.
  os << "c";
  EXPECT_EQ(2, tied_buf.syncs);
  EXPECT_EQ("ab", buf.text);
  // A stream that is not good fails the sentry and gains failbit.
  EXPECT_EQ(ios_base::eofbit | ios_base::failbit, os.rdstate());
}

TEST(OstreamSentry, FailedSentryRaisesWhenFailbitIsInTheMask) {
  RecordingBuf buf;
  ostream os(&buf);
  os.setstate(ios_base::eofbit);
  // Does not raise yet, since eofbit and failbit do not overlap. The failure comes when the sentry
  // adds failbit, outside the guard, so it escapes although badbit is not in the mask.
  os.exceptions(ios_base::failbit);
  EXPECT_EQ("basic_ios::clear", failureText([&] { os << "x"; }));
  EXPECT_EQ("", buf.text);
}

// ---- Padded C-string insertion ----

TEST(OstreamInsert, PaddingByAdjustment) {
  struct Case {
    ios_base::fmtflags adjust;
    streamsize width;
    const char* expected;
  };
  // "ab" has two characters: width 6 leaves 4 to pad, width 2 leaves 0, and widths 1 and -5 give
  // negative padding, which counts as none.
  const Case cases[] = {
      {ios_base::fmtflags(0), 6, "    ab"},
      {ios_base::right, 6, "    ab"},
      {ios_base::internal, 6, "    ab"},
      {ios_base::left, 6, "ab    "},
      {ios_base::left, 2, "ab"},
      {ios_base::fmtflags(0), 1, "ab"},
      {ios_base::fmtflags(0), -5, "ab"},
  };
  for (const Case& c : cases) {
    RecordingBuf buf;
    ostream os(&buf);
    os.setf(c.adjust, ios_base::adjustfield);
    os.width(c.width);
    os << "ab";
    EXPECT_EQ(c.expected, buf.text) << "adjust " << c.adjust << " width " << c.width;
    // The width is used up by one insertion even when no padding was needed.
    EXPECT_EQ(0, os.width());
    EXPECT_TRUE(os.good());
  }
}

TEST(OstreamInsert, ManipulatorsSetWidthAndFill) {
  RecordingBuf buf;
  ostream os(&buf);
  // The width applies to "x" alone, giving four dots; it is back to 0 when "y" arrives.
  os << setw(5) << setfill('.') << "x" << "y";
  EXPECT_EQ("....xy", buf.text);
}

TEST(OstreamInsert, RefusedFillCharacterDropsTheText) {
  // Width 5 asks for three fill characters but the buffer takes two. The third is refused, so "ab"
  // is never offered.
  RecordingBuf buf(2);
  ostream os(&buf);
  os.width(5);
  os << "ab";
  EXPECT_EQ("  ", buf.text);
  EXPECT_TRUE(os.bad());
  EXPECT_EQ(0, os.width());
}

TEST(OstreamInsert, NullCStringSetsBadbit) {
  RecordingBuf buf;
  ostream os(&buf);
  os << static_cast<const char*>(nullptr);
  // Exactly badbit: the null check comes before any sentry, so failbit is not added.
  EXPECT_EQ(ios_base::badbit, os.rdstate());
  EXPECT_EQ("", buf.text);

  ostream raising(&buf, ios_base::badbit);
  EXPECT_EQ("basic_ios::clear",
            failureText([&] { raising << static_cast<const char*>(nullptr); }));
}

TEST(OstreamWrite, ShortWriteSetsBadbitAndIgnoresWidth) {
  RecordingBuf buf(3);
  ostream os(&buf);
  os.width(10);
  os.write("abcdef", 6);
  // The three accepted characters remain; a short write is not undone.
  EXPECT_EQ("abc", buf.text);
  EXPECT_TRUE(os.bad());
  // Unlike a formatted insertion, write() leaves the width for the next one.
  EXPECT_EQ(10, os.width());
}

TEST(OstreamPut, RefusedCharacterSetsBadbit) {
  RecordingBuf buf(1);
  ostream os(&buf);
  // The sentry passes for 'b', as the stream is still good; the buffer refuses it, so badbit is
  // set without failbit.
  os.put('a').put('b');
  EXPECT_EQ("a", buf.text);
  EXPECT_EQ(ios_base::badbit, os.rdstate());
}

// ---- Flushing ----

TEST(OstreamFlush, EndlWritesNewlineAndSyncs) {
  RecordingBuf buf;
  ostream os(&buf);
  os << "a" << endl;
  EXPECT_EQ("a\n", buf.text);
  // The newline itself causes no sync without unitbuf; the one counted is endl's flush.
  EXPECT_EQ(1, buf.syncs);
}

TEST(OstreamFlush, UnitbufSyncsAfterEveryInsertion) {
  RecordingBuf buf;
  ostream os(&buf);
  os << "a";
  EXPECT_EQ(0, buf.syncs);
  os << unitbuf << "b" << 'c';
  os.write("d", 1);
  // One sync each for "b", 'c' and "d". The manipulator itself does not sync.
  EXPECT_EQ(3, buf.syncs);
}

TEST(OstreamFlush, FailedSyncSetsBadbit) {
  RecordingBuf buf;
  buf.sync_result = -1;
  ostream os(&buf);
  os.flush();
  EXPECT_EQ(ios_base::badbit, os.rdstate());
}

TEST(OstreamFlush, FailedSyncWithOtherBitInMaskIsSwallowed) {
  RecordingBuf buf;
  buf.sync_result = -1;
  ostream os(&buf);
  os.exceptions(ios_base::eofbit);
  // Leaves eofbit set with eofbit in the mask, so a later state change raises again.
  EXPECT_EQ("basic_ios::clear", failureText([&] { os.setstate(ios_base::eofbit); }));
  // Setting badbit after the failed sync raises because eofbit is still set and masked. That
  // happens inside the guard, which swallows it since badbit is not in the mask.
  EXPECT_EQ("", failureText([&] { os.flush(); }));
  EXPECT_TRUE(os.bad());
}

// ---- Exceptions inside an insertion ----

TEST(OstreamExceptions, RaisedByTheBufferOnlyWithBadbitInTheMask) {
  struct Case {
    RecordingBuf::Fault fault;
    ios_base::iostate mask;
    bool escapes;
  };
  // The failbit row shows that a non-empty mask is not enough: an exception from the buffer
  // escapes just when badbit is masked.
  const Case cases[] = {
      {RecordingBuf::Fault::kVizException, ios_base::goodbit, false},
      {RecordingBuf::Fault::kVizException, ios_base::failbit, false},
      {RecordingBuf::Fault::kVizException, ios_base::badbit, true},
      {RecordingBuf::Fault::kStdException, ios_base::goodbit, false},
      {RecordingBuf::Fault::kStdException, ios_base::badbit, true},
  };
  for (const Case& c : cases) {
    RecordingBuf buf;
    buf.fault = c.fault;
    ostream os(&buf, c.mask);
    bool escaped = false;
    try {
      os << "x";
    } catch (const viz::exception& e) {
      e.dump();
      escaped = true;
      // The buffer's own exception, not a stream failure.
      EXPECT_STREQ("buffer broke", e.what());
    } catch (const std::exception& e) {
      escaped = true;
      EXPECT_STREQ("buffer broke", e.what());
    }
    EXPECT_EQ(c.escapes, escaped);
    // badbit is recorded whether or not the exception escaped, and failbit stays clear.
    EXPECT_EQ(ios_base::badbit, os.rdstate());
  }
}

// ---- Numbers ----

TEST(OstreamNumbers, IntInHexOrOctIsUnsigned32Bit) {
  struct Case {
    ios_base::fmtflags base;
    int value;
    const char* expected;
  };
  // -1 as 32 unsigned bits is 4294967295, or 37777777777 in octal. With no base bit, or with both
  // hex and oct set, the value takes the signed decimal path.
  const Case cases[] = {
      {ios_base::hex, -1, "ffffffff"},
      {ios_base::oct, -1, "37777777777"},
      {ios_base::dec, -1, "-1"},
      {ios_base::fmtflags(0), -1, "-1"},
      {ios_base::hex | ios_base::oct, -1, "-1"},
      {ios_base::hex, 255, "ff"},
  };
  for (const Case& c : cases) {
    RecordingBuf buf;
    ostream os(&buf);
    os.setf(c.base, ios_base::basefield);
    os << c.value;
    EXPECT_EQ(c.expected, buf.text) << c.base;
  }
}

TEST(OstreamNumbers, ValuesReachTheFacet) {
  RecordingBuf buf;
  ostream os(&buf);
  // In decimal the short keeps its sign, and true prints as 1.
  os << 42L << ' ' << 7UL << ' ' << true << ' ' << static_cast<short>(-3) << ' '
     << -9223372036854775807LL;
  EXPECT_EQ("42 7 1 -3 -9223372036854775807", buf.text);
  EXPECT_TRUE(os.good());
}

TEST(OstreamNumbers, WidthAndFillApplyToNumbers) {
  RecordingBuf buf;
  ostream os(&buf);
  // The width ends with 42, while the fill character stays; 5 shows that the leftover fill adds
  // nothing without a width.
  os << setw(6) << setfill('0') << 42 << '|' << 5;
  EXPECT_EQ("000042|5", buf.text);
}

TEST(OstreamNumbers, BufferRefusingMidNumberKeepsThePrefixAndSetsBadbit) {
  // "ab" takes two of the five places, leaving room for 123 of the number.
  RecordingBuf buf(5);
  ostream os(&buf);
  os << "ab" << 123456;
  EXPECT_EQ("ab123", buf.text);
  EXPECT_EQ(ios_base::badbit, os.rdstate());
  // Nothing more is written once the stream is bad.
  os << 7;
  EXPECT_EQ("ab123", buf.text);
}

TEST(OstreamNumbers, BufferRefusingMidNumberRaisesWithBadbitInTheMask) {
  RecordingBuf buf(2);
  ostream os(&buf, ios_base::badbit);
  // The failed put sets badbit inside the guard, which raises; with badbit masked the guard lets
  // that failure through.
  EXPECT_EQ("basic_ios::clear", failureText([&] { os << 98765L; }));
  EXPECT_EQ("98", buf.text);
  EXPECT_TRUE(os.bad());
}

TEST(OstreamNumbers, FloatingPointUsesThePrecision) {
  RecordingBuf buf;
  ostream os(&buf);
  os << 2.0 / 3.0;
  // Six digits, the default precision of a new stream.
  EXPECT_EQ("0.666667", buf.text);
}

// ---- A locale without facets ----

class OstreamWithoutFacets : public ::testing::Test {
 protected:
  OstreamWithoutFacets() : empty_(locale::id::s_max_, "empty", allocator::global_allocator()) {}

  // A fixture member, so it outlives the streams that the test bodies imbue with it.
  impl::Locale empty_;
};

TEST_F(OstreamWithoutFacets, MissingFacetInsideAnInsertionBecomesBadbit) {
  RecordingBuf buf;
  ostream os(&buf);
  os.imbue(locale(&empty_));
  EXPECT_EQ(nullptr, os.get_ctype());
  EXPECT_EQ(nullptr, os.get_num_type());
  // Unpadded text needs no facet.
  os << "ok";
  EXPECT_TRUE(os.good());
  // The missing number facet raises a null_pointer inside the guard, which turns it into badbit.
  os << 5;
  EXPECT_EQ(ios_base::badbit, os.rdstate());
  os.clear();
  // Padding makes the insertion ask for the fill character, which needs the ctype facet; the
  // unpadded "ok" above did not.
  os.width(4);
  os << "x";
  EXPECT_EQ(ios_base::badbit, os.rdstate());
  EXPECT_EQ("ok", buf.text);
}

TEST_F(OstreamWithoutFacets, MissingFacetEscapesWithBadbitInTheMask) {
  RecordingBuf buf;
  ostream os(&buf, ios_base::badbit);
  os.imbue(locale(&empty_));
  EXPECT_THROW(
      try { os << 5; } catch (const null_pointer& e) {
        e.dump();
        throw;
      },
      null_pointer);
  EXPECT_TRUE(os.bad());
}

TEST_F(OstreamWithoutFacets, EndlAndFillReachTheCaller) {
  RecordingBuf buf;
  ostream os(&buf);
  os.imbue(locale(&empty_));
  EXPECT_THROW(
      try { os << endl; } catch (const null_pointer& e) {
        e.dump();
        throw;
      },
      null_pointer);
  EXPECT_THROW(
      try { os.fill(); } catch (const null_pointer& e) {
        e.dump();
        throw;
      },
      null_pointer);
  // Both calls threw before touching the state or the buffer.
  EXPECT_TRUE(os.good());
  EXPECT_EQ("", buf.text);
}

}  // namespace
}  // namespace viz
