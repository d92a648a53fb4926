/*
 * Checks which streams the standard getters return and where their text ends up, first with the
 * built-in streams and then with a host installed. The built-in tests put pipes in place of
 * descriptors 0, 1 and 2, and tests needing an untouched process run as death tests. For the host
 * tests a fixture swaps in an import whose stream functions can be changed or set to null. The
 * getters keep the first function they settle on, so these tests depend on replacing the import to
 * make them ask again.
 */
#include <stdio.h>

#include <atomic>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "viz/base/import.hpp"
#include "viz/base/impl/VizCrashHandlers.hpp"
#include "viz/base/impl/VizMallocAllocator.hpp"
#include "viz/base/impl/import_impl.hpp"
#include "viz/base/impl/ios_test_support.hpp"
#include "viz/base/impl/piped_fd_test_support.hpp"
#include "viz/base/istream.hpp"
#include "viz/base/ostream.hpp"

namespace viz {
namespace {

using testing::PipedFd;

TEST(StandardStreams, BuiltInOutputAndErrorWriteToDescriptorsOneAndTwo) {
  const struct {
    ostream& (*accessor)();
    int fd;
  } kCases[] = {{&getStandardOutput, 1}, {&getStandardError, 2}};
  // The same steps run for both descriptors. Comparing two calls by address shows that a getter
  // returns one lasting stream and not a new one each time.
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.fd);
    ostream& os = c.accessor();
    EXPECT_EQ(&os, &c.accessor());
    // Whatever another test left pending goes to the real descriptor.
    os.flush();
    PipedFd pipe(c.fd);
    // The text ends without a newline, so the flush has to deliver an unfinished line as well.
    os << "line one\npartial";
    os.flush();
    EXPECT_TRUE(os.good());
    EXPECT_EQ("line one\npartial", pipe.taken());
  }
  EXPECT_NE(&getStandardOutput(), &getStandardError());
}

TEST(StandardStreams, ReadingInputFlushesOutputFirst) {
  istream& in = getStandardInput();
  ostream& out = getStandardOutput();
  EXPECT_EQ(&in, &getStandardInput());
  EXPECT_EQ(&out, in.tie());
  // Emptied before the pipe takes over descriptor 1, so that output holds the prompt and nothing
  // left by an earlier test.
  out.flush();
  PipedFd input(0);
  PipedFd output(1);
  // The answer has to be waiting before getline runs, or the read would block. The prompt is never
  // flushed by hand; it reaches the pipe only because in is tied to out.
  input.feed("yes\n");
  out << "continue? ";
  char answer[8] = {};
  in.getline(answer, sizeof answer);
  EXPECT_STREQ("yes", answer);
  EXPECT_EQ("continue? ", output.taken());
}

TEST(StandardStreams, FirstUseFromManyThreadsMakesOneSetOfStreams) {
  ::testing::FLAGS_gtest_death_test_style = "threadsafe";
  // In a fresh process, so that the threads really are the first users.
  EXPECT_EXIT(
      {
        constexpr int kThreads = 8;
        std::atomic<int> ready{0};
        const void* seen[kThreads][3] = {};
        std::vector<std::thread> threads;
        for (int i = 0; i < kThreads; ++i) {
          // Spinning until all eight have arrived makes the first calls overlap as closely as
          // possible. i is captured by value because the loop changes it, and every thread writes
          // just its own row of seen, so the rows need no lock.
          threads.emplace_back([&ready, &seen, i] {
            ready.fetch_add(1);
            while (ready.load() < kThreads) {
            }
            seen[i][0] = &getStandardError();
            seen[i][1] = &getStandardOutput();
            seen[i][2] = &getStandardInput();
          });
        }
        for (std::thread& t : threads) t.join();
        bool same = seen[0][0] != seen[0][1];
        for (int i = 1; i < kThreads; ++i) {
          // Every row has to match the first thread's three addresses; one differing pointer would
          // mean that a second set of streams was built.
          for (int k = 0; k < 3; ++k) same = same && seen[i][k] == seen[0][k];
        }
        ::_exit(same && seen[0][0] == &getStandardError() ? 0 : 1);
      },
      ::testing::ExitedWithCode(0), "");
}

// Fills the caller's buffer with two bytes, the letter and its terminator, and returns that buffer
// as the prefix.
const char* prefixP(char* buffer, size_t) {
  std::strcpy(buffer, "P");
  return buffer;
}

TEST(StandardStreams, BuiltInAbortWritesThroughTheErrorStream) {
  ::testing::FLAGS_gtest_death_test_style = "threadsafe";
  // The prefix and tab come from the standard stream buffer, so they show
  // that the line took that road; a bad state left behind does not stop it.
  EXPECT_DEATH(
      {
        viz_extern::import::set_standard_prefix(&prefixP);
        getStandardError().setstate(ios_base::badbit);
        viz_extern::import::abort("f.cpp", 12, "boom");
      },
      "^P\tABORT\\[f\\.cpp:12\\]: boom\n");
}

// Streams of a host, over recording buffers.
struct HostOutput {
  // The buffers are declared before the streams because members are built in this order and each
  // stream takes the address of its buffer.
  testing::RecordingBuf out_buf;
  testing::RecordingBuf err_buf;
  ostream out{&out_buf};
  ostream err{&err_buf};
};
// A local static gives the host's streams fixed addresses for the whole run, so the tests can
// compare pointers. It also means recorded text stays from one test to the next.
HostOutput& hostOutput() {
  static HostOutput streams;
  return streams;
}
ostream* hostOut() { return &hostOutput().out; }
ostream* hostErr() { return &hostOutput().err; }
// Stands for a host that has an input function but no stream to give, which is a different case
// from having no function at all.
istream* noInput() { return nullptr; }

