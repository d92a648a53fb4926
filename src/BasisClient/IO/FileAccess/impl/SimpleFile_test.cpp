/*
 * Runs the FileAccess functions against real files, each test in its own temporary directory that
 * is deleted afterwards. Contents are prepared and checked with plain POSIX calls, so a fault in
 * the functions tested cannot hide itself. Record locks do not conflict within one process, so the
 * locking tests fork a child that reports through its exit status. The other tests cover copying,
 * recursive removal around links and overlong names, permissions, and the iterator's end and move
 * behaviour.
 */
#include "BasisClient/IO/FileAccess/SimpleFile.hpp"

#include <errno.h>
#include <fcntl.h>
#include <ftw.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <ctime>
#include <set>
#include <string>

#include <gtest/gtest.h>

#include "BasisClient/Diagnose/Assert.hpp"
#include "viz/base/allocator.hpp"

namespace FileAccess {
namespace {

// A fresh temporary directory per test, removed afterwards.
class FileAccessTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char tmpl[] = "/tmp/fileaccess_XXXXXX";
    // mkdtemp replaces the X characters in place, so the array must be writable and holds the real
    // name afterwards.
    ASSERT_NE(nullptr, mkdtemp(tmpl));
    dir_ = tmpl;
  }
  void TearDown() override {
    // Depth first without following links; directories made unreadable by
    // a test are opened up again on the way down.
    chmodTree(dir_);
    // FTW_DEPTH reports the contents before their directory, so remove finds each directory empty.
    // A nonzero result from the callback stops the walk and becomes nftw's result, so 0 means that
    // everything went. At most 16 directories are held open at once.
    ASSERT_EQ(0, nftw(dir_.c_str(), [](const char* p, const struct stat*, int, struct FTW*) { return ::remove(p); },
                      16, FTW_DEPTH | FTW_PHYS));
  }
  static void chmodTree(const std::string& top) {
    nftw(top.c_str(),
         [](const char* p, const struct stat* st, int type, struct FTW*) {
           // Adds read, write and search for the owner and keeps the other bits. FTW_DNR marks a
           // directory that could not be read. FTW_PHYS keeps links from leading the chmod outside
           // the tree.
           if (type == FTW_D || type == FTW_DNR) ::chmod(p, (st->st_mode & 07777) | S_IRWXU);
           return 0;
         },
         16, FTW_PHYS);
  }
  std::string path(const std::string& name) const { return dir_ + "/" + name; }
  // Creates or replaces a file. The parent directory must exist. A failed ASSERT here leaves only
  // this helper, and the calling test goes on with the failure recorded.
  void writeFile(const std::string& name, const std::string& text) const {
    const int fd = ::open(path(name).c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(static_cast<ssize_t>(text.size()), ::write(fd, text.data(), text.size()));
    ::close(fd);
  }
  std::string readFile(const std::string& name) const {
    std::string out;
    const int fd = ::open(path(name).c_str(), O_RDONLY);
    // A marker instead of an empty string, so that a missing file cannot pass for an empty one.
    if (fd < 0) return "<missing>";
    char buf[256];
    ssize_t n;
    while ((n = ::read(fd, buf, sizeof buf)) > 0) out.append(buf, static_cast<size_t>(n));
    ::close(fd);
    return out;
  }

  std::string dir_;
};

// Runs `child` in a forked process and returns its exit status.
template <class F>
int inChild(F child) {
  // The child does not inherit the parent's record locks, so it meets them as any other process
  // would.
  const pid_t pid = fork();
  // _exit ends the child without running the test framework's cleanup or flushing output buffers
  // copied from the parent. The child reports by return value, since an EXPECT failing there would
  // not reach the parent's results.
  if (pid == 0) _exit(child());
  int status = 0;
  waitpid(pid, &status, 0);
  // A child killed by a signal gives -1, which matches none of the exit codes the tests expect.
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

TEST_F(FileAccessTest, OpenForReadingCreatesWithoutLock) {
  // Starts as true to show that fileOpen resets it.
  bool lockError = true;
  // FLAG_NONE asks for neither existence check, so even a read-only open creates the file.
  const FileDescriptor fd = fileOpen(path("r").c_str(), MODE_READ, DEFAULT_ACCESS_RIGHTS, FLAG_NONE, lockError);
  ASSERT_NE(INVALID_FILE_DESCRIPTOR, fd);
  EXPECT_FALSE(lockError);
  EXPECT_TRUE(fileExists(path("r").c_str()));
  // Another process may take the exclusive lock: none is held.
  const std::string name = path("r");
  // MODE_WRITE takes the exclusive lock, so the child succeeds only if the parent's read
  // descriptor holds none.
  EXPECT_EQ(0, inChild([&name] {
              bool le = false;
              const FileDescriptor c = fileOpen(name.c_str(), MODE_WRITE, DEFAULT_ACCESS_RIGHTS, FLAG_NONE, le);
              return c == INVALID_FILE_DESCRIPTOR ? 1 : 0;
            }));
  EXPECT_EQ(Diagnose::SYSRC_OK, fileClose(fd));
}

TEST_F(FileAccessTest, MustNotExistWinsOverMustExist) {
  writeFile("e", "x");
  bool lockError = false;
  errno = 0;
  EXPECT_EQ(INVALID_FILE_DESCRIPTOR, fileOpen(path("e").c_str(), MODE_WRITE, DEFAULT_ACCESS_RIGHTS,
                                              FLAG_MUST_EXIST | FLAG_MUST_NOT_EXIST, lockError));
  // EEXIST shows that the exclusive create was used. Had FLAG_MUST_EXIST won, the open would have
  // succeeded.
  EXPECT_EQ(EEXIST, errno);
  // The open itself failed, so the failure must not be reported as a lock conflict.
  EXPECT_FALSE(lockError);
  EXPECT_EQ(INVALID_FILE_DESCRIPTOR,
            fileOpen(path("missing").c_str(), MODE_READ, DEFAULT_ACCESS_RIGHTS, FLAG_MUST_EXIST, lockError));
  EXPECT_EQ(ENOENT, errno);
}

TEST_F(FileAccessTest, WriterLockExcludesASecondProcessWithoutTruncating) {
  writeFile("locked", "keep me");
  bool lockError = false;
  // FLAG_APPEND does not truncate, so the text written above is still there for the child to
  // endanger.
  const FileDescriptor fd = fileOpen(path("locked").c_str(), MODE_WRITE, DEFAULT_ACCESS_RIGHTS, FLAG_APPEND, lockError);
  ASSERT_NE(INVALID_FILE_DESCRIPTOR, fd);
  const std::string name = path("locked");
  // Exit codes: 0 refused by the lock as expected, 1 opened, 2 wrong report.
  const int rc = inChild([&name] {
    bool le = false;
    errno = 0;
    // FLAG_TRUNCATE is the point of the case: were the file emptied by open itself, its text would
    // be gone before the lock was refused.
    const FileDescriptor c = fileOpen(name.c_str(), MODE_WRITE, DEFAULT_ACCESS_RIGHTS, FLAG_TRUNCATE, le);
    if (c != INVALID_FILE_DESCRIPTOR) return 1;
    // POSIX allows either code for a lock held by another process.
    return le && (errno == EAGAIN || errno == EACCES) ? 0 : 2;
  });
  EXPECT_EQ(0, rc);
  EXPECT_EQ("keep me", readFile("locked"));
  // Within the process the record lock does not exclude.
  EXPECT_EQ(Diagnose::SYSRC_OK, fileLockExclusive(fd));
  // Gives up the lock but keeps the descriptor open, so the next child can lock the file.
  EXPECT_EQ(Diagnose::SYSRC_OK, fileUnlock(fd));
  // The same open as before now gets the lock, and the truncation held back earlier takes place.
  EXPECT_EQ(0, inChild([&name] {
              bool le = false;
              const FileDescriptor c = fileOpen(name.c_str(), MODE_WRITE, DEFAULT_ACCESS_RIGHTS, FLAG_TRUNCATE, le);
              return c == INVALID_FILE_DESCRIPTOR ? 1 : 0;
            }));
  EXPECT_EQ("", readFile("locked"));
  fileClose(fd);
}

TEST_F(FileAccessTest, ReadWriteSizeAndTime) {
  // File times come from the kernel's coarse clock, the one time() reads,
  // or from its fine clock, which is never behind it: time() read before
  // gives the earliest second they can show, the fine clock read after the
  // latest.
  const std::uint64_t created = static_cast<std::uint64_t>(std::time(nullptr)) * 1000u;
  bool lockError = false;
  const FileDescriptor fd = fileOpen(path("f").c_str(), MODE_READWRITE, DEFAULT_ACCESS_RIGHTS, FLAG_NONE, lockError);
  ASSERT_NE(INVALID_FILE_DESCRIPTOR, fd);
  EXPECT_EQ(5, fileWrite(fd, "hello", 5));
  EXPECT_EQ(5, fileSize(fd));
  // fileSize clears errno before it asks, so a valid size comes with errno 0.
  EXPECT_EQ(0, errno);
  EXPECT_EQ(5, fileSize(path("f").c_str()));
  EXPECT_EQ(Diagnose::SYSRC_OK, fileResize(fd, 2));
  EXPECT_EQ(2, fileSize(fd));
  EXPECT_EQ(Diagnose::SYSRC_OK, fileSync(fd));
  EXPECT_EQ(Diagnose::SYSRC_OK, fileDataSync(fd));
  const std::uint64_t now =
      static_cast<std::uint64_t>(std::chrono::system_clock::to_time_t(std::chrono::system_clock::now())) * 1000u;
  const std::uint64_t mtime = fileModificationTimeUTC(fd);
  // The time is kept in whole seconds times 1000, so no milliseconds are left over.
  EXPECT_EQ(0u, mtime % 1000u);
  EXPECT_LE(mtime, now);
  EXPECT_GE(mtime, created);
  EXPECT_EQ(mtime, fileModificationTimeUTC(path("f").c_str()));
  // The value depends on the time zone of the machine, so only its validity is checked.
  EXPECT_NE(INVALID_TIMESTAMP, fileModificationTime(fd));
  char buf[4] = {};
  // The five bytes written left the offset at 5. Resizing to 2 does not move it, so the read
  // starts beyond the end and returns 0.
  EXPECT_EQ(0, fileRead(fd, buf, sizeof buf));  // at the end
  fileClose(fd);
  EXPECT_EQ(INVALID_FILESIZE, fileSize(path("none").c_str()));
  EXPECT_EQ(ENOENT, errno);
  EXPECT_EQ(INVALID_TIMESTAMP, fileModificationTimeUTC(path("none").c_str()));
}

TEST_F(FileAccessTest, CopyReplacesAppendsAndRefuses) {
  writeFile("src", "new");
  writeFile("long", "a much longer old text");
  // Three bytes replace 22. Without the truncation in fileCopy the remaining 19 would stay behind
  // them.
  EXPECT_EQ(Diagnose::SYSRC_OK, fileCopy(path("src").c_str(), path("long").c_str(), false, false, true));
  EXPECT_EQ("new", readFile("long"));  // no stale tail
  EXPECT_EQ(Diagnose::SYSRC_OK, fileCopy(path("src").c_str(), path("long").c_str(), false, true, false));
  EXPECT_EQ("newnew", readFile("long"));
  // createNew refuses an existing destination, and the next line checks that the refusal left it
  // as it was.
  EXPECT_EQ(EEXIST, fileCopy(path("src").c_str(), path("long").c_str(), true, false, false));
  EXPECT_EQ("newnew", readFile("long"));
  writeFile("empty", "");
  // The first read returns 0, so nothing is written, but the destination must still be created.
  EXPECT_EQ(Diagnose::SYSRC_OK, fileCopy(path("empty").c_str(), path("fresh").c_str(), true, false, false));
  EXPECT_EQ("", readFile("fresh"));
  // The missing source is found before the destination is opened, so no empty "x" may appear.
  EXPECT_EQ(ENOENT, fileCopy(path("nothing").c_str(), path("x").c_str(), false, false, false));
  EXPECT_FALSE(fileExists(path("x").c_str()));
  // More than one chunk.
  writeFile("big", std::string(10000, 'b') + "end");
  // 10003 bytes make two full chunks of 4096 and a last one of 1811.
  EXPECT_EQ(Diagnose::SYSRC_OK, fileCopy(path("big").c_str(), path("big2").c_str(), false, false, false));
  EXPECT_EQ(readFile("big"), readFile("big2"));
}

TEST_F(FileAccessTest, CopyOntoItselfIsRefusedAndKeepsTheFile) {
  writeFile("self", "contents");
  // The alias has another name but the same device and inode, so comparing path strings would miss
  // it.
  ASSERT_EQ(0, ::symlink(path("self").c_str(), path("alias").c_str()));
  struct Case {
    const char* destination;
    bool append;
  };
  // Each name is tried both ways, since replacing would empty the file and appending would keep
  // feeding the copy its own output.
  const Case cases[] = {{"self", false}, {"self", true}, {"alias", false}, {"alias", true}};
  for (const Case& c : cases) {
    EXPECT_EQ(EINVAL, fileCopy(path("self").c_str(), path(c.destination).c_str(), false, c.append, false))
        << c.destination << " " << c.append;
    EXPECT_EQ("contents", readFile("self")) << c.destination << " " << c.append;
  }
}

TEST_F(FileAccessTest, RenameDeleteAndExistence) {
  writeFile("a", "1");
  EXPECT_TRUE(fileExists(path("a").c_str()));
  EXPECT_FALSE(directoryExists(path("a").c_str()));
  EXPECT_TRUE(directoryExists(dir_.c_str()));
  // fileExists answers for regular files only, so the same directory gives true above and false
  // here.
  EXPECT_FALSE(fileExists(dir_.c_str()));
  EXPECT_EQ(Diagnose::SYSRC_OK, fileRename(path("a").c_str(), path("b").c_str()));
  EXPECT_EQ(Diagnose::SYSRC_OK, fileDelete(path("b").c_str()));
  EXPECT_EQ(ENOENT, fileDelete(path("b").c_str()));
  EXPECT_NE(INVALID_DEVICEID, getDeviceID(dir_.c_str()));
  EXPECT_EQ(INVALID_DEVICEID, getDeviceID(path("b").c_str()));
  EXPECT_NE(~static_cast<std::uint64_t>(0), freeSpace(dir_.c_str()));
}

TEST_F(FileAccessTest, PathCreate) {
  const std::string ab = path("a/b");
  EXPECT_EQ(Diagnose::SYSRC_OK, pathCreate(ab.c_str()));
  EXPECT_TRUE(directoryExists(path("a").c_str()));
  EXPECT_TRUE(directoryExists(ab.c_str()));
  EXPECT_EQ(Diagnose::SYSRC_ALREADY_EXISTS, pathCreate(ab.c_str()));
  // A trailing slash must not count as one more level to create.
  EXPECT_EQ(Diagnose::SYSRC_ALREADY_EXISTS, pathCreate((ab + "/").c_str()));
  // The empty path has no level to create, so it reports the same as a path that is already
  // complete.
  EXPECT_EQ(Diagnose::SYSRC_ALREADY_EXISTS, pathCreate(""));
  writeFile("file", "");
  // "file" is not a directory, so pathCreate tries to create one of that name and returns the
  // EEXIST from mkdir.
  EXPECT_EQ(EEXIST, pathCreate(path("file/sub").c_str()));
  // Too long is refused whole, never cut to a shorter path.
  const std::string tooLong = dir_ + "/" + std::string(PATH_MAX_LENGTH, 'x');
  EXPECT_EQ(ENAMETOOLONG, pathCreate(tooLong.c_str()));
  // A path cut to the buffer's length would have left a directory under this shorter name.
  EXPECT_FALSE(directoryExists(tooLong.substr(0, PATH_MAX_LENGTH).c_str()));
}

TEST_F(FileAccessTest, RecursiveRemovalNeverFollowsLinks) {
  ASSERT_EQ(Diagnose::SYSRC_OK, pathCreate(path("tree/sub/deeper").c_str()));
  ASSERT_EQ(Diagnose::SYSRC_OK, pathCreate(path("outside").c_str()));
  writeFile("outside/precious", "p");
  writeFile("tree/f1", "1");
  writeFile("tree/sub/f2", "2");
  writeFile("tree/sub/deeper/f3", "3");
  // The link lies two levels down, so the check for links must hold in the recursive calls as
  // well.
  ASSERT_EQ(0, symlink(path("outside").c_str(), path("tree/sub/link").c_str()));
  EXPECT_EQ(Diagnose::SYSRC_OK, directoryRemoveRecursively(path("tree").c_str()));
  EXPECT_FALSE(directoryExists(path("tree").c_str()));
  // Had the removal gone through the link, this file would have been deleted with the tree.
  EXPECT_EQ("p", readFile("outside/precious"));
  EXPECT_EQ(Diagnose::SYSRC_PATH_NOT_FOUND, directoryRemoveRecursively(path("tree").c_str()));
  writeFile("plain", "");
  // An existing regular file gets the same code as a missing name, and is not deleted.
  EXPECT_EQ(Diagnose::SYSRC_PATH_NOT_FOUND, directoryRemoveRecursively(path("plain").c_str()));
}

// The name given may itself be a link: to a directory it goes as a link,
// and the directory it points to keeps its files.
TEST_F(FileAccessTest, RecursiveRemovalOfALinkRemovesTheLinkOnly) {
  ASSERT_EQ(Diagnose::SYSRC_OK, pathCreate(path("target/sub").c_str()));
  writeFile("target/precious", "p");
  writeFile("target/sub/f", "f");
  writeFile("file", "x");
  ASSERT_EQ(0, symlink(path("target").c_str(), path("to_dir").c_str()));
  ASSERT_EQ(0, symlink(path("file").c_str(), path("to_file").c_str()));
  // The target is never created, so stat fails on this link while lstat still finds it.
  ASSERT_EQ(0, symlink(path("missing").c_str(), path("dangling").c_str()));
  const struct {
    const char* name;
    Diagnose::SysRC rc;
    // Whether the link itself must still be there after the call.
    bool link_left;
  } cases[] = {
      {"to_dir", Diagnose::SYSRC_OK, false},
      {"to_file", Diagnose::SYSRC_PATH_NOT_FOUND, true},
      {"dangling", Diagnose::SYSRC_PATH_NOT_FOUND, true},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(c.rc, directoryRemoveRecursively(path(c.name).c_str())) << c.name;
    struct stat st;
    // lstat looks at the link and not its target, so a dangling link still counts as present.
    EXPECT_EQ(c.link_left, ::lstat(path(c.name).c_str(), &st) == 0) << c.name;
  }
  EXPECT_EQ("p", readFile("target/precious"));
  EXPECT_EQ("f", readFile("target/sub/f"));
  EXPECT_EQ("x", readFile("file"));
}

TEST_F(FileAccessTest, RecursiveRemovalLeavesNamesItCannotHold) {
  // A name that makes the full name longer than the buffer: removal must
  // not act on a cut name (which could be another file) and reports it.
  std::string deep = dir_ + "/d";
  while (deep.size() < PATH_MAX_LENGTH - 60) deep += "/" + std::string(40, 'd');
  // The loop adds 41 characters at a time and stops between PATH_MAX_LENGTH - 60 and
  // PATH_MAX_LENGTH - 20, so pathCreate still accepts the path. The 101 characters added next
  // bring it to at least PATH_MAX_LENGTH + 41.
  ASSERT_EQ(Diagnose::SYSRC_OK, pathCreate(deep.c_str()));
  const std::string longName = deep + "/" + std::string(100, 'n');
  const int fd = ::open(longName.c_str(), O_WRONLY | O_CREAT, 0644);
  ASSERT_GE(fd, 0);
  ::close(fd);
  // The entry is skipped, so the deepest directory cannot be removed, nor can any of its parents.
  // The code comes from the rmdir of the top directory.
  EXPECT_EQ(ENOTEMPTY, directoryRemoveRecursively(path("d").c_str()));
  EXPECT_EQ(0, ::access(longName.c_str(), F_OK));
}

TEST_F(FileAccessTest, DirectoryPathsThatDoNotFitAreRefused) {
  // A real directory whose path is longer than an entry's buffer: iterating
  // or removing it must not act on a cut (shorter, other) path.
  std::string deep = dir_;
  // Each round adds 61 characters, so the final path is 1 to 61 characters over the limit. Plain
  // mkdir is used because pathCreate refuses such a path.
  while (deep.size() <= PATH_MAX_LENGTH) {
    deep += "/" + std::string(60, 'q');
    ASSERT_EQ(0, ::mkdir(deep.c_str(), 0700));
  }
  errno = 0;
  DirectoryEntry entry(deep.c_str());
  EXPECT_FALSE(entry.isValid());
  EXPECT_EQ(ENAMETOOLONG, errno);
  // The refusal comes before any entry is visited, and the next line confirms that the directory
  // is still there.
  EXPECT_EQ(ENAMETOOLONG, directoryRemoveRecursively(deep.c_str()));
  EXPECT_TRUE(directoryExists(deep.c_str()));
}

TEST_F(FileAccessTest, PermissionsAndReadOnly) {
  writeFile("p", "");
  ASSERT_EQ(Diagnose::SYSRC_OK, setPermissions(path("p").c_str(), static_cast<AccessRights>(0644)));
  // 420 is octal 0644: 6 * 64 + 4 * 8 + 4.
  EXPECT_EQ(420, getPermissions(path("p").c_str()));
  ASSERT_EQ(Diagnose::SYSRC_OK, setPermissions(path("p").c_str(), static_cast<AccessRights>(0666)));
  bool changed = false;
  EXPECT_EQ(Diagnose::SYSRC_OK, makeReadOnly(path("p").c_str(), changed));
  EXPECT_TRUE(changed);
  // Only the owner's write bit, 0200, is gone from 0666. Group and others can still write.
  EXPECT_EQ(0466, getPermissions(path("p").c_str()));
  EXPECT_EQ(Diagnose::SYSRC_OK, makeReadOnly(path("p").c_str(), changed));
  // The second call finds the bit already clear and leaves the mode alone.
  EXPECT_FALSE(changed);
  EXPECT_EQ(Diagnose::SYSRC_OK, makeWritable(path("p").c_str(), changed));
  EXPECT_TRUE(changed);
  EXPECT_EQ(0666, getPermissions(path("p").c_str()));
  // A writable directory without search permission gains it.
  ASSERT_EQ(Diagnose::SYSRC_OK, directoryCreate(path("d").c_str()));
  ASSERT_EQ(Diagnose::SYSRC_OK, setPermissions(path("d").c_str(), static_cast<AccessRights>(0600)));
  EXPECT_EQ(Diagnose::SYSRC_OK, makeWritable(path("d").c_str(), changed));
  // The mode does change, from 0600 to 0700, but changed speaks of the write bit, which was
  // already set.
  EXPECT_FALSE(changed);
  EXPECT_EQ(0700, getPermissions(path("d").c_str()));
  EXPECT_EQ(INVALID_ACCESS_RIGHTS, getPermissions(path("none").c_str()));
  EXPECT_EQ(ENOENT, makeWritable(path("none").c_str(), changed));
  EXPECT_EQ(static_cast<int>(~static_cast<unsigned>(UMASK) & 0777), getAllowedOpenFilePermissions());
}

TEST_F(FileAccessTest, DirectoryIterationSkipsDotEntries) {
  writeFile("x", "");
  writeFile("y", "");
  // A directory lists its entries in no fixed order, so the names are compared as a set.
  std::set<std::string> names;
  DirectoryIterator it(dir_.c_str());
  for (; it != DirectoryIterator::end(); ++it) {
    names.insert(it->getName());
    EXPECT_TRUE(it->isRegularFile());
    EXPECT_FALSE(it->isDirectory());
    EXPECT_FALSE(it->isLink());
    EXPECT_EQ(path(it->getName()), it->getFullName());
  }
  EXPECT_EQ((std::set<std::string>{"x", "y"}), names);
  EXPECT_TRUE(it == DirectoryIterator::end());
  // Misuse of an entry that is not valid raises a catchable assertion.
  try {
    // The iterator has reached its end here, so it has no name to give.
    it->getName();
    FAIL() << "no assertion";
  } catch (Diagnose::AssertError& e) {
    e.mark_processed();
  }
  try {
    // Stepping past the end must raise the assertion too, not pass unnoticed.
    ++it;
    FAIL() << "no assertion";
  } catch (Diagnose::AssertError& e) {
    e.mark_processed();
  }
  // An empty or missing directory is not valid from the start.
  ASSERT_EQ(Diagnose::SYSRC_OK, directoryCreate(path("empty").c_str()));
  // An empty directory and a missing one look alike to a loop: both compare equal to end() before
  // the first step.
  EXPECT_TRUE(DirectoryIterator(path("empty").c_str()) == DirectoryIterator::end());
  EXPECT_TRUE(DirectoryIterator(path("none").c_str()) == DirectoryIterator::end());
}

TEST_F(FileAccessTest, EntryTransferHandsTheStreamOver) {
  writeFile("only", "");
  DirectoryEntry a(dir_.c_str());
  ASSERT_TRUE(a.isValid());
  DirectoryEntry b(std::move(a));
  // The moved-from entry is read on purpose: it must have become invalid, so that the stream has
  // one holder.
  EXPECT_FALSE(a.isValid());
  ASSERT_TRUE(b.isValid());
  EXPECT_STREQ("only", b.getName());
  DirectoryEntry c;
  // Move assignment into an entry that holds nothing must hand over the current name as well.
  c = std::move(b);
  EXPECT_FALSE(b.isValid());
  EXPECT_STREQ("only", c.getName());
  // Both have been moved from, and two invalid entries compare equal. This is what makes the
  // comparison with end() work.
  EXPECT_TRUE(a == b);
  EXPECT_FALSE(a == c);
}

TEST_F(FileAccessTest, CurrentDirectory) {
  char buf[PATH_MAX_LENGTH];
  EXPECT_TRUE(getCurrentDirectory(buf, sizeof buf));
  // Even the shortest path, "/", needs two bytes with its terminator. The test relies on this
  // failed call leaving the path in buf for the comparison below.
  EXPECT_FALSE(getCurrentDirectory(buf, 1));
  viz::string s(viz::allocator::global_allocator());
  EXPECT_TRUE(getCurrentDirectory(s));
  EXPECT_STREQ(buf, s.c_str());
}

}  // namespace
}  // namespace FileAccess
