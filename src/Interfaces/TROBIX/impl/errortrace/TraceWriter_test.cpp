/*
 * Drives a TraceWriter through a fake runtime and compares what reaches the trace file, or a
 * recording callback, with text built independently from the build information and the marker.
 * Each test starts from a fresh temporary directory and a fresh runtime; the record of external
 * pieces is global, so the fixture empties it before a test. Files are mostly read while the
 * writer still has them open, so a piece must be on disk by the time write returns. Tests that use
 * relative or default names change the working directory of the whole process and change it back
 * at their end.
 */
#include "Interfaces/TROBIX/impl/errortrace/TraceWriter.hpp"

#include <dirent.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <functional>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "BasisClient/Execution/Thread.hpp"
#include "BasisClient/System/Environment.hpp"
#include "Interfaces/SecureStore/impl/Configuration.hpp"
#include "Interfaces/TROBIX/impl/errortrace/BuildInfo.hpp"
#include "testsupport/FakeRuntime.hpp"
#include "testsupport/TemporaryHome.hpp"
#include "viz/base/ostream.hpp"

namespace TROBIX {
namespace {

// Ends the expected content of a trace file, because the marker follows the last piece. Its 25
// bytes also count against the maximum size, which the wrap test relies on.
const std::string kMarker = "<CURRENT WRITE POSITION>\n";

std::string pid() { return std::to_string(getpid()); }

// Builds the header from the same BuildInfo constants and executable name the writer is expected
// to use, so the tests hold for any build. An unknown executable, reported as null, leaves the
// application line empty.
std::string expectedHeader() {
  const char* app = System::Environment::getExecutable(false);
  return std::string(
             "<html><head><meta http-equiv=\"Content-Type\" content=\"text/html; charset=utf-8\"></head><body><PRE>"
             "<PLAINTEXT>\n") +
         BuildInfo::LIBRARY_VERSION + "\nSYSTEM: " + BuildInfo::BUILD_SYSTEM + " / " + BuildInfo::BUILD_MACHINE +
         "\nBUILD AT: " + BuildInfo::BUILD_DATE + " " + BuildInfo::BUILD_TIME + "\nBRANCH: " + BuildInfo::BRANCH +
         "\nAPPLICATION: " + (app != nullptr ? app : "") + "\n";
}

// Only the low 32 bits of the id are shown, in upper-case hex without padding: id 255 gives "---
// THREAD FF ---". The leading newline yields an empty line when the text before it already ended
// with one.
std::string threadLine(std::uint64_t id) {
  char line[64];
  std::snprintf(line, sizeof(line), "\n--- THREAD %X ---\n", static_cast<unsigned>(id & 0xFFFFFFFFu));
  return line;
}

// A file that cannot be opened reads as an empty string, so a missing trace file shows up as a
// failed comparison and not as an error here.
std::string readFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// The external writer's record, shared by the callback.
std::mutex g_externalMutex;
std::vector<std::string> g_external;
// The writer calls this without holding its own lock, so threads can arrive here together; the
// mutex keeps the vector whole. The text is copied, since the pointer belongs to the caller.
void recordExternal(const char* text, std::size_t length) {
  std::lock_guard<std::mutex> guard(g_externalMutex);
  g_external.emplace_back(text, length);
}

class TraceWriterTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Must be a writable array: mkdtemp replaces the six X characters in place with the name it
    // created.
    char dir[] = "/tmp/tracewriterXXXXXX";
    ASSERT_NE(nullptr, mkdtemp(dir));
    m_dir = dir;
    g_external.clear();
  }
  void TearDown() override {
    // The writer lives until the fixture is destroyed, so its file is closed here before the names
    // are removed. rmdir succeeds only on an empty directory, hence the loop over the entries
    // first.
    m_writer.close();
    if (DIR* d = opendir(m_dir.c_str())) {
      while (dirent* e = readdir(d)) {
        const std::string name = e->d_name;
        if (name != "." && name != "..") unlink((m_dir + "/" + name).c_str());
      }
      closedir(d);
    }
    rmdir(m_dir.c_str());
  }
  // The order is whatever readdir delivers, so callers compare only with an empty list or a single
  // name.
  std::vector<std::string> files() const {
    std::vector<std::string> names;
    if (DIR* d = opendir(m_dir.c_str())) {
      while (dirent* e = readdir(d)) {
        const std::string name = e->d_name;
        if (name != "." && name != "..") names.push_back(name);
      }
      closedir(d);
    }
    return names;
  }
  void write(const std::string& text) { m_writer.write(&m_runtime, text.data(), text.size()); }
  std::string path(const std::string& name) const { return m_dir + "/" + name; }
  void useFile(const std::string& name) { m_writer.setFileName(path(name).c_str()); }

