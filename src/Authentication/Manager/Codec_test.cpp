/*
 * Checks the token codec through the Codec interface, comparing its results with byte sequences
 * spelled out by hand instead of reading back what the codec wrote. Tokens enter by two routes:
 * assign and append validate and copy, while create over existing bytes borrows them unvalidated,
 * so malformed input is tried on both. Whole results come back through tokenOf, which copies them
 * out of the codec's buffer. The overrun test also changes shared trace settings and has to put
 * them back before it ends.
 */
#include "Authentication/Manager/Codec.hpp"

#include <cstring>
#include <new>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "Authentication/Common/Tracing.hpp"
#include "BasisClient/Diagnose/TraceStream.hpp"
#include "viz/base/allocator.hpp"
#include "viz/base/auto_ptr.hpp"

namespace {

using Authentication::Codec;
using Bytes = std::vector<unsigned char>;

viz::allocator& alloc() { return viz::allocator::global_allocator(); }

// Copies the token out, because the pointer from get goes stale once the codec's buffer is
// replaced. A failed get yields an empty vector, distinct from a token with no parameters, which
// is the two bytes 00 00.
Bytes tokenOf(Codec& c) {
  void* data = nullptr;
  std::size_t length = 0;
  if (!c.get(data, length)) return Bytes();
  const unsigned char* p = static_cast<const unsigned char*>(data);
  return Bytes(p, p + length);
}

Bytes cat(Bytes a, const Bytes& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

Bytes filled(std::size_t n, unsigned char c) { return Bytes(n, c); }

// ---- Writing: bytes written out by hand ----

TEST(Codec, WritesTheDocumentedBytes) {
  // The lengths straddle the writer's switch of prefix form. 245 still fits in the single byte F5,
  // but 246 would be F6, which announces a 16-bit length, so it is written FF 00 F6. 300 is 1 *
  // 256 + 44, hence FF 01 2C with the high byte first.
  struct Case {
    std::vector<std::string> params;
    Bytes expected;
  } cases[] = {
      {{"abc", ""}, {0x02, 0x00, 0x03, 'a', 'b', 'c', 0x00}},
      {{""}, {0x01, 0x00, 0x00}},
      {{std::string(245, 'x')}, cat({0x01, 0x00, 0xF5}, filled(245, 'x'))},
      {{std::string(246, 'x')}, cat({0x01, 0x00, 0xFF, 0x00, 0xF6}, filled(246, 'x'))},
      {{std::string(300, 'x')}, cat({0x01, 0x00, 0xFF, 0x01, 0x2C}, filled(300, 'x'))},
  };
  for (const Case& c : cases) {
    viz::smart_ptr<Codec> w = Codec::create(alloc());
    // Passing c_str() selects the text overload, so a case here must not contain an embedded zero
    // byte.
    for (const std::string& p : c.params) ASSERT_TRUE(w->writeParameter(p.c_str()));
    EXPECT_EQ(c.expected, tokenOf(*w)) << c.params.size() << " params";
  }
}

TEST(Codec, WriterRefusesWhatTheFormatCannotHold) {
  viz::smart_ptr<Codec> w = Codec::create(alloc());
  const std::string big(65536, 'b');
  EXPECT_FALSE(w->writeParameter(big.data(), big.size()));
  EXPECT_TRUE(w->writeParameter(big.data(), 65535));
  // A null pointer is refused even with length 0; an empty parameter is written from a non-null
  // pointer such as "".
  EXPECT_FALSE(w->writeParameter(static_cast<const void*>(nullptr), 0));
  viz::smart_ptr<Codec> many = Codec::create(alloc());
  for (int i = 0; i < 255; ++i) ASSERT_TRUE(many->writeParameter("p"));
  // The 256th parameter does not fit the count, and the refusal must leave the count at 255.
  EXPECT_FALSE(many->writeParameter("p"));
  EXPECT_EQ(255u, many->getParameterCount());
}

// ---- Reading ----

TEST(Codec, ReadsEveryPrefixForm) {
  // Covers prefixes that the writer does not produce but a reader must accept. F6 2C 01 is
  // little-endian, 0x2C + 1 * 256 = 300, while FF 01 2C gives the same 300 in big-endian order. F8
  // and FE are plain lengths again, 248 and 254.
  struct Case {
    Bytes prefix;
    std::size_t length;
  } cases[] = {
      {{0xF6, 0x2C, 0x01}, 300},
      {{0xF7, 0x2C, 0x01, 0x00, 0x00}, 300},
      {{0xFF, 0x01, 0x2C}, 300},
      {{0xF8}, 248},
      {{0xFE}, 254},
      {{0x00}, 0},
  };
  for (const Case& c : cases) {
    const Bytes token = cat(cat({0x01, 0x00}, c.prefix), filled(c.length, 'z'));
    viz::smart_ptr<Codec> r = Codec::create(alloc());
    ASSERT_TRUE(r->assign(token.data(), token.size())) << c.length;
    std::size_t peeked = 0;
    // The look-ahead must not consume the parameter, since getParameter below has to return the
    // same one.
    ASSERT_TRUE(r->readParameter(peeked));
    EXPECT_EQ(c.length, peeked);
    void* data = nullptr;
    // Starts at a value no case uses, so the zero-length case passes only if getParameter really
    // stores 0.
    std::size_t length = 99;
    ASSERT_TRUE(r->getParameter(data, length));
    EXPECT_EQ(c.length, length);
    EXPECT_FALSE(r->getParameter(data, length));
  }
}

TEST(Codec, CountInEitherByteOrder) {
  const Bytes little = {0x02, 0x00, 0x00, 0x00};
  const Bytes big = {0x00, 0x02, 0x00, 0x00};
  const Bytes both = {0x01, 0x01, 0x00};
  viz::smart_ptr<Codec> r = Codec::create(alloc());
  EXPECT_TRUE(r->assign(little.data(), little.size()));
  EXPECT_EQ(2u, r->getParameterCount());
  EXPECT_TRUE(r->assign(big.data(), big.size()));
  EXPECT_EQ(2u, r->getParameterCount());
  EXPECT_FALSE(r->assign(both.data(), both.size()));
  // Borrowing skips validation, so the bad header is noticed only when the count is asked for,
  // which then gives 0.
  viz::smart_ptr<Codec> borrowed = Codec::create(both.data(), both.size(), alloc());
  EXPECT_EQ(0u, borrowed->getParameterCount());
}

TEST(Codec, ValidationRejectsMalformedTokens) {
  const Bytes rejected[] = {
      {0x01},                          // half a header
      {0x00, 0x00, 0x41},              // a parameter the header does not count
      {0x02, 0x00, 0x01, 'a'},         // header 2, one parameter
      {0x01, 0x00, 0x05, 'a', 'b'},    // content past the end
      {0x01, 0x00, 0xFF, 0x01},        // prefix past the end
      {0x01, 0x00, 0xF6, 0x2C},        // prefix past the end
      {0x01, 0x00, 0xF7, 0x01, 0x00},  // prefix past the end
      {0x01, 0x00, 0xF7, 0xFF, 0xFF, 0xFF, 0xFF, 'a'},  // huge length
  };
  for (const Bytes& token : rejected) {
    viz::smart_ptr<Codec> r = Codec::create(alloc());
    // Gives the codec a token to lose, so a failed assign or append that had already altered the
    // buffer would show in the comparison. The last rejected token declares 4294967295 bytes with
    // one present, where a bounds check that adds before comparing could wrap if size_t is 32
    // bits.
    ASSERT_TRUE(r->writeParameter("keep"));
    const Bytes before = tokenOf(*r);
    EXPECT_FALSE(r->assign(token.data(), token.size())) << token.size();
    EXPECT_FALSE(r->append(token.data(), token.size())) << token.size();
    EXPECT_EQ(before, tokenOf(*r));
  }
  const Bytes empty = {0x00, 0x00};
  viz::smart_ptr<Codec> r = Codec::create(alloc());
  EXPECT_TRUE(r->assign(empty.data(), empty.size()));
  EXPECT_FALSE(r->assign(nullptr, 4));
}

// Collects the authentication trace text while installed.
class TraceRecorder : public Diagnose::TraceBaseOutputHandler, public Diagnose::TraceOutputHandler {
 public:
  explicit TraceRecorder(viz::allocator& a) : Diagnose::TraceBaseOutputHandler(a) {}
  void doOutput(Diagnose::TraceStream& stream, Diagnose::TraceLevel, const char* piece) override {
    // Topics are compared by address, so output from other topics stays out of the recorded text.
    if (&stream.getTopic() == &TRACE_AUTHENTICATION) m_Text += piece;
  }
  std::string m_Text;
};

TEST(Codec, OverrunTraceNamesLengthAndRemainingBytes) {
  TraceRecorder* recorder = viz::make_auto<TraceRecorder>(alloc(), alloc()).release();
  Diagnose::TraceOutputHandlerHandle handle(recorder);
  // The raw recorder pointer is read throughout the loop, so this second handle is held until the
  // end of the test.
  Diagnose::TraceOutputHandlerHandle keep = handle.copy();
  Diagnose::TraceOutputHandlerHandle previous =
      Diagnose::TraceBaseOutputHandler::setOutputHandler(handle);
  const Diagnose::TraceLevel oldLevel =
      TRACE_AUTHENTICATION.setGlobalTraceLevel(Diagnose::Trace_Error);

  struct Case {
    Bytes token;
    const char* text;
  };
  // In the second case an empty parameter comes first, then FF 01 2C declares 300 bytes with only
  // 'a' left. In the third the prefix itself is cut short, so no length is reported and the 2
  // remaining bytes are counted from the prefix's start.
  const Case cases[] = {
      // The remaining count is what follows the prefix.
      {{0x01, 0x00, 0x05, 'a', 'b'},
       "validateInputData: param[0] exceeds tokenLength (length=5,remaining=2)"},
      {{0x02, 0x00, 0x00, 0xFF, 0x01, 0x2C, 'a'},
       "validateInputData: param[1] exceeds tokenLength (length=300,remaining=1)"},
      {{0x01, 0x00, 0xF6, 0x2C}, "validateInputData: param[0] exceeds tokenLength (remaining=2)"},
  };
  for (const Case& c : cases) {
    recorder->m_Text.clear();
    viz::smart_ptr<Codec> r = Codec::create(alloc());
    // EXPECT rather than ASSERT matters here: a failure must not leave the test before the trace
    // level and handler are restored below.
    EXPECT_FALSE(r->assign(c.token.data(), c.token.size()));
    EXPECT_NE(std::string::npos, recorder->m_Text.find(c.text)) << recorder->m_Text;
  }

  TRACE_AUTHENTICATION.setGlobalTraceLevel(oldLevel);
  Diagnose::TraceOutputHandlerHandle removed =
      Diagnose::TraceBaseOutputHandler::resetOutputHandler();
  if (previous.is_valid()) Diagnose::TraceBaseOutputHandler::setOutputHandler(previous);
}

TEST(Codec, SizeLimitIsOneMebibyte) {
  const std::size_t limit = Codec::kMaxTokenLength;
  // One parameter with a 32-bit length filling the token exactly.
  Bytes token = {0x01, 0x00, 0xF7};
  // The 7 bytes are the 2-byte header and the 5-byte F7 prefix, leaving 1048569 (0xFFFF9) for
  // content.
  const std::size_t content = limit - 7;
  for (int i = 0; i < 4; ++i) token.push_back(static_cast<unsigned char>(content >> (8 * i)));
  token.resize(limit, 'q');
  viz::smart_ptr<Codec> r = Codec::create(alloc());
  EXPECT_TRUE(r->assign(token.data(), token.size()));
  token.push_back('q');
  // Raises the declared length along with the size, so the token stays consistent and only the
  // limit can reject it. Patching the low byte is enough because F9 becomes FA without a carry.
  token[3] = static_cast<unsigned char>((content + 1) & 0xFF);
  EXPECT_FALSE(r->assign(token.data(), token.size()));
}

TEST(Codec, BorrowedTokenIsNeverReadPastItsEnd) {
  // The header claims two parameters; the second runs past the end.
  const Bytes token = {0x02, 0x00, 0x01, 'a', 0x09, 'b'};
  viz::smart_ptr<Codec> r = Codec::create(token.data(), token.size(), alloc());
  viz::string s(alloc());
  // The first parameter is readable although the token as a whole would fail validation; each read
  // checks only its own bounds. The second declares 9 bytes with one left.
  ASSERT_TRUE(r->readParameter(s));
  EXPECT_STREQ("a", s.c_str());
  std::size_t length = 0;
  EXPECT_FALSE(r->readParameter(length));
  EXPECT_FALSE(r->readParameter(s));
  void* data = nullptr;
  EXPECT_FALSE(r->getParameter(data, length));
}

TEST(Codec, ReadIntoBufferChecksItsRoom) {
  const Bytes token = {0x01, 0x00, 0x03, 'x', 'y', 'z'};
  viz::smart_ptr<Codec> r = Codec::create(token.data(), token.size(), alloc());
  char area[3] = {};
  Authentication::Common::Buffer small(area, 2);
  // The refused read must not move the read position, as the next read expects the same parameter.
  EXPECT_FALSE(r->readParameter(small));
  Authentication::Common::Buffer fits(area, 3);
  EXPECT_TRUE(r->readParameter(fits));
  EXPECT_EQ(3u, fits.m_Length);
  EXPECT_EQ(0, std::memcmp(area, "xyz", 3));
}

// ---- Whole tokens ----

TEST(Codec, SpliceMovesLeadingParameters) {
  const Bytes three = {0x03, 0x00, 0x01, 'a', 0x01, 'b', 0x01, 'c'};
  viz::smart_ptr<Codec> src = Codec::create(alloc());
  ASSERT_TRUE(src->assign(three.data(), three.size()));
  viz::smart_ptr<Codec> two = src->splice(2);
  ASSERT_TRUE(two.is_valid());
  EXPECT_EQ((Bytes{0x02, 0x00, 0x01, 'a', 0x01, 'b'}), tokenOf(*two));
  EXPECT_EQ((Bytes{0x01, 0x00, 0x01, 'c'}), tokenOf(*src));

  ASSERT_TRUE(src->assign(three.data(), three.size()));
  viz::smart_ptr<Codec> all = src->splice(3);
  ASSERT_TRUE(all.is_valid());
  EXPECT_EQ(three, tokenOf(*all));
  // Taking every parameter leaves no token at all, not a 00 00 header.
  EXPECT_TRUE(tokenOf(*src).empty());

  ASSERT_TRUE(src->assign(three.data(), three.size()));
  EXPECT_FALSE(src->splice(4).is_valid());

  // A count stored in the second header byte.
  const Bytes swapped = {0x00, 0x03, 0x01, 'a', 0x01, 'b', 0x01, 'c'};
  ASSERT_TRUE(src->assign(swapped.data(), swapped.size()));
  ASSERT_TRUE(src->splice(1).is_valid());
  // The remaining count is rewritten as 02 00. Changing only the first byte of the 00 03 header
  // would leave both bytes non-zero, which is invalid.
  EXPECT_EQ((Bytes{0x02, 0x00, 0x01, 'b', 0x01, 'c'}), tokenOf(*src));
}

TEST(Codec, AppendJoinsParameterLists) {
  const Bytes one = {0x01, 0x00, 0x01, 'a'};
  const Bytes two = {0x02, 0x00, 0x01, 'b', 0x00};
  viz::smart_ptr<Codec> c = Codec::create(alloc());
  ASSERT_TRUE(c->append(one.data(), one.size()));
  ASSERT_TRUE(c->append(two.data(), two.size()));
  // Counts add up, 1 + 2 = 3, and the appended token's own header is dropped.
  EXPECT_EQ((Bytes{0x03, 0x00, 0x01, 'a', 0x01, 'b', 0x00}), tokenOf(*c));
}

TEST(Codec, WritingOverBorrowedBytesCopiesThem) {
  const Bytes one = {0x01, 0x00, 0x01, 'a'};
  viz::smart_ptr<Codec> c = Codec::create(one.data(), one.size(), alloc());
  ASSERT_TRUE(c->writeParameter("b"));
  EXPECT_EQ((Bytes{0x02, 0x00, 0x01, 'a', 0x01, 'b'}), tokenOf(*c));
  // The first write must move the codec to storage of its own, leaving the caller's bytes
  // untouched.
  EXPECT_EQ((Bytes{0x01, 0x00, 0x01, 'a'}), one);
}

TEST(Codec, EmptyCodec) {
  viz::smart_ptr<Codec> c = Codec::create(alloc());
  std::size_t length = 7;
  EXPECT_FALSE(c->read(length));
  // A failed read still stores 0, overwriting the 7 set above.
  EXPECT_EQ(0u, length);
  void* data = nullptr;
  EXPECT_FALSE(c->get(data, length));
  EXPECT_EQ(0u, c->getParameterCount());
  EXPECT_FALSE(c->splice(0).is_valid());
  EXPECT_TRUE(c->clear());
}

}  // namespace
