/*
 * Checks the exception classes against a test host: which handlers catch them, what number, text
 * and arguments they carry, how their type records look, and what reaches the host. The fixture's
 * host_ counts out of memory reports and lists the numbers of unhandled and forgotten errors.
 * Exceptions are therefore commonly finished with dump() or mark_processed(), and two tests check
 * that none was listed as forgotten. what() gives the text with its $NAME$ placeholders, while
 * expanded() gives it with the arguments put in.
 */
#include "viz/base/stdexcept.hpp"

#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "testsupport/exception_test_host.hpp"
#include "viz/base/new.hpp"
#include "viz/base/viz_error_codes.hpp"
#include "viz/base/viz_except.hpp"

namespace viz {
namespace {

using testing::arguments;
using testing::CountingAllocator;
using testing::expanded;
using testing::HostedTest;

class StdExceptTest : public HostedTest {};

// Answers whether what `raise` throws is caught by a handler for Catch.
template <class Catch>
bool caughtAs(const std::function<void()>& raise) {
  // The inner handler is the one under test. An exception that passes it reaches the outer
  // handlers and counts as not caught, as does a raise that throws nothing, so a false answer
  // proves little without a matching true one.
  try {
    try {
      raise();
    } catch (const Catch& e) {
      // Catch may be a std class such as std::bad_alloc, which has no dump(). The cast goes across
      // to the viz part of the same object and gives null if there is none.
      const exception* own = dynamic_cast<const exception*>(&e);
      if (own != nullptr) own->dump();
      return true;
    }
  } catch (const exception& e) {
    e.dump();
  } catch (...) {
  }
  return false;
}

TEST_F(StdExceptTest, HandlersCatchByOwnClassAndEveryBase) {
  const auto nullPointer = [] { throwNullPointer("a.cpp", 1); };
  const auto outOfRange = [] { throwOutOfRange("a.cpp", 2, 5, 0, 5); };
  const auto overflow = [] { throwOverflow("a.cpp", 3); };
  const auto timeOverflow = [] {
    time_overflow_error e("a.cpp", 4, "add", 7);
    tThrow(e);
  };
  const auto badAlloc = [] { throw_viz_bad_allocation("a.cpp", 5); };
  const auto badCast = [] {
    bad_cast e("a.cpp", 6);
    tThrow(e);
  };
  const auto interrupt = [] { regex_error::doThrowUserInterrupt("a.cpp", 7); };
  const auto wrongEnum = [] {
    wrong_enum_type e("a.cpp", 8, 3, "balance");
    tThrow(e);
  };

  EXPECT_TRUE(caughtAs<null_pointer>(nullPointer));
  EXPECT_TRUE(caughtAs<runtime_error>(nullPointer));
  EXPECT_TRUE(caughtAs<exception>(nullPointer));
  EXPECT_FALSE(caughtAs<logic_error>(nullPointer));
  EXPECT_TRUE(caughtAs<out_of_range>(outOfRange));
  EXPECT_TRUE(caughtAs<logic_error>(outOfRange));
  EXPECT_FALSE(caughtAs<runtime_error>(outOfRange));
  EXPECT_TRUE(caughtAs<overflow_error>(overflow));
  EXPECT_TRUE(caughtAs<overflow_error>(timeOverflow));
  EXPECT_TRUE(caughtAs<runtime_error>(timeOverflow));
  EXPECT_TRUE(caughtAs<logic_error>(wrongEnum));
  EXPECT_TRUE(caughtAs<bad_alloc>(badAlloc));
  // bad_alloc has both viz and std bases, so code that knows only the standard library catches it
  // too.
  EXPECT_TRUE(caughtAs<std::bad_alloc>(badAlloc));
  EXPECT_TRUE(caughtAs<std::exception>(badAlloc));
  EXPECT_TRUE(caughtAs<exception>(badAlloc));
  EXPECT_TRUE(caughtAs<std::bad_cast>(badCast));
  EXPECT_TRUE(caughtAs<exception>(badCast));
  // The interrupt comes from a function of regex_error but has another class, so a handler for
  // regex_error lets it pass. The next line shows that something was thrown at all.
  EXPECT_FALSE(caughtAs<regex_error>(interrupt));
  EXPECT_TRUE(caughtAs<exception>(interrupt));
  EXPECT_TRUE(host_.forgotten_numbers.empty());
}

TEST_F(StdExceptTest, ThrowFunctionsReportCallerPositionAndCode) {
  struct Case {
    std::function<void()> raise;
    int number;
    const char* text;
  };
  // Numbers and texts are written out, so a changed error code shows up here. The index texts keep
  // their placeholders because what() does not expand them.
  const std::vector<Case> cases = {
      {[] { throwNullPointer("caller.cpp", 11); }, 1000021, "Null pointer dereference"},
      {[] { throwOverflow("caller.cpp", 11); }, 1000024, "Integer overflow"},
      {[] { throwInvalidSorting("caller.cpp", 11); }, 1000008, "Invalid sorting"},
      {[] { throwBadZipData("caller.cpp", 11); }, 1000033, "Corrupted compressed data"},
      {[] { throwOutOfRange("caller.cpp", 11, 5, 0, 5); }, 1000003,
       "Index $IDX$ out of range [$BEG$, $END$)"},
      {[] { impl::throwOutOfRange("caller.cpp", 11, 7, 0, 5); }, 1000003,
       "Index $IDX$ out of range [$BEG$, $END$)"},
      {[] { impl::throwOutOfRange("caller.cpp", 11, "bad facet $X$"); }, 1000003,
       "bad facet $X$"},
  };
  for (const Case& c : cases) {
    try {
      c.raise();
      // ADD_FAILURE records the failure and goes on, so the remaining cases still run.
      ADD_FAILURE() << "nothing thrown for " << c.text;
    } catch (const exception& e) {
      EXPECT_EQ(c.number, e.error_no()) << c.text;
      EXPECT_STREQ(c.text, e.what());
      EXPECT_STREQ("caller.cpp", e.file());
      EXPECT_EQ(11, e.line());
      e.dump();
    }
  }
}

TEST_F(StdExceptTest, OutOfRangeCarriesIndexAndBounds) {
  // Index 5 with end 5 is the first one past the range, since the end is excluded.
  out_of_range e("a.cpp", 1, 5, 0, 5);
  EXPECT_EQ((std::vector<std::string>{"IDX=5", "BEG=0", "END=5"}), arguments(e));
  EXPECT_EQ("Index 5 out of range [0, 5)", expanded(e));
  // The smallest 64 bit value is written as a subtraction, because 9223372036854775808 does not
  // fit in a long and the minus sign would be applied only afterwards.
  out_of_range negative("a.cpp", 1, -1, -9223372036854775807L - 1, 0);
  EXPECT_EQ("Index -1 out of range [-9223372036854775808, 0)", expanded(negative));
  e.mark_processed();
  negative.mark_processed();
}

TEST_F(StdExceptTest, ConstructorFormsChooseNumberAndText) {
  struct Case {
    // Held by value as the base class, so the derived objects are cut down to their exception
    // part. Number and text live there and survive.
    exception e;
    int number;
    const char* text;
  };
  std::vector<Case> cases;
  cases.push_back({null_pointer("f", 1), 1000021, "Null pointer dereference"});
  cases.push_back({null_pointer("f", 1, "no row"), 1000021, "no row"});
  // The code decides, not the class: this logic_error carries the range number.
  cases.push_back({logic_error("f", 1, viz__ERR_VIZ_RANGE()), 1000012, "Range error"});
  cases.push_back({logic_error("f", 1, "broken"), 1000014, "broken"});
  cases.push_back({runtime_error("f", 1, 4711, "own"), 4711, "own"});
  cases.push_back({domain_error("f", 1, "d"), 1000015, "d"});
  cases.push_back({invalid_argument("f", 1), 1000010, "Invalid argument"});
  cases.push_back({length_error("f", 1, "l"), 1000016, "l"});
  cases.push_back({range_error("f", 1), 1000012, "Range error"});
  cases.push_back({underflow_error("f", 1, "u"), 1000017, "u"});
  cases.push_back({overflow_error("f", 1), 1000024, "Integer overflow"});
  cases.push_back({ios_base_failure("f", 1), 1000087, "IO stream failed"});
  cases.push_back({ios_base_failure("f", 1, "basic_ios::clear"), 1000087, "basic_ios::clear"});
  cases.push_back({invalid_iterator_error("f", 1), 1000006, "Incompatible or invalid iterator"});
  cases.push_back({bad_weak_ptr("f", 1), 1000023, "Bad weak_ptr"});
  cases.push_back({invalid_unicode_symbol("f", 1), 1000032, "Invalid unicode character"});
  for (Case& c : cases) {
    EXPECT_EQ(c.number, c.e.error_no()) << c.text;
    EXPECT_STREQ(c.text, c.e.what());
    c.e.mark_processed();
  }
}

TEST_F(StdExceptTest, LibraryClassArguments) {
  rvalue_error rv("f", 1, "const string");
  EXPECT_EQ("RValue change: const string", expanded(rv));
  incomparable_iterators it("f", 1, "map");
  EXPECT_EQ("Iterators point to different map containers", expanded(it));
  wrong_enum_type we("f", 1, -1, "balance");
  EXPECT_EQ((std::vector<std::string>{"TYP=-1", "DESRC=balance"}), arguments(we));
  time_overflow_error to("f", 1, "add", -5);
  EXPECT_EQ("Time overflow \"add\": -5", expanded(to));
  // The arguments run from seconds up to the year. Six different values are used, so two swapped
  // fields would show in the list and in the text.
  time_conversion_error tc("f", 1, 1, 2, 3, 4, 5, 2026);
  EXPECT_EQ((std::vector<std::string>{"SEC=1", "MIN=2", "HRS=3", "DAY=4", "MNT=5", "YRS=2026"}),
            arguments(tc));
  EXPECT_EQ("Time conversion 1:2:3 4.5.2026", expanded(tc));
  time_conversion_error tm("f", 1, "2026-13-01", 13);
  EXPECT_EQ(1000026, tm.error_no());
  EXPECT_EQ("Time conversion \"2026-13-01\": 13", expanded(tm));
  regex_error re("f", 1, regex_constants::error_brack, nullptr);
  EXPECT_EQ(regex_constants::error_brack, re.code());
  EXPECT_STREQ("4", re.get_msgarg_by_name("ERR_NO"));
  EXPECT_STREQ("regex_error(error_brack): The expression contained mismatched [ and ].",
               re.get_msgarg_by_name("ERR_MSG"));
  // 99 is no known error_type, so the text falls back to the bare class name.
  regex_error unknown("f", 1, static_cast<regex_constants::error_type>(99), nullptr);
  EXPECT_STREQ("regex_error", unknown.get_msgarg_by_name("ERR_MSG"));
  for (exception* e : std::vector<exception*>{&rv, &it, &we, &to, &tc, &tm}) e->mark_processed();
}

TEST_F(StdExceptTest, TypeRecordsAndTypeNumbers) {
  struct Case {
    const char* what;
    std::vector<unsigned char> bytes;
    std::function<size_t(unsigned char*)> record;
  };
  // Wraps a maker of any class into the one function type that Case holds. The object is made
  // inside the call and marked processed before it is destroyed there.
  const auto of = [](auto make) {
    return [make](unsigned char* out) {
      auto e = make();
      e.mark_processed();
      return e.type_record_bytes(out);
    };
  };
  // Words are written with the high byte first, so type number 0xFACE000E gives FA CE 00 0E.
  // regex_error has a third word between type number and marker for its code, 4 for error_brack.
  const std::vector<Case> cases = {
      {"exception", {0xFA, 0xCE, 0x00, 0x00, 0xFA, 0xCA, 0xDE, 0x01},
       of([] { return exception("f", 1, viz__ERR_VIZ_RUNTIME()); })},
      {"null_pointer", {0xFA, 0xCE, 0x00, 0x0E, 0xFA, 0xCA, 0xDE, 0x01},
       of([] { return null_pointer("f", 1); })},
      {"logic_error", {0xFA, 0xCE, 0x00, 0x05, 0xFA, 0xCA, 0xDE, 0x01},
       of([] { return logic_error("f", 1, "x"); })},
      {"bad_alloc", {0xFA, 0xCE, 0x00, 0x01, 0xFA, 0xCA, 0xDE, 0x01},
       of([] { return bad_alloc("f", 1, true); })},
      {"bad_weak_ptr", {0xFA, 0xCE, 0x00, 0x18, 0xFA, 0xCA, 0xDE, 0x01},
       of([] { return bad_weak_ptr("f", 1); })},
      {"regex_error",
       {0xFA, 0xCE, 0x00, 0x14, 0x00, 0x00, 0x00, 0x04, 0xFA, 0xCA, 0xDE, 0x01},
       of([] { return regex_error("f", 1, regex_constants::error_brack, nullptr); })},
  };
  for (const Case& c : cases) {
    unsigned char out[4 * exception::max_type_record_words];
    const size_t n = c.record(out);
    EXPECT_EQ(c.bytes, std::vector<unsigned char>(out, out + n)) << c.what;
  }
  const std::vector<std::pair<uint32_t, uint32_t>> numbers = {
      {logic_error::type_no, 5},           {domain_error::type_no, 6},
      {invalid_argument::type_no, 7},      {length_error::type_no, 8},
      {out_of_range::type_no, 9},          {runtime_error::type_no, 10},
      {overflow_error::type_no, 11},       {range_error::type_no, 12},
      {underflow_error::type_no, 13},      {null_pointer::type_no, 14},
      {bad_alloc::type_no, 1},             {bad_cast::type_no, 2},
      {bad_typeid::type_no, 3},            {bad_exception::type_no, 4},
      {ios_base_failure::type_no, 15},     {invalid_iterator_error::type_no, 16},
      {rvalue_error::type_no, 17},         {incomparable_iterators::type_no, 18},
      {invalid_unicode_symbol::type_no, 19}, {regex_error::type_no, 20},
      {wrong_enum_type::type_no, 21},      {time_overflow_error::type_no, 22},
      {time_conversion_error::type_no, 23}, {bad_weak_ptr::type_no, 24},
      {bad_numa_alloc::type_no, 30},
  };
  // The type number is 0xFACE0000 plus the small value in the table. It goes into the records, so
  // changing one changes what is written for that class.
  for (const auto& n : numbers) EXPECT_EQ(0xFACE0000u + n.second, n.first);
}

TEST_F(StdExceptTest, CreatorChecksTheMarker) {
  // Declared outside the blocks, since the objects give their memory back to it when the blocks
  // end.
  CountingAllocator alloc;
  {
    auto_ptr<exception> made = invalid_argument::from_marker(exception::nodata_flag, alloc);
    ASSERT_TRUE(made.is_valid());
    EXPECT_NE(nullptr, dynamic_cast<invalid_argument*>(made.get()));
    EXPECT_FALSE(made.get()->has_data());
    EXPECT_EQ(1, alloc.live);
  }
  EXPECT_EQ(0, alloc.live);
  {
    // regex_error takes its code, here 7, ahead of the marker, in the order of its record.
    auto_ptr<exception> made = regex_error::from_marker(7, exception::nodata_flag, alloc);
    EXPECT_EQ(regex_constants::error_badbrace,
              dynamic_cast<regex_error*>(made.get())->code());
  }
  try {
    // 5 is not the marker. The error names the value found and the expected 4207599105, which is
    // 0xFACADE01.
    invalid_argument::from_marker(5, alloc);
    ADD_FAILURE() << "no exception";
  } catch (const runtime_error& e) {
    EXPECT_EQ(1000027, e.error_no());
    EXPECT_STREQ("5", e.get_msgarg_by_name("CURRENT"));
    EXPECT_STREQ("4207599105", e.get_msgarg_by_name("EXPECT"));
    e.dump();
  }
  EXPECT_EQ(0, alloc.live);
  // Two calls for three attempts: the wrong marker was refused before allocating.
  EXPECT_EQ(2u, alloc.calls);
}

TEST_F(StdExceptTest, CopyOnWriteReportLines) {
  struct Case {
    const char* what;
    std::string expected_bytes;
    std::string actual_bytes;
    std::string current;
    std::string expected;
  };
  // Equal texts are cut after 12 characters; with a difference at position 3, all 20 are shown. A
  // high byte turns the output to hex, C3 61 62. Its literal is split before ab because both
  // letters would otherwise be read as further hex digits.
  const std::vector<Case> cases = {
      {"equal printable bytes", "abcdefghijklmnopqrst", "abcdefghijklmnopqrst",
       "abcdefghijkl...", "abcdefghijkl..."},
      {"first difference at 3", "abcdefghijklmnopqrst", "abcXefghijklmnopqrst",
       "abcXefghijklmnopqrst", "abcdefghijklmnopqrst"},
      {"high byte switches to hex", std::string("\xC3" "ab", 3), std::string("\xC3" "ab", 3),
       "@xC36162", "@xC36162"},
      {"zero byte against text shows a blank", std::string("ab\0d", 4),
       std::string("abcd", 4), "abcd", "ab d"},
  };
  for (const Case& c : cases) {
    char current[256];
    char expected[256];
    impl::renderCopyOnWriteProblem(c.expected_bytes.data(), c.actual_bytes.data(),
                                   c.actual_bytes.size(), current, expected);
    EXPECT_EQ(c.current, current) << c.what;
    EXPECT_EQ(c.expected, expected) << c.what;
  }
  std::string long_a(400, 'a');
  std::string long_b(400, 'b');
  char current[256];
  char expected[256];
  impl::renderCopyOnWriteProblem(long_a.data(), long_b.data(), 400, current, expected);
  // 400 characters do not fit: the text stops at 255 and the last of the 256 bytes holds the
  // terminator.
  EXPECT_EQ(255u, std::strlen(current));

  impl::reportCopyOnWriteProblem("abcd", "abXd", 4);
  // The problem reaches the host as an unhandled error and is not thrown at the caller.
  EXPECT_EQ((std::vector<int>{1000027}), host_.unhandled_numbers);
  EXPECT_TRUE(host_.forgotten_numbers.empty());
}

TEST_F(StdExceptTest, BadAllocReportsOutOfMemoryUnlessSynthetic) {
  {
    // With true as last argument no out of memory report is sent. With false the constructor sends
    // one, and copying the object sends no second one.
    bad_alloc synthetic("f", 1, true);
    EXPECT_EQ(0, host_.out_of_memory_reports);
    bad_alloc real("f", 1, false);
    EXPECT_EQ(1, host_.out_of_memory_reports);
    bad_alloc copy(real);
    EXPECT_EQ(1, host_.out_of_memory_reports);
    bad_alloc described("f", 1, "for the cache", true);
    // Through the std base, what() has the reason put in. The qualified call below reaches the viz
    // text with $REASON$ still in it.
    const std::bad_alloc& as_std = described;
    EXPECT_STREQ("Allocation failed for the cache", as_std.what());
    EXPECT_STREQ("Allocation failed $REASON$", described.viz::exception::what());
    for (exception* e : std::vector<exception*>{&synthetic, &real, &described}) {
      e->mark_processed();
    }
  }
  try {
    throw_viz_bad_allocation("f", 2);
  } catch (const std::bad_alloc& e) {
    // Thrown without a reason, so the placeholder becomes nothing and the blank before it stays.
    EXPECT_STREQ("Allocation failed ", e.what());
    dynamic_cast<const exception&>(e).dump();
  }
  EXPECT_EQ(2, host_.out_of_memory_reports);
  bad_cast from_std("f", 1, std::bad_cast());
  const std::exception& as_std = from_std;
  // The std text differs between standard libraries, so the expected string is built from it at
  // run time.
  EXPECT_EQ(std::string("Bad cast ") + std::bad_cast().what(), as_std.what());
  from_std.mark_processed();
}

TEST_F(StdExceptTest, AllocatorFailureThrowsBadAllocWithItsDescription) {
  CountingAllocator alloc;
  // Makes the very first allocation fail. The exception then carries the requested size and the
  // name of the allocator, and counts as a real out of memory report.
  alloc.fail_from = 1;
  try {
    alloc.allocate(24);
    ADD_FAILURE() << "no exception";
  } catch (const bad_alloc& e) {
    EXPECT_EQ(1000002, e.error_no());
    EXPECT_STREQ("24", e.get_msgarg_by_name("size"));
    EXPECT_STREQ("CountingAllocator", e.get_msgarg_by_name("type"));
    e.dump();
  }
  EXPECT_EQ(1, host_.out_of_memory_reports);
}

}  // namespace
}  // namespace viz
