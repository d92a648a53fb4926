// Descriptor and name operations of FileAccess.

#include "BasisClient/IO/FileAccess/SimpleFile.hpp"

#include <errno.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <time.h>

#include <cstring>

#include "BasisClient/System/SystemCallsUNIX.hpp"
#include "viz/ext/time.hpp"

namespace FileAccess {

namespace {

// Bytes moved per read and write in fileCopy. The buffer lives on the stack, so the size also
// bounds that frame.
constexpr std::size_t kCopyChunk = 4096;
constexpr std::uint64_t kMillisPerDay = 86400000u;
constexpr mode_t kPermissionBits = 0777;

// The umask can be read only by setting one, so it is set to 0 and put back at once. In between
// the process runs with no mask, and a file created then would get its full mode.
std::int32_t readUmask() {
  const mode_t old = System::UX::umask(0);
  System::UX::umask(old);
  return static_cast<std::int32_t>(old);
}

// Reads errno, so pass the system call's result directly: another call in between could overwrite
// the code. Any result other than 0 counts as failure.
Diagnose::SysRC rcOf(int result) { return result == 0 ? Diagnose::SYSRC_OK : errno; }

// Turns seconds since the epoch into milliseconds of local wall clock time. The day count gives
// whole days and the time of day is added: 01:02:03 local is 3723 seconds, or 3723000 ms on top of
// the days.
std::uint64_t localMillis(time_t seconds) {
  struct tm local;
  if (localtime_r(&seconds, &local) == nullptr) return INVALID_TIMESTAMP;
  try {
    // struct tm counts years from 1900 and months from 0, so 124 and 0 become 2024 and 1.
    const viz::time_date day(local.tm_year + 1900, local.tm_mon + 1, local.tm_mday);
    return day.days() * kMillisPerDay +
           static_cast<std::uint64_t>(local.tm_hour * 3600 + local.tm_min * 60 + local.tm_sec) * 1000u;
  } catch (...) {
    // A date outside the time type's range has no local form here.
    return INVALID_TIMESTAMP;
  }
}

// errno is cleared first, so that after a successful call a caller does not find a code left by an
// earlier failure.
bool statName(const char* name, System::UX::statt& st) {
  errno = 0;
  return System::UX::stat(name, &st) == 0;
}

bool statFd(FileDescriptor fd, System::UX::statt& st) {
  errno = 0;
  return System::UX::fstat(fd, &st) == 0;
}

}  // namespace

// Taken once during initialization. A later change of the process umask does not show here.
const std::int32_t UMASK = readUmask();

// Returns an open descriptor, or INVALID_FILE_DESCRIPTOR with the cause in errno. lockError is
// true only when the open worked but the lock was refused, which lets a caller tell a busy file
// from one it cannot open.
FileDescriptor fileOpen(const char* fileName, Mode mode, AccessRights access, Flags flags,
                        bool& lockError) {
  lockError = false;
  int oflags = mode == MODE_WRITE ? O_WRONLY : mode == MODE_READWRITE ? O_RDWR : O_RDONLY;
  if ((flags & FLAG_ASYNC_DIRECT) != 0) oflags |= O_DIRECT;
  // FLAG_MUST_NOT_EXIST is tested first and so wins when both existence flags are given. With
  // neither flag a missing file is created, even for MODE_READ.
  if ((flags & FLAG_MUST_NOT_EXIST) != 0) {
    oflags |= O_CREAT | O_EXCL;
  } else if ((flags & FLAG_MUST_EXIST) == 0) {
    oflags |= O_CREAT;
  }
  if ((flags & FLAG_APPEND) != 0) oflags |= O_APPEND;
  // The lock taken below is exclusive, and fcntl grants a write lock only on a descriptor open for
  // writing, so MODE_READ takes none.
  const bool locks = mode != MODE_READ && (flags & FLAG_NO_LOCK) == 0;
  const bool truncate = (flags & FLAG_TRUNCATE) != 0;
  // With a lock to take, the file is emptied only once the lock is held:
  // a file another process holds must not lose its contents.
  if (truncate && !locks) oflags |= O_TRUNC;
  const FileDescriptor fd =
      System::UX::open(fileName, oflags, static_cast<mode_t>(access) & kPermissionBits);
  if (fd == INVALID_FILE_DESCRIPTOR || !locks) return fd;
  const Diagnose::SysRC rc = fileLock(fd, true, true);
  if (rc != Diagnose::SYSRC_OK) {
    lockError = true;
    System::UX::close(fd);
    // close may change errno, so the code of the failed lock is put back after it.
    errno = rc;
    return INVALID_FILE_DESCRIPTOR;
  }
  // Reached only with the lock held. A failure here closes the descriptor, which gives up the lock
  // too, and leaves lockError false.
  if (truncate && System::UX::ftrunc(fd, 0) != 0) {
    const int err = errno;
    System::UX::close(fd);
    errno = err;
    return INVALID_FILE_DESCRIPTOR;
  }
  return fd;
}

Diagnose::SysRC fileClose(FileDescriptor fd) { return rcOf(System::UX::close(fd)); }
Diagnose::SysRC fileSync(FileDescriptor fd) { return rcOf(System::UX::fsync(fd)); }
Diagnose::SysRC fileDataSync(FileDescriptor fd) { return rcOf(System::UX::fdatasync(fd)); }
Diagnose::SysRC fileResize(FileDescriptor fd, std::int64_t newSize) {
  return rcOf(System::UX::ftrunc(fd, newSize));
}

// Tries fsync up to four times, pausing after each of the first three failures. Errors outside the
// listed ones end the attempts at once. Nothing is reported to the caller.
void forceFileSync(FileDescriptor fd) {
  for (int attempt = 0; attempt < 4; ++attempt) {
    if (System::UX::fsync(fd) == 0) return;
    const int err = errno;
    if (err != EINTR && err != EIO && err != EAGAIN && err != ENOSPC) return;
    if (attempt < 3) System::UX::sleep(500);
  }
}

// Passes on the result of read: the bytes read, which may be fewer than size, 0 at the end of the
// file, or a negative value on error.
std::int64_t fileRead(FileDescriptor fd, void* buffer, std::size_t size) {
  return System::UX::read(fd, buffer, size);
}

std::int64_t fileWrite(FileDescriptor fd, const void* buffer, std::size_t size) {
  return System::UX::write(fd, buffer, size);
}

std::int64_t fileSize(FileDescriptor fd) {
  System::UX::statt st;
  return statFd(fd, st) ? static_cast<std::int64_t>(st.st_size) : INVALID_FILESIZE;
}

// Whole seconds scaled to milliseconds, so the result is a multiple of 1000 unless it is
// INVALID_TIMESTAMP.
std::uint64_t fileModificationTimeUTC(FileDescriptor fd) {
  System::UX::statt st;
  return statFd(fd, st) ? static_cast<std::uint64_t>(st.st_mtime) * 1000u : INVALID_TIMESTAMP;
}

std::uint64_t fileModificationTime(FileDescriptor fd) {
  System::UX::statt st;
  return statFd(fd, st) ? localMillis(st.st_mtime) : INVALID_TIMESTAMP;
}

// Sets or clears a POSIX record lock without waiting: a conflict returns EAGAIN or EACCES at once.
// Such locks belong to the process, so they do not exclude its own descriptors, and closing any
// descriptor of the file drops them all.
Diagnose::SysRC fileLock(FileDescriptor fd, bool lock, bool exclusive) {
  struct flock fl;
  std::memset(&fl, 0, sizeof fl);
  fl.l_type = !lock ? F_UNLCK : exclusive ? F_WRLCK : F_RDLCK;
  fl.l_whence = SEEK_SET;
  fl.l_start = 0;
  fl.l_len = 0;  // the whole file, however long it grows
  return rcOf(System::UX::fcntl(fd, F_SETLK, reinterpret_cast<long>(&fl)));
}

Diagnose::SysRC fileLockExclusive(FileDescriptor fd) { return fileLock(fd, true, true); }
Diagnose::SysRC fileUnlock(FileDescriptor fd) { return fileLock(fd, false, false); }

std::int64_t fileSize(const char* fileName) {
  System::UX::statt st;
  return statName(fileName, st) ? static_cast<std::int64_t>(st.st_size) : INVALID_FILESIZE;
}

std::uint64_t fileModificationTimeUTC(const char* fileName) {
  System::UX::statt st;
  return statName(fileName, st) ? static_cast<std::uint64_t>(st.st_mtime) * 1000u : INVALID_TIMESTAMP;
}

std::uint64_t fileModificationTime(const char* fileName) {
  System::UX::statt st;
  return statName(fileName, st) ? localMillis(st.st_mtime) : INVALID_TIMESTAMP;
}

// stat follows links, so a link to a regular file counts as one, while a directory or a dangling
// link gives false.
bool fileExists(const char* fileName) {
  System::UX::statt st;
  return System::UX::stat(fileName, &st) == 0 && S_ISREG(st.st_mode);
}

bool directoryExists(const char* name) {
  System::UX::statt st;
  return System::UX::stat(name, &st) == 0 && S_ISDIR(st.st_mode);
}

// unlink removes the name given. For a symbolic link that is the link, not its target.
Diagnose::SysRC fileDelete(const char* fileName) { return rcOf(System::UX::unlink(fileName)); }

Diagnose::SysRC fileRename(const char* source, const char* destination) {
  return rcOf(System::UX::rename(source, destination));
}

// Copies contents only, not times or permissions. Without createNew or append an existing
// destination is replaced. An error during the copy loop leaves the part written so far in the
// destination.
Diagnose::SysRC fileCopy(const char* source, const char* destination, bool createNew, bool append,
                         bool forceSync) {
  bool lockError = false;
  // The source is opened first, so a missing source fails before any destination is created.
  const FileDescriptor in = fileOpen(source, MODE_READ, DEFAULT_ACCESS_RIGHTS, FLAG_MUST_EXIST, lockError);
  if (in == INVALID_FILE_DESCRIPTOR) return errno;
  // FLAG_TRUNCATE is left out on purpose: emptying must wait until the two files are known to
  // differ.
  Flags flags = createNew ? FLAG_MUST_NOT_EXIST : FLAG_NONE;
  if (append) flags = flags | FLAG_APPEND;
  const FileDescriptor out = fileOpen(destination, MODE_WRITE, DEFAULT_ACCESS_RIGHTS, flags, lockError);
  if (out == INVALID_FILE_DESCRIPTOR) {
    const int err = errno;
    System::UX::close(in);
    return err;
  }
  // A file copied onto itself would be emptied by the truncation below, or
  // grow without end when appended to.
  System::UX::statt inStat;
  System::UX::statt outStat;
  // Device and inode together identify a file, so this also catches the same file reached through
  // a link or another spelling of its path.
  if (statFd(in, inStat) && statFd(out, outStat) && inStat.st_dev == outStat.st_dev &&
      inStat.st_ino == outStat.st_ino) {
    System::UX::close(out);
    System::UX::close(in);
    return EINVAL;
  }
  // Replacing a longer file must not leave its old tail behind the copy; the
  // lock is held by now.
  if (!createNew && !append && System::UX::ftrunc(out, 0) != 0) {
    const int err = errno;
    System::UX::close(out);
    System::UX::close(in);
    return err;
  }
  char buffer[kCopyChunk];
  Diagnose::SysRC rc = Diagnose::SYSRC_OK;
  for (;;) {
    errno = 0;
    // A file of 10003 bytes takes reads of 4096, 4096 and 1811 bytes, then one of 0 that ends the
    // loop.
    const std::int64_t got = fileRead(in, buffer, sizeof buffer);
    if (got == 0) break;
    if (got < 0) {
      rc = errno != 0 ? errno : EIO;
      break;
    }
    errno = 0;
    const std::int64_t put = fileWrite(out, buffer, static_cast<std::size_t>(got));
    if (put != got) {
      // A short write sets no errno; it must still not pass for success.
      rc = errno != 0 ? errno : EIO;
      break;
    }
  }
  if (rc != Diagnose::SYSRC_OK) {
    System::UX::close(out);
    System::UX::close(in);
    return rc;
  }
  if (forceSync) forceFileSync(out);
  System::UX::close(out);
  System::UX::close(in);
  return Diagnose::SYSRC_OK;
}

Diagnose::SysRC directoryCreate(const char* name) { return rcOf(System::UX::mkdir(name, 0771)); }

Diagnose::SysRC directoryRemove(const char* name) { return rcOf(System::UX::rmdir(name)); }

// Removes the contents depth first, then the directory itself. A missing name or one that is not a
// directory gives SYSRC_PATH_NOT_FOUND.
Diagnose::SysRC directoryRemoveRecursively(const char* name) {
  if (!directoryExists(name)) return Diagnose::SYSRC_PATH_NOT_FOUND;
  // A link to a directory goes as a link, as it does inside the tree:
  // emptying its target would remove files outside the tree named.
  System::UX::statt st;
  if (System::UX::lstat(name, &st) == 0 && S_ISLNK(st.st_mode)) return fileDelete(name);
  {
    // Cleared so that ENAMETOOLONG below can only come from building the iterator. An empty
    // directory also yields an invalid entry, but must go on to be removed.
    errno = 0;
    DirectoryIterator it(name);
    if (!it->isValid() && errno == ENAMETOOLONG) return ENAMETOOLONG;
    for (; it != DirectoryIterator::end(); ++it) {
      const char* full = it->getFullName();
      // A name that does not fit would be cut to another file's name.
      if (full == nullptr) continue;
      // isLink keeps the recursion inside the tree: a link to a directory is unlinked like a file.
      if (it->isDirectory() && !it->isLink()) {
        directoryRemoveRecursively(full);
      } else {
        fileDelete(full);
      }
    }
  }
  // Results for single entries are not collected. Whatever could not be removed makes this rmdir
  // fail, usually with ENOTEMPTY, and so reaches the caller.
  return directoryRemove(name);
}

// Creates each missing directory along the path. SYSRC_ALREADY_EXISTS means nothing had to be
// created, which includes the empty path. On failure the levels already created stay.
Diagnose::SysRC pathCreate(const char* path) {
  const std::size_t len = strnlen(path, PATH_MAX_LENGTH + 1);
  if (len > PATH_MAX_LENGTH) return ENAMETOOLONG;
  // Two bytes beyond the longest path: one for an added slash, one for the terminator.
  char work[PATH_MAX_LENGTH + 2];
  std::memcpy(work, path, len);
  std::size_t end = len;
  if (len > 0 && work[len - 1] != '/') work[end++] = '/';
  work[end] = 0;
  bool created = false;
  // Each slash is cut to a terminator in turn: "a/b" becomes "a/b/" and is checked as "a", then
  // "a/b". Starting at 1 skips the leading slash of an absolute path.
  for (std::size_t i = 1; i < end; ++i) {
    if (work[i] != '/') continue;
    work[i] = 0;
    if (!directoryExists(work)) {
      const Diagnose::SysRC rc = directoryCreate(work);
      if (rc != Diagnose::SYSRC_OK) return rc;
      created = true;
    }
    work[i] = '/';
  }
  return created ? Diagnose::SYSRC_OK : Diagnose::SYSRC_ALREADY_EXISTS;
}

AccessRights getPermissions(const char* name) {
  System::UX::statt st;
  if (System::UX::stat(name, &st) != 0) return INVALID_ACCESS_RIGHTS;
  return static_cast<AccessRights>(st.st_mode & kPermissionBits);
}

Diagnose::SysRC setPermissions(const char* name, AccessRights rights) {
  return rcOf(System::UX::chmod(name, static_cast<mode_t>(rights) & kPermissionBits));
}

// Gives the owner read and write permission, and search permission on a directory. changed tells
// only whether the write bit was missing: a directory at 0600 becomes 0700 with changed false. It
// is not set on failure.
Diagnose::SysRC makeWritable(const char* name, bool& changed) {
  errno = 0;
  System::UX::statt st;
  if (System::UX::stat(name, &st) != 0) return errno;
  const bool dir = S_ISDIR(st.st_mode);
  const bool writable = (st.st_mode & S_IWUSR) != 0;
  if (writable && !(dir && (st.st_mode & S_IXUSR) == 0)) {
    changed = false;
    return Diagnose::SYSRC_OK;
  }
  mode_t mode = st.st_mode | S_IRUSR | S_IWUSR;
  if (dir) mode |= S_IXUSR;
  // 07777 strips the file type from st_mode but keeps the set-id and sticky bits.
  if (System::UX::chmod(name, mode & 07777) != 0) return errno;
  changed = !writable;
  return Diagnose::SYSRC_OK;
}

// Clears only the owner's write bit and makes sure the owner can read: 0666 becomes 0466. Group
// and others keep their bits.
Diagnose::SysRC makeReadOnly(const char* name, bool& changed) {
  errno = 0;
  System::UX::statt st;
  if (System::UX::stat(name, &st) != 0) return errno;
  if ((st.st_mode & S_IWUSR) == 0) {
    changed = false;
    return Diagnose::SYSRC_OK;
  }
  const mode_t mode = (st.st_mode & ~static_cast<mode_t>(S_IWUSR)) | S_IRUSR;
  if (System::UX::chmod(name, mode & 07777) != 0) return errno;
  changed = true;
  return Diagnose::SYSRC_OK;
}

DeviceID getDeviceID(const char* name) {
  System::UX::statt st;
  return System::UX::stat(name, &st) == 0 ? static_cast<DeviceID>(st.st_dev) : INVALID_DEVICEID;
}

// Bytes available to unprivileged users, counted in fragments of f_frsize. All bits set means the
// call failed.
std::uint64_t freeSpace(const char* path) {
  System::UX::statvfst st;
  if (System::UX::statvfs(path, &st) != 0) return ~static_cast<std::uint64_t>(0);
  return static_cast<std::uint64_t>(st.f_frsize) * st.f_bavail;
}

// size must include the terminator; a buffer that is too small gives false.
bool getCurrentDirectory(char* buffer, std::size_t size) {
  return System::UX::getcwd(buffer, size) != nullptr;
}

bool getCurrentDirectory(viz::string& result) {
  char buffer[PATH_MAX_LENGTH];
  if (!getCurrentDirectory(buffer, sizeof buffer)) return false;
  result.assign(buffer);
  return true;
}

// The permission bits the umask lets through: 022 leaves 0755.
AccessRights getAllowedOpenFilePermissions() {
  return static_cast<AccessRights>(~static_cast<unsigned>(UMASK) & kPermissionBits);
}

FileGuard::~FileGuard() {
  if (m_FileDescriptor != INVALID_FILE_DESCRIPTOR) System::UX::close(m_FileDescriptor);
}

}  // namespace FileAccess
