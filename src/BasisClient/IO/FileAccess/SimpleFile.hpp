#pragma once

// FileAccess: the basis layer's portable file interface over the system-call
// wrappers: opening, locking, reading, writing, syncing, copying and deleting
// files; permissions, sizes, times and free space; directories; and pure
// string work on paths.
//
// Failures come back as values (Diagnose::SysRC, -1, the INVALID_ constants)
// and never as exceptions. Only misuse of a not valid DirectoryEntry and an
// absolute sub path given to joinPath raise Diagnose::AssertError. Paths are
// never cut to fit a fixed buffer: a path that does not fit PATH_MAX_LENGTH
// (or a directory entry's full name that does not fit its buffer) is refused
// with ENAMETOOLONG, since a cut path can name another file.
//
// No locks: every function may run on any thread; a DirectoryEntry or
// DirectoryIterator belongs to one thread at a time. The file locks exclude
// other processes, not other threads of this one.

#include <dirent.h>

#include <cstddef>
#include <cstdint>

#include "BasisClient/Diagnose/SystemError.hpp"
#include "viz/base/ostream.hpp"
#include "viz/base/string.hpp"
#include "viz/ext/buffer_stream.hpp"

namespace viz {
class exception;
}  // namespace viz

namespace FileAccess {

constexpr const char* SEPARATOR = "/";
constexpr const char* PATH_SEPARATOR = ":";
constexpr std::size_t PATH_MAX_LENGTH = 512;
constexpr std::size_t MAX_PATH_MAX_LENGTH = 512;
constexpr std::size_t MIN_PATH_LENGTH = 1;

typedef std::int32_t FileDescriptor;
typedef std::uint64_t DeviceID;
typedef DIR* DIR_HANDLE;
typedef struct dirent64 DIR_ENTRY;

constexpr FileDescriptor INVALID_FILE_DESCRIPTOR = -1;
constexpr DIR_HANDLE INVALID_DIR_HANDLE = nullptr;
constexpr DeviceID INVALID_DEVICEID = ~static_cast<DeviceID>(0);
constexpr std::int64_t INVALID_FILESIZE = -1;
constexpr std::uint64_t INVALID_TIMESTAMP = 0;

enum Mode { MODE_READ = 0, MODE_WRITE = 1, MODE_READWRITE = 2 };

enum Flags {
  FLAG_NONE = 0,
  FLAG_ASYNC_DIRECT = 1,    // O_DIRECT
  FLAG_MUST_EXIST = 2,      // without it the file is created
  FLAG_MUST_NOT_EXIST = 4,  // O_CREAT | O_EXCL; wins over FLAG_MUST_EXIST
  FLAG_TRUNCATE = 8,        // emptied, once the lock (if any) is held
  FLAG_APPEND = 16,
  FLAG_NO_LOCK = 32,        // no exclusive lock after opening for writing
  ALL_FLAGS = 63,
};
inline Flags operator|(Flags a, Flags b) { return static_cast<Flags>(static_cast<int>(a) | b); }

enum AccessRights {
  NO_ACCESS_RIGHTS = 0,
  OTHER_EXECUTE = 1,
  OTHER_WRITE = 2,
  OTHER_READ = 4,
  GROUP_EXECUTE = 8,
  GROUP_WRITE = 16,
  GROUP_READ = 32,
  OWNER_EXECUTE = 64,
  OWNER_WRITE = 128,
  OWNER_READ = 256,
  FULL_EXECUTE_ACCESS_RIGHTS = 73,   // 0111
  FULL_WRITE_ACCESS_RIGHTS = 146,    // 0222
  FULL_READ_ACCESS_RIGHTS = 292,     // 0444
  RESTRICTED_ACCESS_RIGHTS = 416,    // 0640
  DEFAULT_ACCESS_RIGHTS = 436,       // 0664
  FULL_ACCESS_RIGHTS = 511,          // 0777
  INVALID_ACCESS_RIGHTS = -1,
};

// The process's file-creation mask, read once while the module loads.
extern const std::int32_t UMASK;

// ---- Descriptor operations: SYSRC_OK or the errno of the failing call ----

// Opens (see Flags); for writing, takes an exclusive lock without waiting
// unless FLAG_NO_LOCK. Returns the descriptor or INVALID_FILE_DESCRIPTOR
// with errno set; `lockError` tells whether the lock was what failed (then
// errno is the lock's code). `access` is limited to its nine permission bits.
FileDescriptor fileOpen(const char* fileName, Mode mode, AccessRights access, Flags flags,
                        bool& lockError);
Diagnose::SysRC fileClose(FileDescriptor fd);
Diagnose::SysRC fileSync(FileDescriptor fd);
Diagnose::SysRC fileDataSync(FileDescriptor fd);
Diagnose::SysRC fileResize(FileDescriptor fd, std::int64_t newSize);
// fsync, repeated up to three times 500 ms apart while it fails with EINTR,
// EIO, EAGAIN or ENOSPC; gives up silently.
void forceFileSync(FileDescriptor fd);
// One transfer each (short transfers are not repeated); -1 on failure.
std::int64_t fileRead(FileDescriptor fd, void* buffer, std::size_t size);
std::int64_t fileWrite(FileDescriptor fd, const void* buffer, std::size_t size);
// INVALID_FILESIZE / INVALID_TIMESTAMP on failure; errno is 0 after success.
std::int64_t fileSize(FileDescriptor fd);
// Milliseconds since 1970-01-01 UTC (whole seconds).
std::uint64_t fileModificationTimeUTC(FileDescriptor fd);
// The same instant as local wall-clock milliseconds.
std::uint64_t fileModificationTime(FileDescriptor fd);
// Record lock of the whole file without waiting: exclusive, shared, or none.
Diagnose::SysRC fileLock(FileDescriptor fd, bool lock, bool exclusive);
Diagnose::SysRC fileLockExclusive(FileDescriptor fd);
Diagnose::SysRC fileUnlock(FileDescriptor fd);

// ---- Name operations ----

std::int64_t fileSize(const char* fileName);
std::uint64_t fileModificationTimeUTC(const char* fileName);
std::uint64_t fileModificationTime(const char* fileName);
// A regular file / a directory (links followed).
bool fileExists(const char* fileName);
bool directoryExists(const char* name);
Diagnose::SysRC fileDelete(const char* fileName);
Diagnose::SysRC fileRename(const char* source, const char* destination);
// Copies source to destination, which is created (createNew: must not
// exist), appended to (append) or otherwise replaced: an existing longer
// destination keeps no stale tail.
Diagnose::SysRC fileCopy(const char* source, const char* destination, bool createNew, bool append,
                         bool forceSync);
// Mode 0771 reduced by the mask.
Diagnose::SysRC directoryCreate(const char* name);
// Empty directories only.
Diagnose::SysRC directoryRemove(const char* name);
// SYSRC_PATH_NOT_FOUND when name is not a directory. Never descends
// through a symbolic link: a link inside the tree is removed as a file, and
// so is name itself when it is a link to a directory (its target is left
// as it is). An entry whose full name is too long is left alone (the final
// removal then fails).
Diagnose::SysRC directoryRemoveRecursively(const char* name);
// Creates every missing directory along path: SYSRC_OK when it created
// one, SYSRC_ALREADY_EXISTS when none was missing (also for ""),
// ENAMETOOLONG above PATH_MAX_LENGTH, or the first failure.
Diagnose::SysRC pathCreate(const char* path);
// The nine permission bits, or INVALID_ACCESS_RIGHTS.
AccessRights getPermissions(const char* name);
Diagnose::SysRC setPermissions(const char* name, AccessRights rights);
// Give the owner write (and read; search for a directory) / take the
// owner's write away; `changed` tells whether owner write changed.
Diagnose::SysRC makeWritable(const char* name, bool& changed);
Diagnose::SysRC makeReadOnly(const char* name, bool& changed);
DeviceID getDeviceID(const char* name);
// Bytes available to unprivileged users there, or all ones.
std::uint64_t freeSpace(const char* path);
// True when the working directory fitted.
bool getCurrentDirectory(char* buffer, std::size_t size);
bool getCurrentDirectory(viz::string& result);
// The permission bits the mask lets through.
AccessRights getAllowedOpenFilePermissions();

// ---- Path strings (no system calls) ----

// Absolute: not empty and starting with "/". The text form finds the
// length with a limit of PATH_MAX_LENGTH.
bool isAbsolute(const char* path, std::size_t length);
bool isAbsolute(const viz::string& path);
bool isAbsolute(const char* path);
bool isRelative(const char* path, std::size_t length);
bool isRelative(const viz::string& path);
bool isRelative(const char* path);
bool hasPathSeparators(const char* path);
// Equal after dropping one trailing "/" from each side; no other
// normalisation.
bool equalPath(const viz::string& a, const viz::string& b);

// parent + "/" (unless parent ends with one) + sub; an empty parent gives
// sub, an empty sub gives parent. An absolute sub path raises
// Diagnose::AssertError ("Invalid subpath"). Returns ENAMETOOLONG, writing
// nothing, when a text is longer than PATH_MAX_LENGTH or a string result
// would exceed PATH_MAX_LENGTH - 1 characters.
Diagnose::SysRC joinPath(const char* parent, std::size_t parentLength, const char* sub,
                         std::size_t subLength, viz::ostream& result);
Diagnose::SysRC joinPath(const char* parent, const char* sub, viz::ostream& result);
Diagnose::SysRC joinPath(const viz::string& parent, const viz::string& sub, viz::ostream& result);
Diagnose::SysRC joinPath(const viz::string& parent, const char* sub, viz::ostream& result);
Diagnose::SysRC joinPath(const char* parent, const viz::string& sub, viz::ostream& result);
Diagnose::SysRC joinPath(const char* parent, std::size_t parentLength, const char* sub,
                         std::size_t subLength, viz::string& result);
Diagnose::SysRC joinPath(const char* parent, const char* sub, viz::string& result);
Diagnose::SysRC joinPath(const viz::string& parent, const viz::string& sub, viz::string& result);
Diagnose::SysRC joinPath(const viz::string& parent, const char* sub, viz::string& result);
Diagnose::SysRC joinPath(const char* parent, const viz::string& sub, viz::string& result);

// Splits at the last "/" after dropping trailing ones: /a/b gives /a and b,
// /a gives / and a, a gives "" and a, / gives / and "". ENAMETOOLONG, with
// nothing written, above PATH_MAX_LENGTH.
Diagnose::SysRC splitPath(const char* fullPath, std::size_t length, viz::ostream& path,
                          viz::ostream& name);
Diagnose::SysRC splitPath(const char* fullPath, viz::ostream& path, viz::ostream& name);
Diagnose::SysRC splitPath(const viz::string& fullPath, viz::string& path, viz::string& name);

// ---- Directory iteration ----

// One entry of an open directory, or not valid. Transfers hand the open
// directory stream over; the source ends not valid.
class DirectoryEntry {
 public:
  DirectoryEntry();
  // The first entry other than "." and ".." of path; not valid when there
  // is none, the directory cannot be read or the path is too long (then
  // errno is ENAMETOOLONG).
  explicit DirectoryEntry(const char* path);
  DirectoryEntry(DirectoryEntry&& other);
  DirectoryEntry& operator=(DirectoryEntry&& other);
  ~DirectoryEntry();

