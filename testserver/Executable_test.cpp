// The executable as a user leaves it running: its port file, the
// descriptors it may take, and what a request costs before its bytes came.
#include <gtest/gtest.h>

#include <stdio.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "Socket.hpp"
#include "testsupport/ServerProcess.hpp"

namespace TestServer {
namespace {

const unsigned char kInitialRequest[14] = {0xFF, 0xFF, 0xFF, 0xFF, 0x04, 0x00, 0x14, 0x04, 0x00, 0x01, 0x00, 0x01, 0x01, 0x01};

std::string fileText(const std::string& path) {
  std::ifstream in(path);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// The first number after `label` on the line of /proc/PID/FILE that starts with it; -1 without one.
long procField(pid_t pid, const char* file, const std::string& label, int skip = 0) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/" + file);
  std::string line;
  while (std::getline(in, line)) {
    if (line.compare(0, label.size(), label) != 0) continue;
    std::istringstream words(line.substr(label.size()));
    long value = -1;
    for (int i = 0; i <= skip; ++i) {
      std::string word;
      if (!(words >> word)) return -1;
      value = word == "unlimited" ? RLIM_INFINITY : std::atol(word.c_str());
    }
    return value;
  }
  return -1;
}

class ScratchDirectory {
 public:
  ScratchDirectory() {
    char name[] = "/tmp/trobix_executable_XXXXXX";
    if (mkdtemp(name) != nullptr) m_path = name;
  }
  ~ScratchDirectory() {
    // What a test left in it; a file missing already is as good.
    for (const char* leaf : {"port", "other"}) (void)unlink((m_path + "/" + leaf).c_str());
    (void)rmdir(m_path.c_str());
  }
  std::string path(const char* leaf) const { return m_path + "/" + leaf; }
  bool made() const { return !m_path.empty(); }

 private:
  std::string m_path;
};

// A second server given the port file of one that runs is refused and leaves
// the file alone; a server removes the file at its end only while it is its
// own; a file whose server is gone (killed before it could remove it) is
// taken over.
TEST(TestServerExecutable, APortFileIsHeldByOneServerAndRemovedOnlyByItsOwner) {
  ScratchDirectory scratch;
  ASSERT_TRUE(scratch.made());
  const std::string file = scratch.path("port");
  testsupport::ServerProcess first({"--port-file", file});
  ASSERT_NE(0, first.port());
  const std::string firstLine = std::to_string(first.port()) + "\n";
  EXPECT_EQ(firstLine, fileText(file));
  {
    testsupport::ServerProcess second({"--port-file", file});
    EXPECT_EQ(0, second.port());
    EXPECT_EQ(1, second.finish());
  }
  EXPECT_EQ(firstLine, fileText(file));
  // Another file put in its place meanwhile is not the first server's.
  {
    std::ofstream other(scratch.path("other"));
    other << "12345\n";
  }
  ASSERT_EQ(0, rename(scratch.path("other").c_str(), file.c_str()));
  EXPECT_EQ(0, first.finish());
  EXPECT_EQ("12345\n", fileText(file));
  // That file no running server holds: the next server takes it over, and
  // removes it at its end.
  testsupport::ServerProcess third({"--port-file", file});
  ASSERT_NE(0, third.port());
  EXPECT_EQ(std::to_string(third.port()) + "\n", fileText(file));
  EXPECT_EQ(0, third.finish());
  struct stat gone;
  EXPECT_NE(0, lstat(file.c_str(), &gone));
}

// A shell's soft limit of descriptors (1024) would serve a few hundred
// sessions where the hard limit allows many more: the server raises it.
TEST(TestServerExecutable, RaisesItsDescriptorLimitToTheHardOne) {
  struct rlimit mine;
  ASSERT_EQ(0, getrlimit(RLIMIT_NOFILE, &mine));
  if (mine.rlim_max != RLIM_INFINITY && mine.rlim_max <= 64) GTEST_SKIP() << "no lower soft limit to start from";
  struct rlimit lowered = mine;
  lowered.rlim_cur = 64;
  ASSERT_EQ(0, setrlimit(RLIMIT_NOFILE, &lowered));
  testsupport::ServerProcess server({});
  ASSERT_EQ(0, setrlimit(RLIMIT_NOFILE, &mine));
  ASSERT_NE(0, server.port());
  // "Max open files  <soft>  <hard>  files": read once it printed its port.
  const long soft = procField(server.pid(), "limits", "Max open files", 0);
  const long hard = procField(server.pid(), "limits", "Max open files", 1);
  EXPECT_EQ(static_cast<long>(mine.rlim_max), hard);
  EXPECT_EQ(hard, soft);
}

// A request header that announces 256 MiB costs the bytes that came, not
// the bytes announced: sessions that send 46 bytes of such a request before
// they log on leave the server's memory as it was.
TEST(TestServerExecutable, ARequestTakesMemoryAsItsBytesArriveNotAsItsHeaderClaims) {
  testsupport::ServerProcess server({});
  ASSERT_NE(0, server.port());
  const long before = procField(server.pid(), "status", "VmHWM:");
  ASSERT_LT(0, before);
  std::vector<int> sockets;
  for (int i = 0; i < 2; ++i) {
    const int fd = connectLoopback(server.port(), false, 10000);
    ASSERT_LE(0, fd);
    sockets.push_back(fd);
    ASSERT_EQ(14, ::send(fd, kInitialRequest, sizeof kInitialRequest, MSG_NOSIGNAL));
    // Its version reply: the session is served.
    unsigned char version[8];
    ASSERT_TRUE(readAll(fd, version, sizeof version));
    // A packet header announcing a var part of 256 MiB less one byte, and 14
    // bytes of it.
    unsigned char request[46] = {};
    const std::uint32_t varPart = (256u << 20) - 1;
    for (int b = 0; b < 4; ++b) request[12 + b] = static_cast<unsigned char>(varPart >> (8 * b));
    ASSERT_EQ(46, ::send(fd, request, sizeof request, MSG_NOSIGNAL));
  }
  for (int fd : sockets) ::close(fd);
  // Every session ended and gave its memory back: the peak is what they took.
  ASSERT_EQ("ok", server.command("idle"));
  const long after = procField(server.pid(), "status", "VmHWM:");
  EXPECT_LT(after - before, 32L << 10) << "KiB";
}

}  // namespace
}  // namespace TestServer