  std::string m_dir;
  testsupport::FakeRuntime m_runtime;
  // Refers into m_runtime and therefore has to be declared after it, as members are initialised in
  // order of declaration.
  TraceWriter& m_writer = m_runtime.writer;
};

// A user configuration that names a file, or cannot be read.
TROBIX_Retcode configuredName(const char*, const char*, const char*, char* filename, std::size_t length, char*,
                              std::size_t) {
  // The name goes through "%s" so that its "%p" arrives unexpanded; replacing it with the process
  // id is left to the writer.
  std::snprintf(filename, length, "%s", "configured-%p.log");
  return TROBIX_OK;
}
TROBIX_Retcode unreadableConfiguration(const char*, const char*, const char*, char* filename, std::size_t length,
                                       char*, std::size_t) {
  // Leaves an empty name along with the failure code, and writes the terminator only if the buffer
  // has room for it.
  if (length != 0) filename[0] = '\0';
  return TROBIX_NOT_OK;
}

// Checks the order of choice for the name: a set template wins over the lookup, the lookup over
// the built-in default. All names here are relative, so the test moves into its own directory to
// find the files there.
TEST_F(TraceWriterTest, FileNameChain) {
  struct Case {
    const char* name;
    const char* fileTemplate;  // null: none set
    TraceWriter::TraceFileNameLookup lookup;
    std::string expected;
  };
  const Case cases[] = {
      {"template without %p", "plain.txt", &configuredName, "plain.txt"},
      {"template with %p twice", "a%pb%p.txt", &configuredName, "a" + pid() + "b" + pid() + ".txt"},
      {"configured name", nullptr, &configuredName, "configured-" + pid() + ".log"},
      {"configuration default", nullptr, &Configuration::getTraceFileName, "trobixtrace-" + pid() + ".prt"},
      {"configuration fails", nullptr, &unreadableConfiguration, "TROBIX-" + pid() + ".txt"},
  };
  // The user configuration lives below a home directory of the test's own.
  testsupport::TemporaryHome home;
  char cwd[4096];
  ASSERT_NE(nullptr, getcwd(cwd, sizeof(cwd)));
  ASSERT_EQ(0, chdir(m_dir.c_str()));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    m_writer.setTraceFileNameLookup(c.lookup);
    m_writer.setFileName(c.fileTemplate);
    // Taken after the name is set, so that only the locks of the following write and close are
    // counted: one if the lookup is asked, none if a template is set.
    const int locks = m_runtime.secureStoreLocks.load();
    write("x\n");
    m_writer.close();
    EXPECT_EQ(std::vector<std::string>{c.expected}, files());
    // The user configuration is read only under the secure-store lock.
    EXPECT_EQ(c.fileTemplate == nullptr ? locks + 1 : locks, m_runtime.secureStoreLocks.load());
    // The next case expects exactly one file in the directory, so this one has to go.
    unlink(c.expected.c_str());
  }
  ASSERT_EQ(0, chdir(cwd));
}

TEST_F(TraceWriterTest, FileIsForItsOwnerOnlyAndTruncatedOnOpen) {
  const std::string file = path("t.txt");
  {
    std::ofstream old(file);
    old << "older content that must go";
  }
  // Starts wider than 0600, so the mode check below proves that opening an existing file narrows
  // it too.
  chmod(file.c_str(), 0644);
  useFile("t.txt");
  write("x\n");
  struct stat st;
  ASSERT_EQ(0, stat(file.c_str(), &st));
  EXPECT_EQ(0600u, st.st_mode & 0777u);
  EXPECT_EQ(expectedHeader() + "x\n" + kMarker, readFile(file));
}

