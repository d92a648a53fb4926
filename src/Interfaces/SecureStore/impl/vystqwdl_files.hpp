#pragma once
// File access of the store engine. Every store file is opened without
// following a link and without waiting, and only a regular file of this
// user is accepted (for a write, one with a single name); every file the
// engine makes is new and for its owner only (0600, whatever the umask).
// The file step seam (vystqwdl_setFileStepHook) can make a named step fail
// as a full disk would. Callers hold the engine's mutex.

#include <sys/types.h>

#include <cstddef>
#include <string>

namespace vystqwdl {
namespace impl {

// Non-zero when the test seam makes the file step `step` on `path` fail.
int hookFails(const char* step, const std::string& path);

// An open file descriptor, closed when it goes.
struct Fd {
  int fd = -1;
  Fd() = default;
  explicit Fd(int f) : fd(f) {}
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  ~Fd() { close(); }
  void close();
  bool ok() const { return fd >= 0; }
};

// What openStoreFile gives for a file it refuses.
inline constexpr int kNotRegular = -2;

// Opens a store file with `flags`; the descriptor, -1 (errno set) when it
// cannot be opened, or kNotRegular when it is no regular file of this user
// (a FIFO, device, directory or symbolic link, another user's file, or for
// a write a file with a second name). A refusal is collected as a message
// and marks state().notRegular.
int openStoreFile(const std::string& path, int flags);

// Creates `path` anew (never one that was there, nor the target of a link in
// its place), mode 0600; the descriptor or -1.
int createPrivate(const std::string& path, int flags);

// Reads up to n bytes at off; the count read, -1 on an error.
long readAt(int fd, off_t off, void* buffer, std::size_t n);

// Writes all n bytes at off.
bool writeAt(int fd, off_t off, const void* data, std::size_t n);

// True when something (a link included) has the name `path`.
bool exists(const std::string& path);

// Writes a whole new file `tmp`, flushes it and leaves it for the caller to
// rename; on a failure `tmp` is removed as far as unlink can.
bool writeTemporary(const std::string& tmp, const unsigned char* data, std::size_t n);

// A byte copy of the store file `from`, made complete before it appears
// under the name `to`.
bool copyFile(const std::string& from, const std::string& to);

// Flushes the directory that holds `file`, so that renames in it last.
void syncDirectory(const std::string& file);

// The size of an open file, 0 when it cannot be had.
off_t fileSizeOf(int fd);

}  // namespace impl
}  // namespace vystqwdl
