#include "Interfaces/TROBIX/impl/errortrace/TraceSharedMemory.hpp"

#include <gtest/gtest.h>
#include <fcntl.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <climits>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "Interfaces/SecureStore/impl/Configuration.hpp"
#include "Interfaces/SecureStore/impl/SecureStore.hpp"
#include "Interfaces/TROBIX/impl/runtime/ClientRuntime.hpp"
#include "Interfaces/TROBIX/impl/errortrace/CallTrace.hpp"
#include "TestServer.hpp"
#include "testsupport/ChildProcess.hpp"
#include "testsupport/ConnectionOnServer.hpp"
#include "testsupport/TemporaryHome.hpp"
#include "testsupport/TraceCapture.hpp"
#include "viz/base/allocator.hpp"
#include "viz/base/exception.hpp"

namespace TROBIX {
namespace {

using Bytes = std::vector<unsigned char>;
using Part = TraceSharedMemory::Part;

constexpr std::size_t kSize = TraceSharedMemory::kTotalSize;

// A directory of its own for the files of one test.
class TraceControlFile : public ::testing::Test {
 public:
  void SetUp() override {
    char tmpl[] = "/tmp/trobix-shm-XXXXXX";
    ASSERT_NE(nullptr, ::mkdtemp(tmpl));
    dir = tmpl;
    path = dir + "/TROBIX.shm";
  }
  void TearDown() override {
    const std::string cmd = "rm -rf '" + dir + "'";
    if (::system(cmd.c_str()) != 0) {
      // Leftovers under /tmp are harmless.
    }
  }
  Bytes fileBytes() const {
    std::ifstream in(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }
  void writeFile(const Bytes& bytes, mode_t mode = 0600) const {
    ::unlink(path.c_str());
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL, mode);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(static_cast<ssize_t>(bytes.size()), ::write(fd, bytes.data(), bytes.size()));
    ::fchmod(fd, mode);
    ::close(fd);
  }
  struct stat statOf() const {
    struct stat st = {};
    ::lstat(path.c_str(), &st);
    return st;
  }
  // The error code attachPath throws; 0 when it attached.
  static int attachError(TraceSharedMemory& shm, const std::string& at) {
    try {
      shm.attachPath(at.c_str());
      return 0;
    } catch (viz::exception& e) {
      e.mark_processed();
      return e.error_no();
    }
  }
  // A valid file: initialised header, updateCount 7, part 3 owned by
  // process 1 with the text "a".
  static Bytes validFile() {
    Bytes b(kSize, 0);
    const unsigned char header[] = {
        7, 0, 0, 0,           // updateCount
        0x20, 0x68, 0, 0,     // totalSize 26656
        1, 0, 0, 0,           // version
        0, 0, 0, 0,           // globalReRead
        1, 0, 0, 0,           // initialized
    };
    std::memcpy(b.data(), header, sizeof header);
    const std::size_t part3 = 256 + 3 * 264;
    b[part3] = 1;        // processID 1
    b[part3 + 4] = 7;    // readCount 7
    b[part3 + 8] = 'a';  // flags "a"
    return b;
  }