// Whatever stands at the trace file's name and is not a regular file of the
// user's own with one name is neither written nor truncated; the writer
// stays closed, and once the name is free the next write creates the file.
TEST_F(TraceWriterTest, NameTakenByALinkFifoOrDirectoryIsRefused) {
  const std::string target = path("outside.txt");
  const std::string name = path("t.txt");
  struct Case {
    // The lambdas capture the paths by reference and run inside the loop. The target stays in
    // place across cases; only the obstacle at the trace name comes and goes.
    const char* name;
    std::function<int()> plant;   // 0 when the obstacle is in place
    std::function<int()> remove;  // 0 when the name is free again
  };
  const Case cases[] = {
      {"symbolic link to a file", [&] { return symlink(target.c_str(), name.c_str()); },
       [&] { return unlink(name.c_str()); }},
      {"dangling symbolic link", [&] { return symlink(path("absent.txt").c_str(), name.c_str()); },
       [&] { return unlink(name.c_str()); }},
      {"hard link to a file", [&] { return link(target.c_str(), name.c_str()); }, [&] { return unlink(name.c_str()); }},
      {"FIFO", [&] { return mkfifo(name.c_str(), 0666); }, [&] { return unlink(name.c_str()); }},
      {"directory", [&] { return mkdir(name.c_str(), 0777); }, [&] { return rmdir(name.c_str()); }},
  };
  const std::string targetText = "the target's own text";
  useFile("t.txt");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    {
      std::ofstream out(target, std::ios::binary | std::ios::trunc);
      out << targetText;
    }
    // A mode other than 0600 makes it visible if the writer narrowed the target through a link.
    ASSERT_EQ(0, chmod(target.c_str(), 0644));
    ASSERT_EQ(0, c.plant());
    struct stat before;
    // lstat looks at the link itself and not at what it points to. Equal mode and inode afterwards
    // show that the obstacle was neither re-moded nor replaced.
    ASSERT_EQ(0, lstat(name.c_str(), &before));
    write("secret\n");
    // The second write makes the writer try the name again, and that attempt has to be refused as
    // well.
    write("more\n");
    EXPECT_FALSE(m_writer.isOpen());
    EXPECT_EQ(targetText, readFile(target));
    struct stat st;
    ASSERT_EQ(0, stat(target.c_str(), &st));
    EXPECT_EQ(0644u, st.st_mode & 0777u);
    struct stat after;
    ASSERT_EQ(0, lstat(name.c_str(), &after));
    EXPECT_EQ(before.st_mode, after.st_mode);
    EXPECT_EQ(before.st_ino, after.st_ino);
    // Creating a file through the dangling link would have made absent.txt, so its absence is part
    // of the refusal.
    EXPECT_NE(0, access(path("absent.txt").c_str(), F_OK));
    ASSERT_EQ(0, c.remove());
    write("x\n");
    EXPECT_TRUE(m_writer.isOpen());
    EXPECT_EQ(expectedHeader() + "x\n" + kMarker, readFile(name));
    m_writer.close();
    ASSERT_EQ(0, unlink(name.c_str()));
  }
}

// The mode of a new file does not depend on the process's umask; the user's
// own earlier file is truncated and narrowed to the owner.
TEST_F(TraceWriterTest, FileIsOwnerOnlyWhateverTheUmask) {
  struct Case {
    const char* name;
    mode_t mask;
    bool earlierFile;
  };
  const Case cases[] = {
      {"new file, umask 0", 0, false},
      {"new file, umask 077", 077, false},
      {"own earlier file, umask 0", 0, true},
  };
  const std::string file = path("t.txt");
  useFile("t.txt");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.earlierFile) {
      {
        std::ofstream old(file, std::ios::binary);
        // Longer than the text written next, so anything left untruncated would follow the marker
        // and break the comparison.
        old << std::string(10000, 'o');
      }
      ASSERT_EQ(0, chmod(file.c_str(), 0666));
    }
    // The umask belongs to the whole process, so it is changed only around the write that creates
    // the file.
    const mode_t saved = umask(c.mask);
    write("x\n");
    (void)umask(saved);  // returns the mask of this case, known already
    EXPECT_TRUE(m_writer.isOpen());
    struct stat st;
    ASSERT_EQ(0, lstat(file.c_str(), &st));
    EXPECT_TRUE(S_ISREG(st.st_mode));
    // The mask 07777 also covers the set-id and sticky bits, which must all be clear.
    EXPECT_EQ(0600u, st.st_mode & 07777u);
    EXPECT_EQ(expectedHeader() + "x\n" + kMarker, readFile(file));
    m_writer.close();
    ASSERT_EQ(0, unlink(file.c_str()));
  }
}

