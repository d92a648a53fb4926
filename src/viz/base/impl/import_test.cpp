/*
 * Checks how the process-wide hooks behave with and without a host, and also the abort line, path
 * shortening, the standard prefix and the auxiliary vector. The HostImport fixture installs a
 * FakeHost before its tests and puts the previous import back afterwards, while the plain tests
 * run without one. The fake's abort hook throws AbortCalled instead of ending the process, so a
 * fatal call unwinds into the test, which compares the file, line and message it carried. Counters
 * in the fake objects show which hooks were reached and how often.
 */
#include "viz/base/import.hpp"

#include <elf.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>

#include <gtest/gtest.h>

#include "testsupport/BlockCountingAllocator.hpp"
#include "viz/base/allocator.hpp"
#include "viz/base/exception.hpp"
#include "viz/base/exception_types.hpp"
#include "viz/base/impl/VizCrashHandlers.hpp"
#include "viz/base/impl/VizMallocAllocator.hpp"
#include "viz/base/impl/import_impl.hpp"
#include "viz/base/impl/ios_test_support.hpp"
#include "viz/base/new.hpp"
#include "viz/base/ostream.hpp"
#include "viz/base/viz_error_codes.hpp"

namespace viz_extern {
namespace {

// Thrown by the fake host's abort hook so a test can see what reached it.
struct AbortCalled {
  // Owned copies, because the pointers handed to the hook may refer to a stack buffer that is gone
  // once the throw has unwound. A null pointer is stored as an empty string.
  std::string file;
  int line;
  std::string message;
};

// One object stands behind four hook interfaces, so tests cast its address to the wanted base
// before comparing it with what a getter answers.
class RecordingHooks : public unhandled, public out_of_memory, public forgotten, public caught {
 public:
  void unhandled_exception(const viz::exception&) override { ++unhandled_calls; }
  bool is_test_handler() override { return test_handler; }
  // Leaves by throwing, so code after the abort call is skipped just as if the process had ended.
  void abort(const char* file, int line, const char* message) override {
    throw AbortCalled{file ? file : "", line, message ? message : ""};
  }
  void out_of_memory_exception(const viz::exception&) override { ++oom_calls; }
  void forgotten_exception(const viz::exception&) override { ++forgotten_calls; }
  void caught_exception(const viz::exception&) override { ++caught_calls; }

  // True lets import::unhandled_exception return after the hook; false makes it go on to abort.
  bool test_handler = true;
  int unhandled_calls = 0;
  int oom_calls = 0;
  int forgotten_calls = 0;
  int caught_calls = 0;
};

// A host that supplies everything from test objects.
class FakeHost : public import_provider {
 public:
  // Each allocator role answers the same singleton, so a block taken under one role can be given
  // back under another.
  viz::allocator& emergency_allocator() const override { return malloc(); }
  viz::allocator& global_allocator() const override { return malloc(); }
  viz::allocator& composite_allocator() const override { return malloc(); }
  viz::allocator& allocate_only_allocator() const override { return malloc(); }
  viz::allocator& null_allocator() const override { return malloc(); }
  viz::allocator& exception_allocator() const override { return malloc(); }
  viz::allocator& emergency_exception_allocator() const override { return malloc(); }
  viz::allocator& adp_allocator(const void*) const override { return malloc(); }
  viz::allocator& locale_allocator() const override { return malloc(); }
  unhandled& unhandled_callback() override { return hooks; }
  out_of_memory& out_of_memory_callback() override { return hooks; }
  forgotten& forgotten_callback() override { return hooks; }
  caught& caught_callback() override { return hooks; }
  stacktrace& stacktrace_callback() override { return VizCrashHandlers::instance(); }
  // Ends the whole test run if reached, so tests under this host must not ask it for standard
  // streams.
  standard_io& standard_io_callback() override { std::abort(); }
  std::size_t faultprot_strlen(const char* s) override {
    ++faultprot_calls;
    return s == nullptr ? 0 : std::strlen(s);
  }
  // Answers n whatever the source length. For "four" with n = 8, strncpy writes four characters
  // and four zeros; a source of n or more characters gets no terminator.
  std::size_t faultprot_strncpy(char* dst, const char* src, std::size_t n) override {
    ++faultprot_calls;
    std::strncpy(dst, src == nullptr ? "" : src, n);
    return n;
  }
  int write_abs_jmp(void*, const void*) override { return 0; }
  // The AuxVector tests need a real vector and therefore do not use the HostImport fixture.
  const void* get_aux_vector() override { return nullptr; }

