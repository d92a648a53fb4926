#include "Interfaces/SecureStore/impl/vystqwdl_copy.hpp"

#include <condition_variable>
#include <cstdio>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "Interfaces/SecureStore/impl/vystqwdl_test_support.hpp"

namespace vystqwdl_test {
namespace {

std::vector<std::string> g_trace;
void collect(int level, const char* text) { g_trace.push_back(std::to_string(level) + " " + text); }

TEST_F(StoreTest, TraceCallbackAndMemoryCheck) {
  g_trace.clear();
  VystQwdlSetTraceCallback(&collect, 2);
  vystqwdl_activateMemoryCheck(1);
  ASSERT_EQ(0, put("ZYR/A", "1"));
  EXPECT_EQ("1", get("ZYR/A").value);
  EXPECT_EQ(0, vystqwdl_checkMemoryState());
  Tesk_VystQwdlGetRecordAPIGet();  // never released
  EXPECT_EQ(1, vystqwdl_checkMemoryState());
  vystqwdl_activateMemoryCheck(0);
  VystQwdlSetTraceCallback(nullptr, 0);
  ASSERT_FALSE(g_trace.empty());
  EXPECT_EQ(0u, g_trace[0].find("2 VystQwdl: Entering function \"VystQwdlPutRecord\" [")) << g_trace[0];
  bool exitLine = false;
  for (const std::string& line : g_trace) {
    EXPECT_EQ(std::string::npos, line.find("Read attempt")) << "level 3 above the maximum";
    exitLine = exitLine || line.find("Exiting function \"VystQwdlGetRecord\" with return code 0") != std::string::npos;
  }
  EXPECT_TRUE(exitLine);
}

// At the dump level a record is written as its size and the mask: neither
// the value nor the bytes around it (random fill, checksum, ciphertext)
// reach the trace, for encrypted and plain records alike.
TEST_F(StoreTest, TraceShowsNoRecordBytes) {
  g_trace.clear();
  VystQwdlSetTraceCallback(&collect, 3);
  const char* const secret = "Zq7-secret-Value";
  ASSERT_EQ(0, put("ZYR/K/PW", secret, false));
  const Bytes encrypted = readFile(data());
  ASSERT_EQ(0, put("ZYR/K/PLAIN", secret, true));
  EXPECT_EQ(secret, get("ZYR/K/PW").value);
  EXPECT_EQ(secret, get("ZYR/K/PLAIN").value);
  VystQwdlSetTraceCallback(nullptr, 0);

  std::string all;
  for (const std::string& line : g_trace) all += line + "\n";
  EXPECT_NE(std::string::npos, all.find("VystQwdl: Clear block (128 bytes): ***")) << all;
  EXPECT_NE(std::string::npos, all.find("VystQwdl: Payload (128 bytes): ***")) << all;
  EXPECT_NE(std::string::npos, all.find("VystQwdl: Payload (16 bytes): ***")) << all;
  const std::string value(secret);
  const Bytes valueBytes(value.begin(), value.end());
  // The encrypted record's block: the last 128 bytes of the file.
  const Bytes block(encrypted.end() - 128, encrypted.end());
  std::vector<std::string> forms = {value, hex(valueBytes.data(), 8), hex(valueBytes.data() + 8, 8)};
  for (std::size_t at = 0; at + 4 <= block.size(); at += 4) {
    std::string spaced;
    for (std::size_t i = at; i < at + 4; ++i) {
      char b[4];
      std::snprintf(b, sizeof b, i == at ? "%02X" : " %02X", block[i]);
      spaced += b;
    }
    forms.push_back(spaced);
    forms.push_back(hex(&block[at], 4));
  }
  for (const std::string& form : forms) EXPECT_EQ(std::string::npos, all.find(form)) << form << "\n" << all;
}

// A trace callback that writes through a lock of its own, on one thread,
// while another thread holds that lock and reads a record: the trace writer
// reads its file name from the user configuration under its lock. The
// engine calls the callback only after releasing its mutex, so neither
// thread waits for the other. The first line on the tracing thread waits
// until the other thread holds the writer's lock and is on its way into
// the engine, which makes the two meet every time.

struct LockOrderProbe {
  std::recursive_mutex writer;  // the trace writer's lock; its own writes take it again
  std::mutex m;
  std::condition_variable cv;
  std::thread::id tracer;
  bool inCallback = false;
  bool writerHeld = false;
  int lines = 0;
};
LockOrderProbe* g_probe = nullptr;

void writeThroughWriter(int, const char*) {
  LockOrderProbe& p = *g_probe;
  {
    std::unique_lock<std::mutex> lock(p.m);
    if (std::this_thread::get_id() == p.tracer && !p.inCallback) {
      p.inCallback = true;
      p.cv.notify_all();
      // The other thread takes the writer's lock once this one is here.
      p.cv.wait(lock, [&] { return p.writerHeld; });
    }
  }
  const std::lock_guard<std::recursive_mutex> writer(p.writer);
  ++p.lines;
}

TEST_F(StoreTest, TraceCallbackRunsOutsideTheEngineLock) {
  ASSERT_EQ(0, put("ZYR/TRACEFILENAME", "trace-%p.prt"));
  LockOrderProbe probe;
  g_probe = &probe;
  VystQwdlSetTraceCallback(&writeThroughWriter, 2);
  int putRc = -1;
  ReadResult read;
  std::thread tracing([&] {
    {
      const std::lock_guard<std::mutex> lock(probe.m);
      probe.tracer = std::this_thread::get_id();
    }
    putRc = put("ZYR/A", "1");
  });
  std::thread opening([&] {
    {
      std::unique_lock<std::mutex> lock(probe.m);
      probe.cv.wait(lock, [&] { return probe.inCallback; });
    }
    {
      const std::lock_guard<std::recursive_mutex> writer(probe.writer);
      {
        const std::lock_guard<std::mutex> lock(probe.m);
        probe.writerHeld = true;
        probe.cv.notify_all();
      }
      read = get("ZYR/TRACEFILENAME");
    }
  });
  // With the engine lock held around the callback the two threads wait for
  // each other's lock for good, and the test never ends.
  tracing.join();
  opening.join();
  VystQwdlSetTraceCallback(nullptr, 0);
  g_probe = nullptr;
  EXPECT_EQ(0, putRc);
  EXPECT_EQ(0, read.rc);
  EXPECT_EQ("trace-%p.prt", read.value);
  EXPECT_TRUE(probe.inCallback);
  EXPECT_GT(probe.lines, 1);
}

}  // namespace
}  // namespace vystqwdl_test
