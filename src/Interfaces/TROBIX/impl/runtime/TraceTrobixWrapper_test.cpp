/*
 * Checks how trace text written through the Basis library's topics ends up in the runtime's own
 * trace. The first test looks at the header formatter alone. The fixture tests point the runtime
 * trace at a file, write warnings through a `Diagnose::TraceStream` and read the file back line by
 * line. The threaded test puts a checking subclass in the bridge's place instead and counts what
 * it is handed. The topic's level and the runtime's trace options outlive a single test, so
 * whoever changes them has to put them back.
 */
#include "Interfaces/TROBIX/impl/errortrace/TraceTrobixWrapper.hpp"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <time.h>
#include <unistd.h>

#include <cstring>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "Authentication/Common/Tracing.hpp"
#include "BasisClient/Diagnose/TraceTopic.hpp"
#include "Interfaces/TROBIX/impl/runtime/ClientRuntime.hpp"
#include "testsupport/MapProperties.hpp"
#include "viz/base/allocator.hpp"

namespace TROBIX {
namespace {

ClientRuntime& rt() { return *static_cast<ClientRuntime*>(GetClientRuntime()); }

TEST(TraceTrobixWrapperHeader, FixedWidthLocalTimeAndLevelLetter) {
  const char* zone = getenv("TZ");
  // Copied, because setenv below may invalidate what getenv returned. `zone` itself is later
  // compared with null only, which tells an unset TZ from an empty one.
  const std::string saved = zone != nullptr ? zone : "";
  // The expected strings hold for UTC only, as the header is in local time.
  setenv("TZ", "UTC", 1);
  tzset();
  struct Case {
    std::uint64_t timestamp;
    Diagnose::TraceLevel level;
    const char* header;
  };
  // Timestamps count microseconds since 1970: 1797084189123456 splits into 1797084189 seconds,
  // giving the date and time, and 123456 for the fraction. The small values check that the
  // fraction is padded with zeros to six digits.
  const Case kCases[] = {
      {5, Diagnose::Trace_Warning, " 1970-01-01 00:00:00.000005 w"},
      // 2026-12-12 14:03:09.123456 UTC
      {1797084189123456ull, Diagnose::Trace_Error, " 2026-12-12 14:03:09.123456 e"},
      {999999ull, Diagnose::Trace_Debug, " 1970-01-01 00:00:00.999999 d"},
  };
  for (const Case& c : kCases) {
    // One more than the header length, for the terminating null.
    char header[TraceTrobixWrapper::kHeaderLength + 1];
    TraceTrobixWrapper::formatHeader(c.timestamp, c.level, header);
    EXPECT_STREQ(c.header, header);
  }
  if (zone != nullptr) {
    setenv("TZ", saved.c_str(), 1);
  } else {
    unsetenv("TZ");
  }
  // The C library must read the restored TZ again, or later tests would still run in UTC.
  tzset();
}

using testsupport::MapProperties;

// The runtime's trace into a file of its own.
class TraceBridge : public ::testing::Test {
 protected:
  // The process id keeps test processes running at the same time out of each other's file.
  void SetUp() override { file = "/tmp/trobix-bridge-" + std::to_string(::getpid()) + ".txt"; }
  void TearDown() override {
    rt().setTraceOptions(static_cast<const char*>(nullptr));
    // The letters leave the file name as it was: options without one take
    // it away, so the tests after these find no name of theirs.
    rt().setTraceOptions(MapProperties());
    ::unlink(file.c_str());
  }
  void traceInto(bool debug) {
    MapProperties options;
    options.put(debug ? "DEBUG" : "SQL", "1");
    options.put("FILENAME", file.c_str());
    rt().setTraceOptions(options);
    if (!debug) rt().addTraceFlags(0x01);
  }
  // Flushes the stream and then the runtime before opening the file, since a second reader sees
  // only what has been written out.
  std::string contents() {
    if (TraceOStream* os = rt().getTraceContext()->getTraceStream()) os->flush();
    rt().flushTrace();
    std::ifstream in(file);
    std::stringstream all;
    all << in.rdbuf();
    return all.str();
  }
  // Whether `line` is a whole bridge line: header, topic, file, text.
  static bool isWhole(const std::string& line, const std::string& text) {
    // Guards the indexing below: a shorter line has no full header to look at.
    if (line.size() < TraceTrobixWrapper::kHeaderLength + 2) return false;
    const std::string header = line.substr(0, TraceTrobixWrapper::kHeaderLength);
    // `d` stands for a digit, other characters for themselves. The shape covers all but the
    // header's last character, the level letter, which the caller checks.
    const char* shape = " dddd-dd-dd dd:dd:dd.dddddd ";
    for (std::size_t i = 0; i + 1 < TraceTrobixWrapper::kHeaderLength; ++i)
      if (shape[i] == 'd' ? !std::isdigit(static_cast<unsigned char>(header[i])) : header[i] != shape[i]) return false;
    return line.compare(TraceTrobixWrapper::kHeaderLength, std::string::npos,
                        " [Authentication|TraceTrobixWrapper_test.cpp:" + std::to_string(kLine) + "] " + text) == 0;
  }
  // A fixed number rather than `__LINE__`, so that edits to this file do not change the expected
  // text.
  static constexpr int kLine = 500;
  static void writeWarning(const std::string& text) {
    Diagnose::TraceStream ts(TRACE_AUTHENTICATION, Diagnose::Trace_Warning, __FILE__, kLine);
    ts << text.c_str();
  }
  std::vector<std::string> linesWith(const std::string& marker) {
    std::vector<std::string> found;
    std::istringstream in(contents());
    for (std::string line; std::getline(in, line);)
      if (line.find(marker) != std::string::npos) found.push_back(line);
    return found;
  }
  std::string file;
};

TEST_F(TraceBridge, UnderTheLongTraceABasisWarningReachesTheTraceFile) {
  traceInto(true);
  EXPECT_EQ(7, TRACE_AUTHENTICATION.getGlobalLevel());
  writeWarning("bridge warning one");
  const std::vector<std::string> lines = linesWith("bridge warning one");
  ASSERT_EQ(1u, lines.size()) << contents();
  EXPECT_TRUE(isWhole(lines[0], "bridge warning one")) << lines[0];
  EXPECT_EQ('w', lines[0][TraceTrobixWrapper::kHeaderLength - 1]);
}

TEST_F(TraceBridge, UnderTheCallTraceAloneBasisTextIsDropped) {
  traceInto(false);
  // Raised by hand so that the topic itself lets the warning through; if the text is then absent,
  // the bridge dropped it.
  TRACE_AUTHENTICATION.setGlobalLevel(7);
  writeWarning("bridge warning two");
  TRACE_AUTHENTICATION.setGlobalLevel(-2);
  EXPECT_TRUE(linesWith("bridge warning two").empty()) << contents();
}

// A bridge that checks every header it is handed.
class CheckingWrapper : public TraceTrobixWrapper {
 public:
  explicit CheckingWrapper(const std::atomic<unsigned int>& flags)
      : TraceTrobixWrapper(rt().getTraceContext(), flags, viz::allocator::global_allocator()) {}
  std::atomic<int> pieces{0};
  std::atomic<int> broken{0};

