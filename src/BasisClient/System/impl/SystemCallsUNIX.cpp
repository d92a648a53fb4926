/*
 * Wraps the UNIX system calls so that callers need not handle interruption by signals themselves.
 * Data transfers go through retryTransfer, which also repeats EAGAIN and ENOMEM up to a limit;
 * most other calls go through retryInterrupted, and a few are passed on once. The Full variants
 * loop over the transfer wrappers until the whole count is moved, the data ends or a call fails.
 * Sleeping, error texts and page allocation are built on top of these wrappers. Unless noted
 * otherwise, a failure is answered as the system call answers it, with the reason in errno.
 */
#include "BasisClient/System/SystemCallsUNIX.hpp"

#include <errno.h>
#include <fcntl.h>
#include <stdlib.h>
#include <string.h>
#include <sys/mman.h>
#include <sys/time.h>
#include <sys/wait.h>
#include <unistd.h>

#include "BasisClient/System/Memory.hpp"
#include "BasisClient/System/impl/SystemCallRetry.hpp"
#include "kardo/src/krn/thr/thrtsd.h"

namespace System {
namespace UX {

using impl::retryInterrupted;
using impl::retryTransfer;

namespace impl {
// Called by retryTransfer between two refused attempts. It may change errno, which does no harm
// there, because the last refusal returns before yielding.
int yieldProcessor() { return UX::sleep(0); }
}  // namespace impl

// ---- Data transfer ----

ssize_t read(int fd, void* buf, size_t count) {
  // May answer fewer bytes than asked; readFull is the variant that goes on. On an empty
  // non-blocking descriptor, EAGAIN reaches the caller only after kMaxResourceRetries refusals.
  return retryTransfer([&] { return ::read(fd, buf, count); });
}

ssize_t write(int fd, const void* buf, size_t count) {
  return retryTransfer([&] { return ::write(fd, buf, count); });
}

ssize_t readv(int fd, const struct iovec* iov, int iovcnt) {
  return retryTransfer([&] { return ::readv(fd, iov, iovcnt); });
}

ssize_t writev(int fd, const struct iovec* iov, int iovcnt) {
  return retryTransfer([&] { return ::writev(fd, iov, iovcnt); });
}

// Works at the given offset and leaves the file position of fd alone, unlike read.
ssize_t pread(int fd, void* buf, size_t count, off64_t offset) {
  return retryTransfer([&] { return ::pread64(fd, buf, count, offset); });
}

ssize_t pwrite(int fd, const void* buf, size_t count, off64_t offset) {
  return retryTransfer([&] { return ::pwrite64(fd, buf, count, offset); });
}

namespace {

// Moves `count` bytes with `step(done)`, which transfers from position done
// on and answers what the rule-T wrapper answered.
template <class Step>
ssize_t transferFull(size_t count, Step step) {
  // No call is made for an empty transfer, so even an invalid descriptor gives 0 here.
  if (count == 0) return 0;
  size_t done = 0;
  for (;;) {
    const ssize_t r = step(done);
    // A failure hides what was already moved: writing 4196 bytes to a non-blocking pipe with room
    // for 4096 answers -1, though the first 4096 are in the pipe.
    if (r < 0) return r;
    // For reads this is the end of the data: asking 100 bytes of a 40-byte file gives 40, then 0,
    // and the answer is 40. Stopping here also keeps a step that moves nothing from looping
    // forever.
    if (r == 0) return static_cast<ssize_t>(done);
    done += static_cast<size_t>(r);
    if (done >= count) return static_cast<ssize_t>(done);
  }
}

}  // namespace

// An answer below count means that the data ended early; -1 means that a read failed, perhaps
// after part of buf was filled.
ssize_t readFull(int fd, void* buf, size_t count) {
  char* p = static_cast<char*>(buf);
  return transferFull(count, [&](size_t done) { return read(fd, p + done, count - done); });
}

ssize_t writeFull(int fd, const void* buf, size_t count) {
  const char* p = static_cast<const char*>(buf);
  return transferFull(count, [&](size_t done) { return write(fd, p + done, count - done); });
}

ssize_t preadFull(int fd, void* buf, size_t count, off64_t offset) {
  char* p = static_cast<char*>(buf);
  return transferFull(count, [&](size_t done) {
    // Buffer and file position must advance together. In a 40-byte file, 100 bytes from offset 25
    // give 15, then a read at offset 40 gives 0 and ends the loop.
    return pread(fd, p + done, count - done, offset + static_cast<off64_t>(done));
  });
}

ssize_t pwriteFull(int fd, const void* buf, size_t count, off64_t offset) {
  const char* p = static_cast<const char*>(buf);
  return transferFull(count, [&](size_t done) {
    return pwrite(fd, p + done, count - done, offset + static_cast<off64_t>(done));
  });
}

// ---- Repeated on EINTR only ----

int open(const char* path, int flags, mode_t mode) {
  return retryInterrupted(-1, [&] { return ::open64(path, flags, mode); });
}
// A command that waits, such as F_SETLKW, is taken up again after a signal, so a signal handler
// alone cannot end the wait.
int fcntl(int fd, int cmd, long arg) {
  return retryInterrupted(-1, [&] { return ::fcntl(fd, cmd, arg); });
}
off64_t lseek(int fd, off64_t offset, int whence) {
  return retryInterrupted(off64_t{-1}, [&] { return ::lseek64(fd, offset, whence); });
}
int ftrunc(int fd, off64_t length) {
  return retryInterrupted(-1, [&] { return ::ftruncate64(fd, length); });
}
int truncate(const char* path, off64_t length) {
  return retryInterrupted(-1, [&] { return ::truncate64(path, length); });
}
int stat(const char* path, statt* buf) {
  return retryInterrupted(-1, [&] { return ::stat64(path, buf); });
}
int lstat(const char* path, statt* buf) {
  return retryInterrupted(-1, [&] { return ::lstat64(path, buf); });
}
int fstat(int fd, statt* buf) {
  return retryInterrupted(-1, [&] { return ::fstat64(fd, buf); });
}
int statvfs(const char* path, statvfst* buf) {
  return retryInterrupted(-1, [&] { return ::statvfs64(path, buf); });
}
int access(const char* path, int mode) {
  return retryInterrupted(-1, [&] { return ::access(path, mode); });
}
int chmod(const char* path, mode_t mode) {
  return retryInterrupted(-1, [&] { return ::chmod(path, mode); });
}
int fchmod(int fd, mode_t mode) {
  return retryInterrupted(-1, [&] { return ::fchmod(fd, mode); });
}
int chown(const char* path, uid_t owner, gid_t group) {
  return retryInterrupted(-1, [&] { return ::chown(path, owner, group); });
}
int fchown(int fd, uid_t owner, gid_t group) {
  return retryInterrupted(-1, [&] { return ::fchown(fd, owner, group); });
}
int rename(const char* from, const char* to) {
  return retryInterrupted(-1, [&] { return ::rename(from, to); });
}
int unlink(const char* path) {
  return retryInterrupted(-1, [&] { return ::unlink(path); });
}
int mkdir(const char* path, mode_t mode) {
  return retryInterrupted(-1, [&] { return ::mkdir(path, mode); });
}
int rmdir(const char* path) {
  return retryInterrupted(-1, [&] { return ::rmdir(path); });
}
int mkfifo(const char* path, mode_t mode) {
  return retryInterrupted(-1, [&] { return ::mkfifo(path, mode); });
}
// The chosen name is written into path_template, which must therefore be a writable array ending
// in XXXXXX.
int mkstemp(char* path_template) {
  return retryInterrupted(-1, [&] { return ::mkstemp64(path_template); });
}
int chdir(const char* path) {
  return retryInterrupted(-1, [&] { return ::chdir(path); });
}
mode_t umask(mode_t mask) { return ::umask(mask); }  // cannot fail
int closedir(DIR* dir) {
  return retryInterrupted(-1, [&] { return ::closedir(dir); });
}
int pipe(int fds[2]) {
  return retryInterrupted(-1, [&] { return ::pipe(fds); });
}
int dup2(int old_fd, int new_fd) {
  return retryInterrupted(-1, [&] { return ::dup2(old_fd, new_fd); });
}
// Each attempt gets the whole timeout_ms, so the wait starts afresh after an interruption.
int poll(struct pollfd* fds, nfds_t nfds, int timeout_ms) {
  return retryInterrupted(-1, [&] { return ::poll(fds, nfds, timeout_ms); });
}
int fsync(int fd) {
  return retryInterrupted(-1, [&] { return ::fsync(fd); });
}
int fdatasync(int fd) {
  return retryInterrupted(-1, [&] { return ::fdatasync(fd); });
}
int munmap(void* addr, size_t length) {
  return retryInterrupted(-1, [&] { return ::munmap(addr, length); });
}
// Returns in both processes: the parent gets the child's id and the child gets 0. Neither equals
// -1, so both leave the retry loop.
pid_t fork() {
  return retryInterrupted(pid_t{-1}, [] { return ::fork(); });
}
pid_t waitpid(pid_t pid, int* status, int options) {
  return retryInterrupted(pid_t{-1}, [&] { return ::waitpid(pid, status, options); });
}
int kill(pid_t pid, int sig) {
  return retryInterrupted(-1, [&] { return ::kill(pid, sig); });
}
// Returns only on failure, since success replaces the program; the same holds for execve and
// execvp.
int execv(const char* path, char* const argv[]) {
  return retryInterrupted(-1, [&] { return ::execv(path, argv); });
}
int execve(const char* path, char* const argv[], char* const envp[]) {
  return retryInterrupted(-1, [&] { return ::execve(path, argv, envp); });
}
int execvp(const char* file, char* const argv[]) {
  return retryInterrupted(-1, [&] { return ::execvp(file, argv); });
}
// The plain id getters cannot fail and need no retry; getsid can, for example when no process has
// the given id.
pid_t getpid() { return ::getpid(); }
pid_t getppid() { return ::getppid(); }
pid_t getsid(pid_t pid) {
  return retryInterrupted(pid_t{-1}, [&] { return ::getsid(pid); });
}
uid_t getuid() { return ::getuid(); }
uid_t geteuid() { return ::geteuid(); }
gid_t getgid() { return ::getgid(); }
gid_t getegid() { return ::getegid(); }
int setuid(uid_t uid) {
  return retryInterrupted(-1, [&] { return ::setuid(uid); });
}
int setreuid(uid_t ruid, uid_t euid) {
  return retryInterrupted(-1, [&] { return ::setreuid(ruid, euid); });
}
int setgid(gid_t gid) {
  return retryInterrupted(-1, [&] { return ::setgid(gid); });
}
int setregid(gid_t rgid, gid_t egid) {
  return retryInterrupted(-1, [&] { return ::setregid(rgid, egid); });
}
int shmget(key_t key, size_t size, int flags) {
  return retryInterrupted(-1, [&] { return ::shmget(key, size, flags); });
}
// Failure is the address -1, not null, so callers must compare with that value.
void* shmat(int id, const void* addr, int flags) {
  return retryInterrupted(reinterpret_cast<void*>(-1), [&] { return ::shmat(id, addr, flags); });
}
int shmdt(const void* addr) {
  return retryInterrupted(-1, [&] { return ::shmdt(addr); });
}
int shmctl(int id, int cmd, struct shmid_ds* buf) {
  return retryInterrupted(-1, [&] { return ::shmctl(id, cmd, buf); });
}
int semget(key_t key, int nsems, int flags) {
  return retryInterrupted(-1, [&] { return ::semget(key, nsems, flags); });
}
int semop(int id, struct sembuf* ops, size_t nops) {
  return retryInterrupted(-1, [&] { return ::semop(id, ops, nops); });
}
int semctl(int id, int num, int cmd, semun arg) {
  return retryInterrupted(-1, [&] { return ::semctl(id, num, cmd, arg); });
}
int msgget(key_t key, int flags) {
  return retryInterrupted(-1, [&] { return ::msgget(key, flags); });
}
int msgsnd(int id, const void* msg, size_t size, int flags) {
  return retryInterrupted(-1, [&] { return ::msgsnd(id, msg, size, flags); });
}
ssize_t msgrcv(int id, void* msg, size_t size, long type, int flags) {
  return retryInterrupted(ssize_t{-1}, [&] { return ::msgrcv(id, msg, size, type, flags); });
}
int msgctl(int id, int cmd, struct msqid_ds* buf) {
  return retryInterrupted(-1, [&] { return ::msgctl(id, cmd, buf); });
}
int select(int nfds, fd_set* readfds, fd_set* writefds, fd_set* exceptfds,
           struct timeval* timeout) {
  // Linux leaves the time not yet waited in *timeout.
  return retryInterrupted(-1, [&] { return ::select(nfds, readfds, writefds, exceptfds, timeout); });
}
// Failure is MAP_FAILED, not null; allocSystemPagesUncached turns it into null for its callers.
void* mmap(void* addr, size_t length, int prot, int flags, int fd, off64_t offset) {
  return retryInterrupted(MAP_FAILED,
                          [&] { return ::mmap64(addr, length, prot, flags, fd, offset); });
}

// ---- Not repeated ----

int close(int fd) { return ::close(fd); }
int mprotect(void* addr, size_t length, int prot) { return ::mprotect(addr, length, prot); }
DIR* opendir(const char* path) { return ::opendir(path); }
char* getcwd(char* buf, size_t size) { return ::getcwd(buf, size); }
struct dirent64* readdir(DIR* dir) { return ThrTs_readdir64(dir); }
int readdir_r(DIR* dir, struct dirent64* entry, struct dirent64** result) {
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
  return ::readdir64_r(dir, entry, result);
#pragma GCC diagnostic pop
}

// ---- Further operations ----

int sleep(uint64_t milliseconds) {
  timeval tv;
  // Splitting keeps tv_usec below one million, as select requires: 1500 ms becomes 1 s and 500000
  // us.
  tv.tv_sec = static_cast<time_t>(milliseconds / 1000);
  tv.tv_usec = static_cast<suseconds_t>(milliseconds % 1000 * 1000);
  // With no descriptors to watch, select is a plain timed wait. An interrupted attempt leaves the
  // remaining time in tv, so the repetition waits only for the rest; 0 ms returns at once.
  return UX::select(0, nullptr, nullptr, nullptr, &tv);
}

// Callers must use the returned pointer, not buf, since the text may lie elsewhere. If it does lie
// in buf, it lasts only as long as buf does.
const char* strerror(int err, char* buf, size_t size) {
  if (buf == nullptr || size == 0) return "<unknown>";
  // Emptied first, so that a buffer left unwritten is recognised below as having no text.
  buf[0] = 0;
  // The GNU form answers either buf or a static text of its own.
  const char* text = ::strerror_r(err, buf, size);
  return text != nullptr && text[0] != 0 ? text : "<unknown>";
}

// Kind 1 has its own wording for four errors and then leaves buf untouched. Other errors and other
// kinds get the system text: EEXIST reads "identifier already exists" for kind 1, but the strerror
// text for kind 2.
const char* translate_errno(int err, int kind, char* buf, size_t size) {
  if (kind == 1) {
    switch (err) {
      case ENOENT: return "ENOENT: identifier does not exist";
      case EEXIST: return "EEXIST: identifier already exists";
      case EINVAL: return "EINVAL: invalid parameter passed";
      case ENOSPC: return "ENOSPC: system imposed limit exceeded";
      default: break;
    }
  }
  return UX::strerror(err, buf, size);
}

namespace {
// size rounded up to whole pages, or 0 when that does not fit.
size_t roundToPages(size_t size) {
  const size_t page = static_cast<size_t>(getSystemPageSize());
  const size_t rest = size % page;
  if (rest == 0) return size;
  // Checked before adding, because the sum would wrap round to a small size. With 4096-byte pages,
  // 5000 leaves a rest of 904 and becomes 5000 + 3192 = 8192, while SIZE_MAX - 1 lacks 2 bytes to
  // a full page and gives 0.
  if (size > SIZE_MAX - (page - rest)) return 0;
  return size + (page - rest);
}
}  // namespace

// On success size holds the rounded length actually mapped. The memory starts zeroed; with shared
// set, children forked later see the same pages, otherwise they get copies on write.
void* allocSystemPagesUncached(size_t& size, bool shared) {
  const size_t rounded = roundToPages(size);
  // A rounded 0 means overflow only if size was not 0 itself, and size is then left unchanged. A
  // request for 0 bytes goes on to mmap, which refuses an empty mapping, so it also ends in null.
  if (rounded == 0 && size != 0) return nullptr;
  size = rounded;
  void* p = UX::mmap(nullptr, size, PROT_READ | PROT_WRITE,
                     (shared ? MAP_SHARED : MAP_PRIVATE) | MAP_ANONYMOUS, -1, 0);
  return p == MAP_FAILED ? nullptr : p;
}

// Rounds as the allocation did, so both the requested and the rounded size free the whole block:
// with 4096-byte pages, 4097 and 8192 both unmap 8192 bytes. A size too large to round becomes 0,
// which munmap refuses, giving false.
bool freeSystemPagesUncached(void* addr, size_t size) {
  return UX::munmap(addr, roundToPages(size)) == 0;
}

// The argument is not looked at, so null is accepted.
int endmntent(FILE*) { return 0; }

}  // namespace UX
}  // namespace System