// Hands out whatever its function fields hold, so a test can change a field before the first
// getter call. asked counts requests for a function, not calls of that function.
class HostStreams : public viz_extern::standard_io {
 public:
  istream_function standard_input() override {
    ++asked;
    return input;
  }
  ostream_function standard_output() override {
    ++asked;
    return output;
  }
  ostream_function standard_error() override {
    ++asked;
    return error;
  }

  istream_function input = &noInput;
  ostream_function output = &hostOut;
  ostream_function error = &hostErr;
  int asked = 0;
};

// Supplies the complete import interface, of which these tests vary just the streams. All
// allocators lead to the malloc allocator and the crash callbacks to one shared handler object, so
// replacing the import brings in no further state.
class StreamHost : public viz_extern::import_provider {
 public:
  allocator& emergency_allocator() const override { return malloc(); }
  allocator& global_allocator() const override { return malloc(); }
  allocator& composite_allocator() const override { return malloc(); }
  allocator& allocate_only_allocator() const override { return malloc(); }
  allocator& null_allocator() const override { return malloc(); }
  allocator& exception_allocator() const override { return malloc(); }
  allocator& emergency_exception_allocator() const override { return malloc(); }
  allocator& adp_allocator(const void*) const override { return malloc(); }
  allocator& locale_allocator() const override { return malloc(); }
  viz_extern::unhandled& unhandled_callback() override { return hooks(); }
  viz_extern::out_of_memory& out_of_memory_callback() override { return hooks(); }
  viz_extern::forgotten& forgotten_callback() override { return hooks(); }
  viz_extern::caught& caught_callback() override { return hooks(); }
  viz_extern::stacktrace& stacktrace_callback() override { return hooks(); }
  viz_extern::standard_io& standard_io_callback() override { return io; }
  size_t faultprot_strlen(const char* s) override { return std::strlen(s); }
  size_t faultprot_strncpy(char* dst, const char* src, size_t n) override {
    std::strncpy(dst, src, n);
    return n;
  }
  int write_abs_jmp(void*, const void*) override { return 0; }
  const void* get_aux_vector() override { return nullptr; }

  HostStreams io;

 private:
  static allocator& malloc() { return viz_extern::VizMallocAllocator::instance(); }
  static viz_extern::VizCrashHandlers& hooks() { return viz_extern::VizCrashHandlers::instance(); }
};

class StandardStreamsWithHost : public ::testing::Test {
 protected:
  // The built-in addresses are collected before the host goes in, since afterwards the getters
  // would answer with the host's streams.
  void SetUp() override {
    built_in_in_ = &getStandardInput();
    built_in_out_ = &getStandardOutput();
    built_in_err_ = &getStandardError();
    previous_ = viz_extern::impl::replaceImportForTesting(&host_);
  }
  // Runs before host_ is destroyed, so the import does not keep pointing at a dead object.
  void TearDown() override { viz_extern::impl::replaceImportForTesting(previous_); }

  StreamHost host_;
  viz_extern::import_provider* previous_ = nullptr;
  istream* built_in_in_ = nullptr;
  ostream* built_in_out_ = nullptr;
  ostream* built_in_err_ = nullptr;
};

TEST_F(StandardStreamsWithHost, TheHostsStreamsAreUsed) {
  EXPECT_EQ(hostOut(), &getStandardOutput());
  EXPECT_EQ(hostErr(), &getStandardError());
  hostOutput().err_buf.text.clear();  // the host's streams outlive a repeated run
  getStandardError() << "to the host";
  EXPECT_EQ("to the host", hostOutput().err_buf.text);
  // Each function is asked for once and then kept.
  getStandardOutput();
  getStandardError();
  // Output and error account for one request each. The repeated calls were answered from the kept
  // functions, and input was never used.
  EXPECT_EQ(2, host_.io.asked);
}

TEST_F(StandardStreamsWithHost, AStreamFunctionAnsweringNullGivesTheBuiltInStream) {
  // noInput is accepted and kept as the input function; its null answer is replaced by the
  // built-in stream at the call.
  EXPECT_EQ(built_in_in_, &getStandardInput());
}

TEST_F(StandardStreamsWithHost, AHostWithoutStreamFunctionsGetsTheBuiltInStreams) {
  // Null functions are replaced before anything is kept, so the getters never call through a null
  // pointer.
  host_.io.input = nullptr;
  host_.io.output = nullptr;
  host_.io.error = nullptr;
  EXPECT_EQ(built_in_in_, &getStandardInput());
  EXPECT_EQ(built_in_out_, &getStandardOutput());
  EXPECT_EQ(built_in_err_, &getStandardError());
}

TEST_F(StandardStreamsWithHost, ReplacingTheImportAgainRestoresTheBuiltIns) {
  EXPECT_EQ(hostOut(), &getStandardOutput());
  // The host's output function is already kept at this point, so the built-in stream can return
  // only if the replacement also drops that function.
  viz_extern::impl::replaceImportForTesting(nullptr);
  EXPECT_EQ(built_in_out_, &getStandardOutput());
}

}  // namespace
}  // namespace viz
