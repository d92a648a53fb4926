#include "Interfaces/TROBIX/impl/errortrace/TraceSharedMemory.hpp"

#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <limits.h>

#include <climits>
#include <cstring>
#include <thread>

#include "BasisClient/Diagnose/SystemError.hpp"
#include "Interfaces/SecureStore/impl/SecureStore.hpp"
#include "api/Communication/Protocol/ClientErrorCodes.hpp"
#include "viz/base/allocator.hpp"
#include "viz/base/exception.hpp"
#include "viz/base/stdexcept.hpp"

namespace TROBIX {

static_assert(sizeof(TraceSharedMemory::Header) == TraceSharedMemory::kHeaderSize, "header layout");
static_assert(sizeof(TraceSharedMemory::Part) == 264, "part layout");
static_assert(TraceSharedMemory::kHeaderSize + TraceSharedMemory::kPartCount * sizeof(TraceSharedMemory::Part) ==
                  TraceSharedMemory::kTotalSize,
              "file size");

namespace {

constexpr std::uint32_t kVersion = 1;
constexpr mode_t kOwnerOnly = S_IRUSR | S_IWUSR;

// The threads of this process take one lock for every handle: fcntl locks
// do not exclude threads of one process from each other.
std::atomic<bool> ProcessLock{false};
// The process id the parts are searched for; -1 until the first search.
std::atomic<std::int32_t> OwnProcessID{-1};

// Every word of the mapping is also written by other processes.
std::uint32_t load(const std::uint32_t& word) { return __atomic_load_n(&word, __ATOMIC_ACQUIRE); }
void store(std::uint32_t& word, std::uint32_t value) { __atomic_store_n(&word, value, __ATOMIC_RELEASE); }

// A process id a part may name; anything else counts as free and never
// reaches kill.
bool isProcessID(std::uint32_t id) { return id >= 1 && id <= static_cast<std::uint32_t>(INT_MAX); }

std::int32_t ownProcessID() {
  std::int32_t id = OwnProcessID.load(std::memory_order_acquire);
  if (id < 0) {
    id = static_cast<std::int32_t>(::getpid());
    OwnProcessID.store(id, std::memory_order_release);
  }
  return id;
}

[[noreturn]] void cannotOpen(const char* file, int line, const char* path, const char* call, int rc) {
  viz::runtime_error e(file, line, ERR_TROBIX_TRACESHM_CANNOT_OPEN_FILE);
  e << viz::msgarg_text("file", path) << viz::msgarg_text("call", call)
    << viz::msgarg_sysrc(static_cast<Diagnose::SysRC>(rc));
  viz::tThrow(e);
}

bool headerIsValid(const TraceSharedMemory::Header& h) {
  return load(h.version) == kVersion && load(h.totalSize) == TraceSharedMemory::kTotalSize &&
         load(h.initialized) == 1;
}

// Writes a new file under a temporary name beside `path` and moves it into
// place: over a file of the wrong size (`replace`), or only where none is.
// The descriptor of the new file; -1 (errno kept) when it could not be
// made, or when another process put a file there first (errno EEXIST).
int createFile(const char* path, bool replace) {
  const std::size_t length = std::strlen(path);
  char temporary[PATH_MAX];
  if (length + sizeof ".XXXXXX" > sizeof temporary) {
    errno = ENAMETOOLONG;
    return -1;
  }
  std::memcpy(temporary, path, length);
  std::memcpy(temporary + length, ".XXXXXX", sizeof ".XXXXXX");
  const int fd = ::mkostemp(temporary, O_CLOEXEC);
  if (fd < 0) return -1;
  static const unsigned char kZeros[TraceSharedMemory::kTotalSize] = {};
  const auto fail = [&] {
    const int saved = errno;
    ::close(fd);
    ::unlink(temporary);
    errno = saved;
    return -1;
  };
  // mkostemp's mode is cut by the umask: set it whatever that is.
  if (::fchmod(fd, kOwnerOnly) != 0) return fail();
  std::size_t written = 0;
  while (written < sizeof kZeros) {
    const ssize_t n = ::write(fd, kZeros + written, sizeof kZeros - written);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return fail();
    written += static_cast<std::size_t>(n);
  }
  if (replace) {
    if (::rename(temporary, path) != 0) return fail();
  } else {
    // A link fails where another process created the file meanwhile.
    if (::link(temporary, path) != 0) return fail();
    ::unlink(temporary);
  }
  return fd;
}

}  // namespace

// The process-wide spin lock, then the fcntl lock on the file's header.
class TraceSharedMemory::Locked {
 public:
  explicit Locked(const TraceSharedMemory& shm) : m_fd(shm.m_fd) {
    while (ProcessLock.exchange(true, std::memory_order_acquire)) std::this_thread::yield();
    struct flock lock = {};
    lock.l_type = F_WRLCK;
    lock.l_whence = SEEK_SET;
    lock.l_len = static_cast<off_t>(kHeaderSize);
    // Without the file lock (no locks left in the kernel) the change still
    // goes through: a torn text costs a wrong trace switch, nothing more.
    while (m_fd >= 0 && ::fcntl(m_fd, F_SETLKW, &lock) != 0 && errno == EINTR) {
    }
  }
  ~Locked() {
    struct flock lock = {};
    lock.l_type = F_UNLCK;
    lock.l_whence = SEEK_SET;
    lock.l_len = static_cast<off_t>(kHeaderSize);
    if (m_fd >= 0) ::fcntl(m_fd, F_SETLK, &lock);
    ProcessLock.store(false, std::memory_order_release);
  }
  Locked(const Locked&) = delete;
  Locked& operator=(const Locked&) = delete;

