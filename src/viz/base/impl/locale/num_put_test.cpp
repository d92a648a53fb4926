/*
 * Checks how num_put writes integers, bools and pointers, along with the grouping and integer text
 * helpers it builds on. Tables hold flags, width, fill, value and expected text; a fresh TestIos
 * is set up for each row, and the result is read back from a RecordingBuf. Integer and bool rows
 * run through the narrow and the wide facet against one expected string. The remaining tests cover
 * failing buffers, a locale without numpunct, and a real string stream that carries its state from
 * one insertion to the next.
 */
#include "viz/base/num_put.hpp"

#include <gtest/gtest.h>

#include <climits>
#include <string>

#include "viz/base/impl/locale/locale_test_support.hpp"
#include "viz/base/numpunct.hpp"
#include "viz/base/sstream.hpp"

namespace viz {
namespace {

using testing_locale::PunctLocale;
using testing_locale::RecordingBuf;
using testing_locale::TestIos;

typedef ostreambuf_iterator<char, char_traits<char>> OutC;
typedef ostreambuf_iterator<wchar_t, char_traits<wchar_t>> OutW;
typedef ios_base::fmtflags fmtflags;

const fmtflags kNone = fmtflags(0);
const fmtflags kHex = ios_base::hex;
const fmtflags kOct = ios_base::oct;
const fmtflags kBase = ios_base::showbase;
const fmtflags kPos = ios_base::showpos;
const fmtflags kUpper = ios_base::uppercase;
const fmtflags kInternal = ios_base::internal;
const fmtflags kLeft = ios_base::left;
const fmtflags kRight = ios_base::right;

// Punctuation with a chosen separator and grouping.
template <class C>
class GroupPunct : public numpunct<C> {
 public:
  // The separator is kept as a char and cast to C on use, so the same arguments build the narrow
  // and the wide facet.
  GroupPunct(char sep, const std::string& grouping)
      : numpunct<C>(0), sep_(sep), grouping_(grouping) {}

 protected:
  C do_thousands_sep() const override { return static_cast<C>(sep_); }
  void do_grouping(basic_string<char>& out) const override {
    // The length is passed explicitly because a grouping may contain a zero byte, at which a C
    // string would end.
    out.assign(grouping_.data(), grouping_.size());
  }

