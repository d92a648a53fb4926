/*
 * Checks the byte format of serialised exceptions and the way back from bytes to objects. Small
 * records are spelled out by hand, so a change of layout fails here even if writer and reader
 * still agree with each other. A longer chain goes through a round trip and is compared by its
 * printed text. Damaged and shortened input must raise, and a counting allocator then shows that
 * no object is left over. That allocator is declared ahead of the exception read with it, since it
 * has to outlive the object.
 */
#include "viz/base/exception.hpp"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "testsupport/exception_test_host.hpp"
#include "viz/base/istream.hpp"
#include "viz/base/ostream.hpp"
#include "viz/base/stdexcept.hpp"
#include "viz/base/string.hpp"
#include "viz/base/strstream.hpp"
#include "viz/base/viz_error_codes.hpp"
#include "viz/base/viz_except.hpp"

namespace viz {
namespace {

using testing::CountingAllocator;
using testing::HostedTest;

class ExceptionSerializeTest : public HostedTest {
 protected:
  static std::string serialized(const exception& e, bool suppress_stack) {
    ostrstream os(allocator::global_allocator());
    e.serialize(os, suppress_stack);
    EXPECT_TRUE(os.good());
    basic_string<char> s(allocator::global_allocator());
    os.c_str(s);
    return std::string(s.c_str(), s.size());
  }
  static auto_ptr<exception> read(const std::string& bytes, CountingAllocator& alloc) {
    // The buffer reads the string's own memory, so bytes must stay alive until deserialize
    // returns. The exception keeps copies of its texts and does not depend on it afterwards.
    strstreambuf buf(bytes.data(), static_cast<streamsize>(bytes.size()));
    istream is(&buf);
    return exception::deserialize(is, alloc);
  }
  static std::string printed(const exception& e) {
    ostrstream os(allocator::global_allocator());
    e.print(os);
    basic_string<char> s(allocator::global_allocator());
    os.c_str(s);
    return std::string(s.c_str(), s.size());
  }
};

// Builds the expected words without write_int, highest byte first, so a wrong byte order in the
// writer is not carried over into the expectation.
std::string word(uint32_t v) {
  const char b[4] = {static_cast<char>(v >> 24), static_cast<char>(v >> 16),
                     static_cast<char>(v >> 8), static_cast<char>(v)};
  return std::string(b, 4);
}

// The value of the named argument in any message of e's own data.
std::string argument(const exception& e, const char* name) {
  // The first match wins, and a message without arguments gives null and is passed over. The text
  // returned for a missing argument makes it visible in a failed comparison.
  for (message_iterator it = e.begin(); it != e.end(); ++it) {
    const message_node* args = it->arguments();
    if (args == nullptr) continue;
    const char* v = args->get_param_value_by_name(name);
    if (v != nullptr) return v;
  }
  return "<none>";
}

TEST_F(ExceptionSerializeTest, SmallExceptionBytesByHand) {
  exception e("f", 9, 7, "hi $X$", exception::CALLER_SUPPRESS_STACK_TRACE);
  e << msgarg_text("X", "1");
  // The explicit length of 45 keeps the zero bytes, at which a plain C string would end. The file
  // name stands in a literal of its own because a hex escape swallows the hex digits that follow
  // it: \x01 and f in one literal would be read as \x01f.
  const std::string expected = std::string(
      "\xFA\xCE\x00\x00"   // type word: plain viz::exception, type number 0
      "\xFA\xCA\xDE\x01"   // end of the type record
      "\xAD\xDD\xEE\xD2"   // a message follows
      "\x00\x00\x00\x07"   // error number 7
      "\x00\x00\x00\x04"   // failure code: stack suppressed
      "\x00\x00\x00\x09"   // line 9
      "\x00\x00\x00\x01"   // file: 1 byte
      "f"
      "\x00\x00\x00\x04"   // expanded text: 4 bytes
      "hi 1"
      "\x00\x00\x00\x00"   // throw location: suppressed
      "\xAD\xDE\xDC\xAB",  // end of the chain
      45);
  EXPECT_EQ(expected, serialized(e, true));
  EXPECT_TRUE(e.is_processed());

  CountingAllocator alloc;
  auto_ptr<exception> back = read(expected, alloc);
  ASSERT_TRUE(back.is_valid());
  EXPECT_EQ(7, back->error_no());
  EXPECT_EQ(9, back->line());
  EXPECT_STREQ("f", back->file());
  // The value is part of the text now, so even what(), which shows placeholders unfilled, gives
  // the finished message.
  EXPECT_STREQ("hi 1", back->what());
  EXPECT_FALSE(back->get_next().has_data());
  back->mark_processed();
}

TEST_F(ExceptionSerializeTest, WithoutDataBytesByHandAndBack) {
  CountingAllocator failing;
  // The first allocation fails and leaves the exception without data, so the writer chooses the
  // short body of number, line and file.
  failing.fail_from = 1;
  const exception e(failing, "a/b", 86, viz__ERR_VIZ_NOMEMORY(), nullptr);
  const std::string expected = word(0xFACE0000) + word(0xFACADE01) + word(0xDEFACED2) +
                               word(1000002) + word(86) + word(3) + "a/b";
  EXPECT_EQ(expected, serialized(e, false));

  CountingAllocator alloc;
  auto_ptr<exception> back = read(expected, alloc);
  // The copy has data although the original had none: a file name that is not empty makes the
  // reader build a node to hold it.
  ASSERT_TRUE(back->has_data());
  EXPECT_EQ(1000002, back->error_no());
  EXPECT_EQ(86, back->line());
  EXPECT_STREQ("a/b", back->file());
  EXPECT_STREQ("Bad allocation in exception object (imported)", back->what());
  back->mark_processed();

  // An empty file name brings no data back.
  const std::string no_file = word(0xFACE0000) + word(0xFACADE01) + word(0xDEFACED2) +
                              word(1000002) + word(86) + word(0);
  auto_ptr<exception> bare = read(no_file, alloc);
  EXPECT_FALSE(bare->has_data());
  EXPECT_EQ(1000002, bare->error_no());
  EXPECT_EQ(86, bare->line());
}

TEST_F(ExceptionSerializeTest, ChainOfThreeSurvivesTheRoundTrip) {
  runtime_error head("src/head.cpp", 10, "head $A$");
  // UNUSED has no placeholder, so it is expected back as part of the text and not as an argument.
  head << msgarg_text("A", "alpha") << msgarg_uint("UNUSED", 42);
  head << error_message("src/head.cpp", 11, 99, "second message");
  out_of_range middle("mid.cpp", 20, "middle");
  exception last("last.cpp", 30, 1000013, "last\nline", nullptr);
  head << middle << last;
  middle.mark_processed();
  last.mark_processed();

  const std::string bytes = serialized(head, false);
  const std::string original = printed(head);

  CountingAllocator alloc;
  {
    auto_ptr<exception> back = read(bytes, alloc);
    ASSERT_TRUE(back.is_valid());
    // The registered creator rebuilt the class.
    EXPECT_NE(nullptr, dynamic_cast<runtime_error*>(back.get()));
    // Only the object itself comes from alloc; its data and nodes are taken from the default
    // allocator.
    EXPECT_EQ(1, alloc.live);
    // Same texts, numbers and the stored throw locations, verbatim.
    EXPECT_EQ(original, printed(*back));

    // These two give access to the later parts of the chain and end with back inside the inner
    // block, before the live count is checked.
    const exception second = back->get_next();
    const exception third = second.get_next();
    EXPECT_EQ(head.error_no(), back->error_no());
    EXPECT_EQ(middle.error_no(), second.error_no());
    EXPECT_EQ(1000013, third.error_no());
    EXPECT_STREQ("last\nline", third.what());
    EXPECT_FALSE(third.get_next().has_data());
    message_iterator it = back->begin();
    EXPECT_STREQ("head alpha; $UNUSED$=42", it->message());
    ++it;
    EXPECT_STREQ("second message", it->message());
    EXPECT_EQ(99, it->error_no());
    EXPECT_EQ(11, it->line());
  }
  EXPECT_EQ(0, alloc.live);
}

TEST_F(ExceptionSerializeTest, TypeFieldsAreRead) {
  regex_error e("r.cpp", 1, regex_constants::error_paren, "unbalanced");
  const std::string bytes = serialized(e, true);
  // The kind sits between the type word and the marker, which makes this type record 12 bytes long
  // instead of the 8 of a class without fields.
  EXPECT_EQ(word(regex_error::type_no) + word(regex_constants::error_paren) + word(0xFACADE01),
            bytes.substr(0, 12));
  CountingAllocator alloc;
  auto_ptr<exception> back = read(bytes, alloc);
  regex_error* r = dynamic_cast<regex_error*>(back.get());
  ASSERT_NE(nullptr, r);
  EXPECT_EQ(regex_constants::error_paren, r->code());
  back->mark_processed();
}

TEST_F(ExceptionSerializeTest, CorruptStreamsRaiseThePatternError) {
  runtime_error e("x.cpp", 1, "x");
  const std::string good = serialized(e, true);
  // The last word is the end tag, so cutting four bytes off leaves a chain that lacks nothing but
  // its end.
  const size_t end_at = good.size() - 4;
  struct Case {
    const char* what;
    std::string bytes;
    int line;
    uint32_t current;
    uint32_t expect;
  };
  // Each case spoils one word and keeps those before it valid, so the reader gets as far as the
  // check in question, and the line number tells which check raised. The decimal values 4207804416
  // and 4207599105 are 0xFACE0000 and 0xFACADE01.
  const Case kCases[] = {
      {"type word", word(0x12345678) + good.substr(4), 1615, 0x12345678, 4207804416u},
      {"plain marker", word(0xFACE0000) + word(5), 1596, 5, 4207599105u},
      {"body tag", word(0xFACE0000) + word(0xFACADE01) + word(0xBAD), 1581, 0xBAD, 0xADDDEED2},
      {"end tag", good.substr(0, end_at) + word(0xBAD), 1576, 0xBAD, 0xADDEDCAB},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.what);
    CountingAllocator alloc;
    try {
      read(c.bytes, alloc);
      ADD_FAILURE() << "nothing raised";
    } catch (const exception& x) {
      x.dump();
      EXPECT_EQ(1000013, x.error_no());
      EXPECT_EQ(c.line, x.line());
      EXPECT_EQ(std::to_string(c.current), argument(x, "CURRENT"));
      EXPECT_EQ(std::to_string(c.expect), argument(x, "EXPECT"));
      message_iterator it = x.begin();
      // The first message comes from the error code; the pattern text is the second. message()
      // returns it with its placeholders, so the values are compared separately above.
      ++it;
      EXPECT_STREQ("Exception deserialization. Bad data pattern: $CURRENT$, expected: $EXPECT$",
                   it->message());
    }
    EXPECT_EQ(0, alloc.live);
  }
}

TEST_F(ExceptionSerializeTest, TruncatedStreamsRaiseInsteadOfReadingOn) {
  runtime_error e("x.cpp", 1, "some text");
  // The location is kept in, so the cuts below also run through its text.
  const std::string good = serialized(e, false);
  // Every proper prefix, and a text length that promises far more than
  // follows.
  for (size_t n = 0; n < good.size(); ++n) {
    SCOPED_TRACE(n);
    CountingAllocator alloc;
    EXPECT_THROW(read(good.substr(0, n), alloc), exception);
    EXPECT_EQ(0, alloc.live);
  }
  std::string lying = good.substr(0, 28) + word(0xFFFFFFF0) + "abc";
  CountingAllocator alloc;
  EXPECT_THROW(read(lying, alloc), exception);
}

}  // namespace
}  // namespace viz
