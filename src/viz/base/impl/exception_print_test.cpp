/*
 * Checks the text that exceptions print and what printing does to the exception and to the stream.
 * The fixture swaps in a host of its own; tests then build an exception, or take a ready chain of
 * two messages with one nested exception, print it into a memory stream and compare the text. Some
 * set failure codes, stream state or a print function by hand to reach less usual output. An
 * exception that a test never prints has to be marked processed before it goes out of scope, or it
 * counts as forgotten.
 */
#include "viz/base/exception.hpp"

#include <gtest/gtest.h>

#include <string>

#include "testsupport/exception_test_host.hpp"
#include "viz/base/impl/ios_test_support.hpp"
#include "viz/base/ios.hpp"
#include "viz/base/msg_write_stream.hpp"
#include "viz/base/ostream.hpp"
#include "viz/base/string.hpp"
#include "viz/base/strstream.hpp"
#include "viz/base/viz_error_codes.hpp"
#include "viz/base/viz_except.hpp"
#include "viz/ext/buffer_stream.hpp"

namespace viz {
namespace {

using testing::CountingAllocator;
using testing::TestHost;

// A host whose stack printer shows how many frames it was handed.
class PrintingHost : public TestHost {
 public:
  using TestHost::TestHost;
  // Answers with fixed words instead of real frames: a count of 2 gives "frames:2" and a different
  // count gives "frames:?", so a wrong count shows up in the compared text.
  void print_stack_trace(viz_extern::ostream_type* os, void**, unsigned count) override {
    *os << "frames:" << (count == 2 ? "2" : "?");
  }
};

class ExceptionPrintTest : public ::testing::Test {
 protected:
  ExceptionPrintTest() : host_(allocator::global_allocator()) {}
  void SetUp() override {
    // Both allocators are asked for before the swap, so whatever they set up on first use is set
    // up under the previous provider and not under host_, which dies with the fixture.
    exception::default_allocator();
    viz_extern::import::get_out_of_memory_allocator();
    previous_ = viz_extern::impl::replaceImportForTesting(&host_);
  }
  void TearDown() override { viz_extern::impl::replaceImportForTesting(previous_); }

  // With suppress the throw locations vanish at all levels, with suppress_nested only those below
  // level 1. The default arguments keep them all.
  std::string printed(const exception& e, bool suppress = false, bool suppress_nested = false) {
    ostrstream os(allocator::global_allocator());
    e.print_default(os, suppress, suppress_nested);
    EXPECT_TRUE(os.good());
    return text(os);
  }
  static std::string text(ostrstream& os) {
    basic_string<char> s(allocator::global_allocator());
    os.c_str(s);
    return std::string(s.c_str(), s.size());
  }

