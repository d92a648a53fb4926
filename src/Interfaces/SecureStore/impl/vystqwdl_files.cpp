#include "Interfaces/SecureStore/impl/vystqwdl_files.hpp"

#include <errno.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <vector>

#include "Interfaces/SecureStore/impl/vystqwdl_messages.hpp"
#include "Interfaces/SecureStore/impl/vystqwdl_state.hpp"

namespace vystqwdl {
namespace impl {
namespace {

bool readWhole(const std::string& path, std::vector<unsigned char>& out) {
  Fd f(openStoreFile(path, O_RDONLY));
  if (!f.ok()) return false;
  out.clear();
  unsigned char buffer[1024];
  for (off_t off = 0;;) {
    const long n = readAt(f.fd, off, buffer, sizeof(buffer));
    if (n < 0) return false;
    if (n == 0) return true;
    out.insert(out.end(), buffer, buffer + n);
    off += n;
  }
}

}  // namespace

int hookFails(const char* step, const std::string& path) {
  EngineState& s = state();
  return s.hook != nullptr ? s.hook(step, path.c_str()) : 0;
}

void Fd::close() {
  // Every write is flushed with fsync before, which reports what a close could.
  if (fd >= 0) (void)::close(fd);
  fd = -1;
}

// A FIFO, device or directory in place of a store file would hang a read
// (a FIFO without a writer) or feed it endless bytes: the open never waits,
// and anything but a regular file is refused with kNotRegular. So is a
// symbolic link (never followed: it could lead a write, or a read of the
// records, to any file the caller may open), a file of another user, and for
// a write a file with a second name somewhere else.
int openStoreFile(const std::string& path, int flags) {
  const int fd = ::open(path.c_str(), flags | O_NONBLOCK | O_CLOEXEC | O_NOFOLLOW);
  struct stat st;
  const bool directory = fd < 0 && errno == EISDIR;  // refused for writing before we can look
  const bool link = fd < 0 && errno == ELOOP;        // O_NOFOLLOW met a symbolic link
  if (fd < 0 && !directory && !link) return -1;
  if (directory || link || ::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    if (fd >= 0) (void)::close(fd);  // opened for a look only: nothing was written through it
    VYSTQWDL_MSG(VYSTQWDL_TRCERR, "File \"%s\" is not a regular file", path.c_str());
    state().notRegular = true;
    return kNotRegular;
  }
  const bool writing = (flags & O_ACCMODE) != O_RDONLY;
  if (st.st_uid != ::geteuid() || (writing && st.st_nlink != 1)) {
    (void)::close(fd);  // nothing was written through it
    VYSTQWDL_MSG(VYSTQWDL_TRCERR, "File \"%s\" is not a regular file of this user with one name only", path.c_str());
    state().notRegular = true;
    return kNotRegular;
  }
  const int fl = ::fcntl(fd, F_GETFL);
  if (fl < 0 || ::fcntl(fd, F_SETFL, fl & ~O_NONBLOCK) != 0) {
    (void)::close(fd);  // nothing was written through it
    return -1;
  }
  return fd;
}

int createPrivate(const std::string& path, int flags) {
  const int fd = ::open(path.c_str(), flags | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd >= 0 && ::fchmod(fd, 0600) != 0) {
    const int e = errno;
    (void)::close(fd);  // nothing was written through it
    errno = e;
    return -1;
  }
  return fd;
}

long readAt(int fd, off_t off, void* buffer, std::size_t n) {
  std::size_t done = 0;
  while (done < n) {
    const ssize_t r = ::pread(fd, static_cast<char*>(buffer) + done, n - done, off + static_cast<off_t>(done));
    if (r < 0 && errno == EINTR) continue;
    if (r < 0) return -1;
    if (r == 0) break;
    done += static_cast<std::size_t>(r);
  }
  return static_cast<long>(done);
}

bool writeAt(int fd, off_t off, const void* data, std::size_t n) {
  std::size_t done = 0;
  while (done < n) {
    const ssize_t r = ::pwrite(fd, static_cast<const char*>(data) + done, n - done, off + static_cast<off_t>(done));
    if (r < 0 && errno == EINTR) continue;
    if (r <= 0) return false;
    done += static_cast<std::size_t>(r);
  }
  return true;
}

bool exists(const std::string& path) {
  struct stat st;
  return ::lstat(path.c_str(), &st) == 0;
}

bool writeTemporary(const std::string& tmp, const unsigned char* data, std::size_t n) {
  // A leftover of an earlier attempt, if any; the exclusive create below
  // fails when it stayed.
  (void)::unlink(tmp.c_str());
  Fd f(createPrivate(tmp, O_WRONLY | O_TRUNC | O_EXCL));
  if (!f.ok()) return false;
  if (hookFails("temporary", tmp) != 0 || !writeAt(f.fd, 0, data, n) || ::fsync(f.fd) != 0) {
    f.close();
    (void)::unlink(tmp.c_str());  // the write failed already; the next attempt removes a leftover
    return false;
  }
  return true;
}

bool copyFile(const std::string& from, const std::string& to) {
  std::vector<unsigned char> content;
  if (!readWhole(from, content)) return false;
  const std::string tmp = to + ".tmp";
  if (!writeTemporary(tmp, content.data(), content.size())) return false;
  // The temporary is only a step to the linked name; the next copy's
  // writeTemporary removes a leftover.
  if (hookFails("backup", to) != 0 || ::link(tmp.c_str(), to.c_str()) != 0) {
    (void)::unlink(tmp.c_str());
    return false;
  }
  (void)::unlink(tmp.c_str());
  return true;
}

void syncDirectory(const std::string& file) {
  const std::size_t slash = file.rfind('/');
  const std::string dir = slash == std::string::npos ? "." : (slash == 0 ? "/" : file.substr(0, slash));
  Fd d(::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  // Only narrows the time in which a crash could undo the renames; they are
  // done either way.
  if (d.ok()) (void)::fsync(d.fd);
}

off_t fileSizeOf(int fd) {
  struct stat st;
  return ::fstat(fd, &st) == 0 ? st.st_size : 0;
}

}  // namespace impl
}  // namespace vystqwdl
