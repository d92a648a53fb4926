#include "Interfaces/TROBIX/impl/errortrace/TraceWriter.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>

#include "BasisClient/Execution/Thread.hpp"
#include "BasisClient/System/Environment.hpp"
#include "BasisClient/System/ProcessID.hpp"
#include "Interfaces/SecureStore/impl/Configuration.hpp"
#include "Interfaces/TROBIX/impl/errortrace/BuildInfo.hpp"
#include "Interfaces/TROBIX/impl/errortrace/TraceStreamHolder.hpp"
#include "kardo/src/krn/dptrc/dptrace.h"
#include "viz/base/exception.hpp"
#include "viz/base/new.hpp"
#include "viz/base/ostream.hpp"

namespace TROBIX {
namespace {

constexpr char kMarker[] = "<CURRENT WRITE POSITION>\n";
constexpr std::size_t kMarkerLength = sizeof(kMarker) - 1;
constexpr char kDefaultTemplate[] = "TROBIX-%p.txt";
// The configured name is read into this many bytes.
constexpr std::size_t kConfiguredNameSize = 4000;
// An expanded file name holds at most this many characters.
constexpr std::size_t kMaxExpandedName = 4095;

// The file's header; the external writer gets it without the first line.
constexpr char kFileHeaderFormat[] =
    "<html><head><meta http-equiv=\"Content-Type\" content=\"text/html; charset=utf-8\"></head>"
    "<body><PRE><PLAINTEXT>\n%s\nSYSTEM: %s / %s\nBUILD AT: %s %s\nBRANCH: %s\nAPPLICATION: %s\n";

const char* externalHeaderFormat() { return std::strchr(kFileHeaderFormat, '\n') + 1; }

// Writers are told apart by a serial number, never reused, so that a thread
// can keep the stream it found last without asking the runtime again.
std::atomic<std::uint64_t> WriterSerial{0};

struct StreamCache {
  std::uint64_t serial = 0;
  TraceOStream* stream = nullptr;
};
thread_local StreamCache CachedStream;

const char* applicationPath() {
  const char* path = System::Environment::getExecutable(false);
  return path == nullptr ? "" : path;
}

}  // namespace

// Holds the writer's lock for a scope, also when the scope is left by an exception.
class TraceWriter::LockScope {
 public:
  explicit LockScope(Runtime::Spinlock* lock) : m_lock(lock) { m_lock->lock(); }
  ~LockScope() { m_lock->unlock(); }
  LockScope(const LockScope&) = delete;
  LockScope& operator=(const LockScope&) = delete;

