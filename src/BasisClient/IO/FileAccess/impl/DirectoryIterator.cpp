// Directory iteration of FileAccess.

#include <errno.h>
#include <sys/stat.h>

#include <cstring>

#include "BasisClient/Diagnose/Assert.hpp"
#include "BasisClient/IO/FileAccess/SimpleFile.hpp"
#include "BasisClient/System/SystemCallsUNIX.hpp"
#include "BasisClient/impl/BasisDefines.hpp"

namespace FileAccess {

namespace {

// Compares up to the terminator, so names such as ".cache" or "..." are not taken for the two
// special entries.
bool isDotOrDotDot(const char* name) {
  return name[0] == '.' && (name[1] == 0 || (name[1] == '.' && name[2] == 0));
}

}  // namespace

DirectoryEntry::DirectoryEntry()
    : m_Path(viz::ios_base::goodbit), m_FullName(viz::ios_base::goodbit), m_DirHandle(INVALID_DIR_HANDLE) {
  std::memset(&m_DirEntry, 0, sizeof m_DirEntry);
}

// Delegates first, so the early return below leaves a proper not valid entry. path must not be
// null, since strnlen reads it.
DirectoryEntry::DirectoryEntry(const char* path) : DirectoryEntry() {
  const std::size_t len = strnlen(path, PATH_MAX_LENGTH);
  // An empty path gets no "/" added, because that would open the root directory instead of
  // failing. 510 characters plus an added "/" make 511 and fit; 511 without a final "/" are
  // refused.
  const bool slash = len == 0 || path[len - 1] == '/';
  // The path and its "/" must fit whole: a cut path names another directory.
  if (len + (slash ? 0 : 1) > PATH_MAX_LENGTH - 1) {
    errno = ENAMETOOLONG;
    return;
  }
  m_Path.getStream().write(path, static_cast<viz::streamsize>(len));
  if (!slash) m_Path.getStream().put('/');
  findFirst();
  while (isValid() && isDotOrDotDot(m_DirEntry.d_name)) findNext();
}

DirectoryEntry::DirectoryEntry(DirectoryEntry&& other) : DirectoryEntry() { take(other); }

DirectoryEntry& DirectoryEntry::operator=(DirectoryEntry&& other) {
  // Moving an entry onto itself must be skipped: take() ends by clearing the handle of its source,
  // which would be this entry.
  if (this != &other) take(other);
  return *this;
}

DirectoryEntry::~DirectoryEntry() {
  if (m_DirHandle != INVALID_DIR_HANDLE) System::UX::closedir(m_DirHandle);
}

void DirectoryEntry::take(DirectoryEntry& other) {
  if (m_DirHandle != INVALID_DIR_HANDLE && m_DirHandle != other.m_DirHandle) {
    System::UX::closedir(m_DirHandle);
  }
  m_Path.clear();
  m_Path << other.m_Path.c_str();
  m_FullName.clear();
  m_FullName << other.m_FullName.c_str();
  m_DirHandle = other.m_DirHandle;
  m_DirEntry = other.m_DirEntry;
  // The stream now belongs to this entry; the source must not close it.
  other.m_DirHandle = INVALID_DIR_HANDLE;
  // The handle is already gone from the source, so this just empties its two text buffers.
  other.reset();
}

void DirectoryEntry::findFirst() {
  m_DirHandle = System::UX::opendir(m_Path.c_str());
  if (m_DirHandle == INVALID_DIR_HANDLE) {
    reset();
    return;
  }
  struct dirent64* found = nullptr;
  // readdir_r reports the end as 0 with found set to null; the end and a read error both close the
  // stream.
  if (System::UX::readdir_r(m_DirHandle, &m_DirEntry, &found) != 0 || found == nullptr) reset();
}

void DirectoryEntry::findNext() {
  if (m_DirHandle == INVALID_DIR_HANDLE) {
    Diagnose::AssertError e(__FILE__, __LINE__, ERR_FILE_GENERIC_ERROR, "INVALID_DIR_HANDLE != m_DirHandle");
    e << "Invalid file descriptor";
    viz::tThrow(e);
  }
  // The cached full name belongs to the entry being left; getFullName() rebuilds it when the
  // buffer is empty.
  m_FullName.clear();
  struct dirent64* found = nullptr;
  if (System::UX::readdir_r(m_DirHandle, &m_DirEntry, &found) != 0 || found == nullptr) reset();
}

// Leaves m_DirEntry as it was, so callers test isValid() before they look at the name.
void DirectoryEntry::reset() {
  m_Path.clear();
  m_FullName.clear();
  if (m_DirHandle != INVALID_DIR_HANDLE) {
    System::UX::closedir(m_DirHandle);
    m_DirHandle = INVALID_DIR_HANDLE;
  }
}

void DirectoryEntry::checkValid(const char* message) const {
  if (m_DirHandle != INVALID_DIR_HANDLE) return;
  Diagnose::AssertError e(__FILE__, __LINE__, ERR_FILE_GENERIC_ERROR, "INVALID_DIR_HANDLE != m_DirHandle");
  e << message;
  viz::tThrow(e);
}

const char* DirectoryEntry::getName() const {
  checkValid("Invalid directory handle!");
  return m_DirEntry.d_name;
}

const char* DirectoryEntry::getFullName() const {
  checkValid("Invalid directory handle!");
  // Built on first request and kept until findNext(). With a path of "/tmp/" (5 characters) the
  // name may have 506, which makes 511 plus the terminator.
  if (m_FullName.empty()) {
    if (m_Path.size() + std::strlen(m_DirEntry.d_name) > PATH_MAX_LENGTH - 1) return nullptr;
    m_FullName << m_Path.c_str() << m_DirEntry.d_name;
  }
  return m_FullName.c_str();
}

bool DirectoryEntry::isDirectory() const {
  checkValid("Invalid directory handle!");
  // File systems may leave the type as DT_UNKNOWN; just then is a system call spent to find it.
  if (m_DirEntry.d_type != DT_UNKNOWN) return m_DirEntry.d_type == DT_DIR;
  const char* full = getFullName();
  System::UX::statt st;
  return full != nullptr && System::UX::stat(full, &st) == 0 && S_ISDIR(st.st_mode);
}

bool DirectoryEntry::isRegularFile() const {
  checkValid("Invalid directory handle!");
  if (m_DirEntry.d_type != DT_UNKNOWN) return m_DirEntry.d_type == DT_REG;
  const char* full = getFullName();
  System::UX::statt st;
  return full != nullptr && System::UX::stat(full, &st) == 0 && S_ISREG(st.st_mode);
}

bool DirectoryEntry::isLink() const {
  checkValid("Invalid directory handle!");
  if (m_DirEntry.d_type != DT_UNKNOWN) return m_DirEntry.d_type == DT_LNK;
  const char* full = getFullName();
  System::UX::statt st;
  // lstat looks at the link itself; stat would follow it and never report one.
  return full != nullptr && System::UX::lstat(full, &st) == 0 && S_ISLNK(st.st_mode);
}

bool DirectoryEntry::operator==(const DirectoryEntry& other) const {
  // Two not valid entries are equal whatever they held before, which lets a finished iterator
  // match end().
  if (!isValid() || !other.isValid()) return isValid() == other.isValid();
  return m_DirHandle == other.m_DirHandle &&
         std::memcmp(&m_DirEntry, &other.m_DirEntry, sizeof m_DirEntry) == 0;
}

DirectoryIterator::DirectoryIterator() = default;
DirectoryIterator::DirectoryIterator(const char* path) : m_DirEntry(path) {}
DirectoryIterator::DirectoryIterator(const viz::string& path) : m_DirEntry(path.c_str()) {}

const DirectoryIterator& DirectoryIterator::end() {
  static const DirectoryIterator kEnd;
  return kEnd;
}

// Advancing an iterator that is already not valid raises the AssertError of findNext().
DirectoryEntry& DirectoryIterator::operator++() {
  do {
    m_DirEntry.findNext();
  } while (m_DirEntry.isValid() && isDotOrDotDot(m_DirEntry.m_DirEntry.d_name));
  return m_DirEntry;
}

}  // namespace FileAccess