 private:
  const int m_fd;
};

TraceSharedMemory::TraceSharedMemory()
    : m_header(nullptr),
      m_ownpart(nullptr),
      m_partcopy(),
      m_readcount(0),
      m_fd(-1),
      m_sharedmemorypath(viz::allocator::global_allocator()) {}

TraceSharedMemory::~TraceSharedMemory() { detach(); }

void TraceSharedMemory::attach(const char* component, const char* hostname) {
  if (isAttached()) {
    viz::runtime_error e(__FILE__, __LINE__, ERR_TROBIX_TRACESHM_ALREADY_ATTACHED);
    viz::tThrow(e);
  }
  viz::allocator& alloc = viz::allocator::global_allocator();
  viz::string path(alloc);
  SecureStore::UserProfile::getUserProfilePath(path, viz::string(hostname != nullptr ? hostname : "", alloc), false);
  path.append("/");
  path.append(component != nullptr ? component : "");
  path.append(".shm");
  attachPath(path.c_str());
}

void TraceSharedMemory::attach(const char* component, const char* hostname, const char* user) {
  if (isAttached()) {
    viz::runtime_error e(__FILE__, __LINE__, ERR_TROBIX_TRACESHM_ALREADY_ATTACHED);
    viz::tThrow(e);
  }
  viz::allocator& alloc = viz::allocator::global_allocator();
  viz::string path(alloc);
  // Refused on this platform: the handle stays detached.
  SecureStore::UserProfile::openUserProfilePath(path, viz::string(user != nullptr ? user : "", alloc),
                                                viz::string(hostname != nullptr ? hostname : "", alloc), false);
  path.append("/");
  path.append(component != nullptr ? component : "");
  path.append(".shm");
  attachPath(path.c_str());
}

int TraceSharedMemory::openFile(const char* path) {
  for (int attempt = 0; attempt < 2; ++attempt) {
    int fd = ::open(path, O_RDWR | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0 && errno == ENOENT) {
      fd = createFile(path, false);
      if (fd < 0 && errno == EEXIST) continue;
      if (fd < 0) cannotOpen(__FILE__, __LINE__, path, "create", errno);
      return fd;
    }
    if (fd < 0) cannotOpen(__FILE__, __LINE__, path, "open", errno);
    struct stat st;
    if (::fstat(fd, &st) != 0) {
      const int rc = errno;
      ::close(fd);
      cannotOpen(__FILE__, __LINE__, path, "stat", rc);
    }
    // Somebody else's file could feed this process trace switches.
    if (!S_ISREG(st.st_mode) || st.st_uid != ::geteuid()) {
      ::close(fd);
      cannotOpen(__FILE__, __LINE__, path, "stat", EPERM);
    }
    if ((st.st_mode & 07777) != kOwnerOnly && ::fchmod(fd, kOwnerOnly) != 0) {
      const int rc = errno;
      ::close(fd);
      cannotOpen(__FILE__, __LINE__, path, "chmod", rc);
    }
    if (st.st_size == static_cast<off_t>(kTotalSize)) return fd;
    // Truncating would hand SIGBUS to a process that maps the old file.
    ::close(fd);
    fd = createFile(path, true);
    if (fd < 0) cannotOpen(__FILE__, __LINE__, path, "create", errno);
    return fd;
  }
  cannotOpen(__FILE__, __LINE__, path, "create", EEXIST);
}

void TraceSharedMemory::attachPath(const char* path) {
  if (isAttached()) {
    viz::runtime_error e(__FILE__, __LINE__, ERR_TROBIX_TRACESHM_ALREADY_ATTACHED);
    viz::tThrow(e);
  }
  const int fd = openFile(path);
  void* memory = ::mmap(nullptr, kTotalSize, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
  if (memory == MAP_FAILED) {
    const int rc = errno;
    ::close(fd);
    cannotOpen(__FILE__, __LINE__, path, "mmap", rc);
  }
  try {
    m_sharedmemorypath.assign(path);
  } catch (...) {
    ::munmap(memory, kTotalSize);
    ::close(fd);
    throw;
  }
  m_fd = fd;
  Header* header = static_cast<Header*>(memory);
  m_header.store(header, std::memory_order_release);
  if (!headerIsValid(*header)) initializeSharedMemoryHeader();
}

void TraceSharedMemory::detach() noexcept {
  Header* header = m_header.exchange(nullptr, std::memory_order_acq_rel);
  m_ownpart.store(nullptr, std::memory_order_release);
  if (header != nullptr) ::munmap(header, kTotalSize);
  if (m_fd >= 0) ::close(m_fd);
  m_fd = -1;
}

void TraceSharedMemory::onForkChild() noexcept {
  ProcessLock.store(false, std::memory_order_release);
  OwnProcessID.store(static_cast<std::int32_t>(::getpid()), std::memory_order_release);
  m_ownpart.store(nullptr, std::memory_order_release);
}

TraceSharedMemory::Part* TraceSharedMemory::partAt(std::size_t index) const {
  Header* header = m_header.load(std::memory_order_acquire);
  if (header == nullptr) return nullptr;
  return reinterpret_cast<Part*>(reinterpret_cast<unsigned char*>(header) + kHeaderSize) + index;
}

TraceSharedMemory::Part* TraceSharedMemory::getAllParts() const { return partAt(0); }

void TraceSharedMemory::initializeSharedMemoryHeader() {
  Header* header = m_header.load(std::memory_order_acquire);
  if (header == nullptr) return;
  Locked lock(*this);
  store(header->totalSize, static_cast<std::uint32_t>(kTotalSize));
  store(header->version, kVersion);
  store(header->initialized, 1);
}

TraceSharedMemory::Part* TraceSharedMemory::getPart() {
  if (Part* own = m_ownpart.load(std::memory_order_acquire)) return own;
  Part* found = getPart(ownProcessID(), false);
  if (found != nullptr) m_ownpart.store(found, std::memory_order_release);
  return found;
}

TraceSharedMemory::Part* TraceSharedMemory::getPart(std::int32_t processID, bool create) {
  if (!isAttached() || processID <= 0) return nullptr;
  for (std::size_t i = 0; i < kPartCount; ++i) {
    Part* part = partAt(i);
    if (part != nullptr && load(part->processID) == static_cast<std::uint32_t>(processID)) return part;
  }
  return create ? createPart(processID) : nullptr;
}

TraceSharedMemory::Part* TraceSharedMemory::createPart(std::int32_t processID) {
  if (!isAttached() || processID <= 0) return nullptr;
  for (std::size_t i = 0; i < kPartCount; ++i) {
    Part* part = partAt(i);
    if (part == nullptr) return nullptr;
    std::uint32_t owner = load(part->processID);
    // A living process keeps its part, and so does one this process may not
    // signal; only a gone one (or no valid owner) gives it up.
    if (isProcessID(owner) && !(::kill(static_cast<pid_t>(owner), 0) != 0 && errno == ESRCH)) continue;
    if (__atomic_compare_exchange_n(&part->processID, &owner, static_cast<std::uint32_t>(processID), false,
                                    __ATOMIC_ACQ_REL, __ATOMIC_ACQUIRE))
      return part;
  }
  return nullptr;
}

bool TraceSharedMemory::getCurrentFlags(std::int32_t processID, char* flags) {
  Part* part = getPart(processID, false);
  if (part == nullptr || flags == nullptr) return false;
  Locked lock(*this);
  std::memcpy(flags, part->flags, kFlagsSize);
  return std::memchr(flags, '\0', kFlagsSize) != nullptr;
}

bool TraceSharedMemory::setProcessTraceFlags(std::int32_t processID, const char* flags) {
  if (!isAttached() || flags == nullptr) return false;
  const std::size_t length = ::strnlen(flags, kFlagsSize);
  if (length >= kFlagsSize) return false;
  Part* part = getPart(processID, true);
  if (part == nullptr) return false;
  Header* header = m_header.load(std::memory_order_acquire);
  Locked lock(*this);
  std::memset(part->flags, 0, kFlagsSize);
  std::memcpy(part->flags, flags, length);
  store(header->globalReRead, 0);
  __atomic_add_fetch(&header->updateCount, 1, __ATOMIC_ACQ_REL);
  return true;
}

bool TraceSharedMemory::setRefreshConfiguration(std::int32_t processID) { return setProcessTraceFlags(processID, "R"); }

void TraceSharedMemory::setRefreshConfiguration() {
  Header* header = m_header.load(std::memory_order_acquire);
  if (header == nullptr) return;
  Locked lock(*this);
  store(header->globalReRead, 1);
  __atomic_add_fetch(&header->updateCount, 1, __ATOMIC_ACQ_REL);
}

void TraceSharedMemory::markRead(Part* part, std::uint32_t count) {
  if (part != nullptr) store(part->readCount, count);
  m_partcopy.readCount = count;
  m_readcount.store(count, std::memory_order_relaxed);
}

bool TraceSharedMemory::checkForConfigurationReRead() {
  Header* header = m_header.load(std::memory_order_acquire);
  if (header == nullptr || load(header->globalReRead) == 0 ||
      m_readcount.load(std::memory_order_relaxed) == load(header->updateCount))
    return false;
  Part* part = getPart();
  Locked lock(*this);
  const std::uint32_t count = load(header->updateCount);
  if (load(header->globalReRead) == 0 || m_readcount.load(std::memory_order_relaxed) == count) return false;
  markRead(part, count);
  return true;
}

bool TraceSharedMemory::getFlagsIfChanged(char (&flags)[kFlagsSize]) {
  Header* header = m_header.load(std::memory_order_acquire);
  Part* part = header != nullptr ? getPart() : nullptr;
  if (part == nullptr) return false;
  Locked lock(*this);
  if (std::memcmp(part->flags, m_partcopy.flags, kFlagsSize) == 0) return false;
  const std::uint32_t count = load(header->updateCount);
  std::memcpy(m_partcopy.flags, part->flags, kFlagsSize);
  m_partcopy.processID = load(part->processID);
  markRead(part, count);
  // Only what lies inside the field is read; an unterminated text is no
  // option text.
  if (std::memchr(m_partcopy.flags, '\0', kFlagsSize) == nullptr) return false;
  std::memcpy(flags, m_partcopy.flags, kFlagsSize);
  return true;
}

void TraceSharedMemory::commitChange() {
  Header* header = m_header.load(std::memory_order_acquire);
  if (header == nullptr) return;
  Part* part = getPart();
  Locked lock(*this);
  // A text written since the last take-over stays unread, so that the next
  // refresh takes it rather than losing it.
  if (part != nullptr && std::memcmp(part->flags, m_partcopy.flags, kFlagsSize) != 0) return;
  markRead(part, load(header->updateCount));
}

}  // namespace TROBIX