  bool isValid() const { return m_DirHandle != INVALID_DIR_HANDLE; }
  // The calls below raise Diagnose::AssertError on an entry that is not valid.
  const char* getName() const;
  // The directory's path followed by the name; null when it does not fit.
  const char* getFullName() const;
  bool isDirectory() const;
  bool isRegularFile() const;
  bool isLink() const;
  bool operator==(const DirectoryEntry& other) const;

 private:
  friend class DirectoryIterator;
  void findFirst();
  void findNext();
  void reset();
  void take(DirectoryEntry& other);
  void checkValid(const char* message) const;

  viz::buffer_stream<512> m_Path;  // always ends in "/"
  mutable viz::buffer_stream<512> m_FullName;
  DIR_HANDLE m_DirHandle;
  DIR_ENTRY m_DirEntry;
};

class DirectoryIterator {
 public:
  DirectoryIterator();
  explicit DirectoryIterator(const char* path);
  explicit DirectoryIterator(const viz::string& path);
  DirectoryIterator(DirectoryIterator&& other) = default;
  DirectoryIterator& operator=(DirectoryIterator&& other) = default;

  // One shared iterator that is not valid.
  static const DirectoryIterator& end();
  // The next entry other than "." and "..".
  DirectoryEntry& operator++();
  const DirectoryEntry* operator->() const { return &m_DirEntry; }
  bool operator==(const DirectoryIterator& other) const { return m_DirEntry == other.m_DirEntry; }
  bool operator!=(const DirectoryIterator& other) const { return !(*this == other); }