// A file another user put at the name is neither written, truncated nor
// re-moded: that user would read the trace.
TEST_F(TraceWriterTest, FileOfAnotherUserIsRefused) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to give a file to another user; not run as root";
  const std::string file = path("t.txt");
  const std::string theirs = "another user's text";
  {
    std::ofstream out(file, std::ios::binary);
    out << theirs;
  }
  // Everyone may write the file, so permissions alone would let the open succeed; the refusal has
  // to come from the owner check.
  ASSERT_EQ(0, chmod(file.c_str(), 0666));
  ASSERT_EQ(0, chown(file.c_str(), 65534, 65534));
  useFile("t.txt");
  write("secret\n");
  EXPECT_FALSE(m_writer.isOpen());
  EXPECT_EQ(theirs, readFile(file));
  struct stat st;
  ASSERT_EQ(0, lstat(file.c_str(), &st));
  EXPECT_EQ(65534u, st.st_uid);
  EXPECT_EQ(0666u, st.st_mode & 07777u);
}

TEST_F(TraceWriterTest, HeaderTextMarkerAndTheNextWriteStartsAtTheMarker) {
  useFile("t-%p.txt");
  EXPECT_FALSE(m_writer.isOpen());
  write("hello\n");
  EXPECT_TRUE(m_writer.isOpen());
  const std::string file = path("t-" + pid() + ".txt");
  EXPECT_EQ(expectedHeader() + "hello\n" + kMarker, readFile(file));
  // The writer adds no newline of its own: "w" lands where the marker began, and the marker moves
  // one byte further.
  write("w");
  EXPECT_EQ(expectedHeader() + "hello\nw" + kMarker, readFile(file));
}

// The first piece gets no thread line. Four changes of text but only two changes of thread give
// two lines, one before "c" and one before "e".
TEST_F(TraceWriterTest, ThreadLineOnlyWhenTheWritingThreadChanges) {
  useFile("t.txt");
  write("a\n");
  write("b\n");
  std::uint64_t other = 0;
  std::thread t([&] {
    other = Execution::Thread::getCurrentThreadID();
    write("c\n");
    write("d\n");
  });
  t.join();
  write("e\n");
  const std::uint64_t me = Execution::Thread::getCurrentThreadID();
  EXPECT_EQ(expectedHeader() + "a\nb\n" + threadLine(other) + "c\nd\n" + threadLine(me) + "e\n" + kMarker,
            readFile(path("t.txt")));
}

TEST_F(TraceWriterTest, WrapsAtTheMaximumSize) {
  useFile("t.txt");
  const std::string header = expectedHeader();
  const std::string wrapped = header + "\nWarning: Trace wrapped 1 times.\n";
  // Room for the header and three 20-byte pieces before the marker's 25 bytes.
  m_writer.setMaximumSize(header.size() + 60 + 25);
  const std::string a(19, 'a'), b(19, 'b'), c(19, 'c'), d(9, 'd');
  write(a + "\n");
  write(b + "\n");
  write(c + "\n");
  EXPECT_EQ(header + a + "\n" + b + "\n" + c + "\n" + kMarker, readFile(path("t.txt")));
  write(d + "\n");
  // Back at offset 0: header, warning, the new text and the marker over the
  // old pass, whose rest stays behind the marker.
  const std::string first = wrapped + d + "\n" + kMarker;
  const std::string old = header + a + "\n" + b + "\n" + c + "\n" + kMarker;
  ASSERT_LT(first.size(), old.size());
  EXPECT_EQ(first + old.substr(first.size()), readFile(path("t.txt")));
}