  std::string dir;
  std::string path;
};

// Bytes 0-23 of an initialised header with `updateCount`.
Bytes initialisedHeader(unsigned char updateCount) {
  return {updateCount, 0, 0, 0, 0x20, 0x68, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0};
}

TEST_F(TraceControlFile, AMissingFileIsCreatedOwnerOnlyWhateverTheUmask) {
  const mode_t before = ::umask(0);
  TraceSharedMemory shm;
  EXPECT_EQ(0, attachError(shm, path));
  ::umask(before);
  ASSERT_TRUE(shm.isAttached());
  const struct stat st = statOf();
  EXPECT_TRUE(S_ISREG(st.st_mode));
  EXPECT_EQ(0600u, st.st_mode & 07777);
  const Bytes bytes = fileBytes();
  ASSERT_EQ(kSize, bytes.size());
  EXPECT_EQ(initialisedHeader(0), Bytes(bytes.begin(), bytes.begin() + 24));
  EXPECT_EQ(Bytes(kSize - 24, 0), Bytes(bytes.begin() + 24, bytes.end()));
  // No temporary file is left beside it.
  EXPECT_EQ(0, std::system(("test $(ls -A '" + dir + "' | wc -l) -eq 1").c_str()));
}

TEST_F(TraceControlFile, AValidFileIsMappedUnchangedAndASecondAttachIsRefused) {
  writeFile(validFile());
  TraceSharedMemory shm;
  ASSERT_EQ(0, attachError(shm, path));
  EXPECT_EQ(validFile(), fileBytes());
  Part* parts = shm.getAllParts();
  ASSERT_NE(nullptr, parts);
  EXPECT_EQ(1u, parts[3].processID);
  EXPECT_EQ(200303, attachError(shm, path));
  EXPECT_TRUE(shm.isAttached());
  EXPECT_EQ(parts, shm.getAllParts());
  EXPECT_EQ(200303, [&] {
    try {
      shm.attach("TROBIX", "host");
      return 0;
    } catch (viz::exception& e) {
      e.mark_processed();
      return e.error_no();
    }
  }());
}

TEST_F(TraceControlFile, WhatLiesAtThePathDecides) {
  struct Case {
    const char* what;
    std::function<void(TraceControlFile&)> arrange;
    int error;
    mode_t mode;  // of the file afterwards, for an attached case
  };
  const Case kCases[] = {
      {"own file open to all: cut to owner only", [](TraceControlFile& t) { t.writeFile(validFile(), 0666); }, 0,
       0600},
      {"invalid header: initialised again",
       [](TraceControlFile& t) {
         Bytes b = validFile();
         b[8] = 5;  // version
         t.writeFile(b);
       },
       0, 0600},
      {"a link to a valid file",
       [](TraceControlFile& t) {
         const std::string target = t.dir + "/target";
         std::ofstream(target, std::ios::binary).write(reinterpret_cast<const char*>(validFile().data()), kSize);
         ASSERT_EQ(0, ::symlink(target.c_str(), t.path.c_str()));
       },
       200302, 0},
      {"a directory", [](TraceControlFile& t) { ASSERT_EQ(0, ::mkdir(t.path.c_str(), 0700)); }, 200302, 0},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.what);
    const std::string cmd = "rm -rf '" + dir + "' && mkdir '" + dir + "'";
    ASSERT_EQ(0, std::system(cmd.c_str()));
    c.arrange(*this);
    TraceSharedMemory shm;
    EXPECT_EQ(c.error, attachError(shm, path));
    EXPECT_EQ(c.error == 0, shm.isAttached());
    if (c.error != 0) continue;
    EXPECT_EQ(c.mode, statOf().st_mode & 07777);
    const Bytes bytes = fileBytes();
    ASSERT_EQ(kSize, bytes.size());
    EXPECT_EQ(initialisedHeader(7), Bytes(bytes.begin(), bytes.begin() + 24));
  }
}

TEST_F(TraceControlFile, AForeignFileIsNotUsed) {
  writeFile(validFile());
  if (::geteuid() != 0 || ::chown(path.c_str(), 4242, 4242) != 0) GTEST_SKIP() << "needs to hand a file away";
  TraceSharedMemory shm;
  EXPECT_EQ(200302, attachError(shm, path));
  EXPECT_FALSE(shm.isAttached());
  EXPECT_EQ(validFile(), fileBytes());
}

// A process that maps the old file keeps reading what it held: the file is
// replaced, never truncated under it.
TEST_F(TraceControlFile, AFileOfTheWrongSizeIsReplacedNotTruncated) {
  writeFile(Bytes(4096, 0xAB));
  const int fd = ::open(path.c_str(), O_RDONLY);
  ASSERT_GE(fd, 0);
  void* old = ::mmap(nullptr, 4096, PROT_READ, MAP_SHARED, fd, 0);
  ::close(fd);
  ASSERT_NE(MAP_FAILED, old);
  const ino_t before = statOf().st_ino;

  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    // The child reads the old mapping while the parent replaces the file.
    const unsigned char* p = static_cast<const unsigned char*>(old);
    for (int round = 0; round < 2000; ++round)
      for (std::size_t i = 0; i < 4096; i += 512)
        if (p[i] != 0xAB) ::_exit(1);
    ::_exit(0);
  }
  TraceSharedMemory shm;
  EXPECT_EQ(0, attachError(shm, path));
  EXPECT_EQ(0, ::testsupport::waitForChild(child));
  EXPECT_NE(before, statOf().st_ino);
  EXPECT_EQ(kSize, fileBytes().size());
  EXPECT_EQ(Bytes(4096, 0xAB), Bytes(static_cast<unsigned char*>(old), static_cast<unsigned char*>(old) + 4096));
  ::munmap(old, 4096);
}