 private:
  DirectoryEntry m_DirEntry;
};

// Owns a descriptor and closes it unless released.
class FileGuard {
 public:
  explicit FileGuard(FileDescriptor fd) : m_FileDescriptor(fd) {}
  FileGuard(const FileGuard&) = delete;
  FileGuard& operator=(const FileGuard&) = delete;
  ~FileGuard();
  FileDescriptor release() {
    const FileDescriptor fd = m_FileDescriptor;
    m_FileDescriptor = INVALID_FILE_DESCRIPTOR;
    return fd;
  }

 private:
  FileDescriptor m_FileDescriptor;
};

}  // namespace FileAccess

namespace viz {

// "DIRECT|MUST_EXIST|TRUNCATE|APPEND|MULTI_WRITERS" for the bits set, in
// that order; "<none>" when none of them is. Bit 4 has no name.
ostream& operator<<(ostream& os, FileAccess::Flags flags);
// "<INVALID>" for -1, else nine characters rwx / - (owner, group, other).
ostream& operator<<(ostream& os, FileAccess::AccessRights rights);
// Add the named arguments "flags" and "accessrights" with those texts.
exception& operator<<(exception& e, FileAccess::Flags flags);
exception& operator<<(exception& e, FileAccess::AccessRights rights);

}  // namespace viz