 protected:
  void doWriteMessage(TraceOStream&, const char* header, const char*, const char*, int, const char* text) override {
    // Other trace text may pass through here too and must not be counted.
    if (std::strstr(text, "bridge thread ") == nullptr) return;
    ++pieces;
    const char* shape = " dddd-dd-dd dd:dd:dd.dddddd w";
    // The length is checked first, so the loop never reads past a short header.
    bool whole = std::strlen(header) == kHeaderLength;
    for (std::size_t i = 0; whole && i < kHeaderLength; ++i)
      whole = shape[i] == 'd' ? std::isdigit(static_cast<unsigned char>(header[i])) != 0 : header[i] == shape[i];
    // Only counted here, and compared by the test once the threads have joined.
    if (!whole) ++broken;
  }
};

TEST_F(TraceBridge, ThreadsWritingAtOnceKeepEveryHeaderWhole) {
  const std::atomic<unsigned int> longTrace{0x02};
  TRACE_AUTHENTICATION.setGlobalLevel(7);
  {
    CheckingWrapper checking(longTrace);
    std::vector<std::thread> threads;
    for (int t = 0; t < 8; ++t) {
      threads.emplace_back([t] {
        for (int i = 0; i < 200; ++i) writeWarning("bridge thread " + std::to_string(t) + " line " + std::to_string(i));
      });
    }
    for (std::thread& t : threads) t.join();
    // 8 threads times 200 lines: each warning must arrive as exactly one piece, so a lost or split
    // one changes the sum.
    EXPECT_EQ(1600, checking.pieces.load());
    EXPECT_EQ(0, checking.broken.load());
  }
  TRACE_AUTHENTICATION.setGlobalLevel(-2);
  // The runtime's bridge is back in place.
  traceInto(true);
  writeWarning("bridge warning three");
  EXPECT_EQ(1u, linesWith("bridge warning three").size()) << contents();
}

}  // namespace
}  // namespace TROBIX