// A controller and a library process, here two handles on one file.
class TraceControlProtocol : public TraceControlFile {
 protected:
  void SetUp() override {
    TraceControlFile::SetUp();
    ASSERT_EQ(0, attachError(library, path));
    ASSERT_EQ(0, attachError(controller, path));
  }
  std::string taken() {
    char flags[TraceSharedMemory::kFlagsSize];
    return library.getFlagsIfChanged(flags) ? std::string(flags) : std::string("(none)");
  }
  TraceSharedMemory library;
  TraceSharedMemory controller;
  const std::int32_t self = static_cast<std::int32_t>(::getpid());
};

TEST_F(TraceControlProtocol, AProcessTakesItsNewTextOnce) {
  EXPECT_FALSE(library.isUpdateNeeded());
  EXPECT_EQ(nullptr, library.getPart());
  ASSERT_TRUE(controller.setProcessTraceFlags(self, "a"));
  EXPECT_EQ(&controller.getAllParts()[0], controller.getPart(self, false));
  EXPECT_TRUE(library.isUpdateNeeded());
  EXPECT_FALSE(library.checkForConfigurationReRead());
  EXPECT_EQ("a", taken());
  EXPECT_EQ("(none)", taken());
  library.commitChange();
  EXPECT_FALSE(library.isUpdateNeeded());

  const std::string longest(255, 'x');
  EXPECT_TRUE(controller.setProcessTraceFlags(self, longest.c_str()));
  EXPECT_FALSE(controller.setProcessTraceFlags(self, std::string(256, 'y').c_str()));
  EXPECT_FALSE(controller.setProcessTraceFlags(self, nullptr));
  EXPECT_EQ(longest, taken());
  char current[TraceSharedMemory::kFlagsSize];
  ASSERT_TRUE(controller.getCurrentFlags(self, current));
  EXPECT_EQ(longest, current);
}

TEST_F(TraceControlProtocol, AGlobalRefreshIsAnsweredOncePerChange) {
  controller.setRefreshConfiguration();
  EXPECT_TRUE(library.isUpdateNeeded());
  EXPECT_TRUE(library.checkForConfigurationReRead());
  EXPECT_FALSE(library.checkForConfigurationReRead());
  EXPECT_FALSE(library.isUpdateNeeded());
  controller.setRefreshConfiguration();
  EXPECT_TRUE(library.checkForConfigurationReRead());
  // A change for one process ends the global request.
  controller.setRefreshConfiguration();
  ASSERT_TRUE(controller.setProcessTraceFlags(self, "R"));
  EXPECT_FALSE(library.checkForConfigurationReRead());
  EXPECT_EQ("R", taken());
}

// A text written between a take-over and the commit is taken at the next
// refresh, not lost.
TEST_F(TraceControlProtocol, ATextWrittenBeforeTheCommitIsNotLost) {
  ASSERT_TRUE(controller.setProcessTraceFlags(self, "a"));
  EXPECT_EQ("a", taken());
  ASSERT_TRUE(controller.setProcessTraceFlags(self, "A"));
  library.commitChange();
  EXPECT_TRUE(library.isUpdateNeeded());
  EXPECT_EQ("A", taken());
}

TEST_F(TraceControlProtocol, PartsOfLivingProcessesStayAndOthersAreReused) {
  Part* parts = controller.getAllParts();
  // A process that has ended.
  const pid_t gone = ::fork();
  ASSERT_GE(gone, 0);
  if (gone == 0) ::_exit(0);
  ASSERT_EQ(0, ::testsupport::waitForChild(gone));
  const std::int32_t parent = static_cast<std::int32_t>(::getppid());
  for (std::size_t i = 0; i < TraceSharedMemory::kPartCount; ++i) parts[i].processID = static_cast<std::uint32_t>(parent);
  EXPECT_FALSE(controller.setProcessTraceFlags(self, "a"));
  EXPECT_EQ(nullptr, controller.createPart(self));

  parts[5].processID = static_cast<std::uint32_t>(gone);
  parts[5].readCount = 99;
  EXPECT_EQ(&parts[5], controller.createPart(self));
  EXPECT_EQ(static_cast<std::uint32_t>(self), parts[5].processID);
  EXPECT_EQ(99u, parts[5].readCount);

  // Ids no process can have count as free and never reach kill.
  parts[7].processID = 0xFFFFFFFFu;
  parts[8].processID = 0x80000000u;
  EXPECT_EQ(&parts[7], controller.createPart(parent));
  EXPECT_EQ(&parts[8], controller.createPart(parent));
  EXPECT_EQ(nullptr, controller.getPart(0, true));
  EXPECT_EQ(nullptr, controller.getPart(-1, true));
}