 private:
  char sep_;
  std::string grouping_;
};

// These take the facet from the classic locale. Separators still come from the locale imbued in
// the stream, which is how the grouping tests change them.
const num_put<char, OutC>& narrowPut() { return use_facet<num_put<char, OutC>>(locale::classic()); }
const num_put<wchar_t, OutW>& widePut() {
  return use_facet<num_put<wchar_t, OutW>>(locale::classic());
}

// Names the put overload that putInteger calls, since a table can hold its values in one type
// only.
enum Kind { kLong, kULong, kLLong, kULLong };

// The expected texts assume 64-bit long: -1 in hex is sixteen 'f' digits, and LONG_MIN has the
// same text as LLONG_MIN. As kULLong, -1 becomes 18446744073709551615. In hex the plus sign of
// showpos is absent, while unsigned decimal values do get it.
struct IntCase {
  fmtflags flags;
  // May be zero, negative or shorter than the text; in these cases nothing is padded and nothing
  // is cut.
  long width;
  char fill;
  Kind kind;
  long long value;  // reinterpreted for the unsigned kinds
  const char* expected;
};

// flags replace dec, so a case that names no base also tests "no base
// bits means decimal".
const IntCase kIntCases[] = {
    {ios_base::dec, 0, ' ', kLong, 42, "42"},
    {kNone, 0, ' ', kLong, -42, "-42"},
    {kHex | kBase, 0, ' ', kLong, 0, "0x0"},
    {kOct | kBase, 0, ' ', kLong, 0, "00"},
    {kPos, 0, ' ', kLong, 0, "+0"},
    {kHex | kPos, 0, ' ', kLong, 0, "0"},
    {kHex | kOct | kBase, 0, ' ', kLong, 0, "0x0"},  // each base bit by itself for zero
    {kHex | kOct | kPos, 0, ' ', kLong, 0, "0"},
    {kHex | kOct, 0, ' ', kLong, 42, "42"},  // both bits: decimal
    {kHex, 0, ' ', kLong, -1, "ffffffffffffffff"},
    {kOct, 0, ' ', kLong, 8, "10"},
    {kOct | kBase, 0, ' ', kLong, 8, "010"},
    {kHex, 0, ' ', kLong, 255, "ff"},
    {kHex | kBase | kUpper, 0, ' ', kLong, 255, "0XFF"},
    {kHex | kBase, 0, ' ', kLong, 255, "0xff"},
    {kBase, 0, ' ', kLong, 42, "42"},
    {kNone, 0, ' ', kLong, LONG_MIN, "-9223372036854775808"},
    {kNone, 0, ' ', kLLong, LLONG_MIN, "-9223372036854775808"},
    {kPos, 0, ' ', kULong, 42, "+42"},
    {kNone, 0, ' ', kULLong, -1, "18446744073709551615"},
    {kOct | kBase, 0, ' ', kULLong, -1, "01777777777777777777777"},
    {kPos, 0, ' ', kLLong, 7, "+7"},
    // Width, fill and adjustment.
    {kInternal, 10, '*', kLong, -42, "-*******42"},
    {kInternal | kHex | kBase, 6, '0', kLong, 255, "0x00ff"},
    {kInternal | kOct | kBase, 6, ' ', kLong, 8, "   010"},
    {kInternal | kHex, 6, '.', kLong, 255, "....ff"},  // no prefix to split
    {kInternal | kPos, 5, '0', kLong, 7, "+0007"},
    {kLeft, 5, '.', kLong, 42, "42..."},
    {kRight, 5, '.', kLong, 42, "...42"},
    {kNone, 5, '.', kLong, 42, "...42"},
    {kLeft | kRight, 5, '.', kLong, 42, "...42"},
    {kNone, 4, '.', kLong, 12345, "12345"},
    {kNone, 5, '.', kLong, 12345, "12345"},
    {kNone, -3, '.', kLong, 12, "12"},
};

// Inserts value through the overload for kind and returns what reached the buffer. The width in
// ios is used up by the call, so a second insertion needs it set again.
template <class C>
std::basic_string<C> putInteger(const num_put<C, ostreambuf_iterator<C, char_traits<C>>>& np,
                                TestIos& ios, C fill, Kind kind, long long value) {
  RecordingBuf<C> buf;
  ostreambuf_iterator<C, char_traits<C>> it(&buf);
  // The casts do the overload selection. The iterator is assigned back, because a failure while
  // writing is reported by the returned copy.
  switch (kind) {
    case kLong:
      it = np.put(it, ios, fill, static_cast<long>(value));
      break;
    case kULong:
      it = np.put(it, ios, fill, static_cast<unsigned long>(value));
      break;
    case kLLong:
      it = np.put(it, ios, fill, value);
      break;
    case kULLong:
      it = np.put(it, ios, fill, static_cast<unsigned long long>(value));
      break;
  }
  EXPECT_FALSE(it.failed());
  return buf.text();
}

TEST(NumPutInteger, Table) {
  for (const IntCase& c : kIntCases) {
    SCOPED_TRACE(c.expected);
    TestIos ios;
    ios.flags(c.flags);
    ios.width(c.width);
    EXPECT_EQ(c.expected, putInteger(narrowPut(), ios, c.fill, c.kind, c.value));
    // Every insertion resets the width.
    EXPECT_EQ(0, ios.width());
    // Insertion may reset the width but has to leave the flags as they were.
    EXPECT_EQ(c.flags, ios.flags());
  }
}

// Widens the same expected texts, so a new row in kIntCases covers both facets at once.
TEST(NumPutInteger, WideFacetWritesTheSameCharacters) {
  for (const IntCase& c : kIntCases) {
    SCOPED_TRACE(c.expected);
    TestIos ios;
    ios.flags(c.flags);
    ios.width(c.width);
    const std::string narrow(c.expected);
    EXPECT_EQ(std::wstring(narrow.begin(), narrow.end()),
              putInteger(widePut(), ios, static_cast<wchar_t>(c.fill), c.kind, c.value));
    EXPECT_EQ(0, ios.width());
  }
}

// grouping is a std::string and not a char pointer so that rows can hold zero bytes; those rows
// give the length explicitly.
struct GroupCase {
  std::string grouping;
  fmtflags flags;
  long width;
  long value;
  const char* expected;
};

// Each grouping byte is the size of one group, counted from the right, and the last byte repeats.
// "\3\2" splits 1234567 into 567, then 34, then 12. A byte of 0 or 0xFF stops grouping, leaving
// the remaining digits in one piece. Sign, "0x" and the octal '0' are not counted as digits:
// 0123456 by twos is "012,34,56", not "0,12,34,56".
const GroupCase kGroupCases[] = {
    {"\3", kNone, 0, 1234567, "1,234,567"},
    {"\3", kNone, 0, -1234, "-1,234"},
    {"\3", kPos, 0, 1234, "+1,234"},
    {"\3", kNone, 0, 123, "123"},
    {"\3", kNone, 0, 1000, "1,000"},
    {"\3\2", kNone, 0, 1234567, "12,34,567"},
    {"\2", kHex | kBase, 0, 0x12345, "0x1,23,45"},
    {"\2", kOct | kBase, 0, 0123456, "012,34,56"},
    {"\1", kNone, 0, 1234, "1,2,3,4"},
    {std::string(1, '\0'), kNone, 0, 1234567, "1234567"},
    {"\xFF", kNone, 0, 1234567, "1234567"},
    {std::string("\3\0\3", 3), kNone, 0, 1234567, "1234,567"},  // a 0 ends grouping
    {"\3", kInternal, 8, -1234, "-**1,234"},                    // width counts the separators
};

TEST(NumPutInteger, GroupsDigitsByTheLocalesNumpunct) {
  for (const GroupCase& c : kGroupCases) {
    SCOPED_TRACE(c.expected);
    // Both facets have to exist before PunctLocale is given their addresses; being declared first,
    // they are also destroyed after it.
    GroupPunct<char> np(',', c.grouping);
    GroupPunct<wchar_t> wnp(',', c.grouping);
    PunctLocale loc(&np, &wnp);
    TestIos ios;
    ios.imbue(loc.get());
    ios.flags(c.flags);
    ios.width(c.width);
    EXPECT_EQ(c.expected, putInteger(narrowPut(), ios, '*', kLong, c.value));
    // The narrow insertion reset the width, and the row with internal fill needs it again.
    ios.width(c.width);
    const std::string narrow(c.expected);
    EXPECT_EQ(std::wstring(narrow.begin(), narrow.end()),
              putInteger(widePut(), ios, L'*', kLong, c.value));
  }
}

struct BoolCase {
  fmtflags flags;
  long width;
  bool value;
  const char* expected;
};

// With boolalpha the name is padded like any text, and internal puts the fill in front because
// there is no sign to split off. Without boolalpha the value goes through integer formatting, so
// showpos gives "+1" and hex with showbase gives "0x1".
const BoolCase kBoolCases[] = {
    {ios_base::boolalpha, 0, true, "true"},
    {ios_base::boolalpha, 0, false, "false"},
    {ios_base::boolalpha | kLeft, 6, true, "true.."},
    {ios_base::boolalpha | kInternal, 6, true, "..true"},
    {ios_base::boolalpha | kRight, 6, false, ".false"},
    {ios_base::boolalpha, 3, true, "true"},
    {kNone, 0, true, "1"},
    {kNone, 0, false, "0"},
    {kPos, 0, true, "+1"},
    {kNone, 3, true, "..1"},
    {kHex | kBase, 0, true, "0x1"},
};

TEST(NumPutBool, Table) {
  for (const BoolCase& c : kBoolCases) {
    SCOPED_TRACE(c.expected);
    TestIos ios;
    ios.flags(c.flags);
    ios.width(c.width);
    RecordingBuf<char> buf;
    narrowPut().put(OutC(&buf), ios, '.', c.value);
    EXPECT_EQ(c.expected, buf.text());
    EXPECT_EQ(0, ios.width());

    // The same stream serves the wide facet, so the width consumed by the narrow insertion is
    // restored.
    ios.width(c.width);
    RecordingBuf<wchar_t> wbuf;
    widePut().put(OutW(&wbuf), ios, L'.', c.value);
    const std::string narrow(c.expected);
    EXPECT_EQ(std::wstring(narrow.begin(), narrow.end()), wbuf.text());
  }
}

struct PtrCase {
  fmtflags flags;
  long width;
  const void* value;
  const char* expected;
};

// A pointer is written as "0x" and sixteen zero-padded hex digits, 18 characters in all. Of the
// flags tried here, uppercase alone changes the text; octal, showpos and left have no effect. The
// row with width 30 comes out unpadded.
const PtrCase kPtrCases[] = {
    {kNone, 0, nullptr, "0x0000000000000000"},
    {kUpper, 0, nullptr, "0X0000000000000000"},
    {kNone, 0, reinterpret_cast<const void*>(0xabcdef), "0x0000000000abcdef"},
    {kUpper | kPos | kOct | kLeft, 0, reinterpret_cast<const void*>(0xabcdef),
     "0X0000000000ABCDEF"},
    {kNone, 30, reinterpret_cast<const void*>(0x10), "0x0000000000000010"},
    {kNone, 0, reinterpret_cast<const void*>(~0ul), "0xffffffffffffffff"},
};

TEST(NumPutPointer, AlwaysEighteenCharactersAndTheFlagsComeBack) {
  for (const PtrCase& c : kPtrCases) {
    SCOPED_TRACE(c.expected);
    TestIos ios;
    // The added flags have no bearing on pointer text. They make the comparison at the end of the
    // loop notice when an insertion that changes flags for its own use does not restore all of
    // them.
    const fmtflags flags = c.flags | ios_base::boolalpha | ios_base::fixed | ios_base::skipws;
    ios.flags(flags);
    ios.width(c.width);
    RecordingBuf<char> buf;
    EXPECT_FALSE(narrowPut().put(OutC(&buf), ios, '#', c.value).failed());
    EXPECT_EQ(c.expected, buf.text());
    EXPECT_EQ(0, ios.width());
    EXPECT_EQ(flags, ios.flags());
  }
}

TEST(NumPutInteger, AFailingBufferKeepsWhatItTookAndReportsTheRest) {
  TestIos ios;
  // "-12345" has six characters, so each limit from 0 to 5 runs out before the end, the first of
  // them before anything is written.
  for (long limit = 0; limit < 6; ++limit) {
    SCOPED_TRACE(limit);
    RecordingBuf<char> buf(limit);
    const OutC it = narrowPut().put(OutC(&buf), ios, ' ', -12345L);
    EXPECT_TRUE(it.failed());
    EXPECT_EQ(std::string("-12345").substr(0, static_cast<size_t>(limit)), buf.text());
  }
  // A limit equal to the length must not count as a failure: the iterator reports a character that
  // was refused, not a buffer that is merely full.
  RecordingBuf<char> exact(6);
  EXPECT_FALSE(narrowPut().put(OutC(&exact), ios, ' ', -12345L).failed());
  // An iterator without a buffer has failed from the start.
  EXPECT_TRUE(narrowPut().put(OutC(nullptr), ios, ' ', 1L).failed());
}

// Integer insertion needs numpunct for the separators. When the stream's locale lacks it, the
// lookup throws, and the last check shows that this happens before the first character goes out.
TEST(NumPutInteger, MissingNumpunctIsBadCast) {
  testing_locale::ScopedLocaleCopy copy;
  // Remove the numpunct facets from the copy.
  locale::facet* none[28] = {};
  // Takes over the other facets of the copy unchanged, so the one cleared slot is the sole
  // difference.
  for (size_t i = 0; i < 28; ++i) none[i] = copy.impl()->facetAt(i);
  none[impl::kNumpunctChar] = nullptr;
  copy.impl()->assign_facets(none, none + 28);
  TestIos ios;
  // The facet itself still comes from the classic locale; the damaged copy reaches it through the
  // stream.
  ios.imbue(copy.get());
  ios.width(7);
  RecordingBuf<char> buf;
  try {
    narrowPut().put(OutC(&buf), ios, ' ', 1L);
    FAIL() << "no exception";
  } catch (const runtime_error& e) {
    EXPECT_EQ(1000088, e.error_no());
    e.dump();
  }
  EXPECT_EQ("", buf.text());
}

// The buffer form inserts in place and returns the new length, so the array needs spare room: 8
// characters and 2 separators give 10. An empty range and a lone sign come back with their length
// unchanged.
TEST(NumPutGrouping, BufferAndStringForms) {
  const std::string g3("\3");
  allocator& ma = impl::Locale::locale_allocator();
  basic_string<char> grouping(g3.c_str(), ma);
  char buf[64] = "-1234567";
  EXPECT_EQ(10u, impl::insertGrouping(buf, buf + 8, grouping, '\'', '+', '-', 0));
  EXPECT_EQ("-1'234'567", std::string(buf, 10));
  EXPECT_EQ(0u, impl::insertGrouping(buf, buf, grouping, ',', '+', '-', 0));
  char sign_only[4] = "+";
  EXPECT_EQ(1u, impl::insertGrouping(sign_only, sign_only + 1, grouping, ',', '+', '-', 0));

  basic_string<char> text("-1234567.125", ma);
  // 8 is the end of the integer part, sign included. The digits after it belong to the fraction
  // and get no separators.
  impl::insertGrouping(text, 8, grouping, ',', '+', '-', 0);
  EXPECT_STREQ("-1,234,567.125", text.c_str());
  basic_string<char> shorter("123", ma);
  // Here the position lies past the end of the string, which is accepted and leaves the text as it
  // was.
  impl::insertGrouping(shorter, 8, grouping, ',', '+', '-', 0);
  EXPECT_STREQ("123", shorter.c_str());
}

TEST(NumPutIntegerText, WriteIntegerBackwardEndsAtTheGivenEnd) {
  char buf[impl::kIntegerTextSize];
  char* end = buf + sizeof(buf);
  // The text is built from the end towards the front, and the returned pointer marks its first
  // character. It has no NUL, so the string is made from the two pointers. 64 bits need 22 octal
  // digits, and the base prefix adds one, which gives 23.
  const char* first = impl::writeIntegerBackward(end, ios_base::oct | ios_base::showbase, -1L);
  EXPECT_EQ(std::string("01777777777777777777777"),
            std::string(first, static_cast<const char*>(end)));
  EXPECT_EQ(23, end - first);
  first = impl::writeIntegerBackward(end, ios_base::dec, 0ULL);
  EXPECT_EQ(std::string("0"), std::string(first, static_cast<const char*>(end)));
  EXPECT_STREQ("0123456789abcdefx", impl::hexCharTableLO());
  EXPECT_STREQ("0123456789ABCDEFX", impl::hexCharTableHI());
}

// State carries over between insertions of one stream. The width of 6 pads -42 to "-   42" and is
// then gone, so the following items are unpadded. The pointer leaves the flags alone, and hex and
// fixed stay set for the numbers after them.
TEST(NumPutThroughAStream, TheStreamsFacetFormatsWithTheStreamsState) {
  ostringstream os(impl::Locale::locale_allocator());
  os.width(6);
  os.setf(ios_base::internal, ios_base::adjustfield);
  os << -42L;
  os << ' ' << static_cast<const void*>(nullptr) << ' ';
  // The mask clears the other base bits first. With dec and hex both set, the base would no longer
  // be a plain hex selection.
  os.setf(ios_base::hex, ios_base::basefield);
  os << 255L << ' ';
  os.setf(ios_base::fixed, ios_base::floatfield);
  os.precision(2);
  os << 2.0 / 3.0;
  EXPECT_STREQ("-   42 0x0000000000000000 ff 0.67", os.c_str());
}

}  // namespace
}  // namespace viz