  RecordingHooks hooks;
  int faultprot_calls = 0;

 private:
  static viz::allocator& malloc() { return VizMallocAllocator::instance(); }
};

// A new fixture object is built for each test, so the hook counters start at zero every time.
class HostImport : public ::testing::Test {
 protected:
  void SetUp() override { previous_ = impl::replaceImportForTesting(&host_); }
  // This also drops the cached hooks, which would otherwise still refer to host_ after it is
  // destroyed.
  void TearDown() override { impl::replaceImportForTesting(previous_); }

  FakeHost host_;
  import_provider* previous_ = nullptr;
};

// Holds only while no import is installed, so it relies on the fixture having put the previous
// null back.
TEST(HostImportDefaults, WithoutAHostTheBuiltInsAreUsed) {
  EXPECT_EQ(nullptr, get_import());
  EXPECT_EQ(&VizMallocAllocator::instance(), &import::get_out_of_memory_allocator());
  // The casts select the base subobject that the getter refers to; different bases of one object
  // can have different addresses.
  EXPECT_EQ(static_cast<unhandled*>(&VizCrashHandlers::instance()),
            &import::get_unhandled_callback());
  EXPECT_EQ(static_cast<stacktrace*>(&VizCrashHandlers::instance()),
            &import::get_stacktrace_callback());
  // Registrations are not tracked by the built-in hooks.
  EXPECT_EQ(reinterpret_cast<const viz::exception*>(1),
            import::get_unhandled_callback().get_registered_exception());
  void* frames[4];
  EXPECT_EQ(0u, import::save_stack_trace(frames, 4, nullptr));
  viz::faultprot_cstring s("abc");
  EXPECT_EQ(3u, s.len());
}

// The calls end a child process, and its error output is matched. The threadsafe style runs the
// test binary anew for that child. A null message becomes UNKNOWN ERROR, and 42 prints as 0x2a
// because 2 * 16 + 10 = 42.
TEST(HostImportDefaults, DefaultAbortPrintsTheAbortLine) {
  ::testing::FLAGS_gtest_death_test_style = "threadsafe";
  EXPECT_DEATH(import::abort("f.cpp", 12, "boom"), "^ABORT\\[f\\.cpp:12\\]: boom\n");
  EXPECT_DEATH(import::abort("g.cpp", 7, nullptr, 42), "ABORT\\[g\\.cpp:7\\]: UNKNOWN ERROR: 0x2a");
  EXPECT_DEATH(import::halt("h.cpp", 1, "halted"), "ABORT\\[h\\.cpp:1\\]: halted");
}

TEST_F(HostImport, HooksComeFromTheHost) {
  EXPECT_EQ(&host_, get_import());
  EXPECT_EQ(static_cast<unhandled*>(&host_.hooks), &import::get_unhandled_callback());
  try {
    import::abort("file.cpp", 99, "stop");
    FAIL() << "abort returned";
  } catch (const AbortCalled& a) {
    EXPECT_EQ("file.cpp", a.file);
    EXPECT_EQ(99, a.line);
    EXPECT_EQ("stop", a.message);
  }
  // halt goes to abort unless the host overrides it.
  EXPECT_THROW(import::halt("file.cpp", 1, "halt"), AbortCalled);
  viz::faultprot_cstring s("four");
  EXPECT_EQ(4u, s.len());
  char buf[8] = {};
  s.ncpy(buf, sizeof buf);
  EXPECT_STREQ("four", buf);
  // Exactly two host reads are allowed for the construction, len and ncpy together.
  EXPECT_EQ(2, host_.faultprot_calls);
}

TEST_F(HostImport, PrintReadsTheStringThroughTheHost) {
  // Longer than the piece the host copies at a time, with a seam inside.
  const std::string long_text = std::string(255, 'x') + std::string(300, 'y');
  // The long text has 555 characters; the change from x to y after 255 makes a lost or repeated
  // character at the join visible.
  const std::string kTexts[] = {"four", "", long_text};
  for (const std::string& text : kTexts) {
    viz::testing::RecordingBuf buf;
    viz::ostream os(&buf);
    // Reset for each text, or calls made for an earlier one would satisfy the check below.
    host_.faultprot_calls = 0;
    viz::faultprot_cstring(text.c_str()).print(os);
    EXPECT_EQ(text, buf.text);
    EXPECT_TRUE(os.good());
    // Only a lower bound, since longer texts may take more calls, but even the empty string must
    // be looked at through the host.
    EXPECT_LE(1, host_.faultprot_calls);
  }
}

TEST(FaultprotCstring, PrintWithoutAHost) {
  viz::testing::RecordingBuf buf;
  viz::ostream os(&buf);
  viz::faultprot_cstring("abc").print(os);
  EXPECT_EQ("abc", buf.text);
  EXPECT_TRUE(os.good());
  // A null string adds no characters and shows up only as badbit, so the buffer keeps the earlier
  // "abc".
  viz::faultprot_cstring(nullptr).print(os);
  EXPECT_TRUE(os.bad());
  EXPECT_EQ("abc", buf.text);

  viz::ostream strict(&buf);
  // With badbit in the mask, the same null string raises failure instead of just setting the bit.
  strict.exceptions(viz::ios_base::badbit);
  EXPECT_THROW(viz::faultprot_cstring(nullptr).print(strict), viz::ios_base::failure);
}

TEST_F(HostImport, FailedAllocationsAreReportedToTheOutOfMemoryHook) {
  viz::testing::BlockCountingAllocator alloc;
  // Both allocations below must fail: the first throws and is reported, the second answers null
  // and leaves the count at 1.
  alloc.setMalfunctionStartCounter(1);
  EXPECT_THROW(alloc.allocate(8), viz::bad_alloc);
  EXPECT_EQ(1, host_.hooks.oom_calls);
  EXPECT_EQ(nullptr, alloc.allocateNoThrow(8));  // no exception, no report
  EXPECT_EQ(1, host_.hooks.oom_calls);
  // An operation the allocator does not offer is not an out-of-memory event.
  const viz::tesk_component component = viz::TC_OTHER;
  // The same exception type is thrown here, yet the count stays at 1, so bad_alloc alone does not
  // imply a report.
  EXPECT_THROW(alloc.createBlockAllocator("b", 64, component), viz::bad_alloc);
  EXPECT_EQ(1, host_.hooks.oom_calls);
}

TEST_F(HostImport, UnhandledExceptionEndsTheProcessUnlessATestHostDecides) {
  const viz::exception e("unhandled.cpp", 31, viz__ERR_VIZ_RUNTIME());
  host_.hooks.test_handler = true;
  import::unhandled_exception(e);  // left to the test host
  EXPECT_EQ(1, host_.hooks.unhandled_calls);

  host_.hooks.test_handler = false;
  try {
    import::unhandled_exception(e);
    FAIL() << "the process would go on";
  } catch (const AbortCalled& a) {
    // The count of 2 shows that the hook runs before abort is called. In the message, 1000000 is
    // 0xf4240 and adding 13 gives 0xf424d.
    EXPECT_EQ(2, host_.hooks.unhandled_calls);
    EXPECT_EQ(31, a.line);
    EXPECT_NE(std::string::npos, a.file.find("unhandled.cpp"));
    // The stored template, then the error number 1000013 in hexadecimal.
    EXPECT_EQ("Runtime error: 0xf424d", a.message);
  }
}

TEST_F(HostImport, AbortWithAValueAppendsItInHex) {
  // Only a null message is replaced; an empty one stays empty. Negative values print as their
  // unsigned 64-bit pattern, so -1 gives sixteen f digits.
  const struct {
    const char* message;
    std::ptrdiff_t value;
    std::string expected;
  } kCases[] = {
      {nullptr, 42, "UNKNOWN ERROR: 0x2a"},
      {"Exception type is already registered", 42, "Exception type is already registered: 0x2a"},
      {"zero", 0, "zero: 0x0"},
      {"minus one", -1, "minus one: 0xffffffffffffffff"},
      {"", 0x7fffffff, ": 0x7fffffff"},
  };
  for (const auto& c : kCases) {
    try {
      import::abort("f", 1, c.message, c.value);
      FAIL() << "abort returned";
    } catch (const AbortCalled& a) {
      EXPECT_EQ(c.expected, a.message);
    }
  }
  // The cut applies to the message alone: 256 of the 300 characters remain and the suffix for 10
  // follows whole.
  const std::string long_message(300, 'm');
  try {
    import::abort("f", 1, long_message.c_str(), 10);
    FAIL() << "abort returned";
  } catch (const AbortCalled& a) {
    EXPECT_EQ(std::string(256, 'm') + ": 0xa", a.message);
  }
}

// Each N gives a separate function, and the conflict test relies on the addresses for 1 and 2
// being different.
template <int N>
void creatorStandIn() {}

TEST_F(HostImport, ExceptionTypeConflictAborts) {
  // Creators that are never called; only their addresses matter here.
  const auto first = reinterpret_cast<viz::exception_creator>(&creatorStandIn<1>);
  const auto second = reinterpret_cast<viz::exception_creator>(&creatorStandIn<2>);
  // Registrations last for the process: a repeated run takes a new number.
  static std::uint16_t type = 42;
  // The first run uses 43 and a repeat in the same process 44; the null lookup below confirms that
  // the number is still free.
  ++type;
  EXPECT_EQ(nullptr, viz::exception_by_type(type));
  viz::register_exception_type(type, first);
  viz::register_exception_type(type, first);  // the same creator again is fine
  EXPECT_EQ(first, viz::exception_by_type(type));
  try {
    viz::register_exception_type(type, second);
    FAIL() << "conflict accepted";
  } catch (const AbortCalled& a) {
    // The fixed text takes 40 characters and the number at most 8 hexadecimal digits, so 64 bytes
    // suffice. Type 43 ends in 0x2b.
    char expected[64];
    std::snprintf(expected, sizeof expected, "Exception type is already registered: 0x%x",
                  static_cast<unsigned>(type));
    EXPECT_EQ(expected, a.message);
  }
  // A refused conflict must leave the first creator registered.
  EXPECT_EQ(first, viz::exception_by_type(type));
  // The highest 16-bit number is refused even without an earlier registration, and the lookup
  // afterwards still finds nothing.
  EXPECT_THROW(viz::register_exception_type(65535, first), AbortCalled);
  EXPECT_EQ(nullptr, viz::exception_by_type(65535));
}

TEST(AbortLine, Format) {
  // Null parts leave the punctuation in place, and both ends of the int range must print in full.
  const struct {
    const char* file;
    int line;
    const char* message;
    const char* expected;
  } kCases[] = {
      {"a.cpp", 1, "m", "ABORT[a.cpp:1]: m\n"},
      {nullptr, 0, nullptr, "ABORT[:0]: \n"},
      {"/abs/x.cpp", -5, "neg", "ABORT[/abs/x.cpp:-5]: neg\n"},
      {"b", INT32_MIN, "", "ABORT[b:-2147483648]: \n"},
      {"c", INT32_MAX, "max", "ABORT[c:2147483647]: max\n"},
  };
  for (const auto& c : kCases) {
    viz::testing::RecordingBuf buf;
    viz::ostream os(&buf);
    impl::writeAbortLine(os, c.file, c.line, c.message);
    EXPECT_EQ(c.expected, buf.text);
    EXPECT_TRUE(os.good()) << c.expected;
    // endl flushes, and the line is flushed once more.
    EXPECT_EQ(2, buf.syncs);
  }
}

TEST(AbortLine, ReadsTheSameWhateverStateTheStreamWasLeftIn) {
  viz::testing::RecordingBuf buf;
  viz::ostream os(&buf);
  // If these settings leaked into the line, 255 would read ff and a field would be padded with
  // asterisks; the badbit set next would suppress the output altogether.
  os << viz::hex << viz::setw(20) << viz::setfill('*');
  os.setstate(viz::ios_base::badbit);
  impl::writeAbortLine(os, "f.cpp", 255, "msg");
  EXPECT_EQ("ABORT[f.cpp:255]: msg\n", buf.text);
}

TEST(AbortLine, WithoutABufferOnlyTheStateChanges) {
  viz::ostream os(nullptr);
  // Clearing a stream that has no buffer puts badbit straight back, so the text goes nowhere and
  // the stream stays bad.
  impl::writeAbortLine(os, "f.cpp", 1, "msg");
  EXPECT_TRUE(os.bad());
}

TEST(StdFileName, ReducesToTheSourceRoot) {
  impl::MakeSubdirs dirs;
  impl::computeMakeSubdirs("/x/sys/src/viz/base/impl/import.cpp", &dirs);
  // Each name is a begin and end pair, so the string is built from the range and needs no
  // terminator.
  EXPECT_EQ("sys", std::string(dirs.first_begin, dirs.first_end));
  EXPECT_EQ("src", std::string(dirs.second_begin, dirs.second_end));
  // The cases fix the rules: the last whole component named sys counts, so sysa does not match;
  // src is dropped as well only if it follows directly as a whole component with something after
  // it. Backslashes separate components too.
  const struct {
    const char* path;
    const char* expected;
  } kCases[] = {
      {"/x/sys/src/a/b/c.txt", "a/b/c.txt"},
      {"c.txt", "c.txt"},
      {"/x/sys/src", "/x/sys/src"},  // nothing after the second name
      {"/x/sys/srcx/a.c", "srcx/a.c"},
      {"/x/sysa/sys/src/a.c", "a.c"},
      {"/x/sysa/b.c", "/x/sysa/b.c"},
      {"/sys/x/sys/y/a.c", "y/a.c"},
      {"/x/sys/other/a.c", "other/a.c"},
      {"C:\\sys\\src\\a.c", "a.c"},
  };
  for (const auto& c : kCases) {
    EXPECT_STREQ(c.expected, impl::reduceFileName(c.path, dirs)) << c.path;
  }
  EXPECT_EQ(nullptr, impl::reduceFileName(nullptr, dirs));
  EXPECT_EQ(nullptr, import::stdFileName(nullptr));
  // This file lies under the same source root as the toolkit.
  EXPECT_STREQ("viz/base/impl/import_test.cpp", import::stdFileName(__FILE__));
}

TEST(StdFileName, FallsBackWhenTheOwnPathIsUnusual) {
  // None of these yields two directory names above the marker, so sys and src must be used
  // instead.
  const char* const kPaths[] = {
      "import.cpp",                  // no marker
      "/src/viz/base/impl/a.cpp",    // empty first name
      "src/viz/base/impl/a.cpp",     // no separator before the second name
      "xviz/base/impl/a.cpp",        // no separator before the marker
  };
  for (const char* path : kPaths) {
    impl::MakeSubdirs dirs;
    impl::computeMakeSubdirs(path, &dirs);
    EXPECT_EQ("sys", std::string(dirs.first_begin, dirs.first_end)) << path;
    EXPECT_EQ("src", std::string(dirs.second_begin, dirs.second_end)) << path;
  }
  // Only the last 89 characters of a long path count.
  const std::string long_path =
      "/" + std::string(120, 'd') + "/root/tree/viz/base/impl/import.cpp";
  // The path has 156 characters. Its last 89 are 54 of the d characters and the 35 from "/root"
  // onwards, so both names are still found.
  impl::MakeSubdirs dirs;
  impl::computeMakeSubdirs(long_path.c_str(), &dirs);
  EXPECT_EQ("root", std::string(dirs.first_begin, dirs.first_end));
  EXPECT_EQ("tree", std::string(dirs.second_begin, dirs.second_end));
}

// Fills the caller's buffer and answers it. With size 8, the three characters are followed by five
// zeros.
const char* testPrefix(char* buffer, std::size_t size) {
  std::strncpy(buffer, "P> ", size);
  return buffer;
}

TEST(StandardPrefix, NullUntilInstalled) {
  char buf[8];
  EXPECT_EQ(nullptr, viz::getStandardPrefix(buf, sizeof buf));
  EXPECT_EQ(nullptr, import::set_standard_prefix(&testPrefix));
  EXPECT_STREQ("P> ", viz::getStandardPrefix(buf, sizeof buf));
  // Setting a prefix answers the one it replaces; going back to null keeps this process-wide
  // setting from reaching later tests.
  EXPECT_EQ(&testPrefix, import::set_standard_prefix(nullptr));
  EXPECT_EQ(nullptr, viz::getStandardPrefix(buf, sizeof buf));
}

TEST(AuxVector, HoldsThePageSize) {
  const auto* entry = static_cast<const Elf64_auxv_t*>(import::aux_vector());
  ASSERT_NE(nullptr, entry);
  // AT_NULL ends the vector; the limit of 64 keeps a missing terminator from making the loop run
  // on.
  for (int i = 0; i < 64 && entry[i].a_type != AT_NULL; ++i) {
    if (entry[i].a_type == AT_PAGESZ) {
      EXPECT_EQ(static_cast<std::uint64_t>(sysconf(_SC_PAGESIZE)), entry[i].a_un.a_val);
      return;
    }
  }
  FAIL() << "no page size entry";
}

// What the kernel handed the process, as /proc shows it, is what the vector
// holds (the C library may report hardware capabilities of its own).
TEST(AuxVector, HoldsTheKernelsEntries) {
  std::FILE* file = std::fopen("/proc/self/auxv", "rb");
  ASSERT_NE(nullptr, file);
  // Zeroed entries read as AT_NULL, but a read that fills all 128 leaves no terminator, hence the
  // k < n test below.
  Elf64_auxv_t kernel[128] = {};
  const std::size_t n = std::fread(kernel, sizeof kernel[0], 128, file);
  std::fclose(file);
  ASSERT_GT(n, 2u);
  const auto* ours = static_cast<const Elf64_auxv_t*>(import::aux_vector());
  ASSERT_NE(nullptr, ours);
  int compared = 0;
  for (std::size_t k = 0; k < n && kernel[k].a_type != AT_NULL; ++k) {
    const std::uint64_t type = kernel[k].a_type;
    if (type == AT_IGNORE || type == AT_HWCAP || type == AT_HWCAP2) continue;
    // Entries are matched by type, so the two vectors may differ in order. The search needs
    // AT_NULL at the end of ours.
    int i = 0;
    while (ours[i].a_type != AT_NULL && ours[i].a_type != type) ++i;
    ASSERT_EQ(type, ours[i].a_type) << "type " << type << " missing";
    EXPECT_EQ(kernel[k].a_un.a_val, ours[i].a_un.a_val) << "type " << type;
    ++compared;
  }
  // Keeps the test from passing when nearly every entry was skipped.
  EXPECT_GT(compared, 10);
}

}  // namespace
}  // namespace viz_extern