TEST_F(TraceWriterTest, MaximumSizeBelowTheWrittenSizeStartsAFreshFile) {
  useFile("t.txt");
  write(std::string(100, 'x') + "\n");
  m_writer.setMaximumSize(50);
  EXPECT_FALSE(m_writer.isOpen());
  // Lifts the limit before writing, so the fresh file is compared without any wrap.
  m_writer.setMaximumSize(0);
  write("y\n");
  EXPECT_EQ(expectedHeader() + "y\n" + kMarker, readFile(path("t.txt")));
}

// Every open starts a trace file afresh: named again in the process, by
// another name and back or switched off and on, it holds only what was
// written since, after one header.
TEST_F(TraceWriterTest, AFileNamedAgainStartsAfresh) {
  struct Case {
    const char* what;
    std::function<void()> away;  // from one.txt, and back to it
  };
  const Case kCases[] = {
      {"another name and back",
       [this] {
         useFile("two.txt");
         write("2\n");
         useFile("one.txt");
       }},
      {"switched off and on",
       [this] {
         m_writer.setSwitchedOn(false);
         m_writer.setSwitchedOn(true);
       }},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.what);
    useFile("one.txt");
    write("1\n");
    c.away();
    write("3\n");
    EXPECT_EQ(expectedHeader() + "3\n" + kMarker, readFile(path("one.txt")));
    m_writer.close();
    ASSERT_EQ(0, unlink(path("one.txt").c_str()));
    (void)unlink(path("two.txt").c_str());  // not made by every case
    // Done while the writer is closed, so nothing is opened; it also makes one.txt a new name
    // again for the next case.
    m_writer.setFileName(nullptr);
  }
}

TEST_F(TraceWriterTest, SetFileNameOnAnOpenFileReopensUnderTheNewName) {
  useFile("one.txt");
  write("1\n");
  useFile("two.txt");
  // No write has happened since the rename, so the new file was opened by setFileName itself.
  EXPECT_TRUE(m_writer.isOpen());
  EXPECT_EQ(path("two.txt"), m_writer.getFileName());
  write("2\n");
  EXPECT_EQ(expectedHeader() + "1\n" + kMarker, readFile(path("one.txt")));
  EXPECT_EQ(expectedHeader() + "2\n" + kMarker, readFile(path("two.txt")));
  // Closed first: on an open file the empty name would reopen the default file in the working directory.
  m_writer.close();
  m_writer.setFileName(nullptr);
  EXPECT_STREQ("", m_writer.getFileName());
}

// A switch of name and state in one step: a line that comes after a switch
// off (composed before it) opens no file, not the default one of an empty
// name nor the new name's; the same name again keeps what its file holds;
// a switch on opens the file named at the next write.
TEST_F(TraceWriterTest, SwitchToOffOpensNoFileAndTheSameNameKeepsItsFile) {
  char cwd[4096];
  ASSERT_NE(nullptr, getcwd(cwd, sizeof cwd));
  // A file under the default name would land in the working directory; moving here makes files()
  // notice it.
  ASSERT_EQ(0, chdir(m_dir.c_str()));
  m_writer.switchTo(path("one.txt").c_str(), true);
  write("1\n");
  m_writer.switchTo(path("one.txt").c_str(), true);
  write("2\n");
  EXPECT_EQ(expectedHeader() + "1\n2\n" + kMarker, readFile(path("one.txt")));
  m_writer.switchTo(nullptr, false);
  EXPECT_FALSE(m_writer.isOpen());
  write("late\n");
  EXPECT_FALSE(m_writer.isOpen());
  m_writer.switchTo(path("two.txt").c_str(), false);
  write("late\n");
  EXPECT_EQ(std::vector<std::string>{"one.txt"}, files());
  // The name is unchanged since the switch off, so only the state differs, and the next write
  // opens the file.
  m_writer.switchTo(path("two.txt").c_str(), true);
  write("3\n");
  EXPECT_EQ(expectedHeader() + "3\n" + kMarker, readFile(path("two.txt")));
  m_writer.setSwitchedOn(false);
  write("late\n");
  EXPECT_EQ(expectedHeader() + "3\n" + kMarker, readFile(path("two.txt")));
  m_writer.setSwitchedOn(true);
  m_writer.close();
  m_writer.setFileName(nullptr);
  ASSERT_EQ(0, chdir(cwd));
}

