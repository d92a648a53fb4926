#pragma once
// System::UX: one wrapper per operating-system call the basis layer uses,
// under the call's own name, with its arguments and result. Where the
// system has a 64-bit-offset variant, that is the one called.
//
// The wrappers add only repetition. Every wrapper except close, mprotect,
// opendir, getcwd, readdir and readdir_r repeats a call the system
// interrupted (EINTR), so callers never see EINTR. The data transfers (read,
// write, readv, writev, pread, pwrite) also repeat a call refused for lack
// of resources (EAGAIN, ENOMEM), yielding the processor in between, and
// give up with that error only on the 10,000th such refusal in one call.
// Everything else is the system's: failures come back as the system returns
// them (-1, null, an error number) with errno set; nothing throws or traces.
// No state, no locks: as thread-safe as the calls themselves.

#include <dirent.h>
#include <poll.h>
#include <stdio.h>
#include <sys/msg.h>
#include <sys/select.h>
#include <sys/sem.h>
#include <sys/shm.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/types.h>
#include <sys/uio.h>

#include <cstddef>
#include <cstdint>

namespace System {
namespace UX {

typedef struct stat64 statt;
typedef struct statvfs64 statvfst;

// The fourth argument of semctl.
union semun {
  int val;
  struct semid_ds* buf;
  unsigned short* array;
};

// ---- Data transfer: repeated on EINTR, and on EAGAIN/ENOMEM up to 10,000 times ----
ssize_t read(int fd, void* buf, size_t count);
ssize_t write(int fd, const void* buf, size_t count);
ssize_t readv(int fd, const struct iovec* iov, int iovcnt);
ssize_t writev(int fd, const struct iovec* iov, int iovcnt);
ssize_t pread(int fd, void* buf, size_t count, off64_t offset);
ssize_t pwrite(int fd, const void* buf, size_t count, off64_t offset);

// Complete transfers: repeat the transfer until `count` bytes moved or the
// system moved nothing (end of file: the total so far is returned). A count
// of 0 makes no call and returns 0. A failure returns -1 even when some bytes
// had already moved.
ssize_t readFull(int fd, void* buf, size_t count);
ssize_t writeFull(int fd, const void* buf, size_t count);
ssize_t preadFull(int fd, void* buf, size_t count, off64_t offset);
ssize_t pwriteFull(int fd, const void* buf, size_t count, off64_t offset);

// ---- Repeated on EINTR only ----
int open(const char* path, int flags, mode_t mode = 0);
int fcntl(int fd, int cmd, long arg = 0);
off64_t lseek(int fd, off64_t offset, int whence);
int ftrunc(int fd, off64_t length);
int truncate(const char* path, off64_t length);
int stat(const char* path, statt* buf);
int lstat(const char* path, statt* buf);
int fstat(int fd, statt* buf);
int statvfs(const char* path, statvfst* buf);
int access(const char* path, int mode);
int chmod(const char* path, mode_t mode);
int fchmod(int fd, mode_t mode);
int chown(const char* path, uid_t owner, gid_t group);
int fchown(int fd, uid_t owner, gid_t group);
int rename(const char* from, const char* to);
int unlink(const char* path);
int mkdir(const char* path, mode_t mode);
int rmdir(const char* path);
int mkfifo(const char* path, mode_t mode);
int mkstemp(char* path_template);
int chdir(const char* path);
mode_t umask(mode_t mask);
int closedir(DIR* dir);
int pipe(int fds[2]);
int dup2(int old_fd, int new_fd);
int poll(struct pollfd* fds, nfds_t nfds, int timeout_ms);
int fsync(int fd);
int fdatasync(int fd);
int munmap(void* addr, size_t length);
pid_t fork();
pid_t waitpid(pid_t pid, int* status, int options);
int kill(pid_t pid, int sig);
int execv(const char* path, char* const argv[]);
int execve(const char* path, char* const argv[], char* const envp[]);
int execvp(const char* file, char* const argv[]);
pid_t getpid();
pid_t getppid();
pid_t getsid(pid_t pid);
uid_t getuid();
uid_t geteuid();
gid_t getgid();
gid_t getegid();
int setuid(uid_t uid);
int setreuid(uid_t ruid, uid_t euid);
int setgid(gid_t gid);
int setregid(gid_t rgid, gid_t egid);
int shmget(key_t key, size_t size, int flags);
void* shmat(int id, const void* addr, int flags);  // (void*)-1 on failure
int shmdt(const void* addr);
int shmctl(int id, int cmd, struct shmid_ds* buf);
int semget(key_t key, int nsems, int flags);
int semop(int id, struct sembuf* ops, size_t nops);
int semctl(int id, int num, int cmd, semun arg = semun());
int msgget(key_t key, int flags);
int msgsnd(int id, const void* msg, size_t size, int flags);
ssize_t msgrcv(int id, void* msg, size_t size, long type, int flags);
int msgctl(int id, int cmd, struct msqid_ds* buf);
// The time-out left by an interrupted call is the one the repeat waits.
int select(int nfds, fd_set* readfds, fd_set* writefds, fd_set* exceptfds,
           struct timeval* timeout);
void* mmap(void* addr, size_t length, int prot, int flags, int fd, off64_t offset);  // MAP_FAILED

// ---- Not repeated ----
// A descriptor is released by the first close whatever it reports; a second
// close could release a descriptor another thread has opened meanwhile.
int close(int fd);
int mprotect(void* addr, size_t length, int prot);
DIR* opendir(const char* path);
char* getcwd(char* buf, size_t size);
// The entry lives in the calling thread's own buffer and stays valid until
// the same thread's next readdir; threads never share it.
struct dirent64* readdir(DIR* dir);
int readdir_r(DIR* dir, struct dirent64* entry, struct dirent64** result);

// ---- Further operations ----
// Waits `milliseconds` through select without descriptors, going on with the
// time left after an interruption; returns select's result. 0 only yields.
int sleep(uint64_t milliseconds);
// The system's text for `err`, or "<unknown>"; points into buf or at static
// text.
const char* strerror(int err, char* buf, size_t size);
// For call kind 1, fixed texts for ENOENT, EEXIST, EINVAL and ENOSPC;
// otherwise strerror.
const char* translate_errno(int err, int kind, char* buf, size_t size);
// Rounds `size` up to whole pages (and writes it back), then maps that much
// anonymous read-write memory, shared between processes when `shared`.
// Null when the mapping fails.
void* allocSystemPagesUncached(size_t& size, bool shared);
// Unmaps what allocSystemPagesUncached gave for `size`; true on success.
bool freeSystemPagesUncached(void* addr, size_t size);
// Does nothing and returns 0: no wrapper opens a mount table.
int endmntent(FILE* stream);

}  // namespace UX
}  // namespace System
