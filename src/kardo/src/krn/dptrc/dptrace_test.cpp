/*
 * Checks the starting level, the counted lock, the saved source position, the exact text of
 * entries and the rules for opening trace files. Entry texts are written to a temporary stream and
 * compared after a rewind. The file tests share a fixture that gives each test a fresh directory;
 * there a file, link or other object is planted at the trace name, the trace is opened through
 * CTrcOpenOwnFile, and the outcome is read back with plain file calls. The time resolution and the
 * umask belong to the whole process, so a test that changes one sets it again before it ends.
 */
#include "kardo/src/krn/dptrc/dptrace.h"

#include <dirent.h>
#include <gtest/gtest.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <functional>
#include <string>

#include "kardo/src/krn/dptrc/dptracei.h"

namespace {

// The rewind lets a stream that was just written be read from its start, so the caller need not
// close and reopen it.
std::string readAll(FILE* f) {
  rewind(f);
  std::string s;
  char buf[256];
  size_t n;
  while ((n = fread(buf, 1, sizeof buf, f)) > 0) s.append(buf, n);
  return s;
}

// Holds only while nothing earlier in the process has raised the global level.
TEST(DpTrace, LevelStartsAtZero) { EXPECT_EQ(0, CTrcGetTraceLevelFct()); }

TEST(DpTrace, LockIsRecursiveAndCounted) {
  DpLock();
  EXPECT_EQ(1, DpTrcGetRecursionCount());
  DpLock();  // nested entries may take it again
  DpUnlock();
  DpUnlock();
  EXPECT_EQ(0, DpTrcGetRecursionCount());
}

TEST(DpTrace, SaveLocation) {
  DpLock();
  // The name of 7 characters is padded with 5 blanks to 12 columns, then the number follows at
  // once.
  CTrcSaveLocation("/a/b/rngxx.c", 307);
  EXPECT_STREQ("rngxx.c     307", CTrcGetSavedLocation());
  // The name is cut to "averyveryver", so no blank separates it from the number.
  CTrcSaveLocation("averyveryverylongname.cpp", 12345);
  EXPECT_STREQ("averyveryver12345", CTrcGetSavedLocation());
  DpUnlock();
}

TEST(DpTrace, ErrorAndWarningEntries) {
  // Without this a time stamp line would come first and the expected text could not be fixed.
  ct_time_res = 0;
  FILE* f = tmpfile();
  ASSERT_NE(nullptr, f);
  DpLock();
  CTrcSaveLocation("/x/rngxx.c", 42);
  DpTrcErrNoThr(f, "%.64s() failed: %d\n", "Rng_PseudoRandom", 2);
  DpTrcWarnNoThr(f, "careful");
  DpTrcNoTiNoThr(f, "plain %s\n", "line");
  DpUnlock();
  // The newline of the first format is gone from before the location, and the second entry ends
  // its line although its format has none. In the location 5 blanks of padding and one separator
  // stand before 42.
  EXPECT_EQ(
      "*** ERROR => Rng_PseudoRandom() failed: 2 [rngxx.c      42]\n"
      "*** WARNING => careful [rngxx.c      42]\n"
      "plain line\n",
      readAll(f));
  fclose(f);
  ct_time_res = 1;
}

std::string dpTraceFileText(const std::string& path) {
  FILE* f = fopen(path.c_str(), "rb");
  // Keeps a file that is absent apart from an empty one, which gives "".
  if (f == nullptr) return "<missing>";
  std::string s = readAll(f);
  fclose(f);
  return s;
}

class DpTraceFile : public ::testing::Test {
 protected:
  void SetUp() override {
    // A writable array, because mkdtemp replaces the X characters in place.
    char dir[] = "/tmp/dptracefileXXXXXX";
    ASSERT_NE(nullptr, mkdtemp(dir));
    m_dir = dir;
  }
  void TearDown() override {
    if (DIR* d = opendir(m_dir.c_str())) {
      while (dirent* e = readdir(d)) {
        const std::string name = e->d_name;
        if (name == "." || name == "..") continue;
        const std::string p = m_dir + "/" + name;
        // A failed case may leave its planted directory behind; unlink refuses that, so rmdir gets
        // the second try.
        if (unlink(p.c_str()) != 0) {
          EXPECT_EQ(0, rmdir(p.c_str())) << p;
        }
      }
      closedir(d);
    }
    EXPECT_EQ(0, rmdir(m_dir.c_str()));
  }
  std::string path(const char* name) const { return m_dir + "/" + name; }
  // Opens the trace file with `mode`, writes `text`, closes; false when refused.
  bool traceTo(const std::string& name, const char* mode, const char* text) {
    FILE* f = CTrcOpenOwnFile(name.c_str(), mode);
    if (f == nullptr) return false;
    EXPECT_EQ(strlen(text), fwrite(text, 1, strlen(text), f));
    EXPECT_EQ(0, fclose(f));
    return true;
  }
  static void putFile(const std::string& p, const char* text, mode_t mode) {
    FILE* f = fopen(p.c_str(), "wb");
    ASSERT_NE(nullptr, f);
    ASSERT_EQ(strlen(text), fwrite(text, 1, strlen(text), f));
    ASSERT_EQ(0, fclose(f));
    // The mode given to a new file is subject to the umask; chmod sets exactly the bits the case
    // asks for.
    ASSERT_EQ(0, chmod(p.c_str(), mode));
  }
  std::string m_dir;
};

// Whatever stands at the name and is not a regular file of the user's own
// with one name is refused for both open modes and left as it was.
TEST_F(DpTraceFile, NameTakenByALinkFifoOrDirectoryIsRefused) {
  const std::string name = path("dev_trc");
  const std::string target = path("outside");
  struct Case {
    const char* name;
    std::function<int()> plant;
  };
  const Case cases[] = {
      {"symbolic link to a file", [&] { return symlink(target.c_str(), name.c_str()); }},
      {"dangling symbolic link", [&] { return symlink(path("absent").c_str(), name.c_str()); }},
      {"hard link to a file", [&] { return link(target.c_str(), name.c_str()); }},
      {"FIFO", [&] { return mkfifo(name.c_str(), 0666); }},
      {"directory", [&] { return mkdir(name.c_str(), 0777); }},
  };
  for (const char* mode : {"w", "a", "a+"}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(c.name) + ", mode " + mode);
      // Written anew in each round, so damage done in one case cannot show up in the next.
      putFile(target, "outside text", 0644);
      ASSERT_EQ(0, c.plant());
      struct stat before;
      ASSERT_EQ(0, lstat(name.c_str(), &before));
      // For the FIFO this also shows that the open returns: a plain blocking open for writing
      // would wait for a reader.
      EXPECT_FALSE(traceTo(name, mode, "secret\n"));
      EXPECT_EQ("outside text", dpTraceFileText(target));
      struct stat st;
      ASSERT_EQ(0, stat(target.c_str(), &st));
      EXPECT_EQ(0644u, st.st_mode & 07777u);
      struct stat after;
      ASSERT_EQ(0, lstat(name.c_str(), &after));
      // Same type, bits and inode: the object was neither re-moded nor replaced by a new one.
      EXPECT_EQ(before.st_mode, after.st_mode);
      EXPECT_EQ(before.st_ino, after.st_ino);
      // Creating a file through the dangling link would make its target appear.
      EXPECT_NE(0, access(path("absent").c_str(), F_OK));
      ASSERT_EQ(0, S_ISDIR(after.st_mode) ? rmdir(name.c_str()) : unlink(name.c_str()));
    }
  }
}