TEST_F(TraceWriterTest, ExternalWriterGetsTheHeaderOnceThenOnlyText) {
  useFile("t.txt");
  m_runtime.setExternalTracewriter(&recordExternal);
  write("one\n");
  write("two\n");
  const std::string header = expectedHeader();
  // The external writer gets the header without its first line, the HTML prologue that ends with
  // the first newline.
  const std::string external = header.substr(header.find('\n') + 1);
  EXPECT_EQ((std::vector<std::string>{external, "one\n", "two\n"}), g_external);
  EXPECT_TRUE(files().empty());
}

TEST_F(TraceWriterTest, ExternalHeaderOnceWhenThreadsStartTogether) {
  m_runtime.setExternalTracewriter(&recordExternal);
  std::vector<std::thread> threads;
  for (int i = 0; i < 8; ++i) threads.emplace_back([this] { write("x\n"); });
  for (std::thread& t : threads) t.join();
  int headers = 0;
  // Adds one for each piece that contains a header line. Reading without the mutex is fine because
  // all threads have been joined.
  for (const std::string& piece : g_external) headers += piece.find("SYSTEM: ") != std::string::npos;
  EXPECT_EQ(1, headers);
  EXPECT_EQ(9u, g_external.size());
}

TEST_F(TraceWriterTest, StreamsHandOverWholeLinesAnd256CharacterPieces) {
  m_runtime.setExternalTracewriter(&recordExternal);
  TraceOStream* os = m_writer.getTraceStream(4);
  ASSERT_NE(nullptr, os);
  EXPECT_EQ(os, m_writer.getTraceStream());
  *os << "short line " << 42 << viz::endl;
  *os << std::string(600, 'z').c_str() << viz::endl;
  // One header, one short line, and three pieces for the long one: 600 characters and a newline
  // are 601, cut into 256, 256 and 89.
  ASSERT_EQ(5u, g_external.size());
  EXPECT_EQ("short line 42\n", g_external[1]);
  EXPECT_EQ(256u, g_external[2].size());
  EXPECT_EQ(256u, g_external[3].size());
  EXPECT_EQ(std::string(88, 'z') + "\n", g_external[4]);
}

TEST_F(TraceWriterTest, EightThreadsWriteWholeLines) {
  useFile("t.txt");
  constexpr int kThreads = 8;
  constexpr int kLines = 200;
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([this, t] {
      TraceOStream* os = m_writer.getTraceStream();
      ASSERT_NE(nullptr, os);
      // Even the longest line, 26 characters with its newline, fits the 256-character buffer, so
      // it reaches the writer as one piece.
      for (int i = 0; i < kLines; ++i) *os << "thread " << t << " line " << i << " " << "payload" << viz::endl;
    });
  }
  for (std::thread& t : threads) t.join();
  std::string content = readFile(path("t.txt"));
  ASSERT_EQ(0u, content.find(expectedHeader()));
  content = content.substr(expectedHeader().size());
  // The last marker must stand at the very end. One left in the middle would survive the cut below
  // and fail the sscanf check as a foreign line.
  ASSERT_EQ(content.size() - kMarker.size(), content.rfind(kMarker));
  content.resize(content.size() - kMarker.size());
  std::vector<int> next(kThreads, 0);
  std::istringstream lines(content);
  std::string line;
  int count = 0;
  while (std::getline(lines, line)) {
    if (line.empty() || line.rfind("--- THREAD ", 0) == 0) continue;
    int t = -1, i = -1;
    // Room for the 15 characters that "%15s" may store, plus the terminator.
    char rest[16] = {};
    ASSERT_EQ(3, std::sscanf(line.c_str(), "thread %d line %d %15s", &t, &i, rest)) << line;
    ASSERT_STREQ("payload", rest);
    ASSERT_TRUE(t >= 0 && t < kThreads);
    // Lines of different threads may mix freely, but each thread's own numbers must run 0, 1, 2
    // and so on, which reveals a lost, doubled or reordered line.
    EXPECT_EQ(next[t]++, i);
    ++count;
  }
  EXPECT_EQ(kThreads * kLines, count);
}

}  // namespace
}  // namespace TROBIX