TEST_F(TraceControlProtocol, ATextWithoutTerminatorIsNeverHandedOut) {
  ASSERT_TRUE(controller.setProcessTraceFlags(self, "a"));
  Part* own = controller.getPart(self, false);
  ASSERT_NE(nullptr, own);
  std::memset(own->flags, 'z', sizeof own->flags);
  EXPECT_EQ("(none)", taken());
  char current[TraceSharedMemory::kFlagsSize];
  EXPECT_FALSE(controller.getCurrentFlags(self, current));
  library.commitChange();
  EXPECT_FALSE(library.isUpdateNeeded());
}

// Eight processes claim parts at the same moment: each gets its own. They
// stay alive until the parts are counted (a gone process's part is free).
TEST_F(TraceControlProtocol, ProcessesClaimingAtOnceGetDistinctParts) {
  int start[2];
  int claimed[2];
  int release[2];
  ASSERT_EQ(0, ::pipe(start));
  ASSERT_EQ(0, ::pipe(claimed));
  ASSERT_EQ(0, ::pipe(release));
  std::vector<pid_t> children;
  for (int i = 0; i < 8; ++i) {
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      char go;
      ::close(start[1]);
      ::close(claimed[0]);
      ::close(release[1]);
      if (::read(start[0], &go, 1) != 1) ::_exit(2);
      TraceSharedMemory own;
      try {
        own.attachPath(path.c_str());
      } catch (viz::exception& e) {
        e.mark_processed();
        ::_exit(3);
      }
      const char result = own.setProcessTraceFlags(static_cast<std::int32_t>(::getpid()), "a") ? 'y' : 'n';
      if (::write(claimed[1], &result, 1) != 1) ::_exit(4);
      // Until the parent closes its end.
      while (::read(release[0], &go, 1) > 0) {
      }
      ::_exit(0);
    }
    children.push_back(child);
  }
  ::close(start[0]);
  ::close(claimed[1]);
  ::close(release[0]);
  const char go[8] = {};
  ASSERT_EQ(8, ::write(start[1], go, 8));  // all start at once
  std::string results;
  char c;
  while (results.size() < 8 && ::read(claimed[0], &c, 1) == 1) results += c;
  EXPECT_EQ(std::string(8, 'y'), results);
  std::set<std::uint32_t> owners;
  std::size_t used = 0;
  for (std::size_t i = 0; i < TraceSharedMemory::kPartCount; ++i) {
    const std::uint32_t owner = controller.getAllParts()[i].processID;
    if (owner == 0) continue;
    ++used;
    owners.insert(owner);
  }
  ::close(start[1]);
  ::close(claimed[0]);
  ::close(release[1]);
  for (pid_t child : children) EXPECT_EQ(0, ::testsupport::waitForChild(child));
  EXPECT_EQ(8u, used);
  EXPECT_EQ(std::set<std::uint32_t>(children.begin(), children.end()), owners);
}

// Another process rewrites this one's text while it takes texts over: no
// text taken is half of one and half of the next.
TEST_F(TraceControlProtocol, TextsRewrittenWhileTakenOverAreTakenWhole) {
  ASSERT_TRUE(controller.setProcessTraceFlags(self, "x"));
  const pid_t writer = ::fork();
  ASSERT_GE(writer, 0);
  if (writer == 0) {
    const std::string a(200, 'a');
    const std::string b(120, 'b');
    for (int i = 0; i < 20000; ++i)
      if (!controller.setProcessTraceFlags(self, (i % 2 == 0 ? a : b).c_str())) ::_exit(1);
    ::_exit(0);
  }
  int takes = 0;
  bool whole = true;
  for (int status = 0; ::waitpid(writer, &status, WNOHANG) == 0;) {
    char flags[TraceSharedMemory::kFlagsSize];
    if (!library.getFlagsIfChanged(flags)) continue;
    ++takes;
    const std::string text(flags);
    whole = whole && (text == "x" || text == std::string(200, 'a') || text == std::string(120, 'b'));
    library.commitChange();
  }
  // A loaded machine may run the whole writer before this process polls
  // once; its last text is still there to take.
  char flags[TraceSharedMemory::kFlagsSize];
  if (library.getFlagsIfChanged(flags)) {
    ++takes;
    const std::string text(flags);
    whole = whole && (text == std::string(200, 'a') || text == std::string(120, 'b'));
    library.commitChange();
  }
  EXPECT_TRUE(whole);
  EXPECT_GT(takes, 0);
}