  PrintingHost host_;
  viz_extern::import_provider* previous_ = nullptr;
};

const char kNoStack[] = "NO exception throw location recorded. Stack generation system error.\n";

// Two messages at level 1, one nested exception at level 2.
exception makeChain() {
  exception e("dir/a.cpp", 12, 7, "first $X$", nullptr);
  // An argument belongs to the message added last: X fills the placeholder in the first text,
  // while EXTRA finds none in the second and is printed behind it as $EXTRA$=two.
  e << msgarg_text("X", "one");
  e << error_message("dir/b.cpp", 34, 8, "second");
  e << msgarg_text("EXTRA", "two");
  exception inner("c.cpp", 5, 1000013, "inner", nullptr);
  e << inner;
  // inner ends with this function while its content goes on in the chain of e, so it is marked
  // here. The caller has to print e or mark it in turn.
  inner.mark_processed();
  return e;
}

TEST_F(ExceptionPrintTest, LongPrintShowsLevelsBlocksAndLocations) {
  const exception e = makeChain();
  const std::string expected_level1 =
      "exception  1: no.7  (dir/a.cpp:12)\n"
      "    first one\n"
      "exception  1: no.8  (dir/b.cpp:34)\n"
      "    second; $EXTRA$=two\n";
  const std::string expected_level2 =
      "exception  2: no.1000013  (c.cpp:5)\n"
      "    inner\n";
  // The throw location belongs to the exception and not to the message, so level 1 prints two
  // blocks but a single location line after them.
  EXPECT_EQ(expected_level1 + kNoStack + expected_level2 + kNoStack, printed(e));
  EXPECT_EQ(expected_level1 + kNoStack + expected_level2, printed(e, false, true));
  EXPECT_EQ(expected_level1 + expected_level2, printed(e, true, false));
  EXPECT_TRUE(e.is_processed());
}

TEST_F(ExceptionPrintTest, ThrowLocationFromTheHost) {
  host_.frames_to_save = 2;
  const exception e("f.cpp", 3, 9, "boom", nullptr);
  EXPECT_EQ(
      "exception  1: no.9  (f.cpp:3)\n"
      "    boom\n"
      "exception throw location:\n"
      "frames:2\n",
      printed(e));
}

TEST_F(ExceptionPrintTest, ThrowLocationLinesByFailureCode) {
  struct Case {
    int code;
    const char* line;
  };
  const Case kCases[] = {
      {exception_node::STACK_SUPPRESS,
       "NO exception throw location recorded. Stack generation suppressed.\n"},
      {exception_node::STACK_ERROR, kNoStack},
      {exception_node::STACK_FAILED,
       "NO exception throw location recorded. Allocation of stack data failed.\n"},
      {exception_node::NO_FAILURE, "NO exception throw location recorded. Bad alloc.code: 0\n"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.code);
    exception e("f.cpp", 3, 9, "boom", exception::CALLER_SUPPRESS_STACK_TRACE);
    // Overwrites the code that the suppressed trace left, so each line is reached without a real
    // failure. NO_FAILURE has no sentence of its own and comes out with its number, 0.
    e.first_node()->bad_alloc_ = c.code;
    const std::string out = printed(e);
    const std::string line(c.line);
    // Guards the substr below: if the output were shorter than the line, the unsigned difference
    // would wrap round.
    ASSERT_GT(out.size(), line.size());
    EXPECT_EQ(line, out.substr(out.size() - line.size()));
  }
}

TEST_F(ExceptionPrintTest, FailureCodeFollowsTheText) {
  exception e("f.cpp", 3, 9, "boom", exception::CALLER_SUPPRESS_STACK_TRACE);
  e.first_node()->bad_alloc_ = exception_node::PARAM_FAILED;
  EXPECT_EQ(
      "exception  1: no.9  (f.cpp:3)\n"
      "    boom; \"Bad allocation in exception parameter\" (code:1)\n",
      printed(e, true, false));
}

TEST_F(ExceptionPrintTest, WithoutDataPrintsTheFallbackText) {
  CountingAllocator alloc;
  alloc.fail_from = 1;
  const exception e(alloc, "a/b", 86, viz__ERR_VIZ_NOMEMORY(), nullptr);
  const std::string out = printed(e);
  EXPECT_EQ(std::string(e.what()) + "\n", out);
  // The text from what() has 164 characters here, and the print adds the newline.
  EXPECT_EQ(165u, out.size());
}

TEST_F(ExceptionPrintTest, WhatKeepsTheTemplate) {
  exception e("f", 1, 2, "Allocation failed $REASON$", nullptr);
  e << msgarg_text("REASON", "none left");
  EXPECT_STREQ("Allocation failed $REASON$", e.what());
  // Unlike the printing calls, this what() does not count as handling the exception, hence the
  // mark by hand at the end.
  EXPECT_FALSE(e.is_processed());
  e.mark_processed();
}

TEST_F(ExceptionPrintTest, ShortPrintOfTheChain) {
  const exception e = makeChain();
  const basic_string_retval<char> text = e.what(allocator::global_allocator(), true);
  EXPECT_STREQ(
      "exception 7: first one\n"
      "exception 8: second; $EXTRA$=two\n"
      "exception 1000013: inner\n",
      text.str().c_str());
  EXPECT_TRUE(e.is_processed());
}

TEST_F(ExceptionPrintTest, PrintKeepsTheStreamFormatAndNeverRaises) {
  const exception e = makeChain();
  char array[32];
  // The array holds 31 characters and a terminator, exactly enough for the first line up to the
  // colon after dir/a.cpp.
  buffer_stream<1> bs(array, sizeof array, ios_base::goodbit);
  ostream& os = bs.getStream();
  os.width(9);
  os.fill('*');
  os.exceptions(ios_base::badbit);
  // Overflowing the array would raise with badbit in the mask.
  EXPECT_NO_THROW(e.print(os));
  // A formatted insertion normally sets the width back to 0, so a 9 here shows that the print puts
  // the format back.
  EXPECT_EQ(9, os.width());
  EXPECT_EQ('*', os.fill());
  EXPECT_EQ(ios_base::badbit, os.exceptions());
  // The level is padded with blanks whatever the stream's fill.
  EXPECT_EQ(std::string("exception  1: no.7  (dir/a.cpp:"), bs.c_str());
}

TEST_F(ExceptionPrintTest, FailingStreamGetsItsStateButNothingIsRaised) {
  const exception e = makeChain();
  ::viz::testing::RecordingBuf buf(5);
  ostream os(&buf);
  // The buffer takes five characters, so the output breaks off after "excep". With badbit in the
  // mask an ordinary insertion would raise at that point.
  os.exceptions(ios_base::badbit);
  EXPECT_NO_THROW(e.print(os));
  EXPECT_TRUE(os.bad());
  EXPECT_EQ(ios_base::badbit, os.exceptions());
  EXPECT_EQ("excep", buf.text);
}

TEST_F(ExceptionPrintTest, PrintFunctionReplacesTheDefault) {
  exception e = makeChain();
  e.set_print_function([](const exception&, exception::ostream_type& os) { os << "custom"; });
  ostrstream os(allocator::global_allocator());
  os << e;
  EXPECT_EQ("custom", text(os));
  EXPECT_TRUE(e.is_processed());
}

TEST_F(ExceptionPrintTest, ExceptionArgumentIsCutAt2047Characters) {
  const std::string long_text(3000, 'L');
  exception inner("f.cpp", 1, 5, long_text.c_str(), nullptr);
  // The argument's value is the long print of inner, headline included, so the 3000 letters put it
  // well past the limit.
  const std::string full = printed(inner);
  ASSERT_GT(full.size(), 2047u);
  exception outer("g.cpp", 2, 6, "outer $NESTED$", nullptr);
  outer << message_argument<exception>("NESTED", inner);
  EXPECT_EQ(full.substr(0, 2047), outer.get_msgarg_by_name("NESTED"));
  outer.mark_processed();
}

TEST_F(ExceptionPrintTest, MultiLineArgumentsStandOnTheirOwnLines) {
  exception e("f.cpp", 1, 5, "text", exception::CALLER_SUPPRESS_STACK_TRACE);
  e << msgarg_text("A", "line1\nline2 \n") << msgarg_text("B", "b") << msgarg_text("C", "c");
  ostrstream os(allocator::global_allocator());
  e.first_node()->expand(os);
  // A value with a line break starts on a new line and loses its trailing blank and newline. The
  // next argument then begins a line of its own, while single-line values are joined by a
  // semicolon.
  EXPECT_EQ("text\n$A$=\nline1\nline2\n$B$=b; $C$=c", text(os));
  e.mark_processed();
}

TEST_F(ExceptionPrintTest, MessageSinkRestoresTheMask) {
  ostrstream os(allocator::global_allocator());
  os.exceptions(ios_base::failbit);
  {
    msg_write_stream sink(os);
    EXPECT_EQ(ios_base::goodbit, os.exceptions());
    EXPECT_TRUE(sink.write("x", 1));
  }
  // The mask comes back when sink is destroyed, so it can only be checked after the block.
  EXPECT_EQ(ios_base::failbit, os.exceptions());
  EXPECT_TRUE(os.good());
}

}  // namespace
}  // namespace viz