 private:
  Runtime::Spinlock* const m_lock;
};

TraceWriter::TraceWriter(Runtime* runtime)
    : m_allocator(runtime->global_allocator()),
      m_runtime(runtime),
      m_serial(WriterSerial.fetch_add(1) + 1),
      m_spinlock(runtime->createSpinlock(runtime->global_allocator())),
      m_filenamelookup(&Configuration::getTraceFileName),
      m_file(nullptr),
      m_filename(m_allocator),
      m_fileNameTemplate(m_allocator),
      m_currentsize(0),
      m_maxsize(0),
      m_wrapcount(0),
      m_currentthread(0),
      m_writeexternalheader(true) {}

TraceWriter::~TraceWriter() {
  // Nothing is left to tell a failed close to; every piece was flushed.
  if (m_file != nullptr) (void)std::fclose(m_file);
  m_spinlock->deleteLock();
}

TraceOStream* TraceWriter::getTraceStream(int) { return getTraceStream(); }

TraceOStream* TraceWriter::getTraceStream() {
  // A thread's stream lives as long as the runtime and so as this writer.
  if (CachedStream.serial == m_serial) return CachedStream.stream;
  if (m_runtime == nullptr) return nullptr;
  viz::smart_ptr<TraceStreamHolderMap> map = m_runtime->getTraceStreamHolderMap();
  if (!map.is_valid()) return nullptr;
  const std::uint64_t thread = m_runtime->getCurrentThreadID();
  LockScope guard(m_spinlock);
  TraceStreamHolderMap::iterator found = map->find(thread);
  if (found != map->end()) {
    CachedStream = StreamCache{m_serial, &found->second->stream()};
    return CachedStream.stream;
  }
  internal::TraceStreamHolder* holder = nullptr;
  try {
    holder = internal::TraceStreamHolder::create(m_runtime, this, m_allocator);
    map->insert(TraceStreamHolderMap::value_type(thread, holder));
  } catch (const viz::bad_alloc& e) {
    // No stream this time; the line is dropped and the next call tries again.
    e.mark_processed();
    internal::TraceStreamHolder::destroyObject(holder);
    return nullptr;
  }
  CachedStream = StreamCache{m_serial, &holder->stream()};
  return CachedStream.stream;
}

void TraceWriter::write(Runtime* runtime, const char* text, std::size_t length) {
  if (runtime != nullptr && runtime->existsExternalTracewriter()) {
    if (m_writeexternalheader.exchange(false)) writeExternalHeader(runtime);
    runtime->callExternalTracewriter(text, length);
    return;
  }
  LockScope guard(m_spinlock);
  if (m_file == nullptr && m_switchedoff) return;
  if (m_file == nullptr) open();
  if (m_file == nullptr) return;
  const std::size_t limit = m_maxsize > kMarkerLength ? m_maxsize - kMarkerLength : 0;
  if (m_maxsize != 0 && (m_currentsize > limit || length > limit - m_currentsize)) wrap();
  if (m_currentsize == 0) writeHeader();
  checkThreadChange();
  m_currentsize += std::fwrite(text, 1, length, m_file);
  fpos_t position;
  // The marker and the flush are as unreported as a short write: a marker
  // that did not go out, or a position not set back, only leaves the
  // marker's text where the next piece would have covered it.
  if (std::fgetpos(m_file, &position) == 0) {
    (void)std::fputs(kMarker, m_file);
    (void)std::fsetpos(m_file, &position);
  }
  (void)std::fflush(m_file);
}

void TraceWriter::chooseTemplate(char* buffer, std::size_t size) {
  buffer[0] = '\0';
  if (!m_fileNameTemplate.empty()) {
    std::strncpy(buffer, m_fileNameTemplate.c_str(), size - 1);
    buffer[size - 1] = '\0';
    return;
  }
  if (m_runtime != nullptr && m_filenamelookup != nullptr) {
    const SecureStoreScope secure(*m_runtime);
    if (m_filenamelookup(nullptr, "TROBIX", m_runtime->getVirtualHostName(), buffer, size, nullptr, 0) !=
        TROBIX_OK) {
      buffer[0] = '\0';
    }
    buffer[size - 1] = '\0';
  }
  if (buffer[0] == '\0') std::memcpy(buffer, kDefaultTemplate, sizeof(kDefaultTemplate));
}

void TraceWriter::addPID(const char* name, char* out, std::size_t size) {
  char pid[24];
  const int pidlength = std::snprintf(pid, sizeof(pid), "%d", static_cast<int>(System::ProcessInformation::getProcessID()));
  const std::size_t capacity = size - 1 < kMaxExpandedName ? size - 1 : kMaxExpandedName;
  std::size_t n = 0;
  for (const char* p = name; *p != '\0' && n < capacity; ++p) {
    if (p[0] == '%' && p[1] == 'p') {
      for (int i = 0; i < pidlength && n < capacity; ++i) out[n++] = pid[i];
      ++p;
    } else {
      out[n++] = *p;
    }
  }
  out[n] = '\0';
}

void TraceWriter::open() {
  LockScope guard(m_spinlock);
  char name[kConfiguredNameSize];
  chooseTemplate(name, sizeof(name));
  // The expansion may grow the name by the process id at every "%p".
  const std::size_t size = std::strlen(name) + 64;
  char expanded[kMaxExpandedName + 1];
  addPID(name, expanded, size < sizeof(expanded) ? size : sizeof(expanded));
  if (m_file != nullptr) {
    // The old file is given up either way; a failed flush of its last
    // text is dropped as a failed write is.
    (void)std::fclose(m_file);
  }
  m_file = nullptr;
  m_currentsize = 0;
  m_wrapcount = 0;
  // A link at the name, or a file that is not this user's own, is not
  // written: the writer stays closed and the next write tries again.
  m_file = CTrcOpenOwnFile(expanded, "wb+");
}

void TraceWriter::closeLocked() {
  if (m_file == nullptr) return;
  // Every piece was flushed when it was written, and the stream is gone
  // whatever fclose answers: a failing close loses at most what the file
  // system had not stored, and the trace is the one place it could be told.
  (void)std::fclose(m_file);
  m_file = nullptr;
  m_currentsize = 0;
  m_wrapcount = 0;
}

void TraceWriter::close() {
  LockScope guard(m_spinlock);
  closeLocked();
}

bool TraceWriter::isOpen() const {
  LockScope guard(m_spinlock);
  return m_file != nullptr;
}

void TraceWriter::setMaximumSize(std::size_t size) {
  LockScope guard(m_spinlock);
  m_maxsize = size;
  if (size != 0 && size < m_currentsize) closeLocked();
}

const char* TraceWriter::getFileName() const { return m_fileNameTemplate.c_str(); }

void TraceWriter::copyFileName(viz::string& target) const {
  LockScope guard(m_spinlock);
  target.assign(m_fileNameTemplate.c_str(), m_fileNameTemplate.size());
}

void TraceWriter::setFileName(const char* name) {
  LockScope guard(m_spinlock);
  switchLocked(name, !m_switchedoff);
}

void TraceWriter::switchTo(const char* name, bool on) {
  LockScope guard(m_spinlock);
  switchLocked(name, on);
}

void TraceWriter::setSwitchedOn(bool on) {
  LockScope guard(m_spinlock);
  m_switchedoff = !on;
  if (!on) closeLocked();
}

void TraceWriter::switchLocked(const char* name, bool on) {
  const bool renamed =
      name == nullptr ? !m_fileNameTemplate.empty() : std::strcmp(m_fileNameTemplate.c_str(), name) != 0;
  if (name == nullptr) {
    m_fileNameTemplate.clear();
  } else if (renamed) {
    m_fileNameTemplate.assign(name);
  }
  m_switchedoff = !on;
  // Reopened under its own name, a file would lose what it holds.
  if (m_file == nullptr || (on && !renamed)) return;
  closeLocked();
  if (on) open();
}

void TraceWriter::flush() {
  if (TraceOStream* os = getTraceStream()) os->flush();
}

void TraceWriter::writeHeader() {
  if (m_file == nullptr) open();
  if (m_file == nullptr) return;
  const int written = std::fprintf(m_file, kFileHeaderFormat, BuildInfo::LIBRARY_VERSION, BuildInfo::BUILD_SYSTEM,
                                   BuildInfo::BUILD_MACHINE, BuildInfo::BUILD_DATE, BuildInfo::BUILD_TIME,
                                   BuildInfo::BRANCH, applicationPath());
  if (written > 0) m_currentsize += static_cast<std::size_t>(written);
  // A failed flush is a short write, which the trace does not report.
  (void)std::fflush(m_file);
  if (m_wrapcount != 0) {
    const int warning = std::fprintf(m_file, "\nWarning: Trace wrapped %d times.\n", static_cast<int>(m_wrapcount));
    if (warning > 0) m_currentsize += static_cast<std::size_t>(warning);
    (void)std::fflush(m_file);  // as above
  }
}

void TraceWriter::writeExternalHeader(Runtime* runtime) {
  m_writeexternalheader.store(false);
  char header[2048];
  const int n = std::snprintf(header, sizeof(header), externalHeaderFormat(), BuildInfo::LIBRARY_VERSION,
                              BuildInfo::BUILD_SYSTEM, BuildInfo::BUILD_MACHINE, BuildInfo::BUILD_DATE,
                              BuildInfo::BUILD_TIME, BuildInfo::BRANCH, applicationPath());
  if (n <= 0 || !runtime->existsExternalTracewriter()) return;
  const std::size_t length = static_cast<std::size_t>(n) < sizeof(header) ? static_cast<std::size_t>(n)
                                                                          : sizeof(header) - 1;
  runtime->callExternalTracewriter(header, length);
}

void TraceWriter::wrap() {
  // A trace that cannot seek (a pipe or a device named as its file) goes on
  // at its end: its size is then not this writer's to bound.
  (void)std::fseek(m_file, 0, SEEK_SET);
  ++m_wrapcount;
  m_currentsize = 0;
}

void TraceWriter::checkThreadChange() {
  const std::uint64_t thread = Execution::Thread::getCurrentThreadID();
  if (m_currentthread != 0 && m_currentthread != thread) {
    // The line is not counted in the size; a failed one goes unreported, as
    // a short write does.
    (void)std::fprintf(m_file, "\n--- THREAD %X ---\n", static_cast<unsigned int>(thread & 0xFFFFFFFFu));
  }
  m_currentthread = thread;
}

}  // namespace TROBIX