// A forked child claims its own part; what is set for it never reaches the
// parent.
TEST_F(TraceControlProtocol, AForkedChildsTextNeverReachesTheParent) {
  ASSERT_TRUE(controller.setProcessTraceFlags(self, "a"));
  EXPECT_EQ("a", taken());
  library.commitChange();
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    library.onForkChild();
    const std::int32_t me = static_cast<std::int32_t>(::getpid());
    if (library.getPart() != nullptr) ::_exit(1);
    if (!controller.setProcessTraceFlags(me, "A")) ::_exit(2);
    char flags[TraceSharedMemory::kFlagsSize];
    if (!library.getFlagsIfChanged(flags) || std::strcmp(flags, "A") != 0) ::_exit(3);
    ::_exit(0);
  }
  EXPECT_EQ(0, ::testsupport::waitForChild(child));
  EXPECT_TRUE(library.isUpdateNeeded());
  EXPECT_EQ("(none)", taken());
  char current[TraceSharedMemory::kFlagsSize];
  ASSERT_TRUE(controller.getCurrentFlags(self, current));
  EXPECT_STREQ("a", current);
}

ClientRuntime& rt() { return *static_cast<ClientRuntime*>(GetClientRuntime()); }

// The runtime's own trace-control file, with a controller attached to it.
class TraceControlRuntime : public ::testing::Test {
 protected:
  void SetUp() override {
    ClientRuntime& runtime = rt();
    viz::allocator& alloc = viz::allocator::global_allocator();
    viz::string profile(alloc);
    runtime.lockSecureStore();
    SecureStore::UserProfile::getUserProfilePath(profile, viz::string(runtime.getVirtualHostName(), alloc), false);
    runtime.unlockSecureStore();
    path = std::string(profile.c_str()) + "/TROBIX.shm";
    controller.attachPath(path.c_str());
  }
  // The runtime applies its part's text only when it differs from the text
  // it took last, and that copy outlives the test: a test that leaves "a"
  // taken (or writes "" that no refresh takes) would make the next test's
  // "a" look unchanged. So every test ends with the empty text written and
  // taken, as a runtime that never had a switch holds it.
  void TearDown() override {
    setConfiguredFlags("");
    rt().setTraceOptions(static_cast<const char*>(nullptr));
    EXPECT_TRUE(controller.setProcessTraceFlags(self, ""));
    EXPECT_EQ(0u, refreshed());
  }
  static void setConfiguredFlags(const char* flags) {
    rt().lockSecureStore();
    Configuration::setTraceFlags(nullptr, "TROBIX", rt().getVirtualHostName(), flags, nullptr, 0);
    rt().unlockSecureStore();
  }
  static unsigned int refreshed() {
    bool enabled = false;
    rt().updateTraceFlags(enabled);
    return rt().getTraceFlags();
  }
  std::string path;
  TraceSharedMemory controller;
  const std::int32_t self = static_cast<std::int32_t>(::getpid());
};

// The runtime attached its file at start-up: a controller switches its
// trace, and its next flag refresh applies the switch.
TEST_F(TraceControlRuntime, AControllerSwitchesTheRunningProcessesTrace) {
  struct stat st = {};
  ASSERT_EQ(0, ::stat(path.c_str(), &st)) << path;
  EXPECT_EQ(0600u, st.st_mode & 07777);
  ASSERT_TRUE(controller.setProcessTraceFlags(self, "a"));
  EXPECT_EQ(0x10u, refreshed());
  EXPECT_EQ(0x10u, refreshed());
  ASSERT_TRUE(controller.setProcessTraceFlags(self, ""));
  EXPECT_EQ(0u, refreshed());
}