// A new file is owner-only whatever the umask; the user's own earlier file
// is narrowed to the owner, and "w" starts it empty while "a" appends.
TEST_F(DpTraceFile, OwnFileIsOwnerOnlyAndOpenedAsTheModeSays) {
  struct Case {
    const char* name;
    const char* mode;
    const char* earlier;  // null: no file before
    mode_t mask;
    const char* expected;
  };
  const Case cases[] = {
      {"new, w, umask 0", "w", nullptr, 0, "new\n"},
      {"new, a, umask 0", "a", nullptr, 0, "new\n"},
      {"new, a, umask 077", "a", nullptr, 077, "new\n"},
      {"earlier, w", "w", "old text\n", 022, "new\n"},
      {"earlier, a", "a", "old text\n", 022, "old text\nnew\n"},
  };
  const std::string name = path("dev_trc");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.earlier != nullptr) putFile(name, c.earlier, 0666);
    const mode_t saved = umask(c.mask);
    // Kept in a variable so that the umask is back before any check runs.
    const bool opened = traceTo(name, c.mode, "new\n");
    (void)umask(saved);  // returns the mask of this case, known already
    EXPECT_TRUE(opened);
    struct stat st;
    ASSERT_EQ(0, lstat(name.c_str(), &st));
    EXPECT_TRUE(S_ISREG(st.st_mode));
    EXPECT_EQ(0600u, st.st_mode & 07777u);
    EXPECT_EQ(c.expected, dpTraceFileText(name));
    ASSERT_EQ(0, unlink(name.c_str()));
  }
}

// A file another user put at the name is neither truncated, appended to nor
// re-moded: that user would read the trace.
TEST_F(DpTraceFile, FileOfAnotherUserIsRefused) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to give a file to another user; not run as root";
  const std::string name = path("dev_trc");
  for (const char* mode : {"w", "a"}) {
    SCOPED_TRACE(mode);
    putFile(name, "another user's text", 0666);
    // The numeric id needs no account behind it; it only has to differ from root's.
    ASSERT_EQ(0, chown(name.c_str(), 65534, 65534));
    EXPECT_FALSE(traceTo(name, mode, "secret\n"));
    EXPECT_EQ("another user's text", dpTraceFileText(name));
    struct stat st;
    ASSERT_EQ(0, lstat(name.c_str(), &st));
    EXPECT_EQ(65534u, st.st_uid);
    EXPECT_EQ(0666u, st.st_mode & 07777u);
    ASSERT_EQ(0, unlink(name.c_str()));
  }
}

}  // namespace
