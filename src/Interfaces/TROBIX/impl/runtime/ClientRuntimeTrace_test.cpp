/*
 * Drives the process's one client runtime through its trace switches, external trace writer and
 * host name lookup, and reads the resulting state back. Several tests walk a table whose rows pair
 * an input text or property set with the expected flag word, size or stop count. The runtime and
 * global switches such as AnyTraceEnabled outlive a test, so the tests that change them run on a
 * fixture that resets them. The host name tests call static readers on temporary files and depend
 * on no trace state.
 */
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "Interfaces/TROBIX/impl/runtime/ClientRuntime.hpp"
#include "Authentication/Common/Tracing.hpp"
#include "Crypto/Common/Tracing.hpp"
#include "Interfaces/TROBIX/impl/errortrace/CallTrace.hpp"
#include "Interfaces/TROBIX/impl/errortrace/TraceSharedMemory.hpp"
#include "testsupport/MapProperties.hpp"
#include "viz/base/allocator.hpp"
#include "viz/base/exception.hpp"

namespace TROBIX {
namespace {

// The static_cast is unchecked: it relies on GetClientRuntime handing out a ClientRuntime, the
// type through which the trace setters are reached.
ClientRuntime& rt() { return *static_cast<ClientRuntime*>(GetClientRuntime()); }

using testsupport::MapProperties;

// Leaves the process's trace switches off after each test.
class TraceOptions : public ::testing::Test {
 protected:
  void TearDown() override {
    // The cast picks the string overload; a null string clears the flags, the size limit and stop
    // on error.
    rt().setTraceOptions(static_cast<const char*>(nullptr));
    unsetenv("RIRUVO_TCPTIMESTAMPS_OFF");
    unsetenv("RIRUVO_EXTERNALWRITER_OFF");
    // Comes last because it recomputes TCPTimestampsEnabled: with no flags and no writer the
    // result is false.
    rt().setExternalTracewriter(nullptr);
  }
};

struct LetterCase {
  const char* text;
  // The whole flag word expected, not just some of its bits: "a:p" gives 0x10 | 0x04 = 0x14.
  unsigned int flags;
  std::size_t size;
};

// The rows run on one runtime without a reset between them, so they also show that a call replaces
// the earlier flags and size: "s" expects 0 and 0 right after "d:s100" left 0x23 and 8192.
const LetterCase kLetters[] = {
    {"a:p", 0x14, 0},
    {"ap", 0x10, 0},            // only a token's first letter counts
    {"d:s100", 0x23, 8192},     // a size below 8192 is raised
    {"s", 0, 0},                // a size token without argument changes nothing
    {"s20000:s9000", 0, 9000},  // the last size wins
    {"c", 0x22, 0},
    {"A:D", 0x440, 0},
    {"x:y:d", 0x23, 0},         // unknown letters are ignored
    {"a\"x:p\":D", 0x410, 0},   // ':' inside quotes does not end the token
    {"a:\"p:d", 0x10, 0},       // an unclosed quote runs to the end
    {"", 0, 0},
    {"::p::", 0x04, 0},
};

TEST_F(TraceOptions, LetterStringTable) {
  for (const LetterCase& c : kLetters) {
    SCOPED_TRACE(c.text);
    rt().setTraceOptions(c.text);
    EXPECT_EQ(c.flags, rt().getTraceFlags());
    EXPECT_EQ(c.size, rt().getMaximumTraceSize());
    // A size alone does not count as tracing: "s20000:s9000" sets 9000 but leaves AnyTraceEnabled
    // false.
    EXPECT_EQ(c.flags != 0, AnyTraceEnabled.load());
  }
  rt().setTraceOptions(static_cast<const char*>(nullptr));
  EXPECT_EQ(0u, rt().getTraceFlags());
}

TEST_F(TraceOptions, LetterStringIsCutAt4095Characters) {
  std::string text(4094, 'x');
  rt().setTraceOptions((text + ":a").c_str());  // the cut falls just before 'a'
  EXPECT_EQ(0u, rt().getTraceFlags());
  // 4093 + 2 characters make exactly 4095, so 'a' is the last one kept. The run of x is a single
  // unknown token.
  rt().setTraceOptions((std::string(4093, 'x') + ":a").c_str());
  EXPECT_EQ(0x10u, rt().getTraceFlags());
}

struct StopCase {
  const char* text;
  int code;
  // The number of the matching error at which incrementErrorCounter first answers true.
  int stopsAt;  // 0: never
};

// A negative count falls back to 1, as does a missing one. Code 0 leaves the stop switched off
// whatever its count, and "a" has no e token to switch it on.
const StopCase kStops[] = {
    {"e-10108/3", -10108, 3},
    {"e-10108/-2", -10108, 1},
    {"e-10108", -10108, 1},
    {"e0/5", -10108, 0},
    {"a", -10108, 0},
};

TEST_F(TraceOptions, StopOnErrorTable) {
  for (const StopCase& c : kStops) {
    SCOPED_TRACE(c.text);
    // An e token sets the error counter back to zero, so a row does not inherit the errors counted
    // by the one before.
    rt().setTraceOptions(c.text);
    int stoppedAt = 0;
    // Five rounds go past the highest expected stop, 3. The loop ends at the first stop because
    // the counter keeps growing and later calls would answer true as well.
    for (int i = 1; i <= 5 && stoppedAt == 0; ++i) {
      EXPECT_FALSE(rt().incrementErrorCounter(c.code + 1));  // another code never counts
      if (rt().incrementErrorCounter(c.code)) stoppedAt = i;
    }
    EXPECT_EQ(c.stopsAt, stoppedAt);
  }
}

struct PropertyCase {
  std::map<std::string, std::string> properties;
  unsigned int flags;
};

TEST_F(TraceOptions, PropertyTable) {
  // DEBUG or LONG contributes 0x03 and the other keys one bit each, so DEBUG with SQL is 0x03 |
  // 0x10 = 0x13. The values "y", "on" and "2" do not count as true; "yes", "true" and "1" do, in
  // any letter case.
  const PropertyCase cases[] = {
      {{{"DEBUG", "yes"}, {"SQL", "True"}}, 0x13},
      {{{"DEBUG", "y"}}, 0},
      {{{"LONG", "1"}, {"PACKET", "TRUE"}}, 0x07},
      {{{"APPLICATION", "1"}, {"API", "YeS"}, {"DISTRIBUTION", "1"}}, 0x460},
      {{{"SQL", "on"}, {"PACKET", "2"}}, 0},
  };
  for (const PropertyCase& c : cases) {
    MapProperties p;
    p.m_map = c.properties;
    rt().setTraceOptions(p);
    EXPECT_EQ(c.flags, rt().getTraceFlags());
  }
}

TEST_F(TraceOptions, PropertiesReadBack) {
  // "c" sets 0x22: bit 0x02 reads back as DEBUG and bit 0x20 as APPLICATION.
  rt().setTraceOptions("c");
  MapProperties out;
  rt().getTraceOptions(out);
  const std::map<std::string, std::string> expected = {
      {"DEBUG", "1"}, {"PACKET", "0"}, {"SQL", "0"}, {"APPLICATION", "1"}, {"API", "0"}, {"DISTRIBUTION", "0"},
  };
  EXPECT_EQ(expected, out.m_map);

  MapProperties in;
  in.put("SQL", "1");
  in.put("FILENAME", "/tmp/trace-%p.prt");
  rt().setTraceOptions(in);
  MapProperties back;
  rt().getTraceOptions(back);
  EXPECT_EQ("1", back.m_map["SQL"]);
  // The name comes back as it was given, with %p not replaced.
  EXPECT_EQ("/tmp/trace-%p.prt", back.m_map["FILENAME"]);
  MapProperties noName;
  // A map without FILENAME hands the writer a null name, which clears the stored one. The
  // fixture's string call passes no name, so this also keeps the name from later tests.
  rt().setTraceOptions(noName);
  MapProperties cleared;
  rt().getTraceOptions(cleared);
  EXPECT_EQ(0u, cleared.m_map.count("FILENAME"));
}

TEST_F(TraceOptions, DebugTraceSwitchesTheBasisTopics) {
  rt().setTraceOptions("d");
  EXPECT_EQ(7, TRACE_CRYPTO.getGlobalLevel());
  EXPECT_EQ(7, TRACE_AUTHENTICATION.getGlobalLevel());
  // The topic levels are set only when the long trace bits change, so the low level is checked by
  // going from "d" to "a".
  rt().setTraceOptions("a");
  EXPECT_EQ(-2, TRACE_CRYPTO.getGlobalLevel());
  EXPECT_EQ(-2, TRACE_AMBC.getGlobalLevel());
}

TEST(TraceSharedMemory, UnattachedAnswersNothingAndAttachRefusesAMissingDirectory) {
  TraceSharedMemory memory;
  EXPECT_FALSE(memory.isUpdateNeeded());
  EXPECT_FALSE(memory.checkForConfigurationReRead());
  char flags[TraceSharedMemory::kFlagsSize];
  EXPECT_FALSE(memory.getFlagsIfChanged(flags));
  EXPECT_FALSE(memory.setProcessTraceFlags(getpid(), "a"));
  EXPECT_EQ(nullptr, memory.getPart(getpid(), true));
  try {
    memory.attachPath("/nonexistent-trobix-directory/TROBIX.shm");
    ADD_FAILURE() << "attached";
  } catch (viz::exception& e) {
    EXPECT_EQ(200302, e.error_no());
    e.mark_processed();
  }
  // A failed attach must leave the object as unattached as it was before.
  EXPECT_FALSE(memory.isAttached());
}

TEST_F(TraceOptions, AddAndRemoveFlags) {
  rt().addTraceFlags(0x04);
  rt().addTraceFlags(0x10);
  EXPECT_EQ(0x14u, rt().getTraceFlags());
  rt().removeTraceFlags(0x04);
  EXPECT_EQ(0x10u, rt().getTraceFlags());
  bool enabled = false;
  // With no switch pending from outside, this only reads the flag word and must not undo what
  // addTraceFlags set.
  rt().updateTraceFlags(enabled);
  EXPECT_TRUE(enabled);
  rt().removeTraceFlags(0x10);
  rt().updateTraceFlags(enabled);
  EXPECT_FALSE(enabled);
  EXPECT_FALSE(AnyTraceEnabled.load());
}

TEST_F(TraceOptions, TcpTimestampsFollowFlagsAndTheVariable) {
  rt().setTraceOptions("p");
  // Packet trace, 0x04, does not ask for time stamps; 0x10, 0x400 or an external writer does.
  EXPECT_FALSE(TCPTimestampsEnabled.load());
  rt().setTraceOptions("a");
  EXPECT_TRUE(TCPTimestampsEnabled.load());
  rt().setTraceOptions("D");
  EXPECT_TRUE(TCPTimestampsEnabled.load());
  // The variable is read when the switch is recomputed, so it takes effect only with the next
  // setTraceOptions.
  setenv("RIRUVO_TCPTIMESTAMPS_OFF", "1", 1);
  rt().setTraceOptions("a");
  EXPECT_FALSE(TCPTimestampsEnabled.load());
}

// The writer receives only text and length, with no context argument, so what it gets is kept in a
// global.
std::vector<std::string> g_written;
void recordWriter(const char* text, std::size_t length) { g_written.emplace_back(text, length); }

TEST_F(TraceOptions, ExternalWriter) {
  g_written.clear();
  rt().setExternalTracewriter(&recordWriter);
  EXPECT_TRUE(rt().existsExternalTracewriter());
  EXPECT_TRUE(ExternalWriterEnabled.load());
  rt().callExternalTracewriter("abc", 3);
  EXPECT_EQ(std::vector<std::string>{"abc"}, g_written);
  rt().setExternalTracewriter(nullptr);
  EXPECT_FALSE(ExternalWriterEnabled.load());
  rt().callExternalTracewriter("x", 1);
  EXPECT_EQ(1u, g_written.size());

  // The variable is looked up when a writer is set: the writer gets the notice once and is then
  // dropped.
  setenv("RIRUVO_EXTERNALWRITER_OFF", "1", 1);
  g_written.clear();
  rt().setExternalTracewriter(&recordWriter);
  EXPECT_EQ(std::vector<std::string>{"::EXTERNAL TRACE IS DISABLED"}, g_written);
  EXPECT_FALSE(rt().existsExternalTracewriter());
  EXPECT_FALSE(ExternalWriterEnabled.load());
}

std::string hostnameOf(const char* content) {
  std::FILE* f = std::tmpfile();
  std::fputs(content, f);
  std::rewind(f);
  // The starting value tells a host name that was not taken from one that was read as empty.
  viz::string host("unchanged", viz::allocator::global_allocator());
  ClientRuntime::readHostname(f, host);
  std::fclose(f);
  return host.c_str();
}

TEST(VirtualHost, HostnameLines) {
  EXPECT_EQ("vhost", hostnameOf("[x]\nHostname=vhost\nHostname=other\n"));
  // An empty value is still a value and overwrites the old name.
  EXPECT_EQ("", hostnameOf("Hostname=\n"));
  EXPECT_EQ("unchanged", hostnameOf("a=b\nHostname=last"));  // no line feed: not taken
  EXPECT_EQ("unchanged", hostnameOf(" Hostname=indented\nhostname=lower\n"));
  EXPECT_EQ("unchanged", hostnameOf(""));
}

TEST(VirtualHost, InstallationFileBesideTheModule) {
  char dir[] = "/tmp/trobixvhostXXXXXX";
  // mkdtemp writes the final name into its argument, hence the writable array.
  ASSERT_NE(nullptr, mkdtemp(dir));
  const std::string install = std::string(dir) + "/install";
  ASSERT_EQ(0, mkdir(install.c_str(), 0700));
  const std::string ini = install + "/installation.ini";
  std::FILE* f = std::fopen(ini.c_str(), "w");
  std::fputs("Version=2\nHostname=virt01\n", f);
  std::fclose(f);
  viz::string host(viz::allocator::global_allocator());
  // The part after the last slash is replaced by install/installation.ini, which leads to the file
  // written above.
  ClientRuntime::readVirtualHost((std::string(dir) + "/libx.so").c_str(), host);
  EXPECT_STREQ("virt01", host.c_str());
  viz::string none("kept", viz::allocator::global_allocator());
  ClientRuntime::readVirtualHost((std::string(dir) + "/sub/libx.so").c_str(), none);  // no such file
  EXPECT_STREQ("kept", none.c_str());
  ClientRuntime::readVirtualHost("x", none);  // too short
  EXPECT_STREQ("kept", none.c_str());
  // rmdir removes only empty directories, so the clean-up goes from the inside out.
  std::remove(ini.c_str());
  rmdir(install.c_str());
  rmdir(dir);
  EXPECT_FALSE(rt().getModuleFileName().empty());
}

}  // namespace
}  // namespace TROBIX