// The check at every exported call, on the process runtime and on its
// single-thread face: a controller's switch, and a process-wide switch
// another runtime's refresh left stale, are each taken at the next one.
TEST_F(TraceControlRuntime, EveryEntryRefreshTakesWhatChangedSinceTheLast) {
  Runtime* const faces[] = {&rt(), GetSingleThreadClientRuntime()};
  for (Runtime* face : faces) {
    ASSERT_NE(nullptr, face);
    refreshTraceFlags(*face);
    EXPECT_FALSE(AnyTraceEnabled.load());
    ASSERT_TRUE(controller.setProcessTraceFlags(self, "a"));
    refreshTraceFlags(*face);
    EXPECT_TRUE(AnyTraceEnabled.load());
    EXPECT_EQ(0x10u, rt().getTraceFlags());
    AnyTraceEnabled.store(false);
    refreshTraceFlags(*face);
    EXPECT_TRUE(AnyTraceEnabled.load());
    ASSERT_TRUE(controller.setProcessTraceFlags(self, ""));
    refreshTraceFlags(*face);
    EXPECT_FALSE(AnyTraceEnabled.load());
    EXPECT_EQ(0u, rt().getTraceFlags());
    AnyTraceEnabled.store(true);
    refreshTraceFlags(*face);
    EXPECT_FALSE(AnyTraceEnabled.load());
  }
}

// "R" for this process, or a refresh for all, re-reads the configuration.
TEST_F(TraceControlRuntime, RefreshRequestsReReadTheConfiguration) {
  setConfiguredFlags("A");
  ASSERT_TRUE(controller.setRefreshConfiguration(self));
  EXPECT_EQ(0x40u, refreshed());
  setConfiguredFlags("a");
  EXPECT_EQ(0x40u, refreshed());
  controller.setRefreshConfiguration();
  EXPECT_EQ(0x10u, refreshed());
}

// The switch reaches the next entry point of a connection: its connect
// writes the SQL trace, which the one before the switch did not.
TEST_F(TraceControlRuntime, ASwitchedOnSqlTraceIsWrittenAtTheNextEntryPoint) {
  TestServer::Server server;
  ASSERT_TRUE(server.start());
  testsupport::TraceCapture capture("");
  const std::string location = "LOCATION: '" + server.location() + "'";
  {
    testsupport::ConnectionOnServer before;
    ASSERT_EQ(TROBIX_OK, before.connect(server, {})) << before.errorText();
  }
  EXPECT_EQ(std::string::npos, capture.text().find(location)) << capture.text();
  ASSERT_TRUE(controller.setProcessTraceFlags(self, "a"));
  {
    testsupport::ConnectionOnServer after;
    ASSERT_EQ(TROBIX_OK, after.connect(server, {})) << after.errorText();
  }
  EXPECT_NE(std::string::npos, capture.text().find(location)) << capture.text();
  ASSERT_TRUE(controller.setProcessTraceFlags(self, ""));
  server.stop();
}

// A runtime that finds a directory where its file belongs runs detached,
// and its connections work; with the path free, the next one attaches.
TEST(TraceControlAttach, ARuntimeThatCannotAttachRunsDetachedAndConnects) {
  // The process's runtime attaches its own trace control where HOME points
  // when first used: before the home below, so that the path stays free for
  // the directory that blocks the runtimes made here.
  (void)rt();  // only made, not used here
  testsupport::TemporaryHome home;
  viz::allocator& alloc = viz::allocator::global_allocator();
  viz::string profile(alloc);
  rt().lockSecureStore();
  SecureStore::UserProfile::getUserProfilePath(profile, viz::string(rt().getVirtualHostName(), alloc), true);
  rt().unlockSecureStore();
  const std::string path = std::string(profile.c_str()) + "/TROBIX.shm";
  ASSERT_EQ(0, ::mkdir(path.c_str(), 0700)) << path;
  TestServer::Server server;
  ASSERT_TRUE(server.start());
  {
    std::unique_ptr<ClientRuntime> detached(new ClientRuntime());
    EXPECT_FALSE(detached->isTraceControlAttached());
    testsupport::ConnectionOnServer on(detached.get());
    EXPECT_EQ(TROBIX_OK, on.connect(server, {})) << on.errorText();
  }
  ASSERT_EQ(0, ::rmdir(path.c_str()));
  std::unique_ptr<ClientRuntime> attached(new ClientRuntime());
  EXPECT_TRUE(attached->isTraceControlAttached());
  server.stop();
}

}  // namespace
}  // namespace TROBIX
