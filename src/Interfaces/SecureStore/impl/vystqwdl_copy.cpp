#include "Interfaces/SecureStore/impl/vystqwdl_copy.hpp"

#include <errno.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/utsname.h>
#include <unistd.h>

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <mutex>
#include <new>
#include <string>
#include <utility>
#include <vector>

#include "kardo/src/flat/zemstr.h"
#include "kardo/src/krn/ha/haxxhmac.h"
#include "kardo/src/krn/ha/haxxsha1.h"
#include "kardo/src/krn/thr/thrtsd.h"
#include "kardo/src/krn/vyst/vyststoc.h"
#include "kardo/src/sec/rng/rngxx.h"

namespace {

// ---- Built-in keys, obscured; the clear form is vystedv1_encode_default_v1
// of these bytes. ----
const unsigned char kObscuredDefaultKey[VYSTQWDL_KEY_SIZE] = {
    0x84, 0x6E, 0xDA, 0xC5, 0x31, 0xD6, 0x16, 0xDA, 0x49, 0x2F, 0xF6, 0xA5,
    0x88, 0xC1, 0xF7, 0x43, 0x9A, 0x90, 0x1B, 0x73, 0x37, 0xB1, 0x24, 0xF5};
const unsigned char kObscuredHashKey[VYSTQWDL_HASH_KEY_SIZE] = {
    0xF7, 0x08, 0x93, 0x5D, 0x80, 0xC3, 0x9D, 0xC8, 0x8A, 0x3C, 0x6F, 0x91, 0x05, 0xD8, 0xCE, 0xA4};

const char kDataPreamble[] = "VystQwdlData";  // 12 characters
const char kKeyPreamble[] = "VystQwdlKey";    // 11
const char kLockPreamble[] = "VystQwdlLock";  // 12
const char kAllowedKeyCharacters[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZ_/0123456789";
const char kLowMemoryText[] =
    "A low-memory situation has occurred, therefore no call-specific error text is available; information "
    "about the incident are recorded in the developer trace";
const std::size_t kMaxEncryptedPayload = 32896;  // the block of a 32,768-byte value

// Data-header offsets.
const std::size_t kIdentifier = 0;
const std::size_t kEnvironment = 64;
const std::size_t kIsDeleted = 120;
const std::size_t kIsPlain = 121;
const std::size_t kIsBinary = 122;
const std::size_t kHashed = 132;

void wipe(void* p, std::size_t n) {
  volatile unsigned char* v = static_cast<volatile unsigned char*>(p);
  while (n-- > 0) *v++ = 0;
}

// Bytes that are overwritten with zeros when they go.
struct Secret {
  std::vector<unsigned char> bytes;
  Secret() = default;
  explicit Secret(std::size_t n) : bytes(n) {}
  Secret(const Secret&) = delete;
  Secret& operator=(const Secret&) = delete;
  ~Secret() { clear(); }
  void clear() {
    if (!bytes.empty()) wipe(bytes.data(), bytes.size());
    bytes.clear();
  }
};

void putBE32(unsigned char* p, std::uint32_t v) {
  p[0] = static_cast<unsigned char>(v >> 24);
  p[1] = static_cast<unsigned char>(v >> 16);
  p[2] = static_cast<unsigned char>(v >> 8);
  p[3] = static_cast<unsigned char>(v);
}
std::uint32_t getBE32(const unsigned char* p) {
  return (std::uint32_t{p[0]} << 24) | (std::uint32_t{p[1]} << 16) | (std::uint32_t{p[2]} << 8) | p[3];
}
void putBE64(unsigned char* p, std::int64_t v) {
  const std::uint64_t u = static_cast<std::uint64_t>(v);
  for (int i = 0; i < 8; ++i) p[i] = static_cast<unsigned char>(u >> (56 - 8 * i));
}
std::int64_t getBE64(const unsigned char* p) {
  std::uint64_t u = 0;
  for (int i = 0; i < 8; ++i) u = (u << 8) | p[i];
  return static_cast<std::int64_t>(u);
}

// ---- Engine memory: one routine, a guard byte behind every block. ----
struct Block {
  void* p;
  std::size_t size;
  bool text;
  int line;
};

struct Configuration {
  vyst_qwdl_rc rc = VYST_QWDL_RC_OK;
  std::string failure;  // reported by the first step that needs the configuration
  std::string pDataFile, pDataFileBackup, pKeyFile, pKeyFileBackup, pLockFile;
};

struct EngineState {
  std::mutex mutex;
  bool explicitSet = false;
  std::string systemName, dataPath, keyPath;
  bool environmentDisabled = false;
  Configuration config;
  std::string errorText;
  VystQwdlTraceCallback callback = nullptr;
  int maxLevel = 0;
  bool lowMemory = false;
  bool memoryCheck = false;
  bool memoryError = false;
  std::vector<Block> blocks;
  VystQwdlFileStepHook hook = nullptr;
  unsigned int retryPause = 600000;
  bool notRegular = false;  // the last read attempt met a non-regular store file
};

EngineState& state() {
  static EngineState* s = new EngineState;  // outlives every static user
  return *s;
}

VystProcessingInfo g_lowMemoryInfo = {VYST_QWDL_RC_LOW_MEMORY, const_cast<char*>(kLowMemoryText)};

void* engineAlloc(std::size_t n, bool text, int line) {
  EngineState& s = state();
  if (s.lowMemory) return nullptr;
  unsigned char* p = static_cast<unsigned char*>(std::malloc(n + 1));
  if (p == nullptr) {
    s.lowMemory = true;
    return nullptr;
  }
  p[n] = text ? 'X' : 0xFA;
  if (s.memoryCheck) {
    try {
      s.blocks.push_back(Block{p, n, text, line});
    } catch (const std::bad_alloc&) {
      std::free(p);
      s.lowMemory = true;
      return nullptr;
    }
  }
  return p;
}

void engineFree(void* p) {
  EngineState& s = state();
  if (s.memoryCheck) {
    if (p == nullptr) {
      s.memoryError = true;
      return;
    }
    for (std::size_t i = 0; i < s.blocks.size(); ++i) {
      if (s.blocks[i].p == p) {
        const Block& b = s.blocks[i];
        const unsigned char guard = static_cast<unsigned char*>(p)[b.size];
        if (guard != (b.text ? 'X' : 0xFA)) s.memoryError = true;
        s.blocks.erase(s.blocks.begin() + static_cast<std::ptrdiff_t>(i));
        std::free(p);
        return;
      }
    }
    s.memoryError = true;  // not one of ours: leave it alone
    return;
  }
  std::free(p);
}

char* engineStrdup(const std::string& text, int line) {
  char* p = static_cast<char*>(engineAlloc(text.size() + 1, true, line));
  if (p != nullptr) std::memcpy(p, text.c_str(), text.size() + 1);
  return p;
}

template <class T>
T* engineNew(int line) {
  void* p = engineAlloc(sizeof(T), false, line);
  if (p == nullptr) return nullptr;
  std::memset(p, 0, sizeof(T));
  return static_cast<T*>(p);
}

// ---- Messages: trace and error-text chaining. ----
std::string vformat(const char* fmt, va_list args) {
  std::vector<char> buffer(1024);
  for (;;) {
    va_list copy;
    va_copy(copy, args);
    const int n = std::vsnprintf(buffer.data(), buffer.size(), fmt, copy);
    va_end(copy);
    if (n < 0) return std::string();
    if (static_cast<std::size_t>(n) < buffer.size()) return std::string(buffer.data(), static_cast<std::size_t>(n));
    buffer.resize((static_cast<std::size_t>(n) / 1024 + 1) * 1024);
  }
}

// Trace lines of a public function wait here until it has released the
// engine's mutex: a callback that takes a lock of its own (a trace writer's)
// would otherwise order that lock after the engine's, while the trace
// writer, reading its file name from the user configuration, takes the
// engine's after its own.
struct PendingTrace {
  VystQwdlTraceCallback callback;
  int level;
  std::string text;
};
thread_local int t_guardDepth = 0;
thread_local std::vector<PendingTrace> t_pendingTrace;

// Delivers the lines queued by the guarded call it outlives; made before the
// mutex is taken, so that it ends after the mutex is released.
struct DeferredTrace {
  DeferredTrace() noexcept { ++t_guardDepth; }
  ~DeferredTrace() {
    if (--t_guardDepth != 0) return;
    std::vector<PendingTrace> lines;
    lines.swap(t_pendingTrace);
    for (const PendingTrace& line : lines) line.callback(line.level, line.text.c_str());
  }
  DeferredTrace(const DeferredTrace&) = delete;
  DeferredTrace& operator=(const DeferredTrace&) = delete;
};

void emit(int level, int line, const std::string& text) {
  EngineState& s = state();
  const bool collected = level != VYSTQWDL_TRC1 && level != VYSTQWDL_TRC2 && level != VYSTQWDL_TRC3;
  if (collected) {
    if (s.errorText.empty()) {
      s.errorText = text;
    } else if (s.errorText.compare(0, text.size(), text) != 0) {
      s.errorText = text + " <-- " + s.errorText;
    }
  }
  if (s.callback != nullptr) {
    int mapped = level;
    if (level == VYSTQWDL_TRC2_RETURNED) mapped = VYSTQWDL_TRC2;
    else if (level < VYSTQWDL_TRCERR || level > VYSTQWDL_TRC3) mapped = VYSTQWDL_TRCERR;
    if (mapped <= s.maxLevel) {
      char lineText[32];
      std::snprintf(lineText, sizeof(lineText), " %d]", line);
      std::string out = "VystQwdl: " + text + " [" + __FILE__ + lineText;
      if (t_guardDepth > 0) {
        t_pendingTrace.push_back(PendingTrace{s.callback, mapped, std::move(out)});
      } else {
        s.callback(mapped, out.c_str());
      }
    }
  }
}

#if defined(__GNUC__)
__attribute__((format(printf, 3, 4)))
#endif
void msg(int level, int line, const char* fmt, ...) {
  va_list args;
  va_start(args, fmt);
  const std::string text = vformat(fmt, args);
  va_end(args);
  emit(level, line, text);
}
#define MSG(level, ...) msg(level, __LINE__, __VA_ARGS__)

// A failure: its message is collected, its code returned.
#define FAIL(rc, ...) (MSG(VYSTQWDL_TRCERR, __VA_ARGS__), (rc))

// A record's bytes at level 3, only when the receiver wants that level: its
// size and the mask, never the bytes. Besides the value, the random fill and
// the checksum next to it let a value be guessed offline, and a ciphertext
// under the default key is as good as the value.
void dump(const char* what, std::size_t n) {
  EngineState& s = state();
  if (s.callback == nullptr || s.maxLevel <= 2) return;
  MSG(VYSTQWDL_TRC3, "%s (%lu bytes): ***", what, static_cast<unsigned long>(n));
}

// ---- Files ----
int hookFails(const char* step, const std::string& path) {
  EngineState& s = state();
  return s.hook != nullptr ? s.hook(step, path.c_str()) : 0;
}

struct Fd {
  int fd = -1;
  Fd() = default;
  explicit Fd(int f) : fd(f) {}
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  ~Fd() { close(); }
  void close() {
    if (fd >= 0) ::close(fd);
    fd = -1;
  }
  bool ok() const { return fd >= 0; }
};

// A FIFO, device or directory in place of a store file would hang a read
// (a FIFO without a writer) or feed it endless bytes: the open never waits,
// and anything but a regular file is refused with kNotRegular. So is a
// symbolic link (never followed: it could lead a write, or a read of the
// records, to any file the caller may open), a file of another user, and for
// a write a file with a second name somewhere else.
const int kNotRegular = -2;

int openStoreFile(const std::string& path, int flags) {
  const int fd = ::open(path.c_str(), flags | O_NONBLOCK | O_CLOEXEC | O_NOFOLLOW);
  struct stat st;
  const bool directory = fd < 0 && errno == EISDIR;  // refused for writing before we can look
  const bool link = fd < 0 && errno == ELOOP;        // O_NOFOLLOW met a symbolic link
  if (fd < 0 && !directory && !link) return -1;
  if (directory || link || ::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    if (fd >= 0) (void)::close(fd);  // opened for a look only: nothing was written through it
    MSG(VYSTQWDL_TRCERR, "File \"%s\" is not a regular file", path.c_str());
    state().notRegular = true;
    return kNotRegular;
  }
  const bool writing = (flags & O_ACCMODE) != O_RDONLY;
  if (st.st_uid != ::geteuid() || (writing && st.st_nlink != 1)) {
    (void)::close(fd);  // nothing was written through it
    MSG(VYSTQWDL_TRCERR, "File \"%s\" is not a regular file of this user with one name only", path.c_str());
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

// Every file the store makes is new (never one that was there, nor the
// target of a link in its place) and for its owner only, whatever the umask.
int createPrivate(const std::string& path, int flags) {
  const int fd = ::open(path.c_str(), flags | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd >= 0 && ::fchmod(fd, 0600) != 0) {
    const int e = errno;
    ::close(fd);
    errno = e;
    return -1;
  }
  return fd;
}

// Reads up to n bytes at off; the count read, -1 on an error.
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

// Reads a data file through one buffer: a walk costs a system call per
// 64 KiB instead of two per record. Made anew for every walk, so it never
// serves bytes from before a write of the same operation.
class DataReader {
 public:
  explicit DataReader(int fd) : m_fd(fd) {}
  int fd() const { return m_fd; }
  long read(off_t off, void* out, std::size_t n) {
    if (off < m_base || off + static_cast<off_t>(n) > m_base + static_cast<off_t>(m_length)) {
      if (n > kChunk) return readAt(m_fd, off, out, n);
      m_buffer.resize(kChunk);
      const long got = readAt(m_fd, off, m_buffer.data(), kChunk);
      if (got < 0) return got;
      m_base = off;
      m_length = static_cast<std::size_t>(got);
    }
    const std::size_t from = static_cast<std::size_t>(off - m_base);
    const std::size_t count = std::min(n, m_length - from);
    // An empty payload comes with no buffer to copy into.
    if (count != 0) std::memcpy(out, m_buffer.data() + from, count);
    return static_cast<long>(count);
  }

 private:
  static const std::size_t kChunk = 65536;
  int m_fd;
  std::vector<unsigned char> m_buffer;
  off_t m_base = 0;
  std::size_t m_length = 0;
};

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

// Writes a whole new file under a temporary name beside `path`, flushes it
// and leaves it for the caller to rename.
bool writeTemporary(const std::string& tmp, const unsigned char* data, std::size_t n) {
  ::unlink(tmp.c_str());
  Fd f(createPrivate(tmp, O_WRONLY | O_TRUNC | O_EXCL));
  if (!f.ok()) return false;
  if (hookFails("temporary", tmp) != 0 || !writeAt(f.fd, 0, data, n) || ::fsync(f.fd) != 0) {
    f.close();
    ::unlink(tmp.c_str());
    return false;
  }
  return true;
}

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

// A byte copy made complete before it appears under its name.
bool copyFile(const std::string& from, const std::string& to) {
  std::vector<unsigned char> content;
  if (!readWhole(from, content)) return false;
  const std::string tmp = to + ".tmp";
  if (!writeTemporary(tmp, content.data(), content.size())) return false;
  if (hookFails("backup", to) != 0 || ::link(tmp.c_str(), to.c_str()) != 0) {
    ::unlink(tmp.c_str());
    return false;
  }
  ::unlink(tmp.c_str());
  return true;
}

void syncDirectory(const std::string& file) {
  const std::size_t slash = file.rfind('/');
  const std::string dir = slash == std::string::npos ? "." : (slash == 0 ? "/" : file.substr(0, slash));
  Fd d(::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (d.ok()) ::fsync(d.fd);
}

// ---- Configuration ----
std::string nonEmptyEnv(const char* name) {
  const char* v = std::getenv(name);
  return v != nullptr ? std::string(v) : std::string();
}

void buildConfiguration() {
  EngineState& s = state();
  Configuration c;
  std::string system, data, key;
  if (s.explicitSet) {
    MSG(VYSTQWDL_TRC2, "Using explicitly set configuration data");
    system = s.systemName;
    data = s.dataPath;
    key = s.keyPath;
  } else if (s.environmentDisabled) {
    MSG(VYSTQWDL_TRC1, "Evaluation of the environment is explicitly disabled");
  } else {
    system = nonEmptyEnv("ZEMSYSTEMNAME");
    data = nonEmptyEnv("VYST_QWDL_DATAPATH");
    key = nonEmptyEnv("VYST_QWDL_KEYPATH");
    if (system.empty() || data.empty() || key.empty()) {
      c.rc = VYST_QWDL_RC_ENVIRONMENT;
      c.failure =
          "ZEM-Profile is not used; in this case, all three environment parameters ZEMSYSTEMNAME, "
          "VYST_QWDL_DATAPATH and VYST_QWDL_KEYPATH must exist and have non-initial values";
      s.config = c;
      return;
    }
    MSG(VYSTQWDL_TRC2, "Configuration data read from environment parameters");
  }
  if (system.empty() || data.empty() || key.empty()) {
    c.rc = VYST_QWDL_RC_ENVIRONMENT;
    c.failure = "Not all configuration data (systemname, datapath, keypath) could be determined from profile or environment";
    s.config = c;
    return;
  }
  const std::string base = "/QWDL_" + system;
  c.pDataFile = data + base + ".DAT";
  c.pDataFileBackup = data + base + ".DA_";
  c.pLockFile = data + base + ".LCK";
  c.pKeyFile = key + base + ".KEY";
  c.pKeyFileBackup = key + base + ".KE_";
  s.config = c;
}

// The configuration of the running call, or its failure reported.
vyst_qwdl_rc needConfiguration() {
  const Configuration& c = state().config;
  if (c.rc != VYST_QWDL_RC_OK) return FAIL(c.rc, "%s", c.failure.c_str());
  return VYST_QWDL_RC_OK;
}

// The frame of every operation: entry trace, configuration, and on exit the
// processing information with the collected text.
class Frame {
 public:
  explicit Frame(const char* name) : m_name(name) {
    state().errorText.clear();
    MSG(VYSTQWDL_TRC2, "Entering function \"%s\"", name);
    buildConfiguration();
  }
  Frame(const Frame&) = delete;
  Frame& operator=(const Frame&) = delete;
  VystProcessingInfo* finish(vyst_qwdl_rc rc) {
    EngineState& s = state();
    VystProcessingInfo* info = engineNew<VystProcessingInfo>(__LINE__);
    if (info != nullptr) {
      info->rc = rc;
      if (!s.errorText.empty()) {
        info->pErrorText = engineStrdup(s.errorText, __LINE__);
        if (info->pErrorText == nullptr) {
          engineFree(info);
          info = nullptr;
        }
      }
    }
    MSG(VYSTQWDL_TRC2, "Exiting function \"%s\" with return code %d (message: %s)", m_name, static_cast<int>(rc),
        s.errorText.empty() ? "<No message available>" : s.errorText.c_str());
    s.errorText.clear();
    s.errorText.shrink_to_fit();
    s.config = Configuration();
    return info != nullptr ? info : &g_lowMemoryInfo;
  }

 private:
  const char* m_name;
};

void releaseInfo(VystProcessingInfo* info) {
  if (info == nullptr || info == &g_lowMemoryInfo) return;
  if (info->pErrorText != nullptr) engineFree(info->pErrorText);
  engineFree(info);
}

// ---- Keys, environment information, identifiers ----
void clearDefaultKey(unsigned char out[VYSTQWDL_KEY_SIZE]) {
  std::memcpy(out, kObscuredDefaultKey, VYSTQWDL_KEY_SIZE);
  vystedv1_encode_default_v1(out, VYSTQWDL_KEY_SIZE);
}

struct StoreKey {
  unsigned char key[VYSTQWDL_KEY_SIZE];
  StoreKey() { std::memset(key, 0, sizeof(key)); }
  ~StoreKey() { wipe(key, sizeof(key)); }
  StoreKey(const StoreKey&) = delete;
  StoreKey& operator=(const StoreKey&) = delete;
};

vyst_qwdl_rc readStoreKey(StoreKey& out) {
  const std::string& path = state().config.pKeyFile;
  Fd f(openStoreFile(path, O_RDONLY));
  if (f.fd == kNotRegular) return VYST_QWDL_RC_FILE_CORRUPTION;
  if (!f.ok()) {
    MSG(VYSTQWDL_TRC2, "Key file \"%s\" not found, using default key", path.c_str());
    clearDefaultKey(out.key);
    return VYST_QWDL_RC_OK;
  }
  unsigned char record[VYSTQWDL_KEYFILE_SIZE];
  const long n = readAt(f.fd, 0, record, sizeof(record));
  if (n <= 0) {
    wipe(record, sizeof(record));
    MSG(VYSTQWDL_TRC2, "Key file \"%s\" empty; using default key", path.c_str());
    clearDefaultKey(out.key);
    return VYST_QWDL_RC_OK;
  }
  vyst_qwdl_rc rc = VYST_QWDL_RC_OK;
  if (static_cast<std::size_t>(n) < sizeof(record)) {
    rc = FAIL(VYST_QWDL_RC_FILE_CORRUPTION, "Key file \"%s\" has content that is shorter than the expected length",
              path.c_str());
  } else if (record[11] != 1) {
    rc = FAIL(VYST_QWDL_RC_FILE_CORRUPTION, "Key file \"%s\" has wrong type code", path.c_str());
  } else {
    std::memcpy(out.key, record + 12, VYSTQWDL_KEY_SIZE);
    MSG(VYSTQWDL_TRC2, "Key read from key file \"%s\"", path.c_str());
  }
  wipe(record, sizeof(record));
  return rc;
}

void environmentInfo(unsigned char out[VYSTQWDL_ENVINFO_SIZE]) {
  putBE64(out, static_cast<std::int64_t>(std::time(nullptr)));
  const struct passwd* pw = ThrTs_getpwuid(::getuid());
  if (pw != nullptr && pw->pw_name != nullptr) {
    strfcpy(reinterpret_cast<char*>(out + 8), pw->pw_name, 24);
  } else {
    char uid[24];
    std::snprintf(uid, sizeof(uid), "%lu", static_cast<unsigned long>(::getuid()));
    strfcpy(reinterpret_cast<char*>(out + 8), uid, 24);
  }
  struct utsname un;
  char host[24];
  if (::uname(&un) == 0) {
    std::snprintf(host, sizeof(host), "%.23s", un.nodename);
  } else {
    std::snprintf(host, sizeof(host), "%s", "<Determination failed>");
  }
  strfcpy(reinterpret_cast<char*>(out + 32), host, 24);
}

void buildIdentifier(const char* key, unsigned char out[64]) {
  std::memset(out, ' ', 64);
  const std::size_t n = key == nullptr ? 0 : ::strnlen(key, 64);
  Tesk_UcnToA7n(reinterpret_cast<char*>(out), key == nullptr ? "" : key, n);
}

std::string identifierText(const unsigned char* identifier) {
  char text[65];
  strzcpy(text, reinterpret_cast<const char*>(identifier), 64);
  return text;
}

std::string keyText(const char* key) {
  std::string text(key == nullptr ? "" : key);
  for (char& c : text) {
    if (static_cast<unsigned char>(c) >= 0x80) c = '#';
  }
  while (!text.empty() && text.back() == ' ') text.pop_back();
  return text;
}

// ---- Hashes and payloads ----
void recordHmac(const unsigned char* dataHeader, const unsigned char* payload, std::size_t n, unsigned char out[20]) {
  unsigned char key[VYSTQWDL_HASH_KEY_SIZE];
  std::memcpy(key, kObscuredHashKey, sizeof(key));
  vystedv1_encode_default_v1(key, sizeof(key));
  haxx_CTX ctx;
  haHMACInit(HA_ALG_SHA1, key, sizeof(key), &ctx);
  wipe(key, sizeof(key));
  haHMACUpdate(dataHeader, kHashed, &ctx);
  if (n > 0) haHMACUpdate(payload, static_cast<unsigned int>(n), &ctx);
  haHMACFinal(0, 0, &ctx);
  std::memcpy(out, ctx.digest, 20);
  wipe(&ctx, sizeof(ctx));
}

void blockChecksum(const unsigned char* block, std::size_t n, std::size_t total, unsigned char out[20]) {
  haSHA1Context sha;
  haSHA1Reset(&sha);
  haSHA1Input(&sha, block, 8);
  haSHA1Input(&sha, block + 8, 4);
  if (n > 0) haSHA1Input(&sha, block + 32, static_cast<unsigned int>(n));
  if (total > 32 + n) haSHA1Input(&sha, block + 32 + n, static_cast<unsigned int>(total - 32 - n));
  haSHA1Result(&sha, out);
  wipe(&sha, sizeof(sha));
}

vyst_qwdl_rc encryptValue(const unsigned char* key, const unsigned char* value, std::size_t n, Secret& out) {
  const std::size_t total = ((n + 31) & ~std::size_t{127}) + 128;
  out.clear();
  out.bytes.resize(total);
  unsigned char* block = out.bytes.data();
  if (n > 0) std::memcpy(block + 32, value, n);
  int rc = Rng_PseudoRandomConvenience(block, 8);
  if (rc == 0 && total > 32 + n) rc = Rng_PseudoRandomConvenience(block + 32 + n, static_cast<unsigned int>(total - 32 - n));
  if (rc != 0) {
    out.clear();
    return FAIL(VYST_QWDL_RC_SEE_TRACE_FILE, "Random number generator return code %d", rc);
  }
  putBE32(block + 8, static_cast<std::uint32_t>(n));
  blockChecksum(block, n, total, block + 12);
  dump("Clear block", total);
  VystPEncrypt(key, VYSTQWDL_KEY_SIZE, block, static_cast<unsigned short>(total), nullptr);
  return VYST_QWDL_RC_OK;
}

// Decrypts a copy with one key; true and the value when the block is right.
bool tryKey(const unsigned char* key, const unsigned char* payload, std::size_t total, Secret& value,
            std::uint32_t& n) {
  Secret copy(total);
  std::memcpy(copy.bytes.data(), payload, total);
  VystPDecrypt(key, VYSTQWDL_KEY_SIZE, copy.bytes.data(), static_cast<unsigned short>(total), nullptr);
  const unsigned char* block = copy.bytes.data();
  n = getBE32(block + 8);
  if (std::uint64_t{n} + 32 > total) return false;
  unsigned char sum[20];
  blockChecksum(block, n, total, sum);
  if (std::memcmp(sum, block + 12, 20) != 0) return false;
  value.clear();
  value.bytes.assign(block + 32, block + 32 + n);
  return true;
}

struct Decoded {
  Secret value;
  bool binary = false;
  bool plain = false;
  vystqwdlKeySource keySource = VYSTQWDL_KEYSOURCE_DEFAULT;
};

vyst_qwdl_rc decodePayload(const unsigned char* dataHeader, const unsigned char* payload, std::size_t total,
                           const unsigned char* current, const unsigned char* migration, const unsigned char* newKey,
                           Decoded& out) {
  out.plain = dataHeader[kIsPlain] == 1;
  out.binary = dataHeader[kIsBinary] == 1;
  if (out.plain) {
    out.value.clear();
    out.value.bytes.assign(payload, payload + total);
    return VYST_QWDL_RC_OK;
  }
  if (total % 128 != 0) {
    return FAIL(VYST_QWDL_RC_FILE_CORRUPTION, "Payload length of encrypted record is no multiple of 128");
  }
  if (total > kMaxEncryptedPayload) {
    // No block of an allowed value is this long, and the cipher takes 16-bit lengths.
    return FAIL(VYST_QWDL_RC_FILE_CORRUPTION, "Read data length %lu is bigger than the expected maximum value",
                static_cast<unsigned long>(total - 32));
  }
  StoreKey defaultKey;
  clearDefaultKey(defaultKey.key);
  struct Candidate {
    const unsigned char* key;
    vystqwdlKeySource source;
  };
  const Candidate candidates[] = {
      {current, std::memcmp(current, defaultKey.key, VYSTQWDL_KEY_SIZE) == 0 ? VYSTQWDL_KEYSOURCE_DEFAULT
                                                                               : VYSTQWDL_KEYSOURCE_FILE},
      {defaultKey.key, VYSTQWDL_KEYSOURCE_DEFAULT},
      {migration, VYSTQWDL_KEYSOURCE_EXPLICIT},
      {newKey, VYSTQWDL_KEYSOURCE_EXPLICIT}};
  for (const Candidate& c : candidates) {
    if (c.key == nullptr) continue;
    std::uint32_t n = 0;
    if (tryKey(c.key, payload, total, out.value, n)) {
      out.keySource = c.source;
      if (n > VYSTQWDL_MAX_VALUE_LENGTH) {
        out.value.clear();
        return FAIL(VYST_QWDL_RC_FILE_CORRUPTION, "Read data length %lu is bigger than the expected maximum value",
                    static_cast<unsigned long>(n));
      }
      return VYST_QWDL_RC_OK;
    }
  }
  return FAIL(VYST_QWDL_RC_INCORRECT_KEY,
              "Record \"%s\" was inserted with an encryption key that was different from the current one; when you "
              "still know the old one, you can try the \"migrate\" operation of the \"vystqwdx\" utility",
              identifierText(dataHeader + kIdentifier).c_str());
}

// A whole record with its hash, ready to be written.
void buildRecord(const unsigned char* identifier, const unsigned char* envInfo, unsigned char isPlain,
                 unsigned char isBinary, const unsigned char* payload, std::size_t n, Secret& out) {
  out.clear();
  out.bytes.assign(VYSTQWDL_RECORD_OVERHEAD + n, 0);
  unsigned char* r = out.bytes.data();
  std::memcpy(r, kDataPreamble, 12);
  putBE32(r + 12, static_cast<std::uint32_t>(VYSTQWDL_RECORD_OVERHEAD + n));
  r[16] = 1;
  unsigned char* dh = r + VYSTQWDL_RECORD_HEADER_SIZE;
  std::memcpy(dh + kIdentifier, identifier, 64);
  std::memcpy(dh + kEnvironment, envInfo, VYSTQWDL_ENVINFO_SIZE);
  dh[kIsDeleted] = 0;
  dh[kIsPlain] = isPlain;
  dh[kIsBinary] = isBinary;
  if (n > 0) std::memcpy(r + VYSTQWDL_RECORD_OVERHEAD, payload, n);
  recordHmac(dh, r + VYSTQWDL_RECORD_OVERHEAD, n, dh + kHashed);
}

// ---- Walking the data file ----
struct RecordInfo {
  off_t start;
  std::uint32_t length;
  unsigned char dataHeader[VYSTQWDL_DATA_HEADER_SIZE];
  std::size_t payloadLength() const { return length - VYSTQWDL_RECORD_OVERHEAD; }
};

enum class Step { Continue, Stop };

struct WalkEnd {
  off_t end = 0;          // where the next record would start
  bool torn = false;      // a cut-short last record (only looked for by writers)
  off_t tornStart = 0;
};

// Walks the records from offset 0. A writer (fileSize >= 0) also finds a
// record cut short at the end of the file; a reader ignores what it does not
// reach, as the format asks.
template <class Visit>
vyst_qwdl_rc walk(DataReader& in, off_t fileSize, Visit visit, WalkEnd& end) {
  off_t pos = 0;
  for (;;) {
    unsigned char header[VYSTQWDL_RECORD_HEADER_SIZE];
    const long got = in.read(pos, header, sizeof(header));
    if (got < 0) return FAIL(VYST_QWDL_RC_FILE_CORRUPTION, "Premature end of file when reading data header");
    if (static_cast<std::size_t>(got) < sizeof(header)) {
      if (got > 0 && fileSize >= 0) {
        end.torn = true;
        end.tornStart = pos;
      }
      end.end = pos;
      return VYST_QWDL_RC_OK;
    }
    RecordInfo r;
    r.start = pos;
    r.length = getBE32(header + 12);
    if (std::memcmp(header, kDataPreamble, 12) != 0) {
      return FAIL(VYST_QWDL_RC_FILE_CORRUPTION,
                  "Record at file position %lu does not start with preamble; maybe file is no VystQwdl file",
                  static_cast<unsigned long>(pos));
    }
    if (r.length > VYSTQWDL_MAX_RECORD_LENGTH) {
      return FAIL(VYST_QWDL_RC_FILE_CORRUPTION,
                  "Record length read at file position %lu (%lu) exceeds the maximum expected record length (%lu)",
                  static_cast<unsigned long>(pos), static_cast<unsigned long>(r.length),
                  static_cast<unsigned long>(VYSTQWDL_MAX_RECORD_LENGTH));
    }
    if (r.length < VYSTQWDL_RECORD_OVERHEAD) {
      return FAIL(VYST_QWDL_RC_FILE_CORRUPTION,
                  "Record length read at file position %lu (%lu) is below the minimum record length (%lu)",
                  static_cast<unsigned long>(pos), static_cast<unsigned long>(r.length),
                  static_cast<unsigned long>(VYSTQWDL_RECORD_OVERHEAD));
    }
    if (header[16] != 1) {
      return FAIL(VYST_QWDL_RC_FILE_CORRUPTION, "Record type indicator %d read from header at file position %lu not supported",
                  static_cast<int>(header[16]), static_cast<unsigned long>(pos));
    }
    const long dh = in.read(pos + static_cast<off_t>(VYSTQWDL_RECORD_HEADER_SIZE), r.dataHeader, sizeof(r.dataHeader));
    if (dh != static_cast<long>(sizeof(r.dataHeader))) {
      if (dh >= 0 && fileSize >= 0) {
        end.torn = true;
        end.tornStart = pos;
        end.end = pos;
        return VYST_QWDL_RC_OK;
      }
      return FAIL(VYST_QWDL_RC_FILE_CORRUPTION, "Premature end of file when reading data header");
    }
    if (fileSize >= 0 && pos + static_cast<off_t>(r.length) > fileSize) {
      end.torn = true;
      end.tornStart = pos;
      end.end = pos;
      return VYST_QWDL_RC_OK;
    }
    vyst_qwdl_rc rc = VYST_QWDL_RC_OK;
    if (visit(r, rc) == Step::Stop) {
      end.end = pos;
      return rc;
    }
    pos += static_cast<off_t>(r.length);
  }
}

// Reads a record's payload and checks its hash.
vyst_qwdl_rc readPayload(DataReader& in, const RecordInfo& r, Secret& payload) {
  const std::size_t n = r.payloadLength();
  payload.clear();
  payload.bytes.resize(n);
  const long got = in.read(r.start + static_cast<off_t>(VYSTQWDL_RECORD_OVERHEAD), payload.bytes.data(), n);
  if (got != static_cast<long>(n)) {
    return FAIL(VYST_QWDL_RC_FILE_CORRUPTION, "Premature end of file when reading %d bytes of payload data",
                static_cast<int>(n));
  }
  unsigned char mac[20];
  recordHmac(r.dataHeader, payload.bytes.data(), n, mac);
  if (std::memcmp(mac, r.dataHeader + kHashed, 20) != 0) {
    return FAIL(VYST_QWDL_RC_FILE_CORRUPTION, "Checksum over data header and payload incorrect");
  }
  dump("Payload", n);
  return VYST_QWDL_RC_OK;
}

// A live record of the identifier, read and decoded with the store key.
vyst_qwdl_rc readLiveRecord(DataReader& in, const RecordInfo& r, const unsigned char* storeKey, const unsigned char* migration,
                            const unsigned char* newKey, Decoded& out) {
  Secret payload;
  vyst_qwdl_rc rc = readPayload(in, r, payload);
  if (rc != VYST_QWDL_RC_OK) return rc;
  return decodePayload(r.dataHeader, payload.bytes.data(), payload.bytes.size(), storeKey, migration, newKey, out);
}

// ---- Lock ----
vyst_qwdl_rc checkBackups() {
  const Configuration& c = state().config;
  if (exists(c.pDataFileBackup)) {
    return FAIL(VYST_QWDL_RC_FILE_CORRUPTION,
                "The data file backup at location \"%s\" exists. This indicates that a previous conversion process "
                "terminated incompletely and the current data file might be corrupt. Review the current status of "
                "the secure storage with the \"list\" command. If necessary, restore the backup by renaming it to "
                "\"%s\" and check again. When you have the correct file restored as data file, delete the backup "
                "file manually.",
                c.pDataFileBackup.c_str(), c.pDataFile.c_str());
  }
  if (exists(c.pKeyFileBackup)) {
    return FAIL(VYST_QWDL_RC_FILE_CORRUPTION,
                "The key file backup at location \"%s\" exists. This indicates that a previous conversion process "
                "terminated incompletely and the current data file might be corrupt. Review the current status of "
                "the secure storage with the \"list\" command. If necessary, restore the backup by renaming it to "
                "\"%s\" and check again. When you have the correct file restored as key file, delete the backup "
                "file manually.",
                c.pKeyFileBackup.c_str(), c.pKeyFile.c_str());
  }
  return VYST_QWDL_RC_OK;
}

// The state of an existing lock file; OK when there is none.
vyst_qwdl_rc inspectLock(const std::string& path, bool& present) {
  Fd f(openStoreFile(path, O_RDONLY));
  if (f.fd == kNotRegular) {
    present = true;
    return VYST_QWDL_RC_FILE_CORRUPTION;
  }
  present = f.ok();
  if (!present) return VYST_QWDL_RC_OK;
  unsigned char record[VYSTQWDL_LOCKFILE_SIZE + 1];
  const long n = readAt(f.fd, 0, record, sizeof(record));
  if (n != static_cast<long>(VYSTQWDL_LOCKFILE_SIZE)) {
    return FAIL(VYST_QWDL_RC_FILE_CORRUPTION, "Lockfile at \"%s\" has unexpected length %d instead of %d", path.c_str(),
                static_cast<int>(n < 0 ? 0 : n), static_cast<int>(VYSTQWDL_LOCKFILE_SIZE));
  }
  if (std::memcmp(record, kLockPreamble, 12) != 0 || record[12] != 1) {
    return FAIL(VYST_QWDL_RC_FILE_CORRUPTION, "Lockfile at \"%s\" has unexpected content", path.c_str());
  }
  char user[25], host[25], when[64] = "";
  strzcpy(user, reinterpret_cast<const char*>(record + 14 + 8), 24);
  strzcpy(host, reinterpret_cast<const char*>(record + 14 + 32), 24);
  const std::time_t t = static_cast<std::time_t>(getBE64(record + 14));
  struct tm parts;
  if (ThrGmtime(&t, &parts) != nullptr) std::strftime(when, sizeof(when), "%Y-%m-%d  %H:%M:%S  UTC", &parts);
  return FAIL(VYST_QWDL_RC_CONCURRENT_UPDATE,
              "Update of the secure storage is locked for %s by user \"%s\" from host \"%s\" since \"%s\"",
              record[13] == 1 ? "update" : "read", user, host, when);
}

// One attempt. The lock record is complete before the lock file appears
// (it is linked into place), so test and creation are one step and no
// reader ever sees a half-written lock.
vyst_qwdl_rc takeLock(bool& taken) {
  taken = false;
  const std::string& path = state().config.pLockFile;
  bool present = false;
  vyst_qwdl_rc rc = inspectLock(path, present);
  if (present) return rc;
  unsigned char record[VYSTQWDL_LOCKFILE_SIZE];
  std::memcpy(record, kLockPreamble, 12);
  record[12] = 1;
  record[13] = 1;
  environmentInfo(record + 14);
  char suffix[48];
  std::snprintf(suffix, sizeof(suffix), ".%ld.tmp", static_cast<long>(::getpid()));
  const std::string tmp = path + suffix;
  if (!writeTemporary(tmp, record, sizeof(record)) || hookFails("lock", path) != 0) {
    ::unlink(tmp.c_str());
    return FAIL(VYST_QWDL_RC_NO_WRITE_PERMISSION, "Unable to open lockfile \"%s\" for write", path.c_str());
  }
  // A lock that vanishes between the failed link and the look at it was
  // released meanwhile: try again.
  for (int attempt = 0; attempt < 100; ++attempt) {
    if (::link(tmp.c_str(), path.c_str()) == 0) {
      ::unlink(tmp.c_str());
      taken = true;
      return VYST_QWDL_RC_OK;
    }
    if (errno != EEXIST) break;
    rc = inspectLock(path, present);
    if (present) {
      ::unlink(tmp.c_str());
      return rc;
    }
  }
  ::unlink(tmp.c_str());
  return FAIL(VYST_QWDL_RC_NO_WRITE_PERMISSION, "Unable to open lockfile \"%s\" for write", path.c_str());
}

vyst_qwdl_rc releaseLock() {
  const std::string& path = state().config.pLockFile;
  if (::unlink(path.c_str()) != 0) {
    const int e = errno;
    return FAIL(VYST_QWDL_RC_NO_WRITE_PERMISSION, "Unable to remove lock file \"%s\"; error code %d", path.c_str(), e);
  }
  return VYST_QWDL_RC_OK;
}

// Holds a taken lock; whatever way the holder leaves, an exception included,
// the lock file goes unless the caller asked to keep it.
class LockHold {
 public:
  LockHold() = default;
  LockHold(const LockHold&) = delete;
  LockHold& operator=(const LockHold&) = delete;
  ~LockHold() {
    // Unwinding: no message can be collected any more, only the file removed.
    if (m_taken) (void)::unlink(state().config.pLockFile.c_str());  // nothing left to report a failure to
  }
  bool& taken() { return m_taken; }
  void keep() { m_taken = false; }
  vyst_qwdl_rc release() {
    if (!m_taken) return VYST_QWDL_RC_OK;
    m_taken = false;
    return releaseLock();
  }

 private:
  bool m_taken = false;
};

// ---- Key and value rules of a write ----
bool isKeyStore(const unsigned char* v, std::size_t n) {
  if (n < 2 || v[0] != 0x30) return false;
  const unsigned char b1 = v[1];
  if (b1 < 0x80) return n == std::size_t{b1} + 2;
  if (b1 == 0x81) return n == 2 || (n >= 3 && n == std::size_t{v[2]} + 3);
  if (b1 == 0x82) return n > 3 && n == 256 * std::size_t{v[2]} + v[3] + 4;
  if (b1 == 0x83) return n > 4 && n == 65536 * std::size_t{v[2]} + 256 * std::size_t{v[3]} + v[4] + 5;
  return false;
}

vyst_qwdl_rc checkValue(const Tesk_VystQwdlPutRecordAPI& r, const std::string& key) {
  const bool plain = r.in_storePlaintext == 1;
  if (r.in_isBinary == 1) {
    const std::size_t n = r.in_pValueXLen;
    if (plain) {
      if (n > VYSTQWDL_MAX_VALUE_LENGTH) {
        return FAIL(VYST_QWDL_RC_VALUE_TOO_LONG,
                    "Record data for key \"%s\" is longer than the permitted length of %d bytes for plaintext binary data",
                    key.c_str(), static_cast<int>(VYSTQWDL_MAX_VALUE_LENGTH));
      }
      return VYST_QWDL_RC_OK;
    }
    if (n == 0) return VYST_QWDL_RC_OK;
    if (isKeyStore(r.in_pValueX, n)) {
      if (r.in_pValueX[1] >= 0x80 && n > VYSTQWDL_MAX_VALUE_LENGTH) {
        return FAIL(VYST_QWDL_RC_VALUE_TOO_LONG,
                    "Record data for key \"%s\" is longer than the permitted length of %d bytes for encrypted PSE file",
                    key.c_str(), static_cast<int>(VYSTQWDL_MAX_VALUE_LENGTH));
      }
      return VYST_QWDL_RC_OK;
    }
    if (n > VYSTQWDL_MAX_ENCRYPTED_SHORT_VALUE) {
      return FAIL(VYST_QWDL_RC_VALUE_TOO_LONG,
                  "Record data for key \"%s\" is longer than the permitted length of %d bytes for encrypted binary data",
                  key.c_str(), static_cast<int>(VYSTQWDL_MAX_ENCRYPTED_SHORT_VALUE));
    }
    return VYST_QWDL_RC_OK;
  }
  const std::size_t n = std::strlen(r.in_pValue);
  if (plain && n > VYSTQWDL_MAX_VALUE_LENGTH) {
    return FAIL(VYST_QWDL_RC_VALUE_TOO_LONG,
                "Record data for key \"%s\" is longer than the permitted length of %d characters for plaintext character data",
                key.c_str(), static_cast<int>(VYSTQWDL_MAX_VALUE_LENGTH));
  }
  if (!plain && n > VYSTQWDL_MAX_ENCRYPTED_SHORT_VALUE) {
    return FAIL(VYST_QWDL_RC_VALUE_TOO_LONG,
                "Record data for key \"%s\" is longer than the permitted length of %d characters for encrypted character data",
                key.c_str(), static_cast<int>(VYSTQWDL_MAX_ENCRYPTED_SHORT_VALUE));
  }
  return VYST_QWDL_RC_OK;
}

vyst_qwdl_rc checkKey(const std::string& key) {
  for (std::size_t i = 0; i < key.size(); ++i) {
    if (key[i] == '\0' || std::strchr(kAllowedKeyCharacters, key[i]) == nullptr) {
      return FAIL(VYST_QWDL_RC_RECORD_KEY_FORMAT, "Record key \"%s\" contains illegal character at index %d. Allowed are only \"%s\"",
                  key.c_str(), static_cast<int>(i), kAllowedKeyCharacters);
    }
  }
  const std::size_t slash = key.find('/');
  if (slash == std::string::npos || slash == 0) {
    return FAIL(VYST_QWDL_RC_RECORD_KEY_FORMAT,
                "Record key \"%s\" either does not contain a \"/\" character at all or it contains it at the very "
                "first position. Valid record keys start with a non-initial namespace prefix, followed by the slash "
                "character, followed by other characters.",
                key.c_str());
  }
  return VYST_QWDL_RC_OK;
}

// Opens the data file for update, creating it when it does not exist.
vyst_qwdl_rc openForUpdate(Fd& f) {
  const std::string& path = state().config.pDataFile;
  f.fd = openStoreFile(path, O_RDWR);
  if (f.fd == kNotRegular) return VYST_QWDL_RC_FILE_CORRUPTION;
  if (!f.ok() && errno == ENOENT) {
    MSG(VYSTQWDL_TRC2, "Data file \"%s\" does not exist; creating new", path.c_str());
    f.fd = createPrivate(path, O_RDWR);
  }
  if (!f.ok()) return FAIL(VYST_QWDL_RC_NO_WRITE_PERMISSION, "Data file \"%s\" cannot be opened for update/write", path.c_str());
  return VYST_QWDL_RC_OK;
}

off_t fileSizeOf(int fd) {
  struct stat st;
  return ::fstat(fd, &st) == 0 ? st.st_size : 0;
}

vyst_qwdl_rc putRecord(Tesk_VystQwdlPutRecordAPI& r) {
  const std::string key = keyText(r.in_pKey);
  const std::size_t keyLength = r.in_pKey == nullptr ? 0 : std::strlen(r.in_pKey);
  if (keyLength > VYSTQWDL_MAX_KEY_LENGTH) {
    return FAIL(VYST_QWDL_RC_RECORD_KEY_FORMAT, "Record key \"%s\" is longer than the permitted length of %d characters",
                key.c_str(), static_cast<int>(VYSTQWDL_MAX_KEY_LENGTH));
  }
  const bool deletion = r.in_isBinary == 1 ? r.in_pValueX == nullptr : r.in_pValue == nullptr;
  if (!deletion) {
    vyst_qwdl_rc rc = checkKey(std::string(r.in_pKey == nullptr ? "" : r.in_pKey));
    if (rc == VYST_QWDL_RC_OK) rc = checkValue(r, key);
    if (rc != VYST_QWDL_RC_OK) return rc;
  }
  vyst_qwdl_rc rc = needConfiguration();
  if (rc == VYST_QWDL_RC_OK) rc = checkBackups();
  if (rc != VYST_QWDL_RC_OK) return rc;
  LockHold lock;
  rc = takeLock(lock.taken());
  if (rc != VYST_QWDL_RC_OK) return rc;

  [&] {
    Fd f;
    if ((rc = openForUpdate(f)) != VYST_QWDL_RC_OK) return;
    unsigned char identifier[64];
    buildIdentifier(r.in_pKey, identifier);
    StoreKey storeKey;
    if ((rc = readStoreKey(storeKey)) != VYST_QWDL_RC_OK) return;
    std::vector<off_t> live;
    WalkEnd end;
    DataReader in(f.fd);
    rc = walk(in, fileSizeOf(f.fd),
              [&](const RecordInfo& rec, vyst_qwdl_rc&) {
                if (std::memcmp(rec.dataHeader + kIdentifier, identifier, 64) == 0 && rec.dataHeader[kIsDeleted] == 0) {
                  live.push_back(rec.start);
                }
                return Step::Continue;
              },
              end);
    if (rc != VYST_QWDL_RC_OK) return;
    const std::string& path = state().config.pDataFile;
    if (end.torn) {
      // A writer died in the middle of its append; without the cut the next
      // record would be unreachable behind the fragment.
      MSG(VYSTQWDL_TRC1, "Data file \"%s\" ends in a record cut short at position %lu; cutting it off", path.c_str(),
          static_cast<unsigned long>(end.tornStart));
      if (::ftruncate(f.fd, end.tornStart) != 0) {
        rc = FAIL(VYST_QWDL_RC_NO_WRITE_PERMISSION, "Data file \"%s\" cannot be opened for update/write", path.c_str());
        return;
      }
    }
    if (!deletion) {
      Secret payload;
      const unsigned char* value = r.in_isBinary == 1 ? r.in_pValueX : reinterpret_cast<const unsigned char*>(r.in_pValue);
      const std::size_t n = r.in_isBinary == 1 ? r.in_pValueXLen : std::strlen(r.in_pValue);
      if (r.in_storePlaintext == 1) {
        payload.bytes.assign(value, value + n);
      } else if ((rc = encryptValue(storeKey.key, value, n, payload)) != VYST_QWDL_RC_OK) {
        return;
      }
      unsigned char env[VYSTQWDL_ENVINFO_SIZE];
      environmentInfo(env);
      Secret record;
      buildRecord(identifier, env, r.in_storePlaintext == 1 ? 1 : 0, r.in_isBinary == 1 ? 1 : 0, payload.bytes.data(),
                  payload.bytes.size(), record);
      // The new record is on disk before an older one is marked deleted, so
      // no failure or crash loses the value.
      if (hookFails("append", path) != 0 || !writeAt(f.fd, end.end, record.bytes.data(), record.bytes.size()) ||
          ::fsync(f.fd) != 0) {
        if (::ftruncate(f.fd, end.end) == 0) ::fsync(f.fd);
        rc = FAIL(VYST_QWDL_RC_NO_WRITE_PERMISSION, "EOF at writing record data");
        return;
      }
      hookFails("appended", path);
    }
    const unsigned char deleted = 1;
    for (off_t at : live) {
      if (hookFails("mark", path) != 0 ||
          !writeAt(f.fd, at + static_cast<off_t>(VYSTQWDL_RECORD_HEADER_SIZE + kIsDeleted), &deleted, 1)) {
        rc = FAIL(VYST_QWDL_RC_NO_WRITE_PERMISSION, "EOF when updating the deletion indicator");
        return;
      }
    }
    if (!live.empty()) ::fsync(f.fd);
    if (deletion && live.empty()) {
      MSG(VYSTQWDL_TRC2_RETURNED, "Record with key \"%s\" not found in secure storage", key.c_str());
      rc = VYST_QWDL_RC_RECORD_NOT_FOUND;
    }
  }();

  if (r.internalOpaque != nullptr && r.internalOpaque->in_forgetLockRemoval != 0) lock.keep();
  const vyst_qwdl_rc released = lock.release();
  if (rc == VYST_QWDL_RC_OK) rc = released;
  return rc;
}

vyst_qwdl_rc getRecordOnce(const char* key, Decoded& out, unsigned char* envInfo) {
  vyst_qwdl_rc rc = needConfiguration();
  if (rc != VYST_QWDL_RC_OK) return rc;
  const std::string& path = state().config.pDataFile;
  Fd f(openStoreFile(path, O_RDONLY));
  if (f.fd == kNotRegular) return VYST_QWDL_RC_FILE_CORRUPTION;
  if (!f.ok()) {
    MSG(VYSTQWDL_TRC2_RETURNED, "Data file \"%s\" cannot be opened for read", path.c_str());
    return VYST_QWDL_RC_RECORD_NOT_FOUND;
  }
  unsigned char identifier[64];
  buildIdentifier(key, identifier);
  StoreKey storeKey;
  if ((rc = readStoreKey(storeKey)) != VYST_QWDL_RC_OK) return rc;
  bool found = false;
  WalkEnd end;
  DataReader in(f.fd);
  rc = walk(in, -1,
            [&](const RecordInfo& rec, vyst_qwdl_rc& result) {
              if (std::memcmp(rec.dataHeader + kIdentifier, identifier, 64) != 0 || rec.dataHeader[kIsDeleted] == 1) {
                return Step::Continue;
              }
              found = true;
              result = readLiveRecord(in, rec, storeKey.key, nullptr, nullptr, out);
              std::memcpy(envInfo, rec.dataHeader + kEnvironment, VYSTQWDL_ENVINFO_SIZE);
              return Step::Stop;
            },
            end);
  if (rc == VYST_QWDL_RC_OK && !found) {
    MSG(VYSTQWDL_TRC2_RETURNED, "Record with key \"%s\" not found in secure storage", keyText(key).c_str());
    return VYST_QWDL_RC_RECORD_NOT_FOUND;
  }
  return rc;
}

vyst_qwdl_rc getRecord(Tesk_VystQwdlGetRecordAPI& r) {
  vyst_qwdl_rc rc = VYST_QWDL_RC_OK;
  for (int attempt = 1;; ++attempt) {
    Decoded decoded;
    unsigned char env[VYSTQWDL_ENVINFO_SIZE];
    state().notRegular = false;
    rc = getRecordOnce(r.in_pKey, decoded, env);
    if (rc == VYST_QWDL_RC_OK) {
      r.out_isStoredAsPlaintext = decoded.plain ? 1 : 0;
      r.out_isBinary = decoded.binary ? 1 : 0;
      const std::size_t n = decoded.value.bytes.size();
      if (decoded.binary) {
        r.out_pValueX = static_cast<unsigned char*>(engineAlloc(n, false, __LINE__));
        if (r.out_pValueX == nullptr) return FAIL(VYST_QWDL_RC_LOW_MEMORY, "%s", kLowMemoryText);
        if (n > 0) std::memcpy(r.out_pValueX, decoded.value.bytes.data(), n);
        r.out_pValueXLen = n;
      } else {
        r.out_pValue = static_cast<char*>(engineAlloc(n + 1, true, __LINE__));
        if (r.out_pValue == nullptr) return FAIL(VYST_QWDL_RC_LOW_MEMORY, "%s", kLowMemoryText);
        if (n > 0) std::memcpy(r.out_pValue, decoded.value.bytes.data(), n);
        r.out_pValue[n] = '\0';
      }
      if (r.internalOpaque != nullptr) {
        r.internalOpaque->out_keySource = decoded.keySource;
        r.internalOpaque->out_pEnvironmentInfo = static_cast<unsigned char*>(engineAlloc(sizeof(env), false, __LINE__));
        if (r.internalOpaque->out_pEnvironmentInfo != nullptr) {
          std::memcpy(r.internalOpaque->out_pEnvironmentInfo, env, sizeof(env));
        }
      }
    }
    MSG(VYSTQWDL_TRC3, "Read attempt gave RC = %d", static_cast<int>(rc));
    // Only a writer's append can make a regular file look corrupt for a moment.
    const bool retry = rc == VYST_QWDL_RC_FILE_CORRUPTION && !state().notRegular &&
                       (r.internalOpaque == nullptr || r.internalOpaque->in_noRepeatForCorruptFile == 0);
    if (!retry) return rc;
    if (attempt == 5) {
      MSG(VYSTQWDL_TRC2, "Waited long enough; exiting without success");
      return rc;
    }
    MSG(VYSTQWDL_TRCERR, "Waiting cycle number %d for 600ms, then retrying", attempt);
    ::usleep(state().retryPause);
  }
}

// ---- Listing ----
vyst_qwdl_rc listRecords(VystQwdlListRecordsAPI& r) {
  vyst_qwdl_rc rc = needConfiguration();
  if (rc != VYST_QWDL_RC_OK) return rc;
  const Configuration& c = state().config;
  r.out_pDatafile = engineStrdup(c.pDataFile, __LINE__);
  r.out_pKeyfile = engineStrdup(c.pKeyFile, __LINE__);
  if (r.out_pDatafile == nullptr || r.out_pKeyfile == nullptr) return FAIL(VYST_QWDL_RC_LOW_MEMORY, "%s", kLowMemoryText);
  Fd f(openStoreFile(c.pDataFile, O_RDONLY));
  if (f.fd == kNotRegular) return VYST_QWDL_RC_FILE_CORRUPTION;
  if (!f.ok()) {
    MSG(VYSTQWDL_TRC2, "Data file \"%s\" not existing; returning empty list", c.pDataFile.c_str());
    return VYST_QWDL_RC_OK;
  }
  std::size_t liveCount = 0, deletedCount = 0;
  WalkEnd end;
  DataReader counting(f.fd);
  rc = walk(counting, -1,
            [&](const RecordInfo& rec, vyst_qwdl_rc&) {
              ++(rec.dataHeader[kIsDeleted] == 1 ? deletedCount : liveCount);
              return Step::Continue;
            },
            end);
  if (rc != VYST_QWDL_RC_OK) return rc;
  r.out_pRecords = static_cast<VystQwdlListRecordLine*>(
      engineAlloc((liveCount + 1) * sizeof(VystQwdlListRecordLine), false, __LINE__));
  if (r.out_pRecords == nullptr) return FAIL(VYST_QWDL_RC_LOW_MEMORY, "%s", kLowMemoryText);
  std::memset(r.out_pRecords, 0, (liveCount + 1) * sizeof(VystQwdlListRecordLine));
  std::size_t lines = 0;
  DataReader in(f.fd);
  rc = walk(in, -1,
            [&](const RecordInfo& rec, vyst_qwdl_rc& result) {
              if (rec.dataHeader[kIsDeleted] == 1) {
                ++r.out_numberDeletedRecords;
                return Step::Continue;
              }
              if (lines == liveCount) return Step::Continue;  // the file grew meanwhile
              ++r.out_numberActiveRecords;
              VystQwdlListRecordLine& line = r.out_pRecords[lines++];
              line.pKey = engineStrdup(identifierText(rec.dataHeader + kIdentifier), __LINE__);
              if (line.pKey == nullptr) {
                result = FAIL(VYST_QWDL_RC_LOW_MEMORY, "%s", kLowMemoryText);
                return Step::Stop;
              }
              line.lastUpdated = static_cast<std::time_t>(getBE64(rec.dataHeader + kEnvironment));
              StoreKey storeKey;
              result = readStoreKey(storeKey);
              if (result != VYST_QWDL_RC_OK) return Step::Stop;
              Decoded decoded;
              const vyst_qwdl_rc read = readLiveRecord(in, rec, storeKey.key, nullptr, nullptr, decoded);
              if (read == VYST_QWDL_RC_INCORRECT_KEY) {
                line.status = VYST_QWDL_RECORD_STATUS_WRONG_KEY;
              } else if (read != VYST_QWDL_RC_OK) {
                line.status = VYST_QWDL_RECORD_STATUS_ERROR;
              } else if (decoded.binary) {
                line.status = decoded.plain ? VYST_QWDL_RECORD_STATUS_OK_BINARY_PLAIN : VYST_QWDL_RECORD_STATUS_OK_BINARY_ENCRYPTED;
              } else {
                line.status = decoded.plain ? VYST_QWDL_RECORD_STATUS_OK_TEXT_PLAIN : VYST_QWDL_RECORD_STATUS_OK_TEXT_ENCRYPTED;
              }
              return Step::Continue;
            },
            end);
  return rc;
}

// ---- Conversion ----
vyst_qwdl_rc probe(const std::string& path, const char* notWritable, const char* notCreatable) {
  Fd f(openStoreFile(path, O_RDONLY));
  if (f.fd == kNotRegular) return VYST_QWDL_RC_FILE_CORRUPTION;
  if (f.ok()) {
    MSG(VYSTQWDL_TRC2, "File exists already");
    f.close();
    Fd u(openStoreFile(path, O_RDWR));
    if (u.fd == kNotRegular) return VYST_QWDL_RC_FILE_CORRUPTION;
    if (!u.ok()) return FAIL(VYST_QWDL_RC_NO_WRITE_PERMISSION, notWritable, path.c_str());
    MSG(VYSTQWDL_TRC2, "File can be opened for update; closing again");
    return VYST_QWDL_RC_OK;
  }
  MSG(VYSTQWDL_TRC2, "Open for read failed");
  Fd c(createPrivate(path, O_RDWR));
  if (!c.ok()) return FAIL(VYST_QWDL_RC_NO_WRITE_PERMISSION, notCreatable, path.c_str());
  c.close();
  ::unlink(path.c_str());
  MSG(VYSTQWDL_TRC2, "Open for write to create successful; will remove again to restore previous state");
  return VYST_QWDL_RC_OK;
}

// The conversion builds the new data and key files completely as
// temporaries and renames them into place only at the end; until then the
// originals are untouched, and any failure leaves them as they were.
vyst_qwdl_rc convert(VystQwdlConvertAPI& r) {
  vyst_qwdl_rc rc = needConfiguration();
  if (rc != VYST_QWDL_RC_OK) return rc;
  LockHold lock;
  rc = takeLock(lock.taken());
  if (rc != VYST_QWDL_RC_OK) return rc;
  const Configuration c = state().config;
  const std::string dataTmp = c.pDataFile + ".tmp";
  const std::string keyTmp = c.pKeyFile + ".tmp";
  bool dataBackup = false, keyBackup = false;
  bool dataRenamed = false;

  const auto work = [&] {
    if ((rc = checkBackups()) != VYST_QWDL_RC_OK) return;
    if ((rc = probe(c.pDataFile, "Data file \"%s\" cannot be opened for write",
                    "Data file \"%s\" does not exist and cannot be created")) != VYST_QWDL_RC_OK) {
      return;
    }
    if (r.in_pNewKey != nullptr &&
        (rc = probe(c.pKeyFile, "Key file \"%s\" cannot be opened for write",
                    "Key file \"%s\" does not exist and cannot be created")) != VYST_QWDL_RC_OK) {
      return;
    }
    if (exists(c.pDataFile)) {
      if (!copyFile(c.pDataFile, c.pDataFileBackup)) {
        rc = FAIL(VYST_QWDL_RC_NO_WRITE_PERMISSION, "Data file backup \"%s\" cannot be created", c.pDataFileBackup.c_str());
        return;
      }
      dataBackup = true;
    }
    if (r.in_pNewKey != nullptr && exists(c.pKeyFile)) {
      if (!copyFile(c.pKeyFile, c.pKeyFileBackup)) {
        rc = FAIL(VYST_QWDL_RC_NO_WRITE_PERMISSION, "Key file backup \"%s\" cannot be created", c.pKeyFileBackup.c_str());
        return;
      }
      keyBackup = true;
    }
    StoreKey current;
    if ((rc = readStoreKey(current)) != VYST_QWDL_RC_OK) return;
    const unsigned char* target = r.in_pNewKey != nullptr ? r.in_pNewKey : current.key;
    Secret newData;
    if (dataBackup) {
      Fd src(openStoreFile(c.pDataFileBackup, O_RDONLY));
      if (!src.ok()) {
        rc = FAIL(VYST_QWDL_RC_NO_WRITE_PERMISSION, "Data file \"%s\" cannot be opened for write", c.pDataFile.c_str());
        return;
      }
      WalkEnd end;
      DataReader in(src.fd);
      rc = walk(in, -1,
                [&](const RecordInfo& rec, vyst_qwdl_rc& result) {
                  if (rec.dataHeader[kIsDeleted] == 1) return Step::Continue;
                  Secret payload;
                  if ((result = readPayload(in, rec, payload)) != VYST_QWDL_RC_OK) {
                    MSG(VYSTQWDL_TRCERR, "During conversion an error has occurred when reading the source record");
                    return Step::Stop;
                  }
                  Decoded decoded;
                  const vyst_qwdl_rc d = decodePayload(rec.dataHeader, payload.bytes.data(), payload.bytes.size(),
                                                       current.key, r.in_pOldKey, r.in_pNewKey, decoded);
                  Secret out;
                  const unsigned char* bytes = payload.bytes.data();
                  std::size_t n = payload.bytes.size();
                  if (d == VYST_QWDL_RC_INCORRECT_KEY) {
                    ++r.out_numberRecordsSecureNotReadable;
                    state().errorText.clear();  // kept and counted, not a failure
                  } else if (d != VYST_QWDL_RC_OK) {
                    MSG(VYSTQWDL_TRCERR, "During conversion an error has occurred when reading the source record");
                    result = d;
                    return Step::Stop;
                  } else if (decoded.plain) {
                    ++r.out_numberRecordsPlain;
                  } else {
                    if ((result = encryptValue(target, decoded.value.bytes.data(), decoded.value.bytes.size(), out)) !=
                        VYST_QWDL_RC_OK) {
                      return Step::Stop;
                    }
                    bytes = out.bytes.data();
                    n = out.bytes.size();
                    ++r.out_numberRecordsSecureReadable;
                  }
                  Secret record;
                  buildRecord(rec.dataHeader + kIdentifier, rec.dataHeader + kEnvironment, rec.dataHeader[kIsPlain],
                              rec.dataHeader[kIsBinary], bytes, n, record);
                  newData.bytes.insert(newData.bytes.end(), record.bytes.begin(), record.bytes.end());
                  return Step::Continue;
                },
                end);
      if (rc != VYST_QWDL_RC_OK) return;
    }
    if (r.in_pNewKey != nullptr && r.out_numberRecordsSecureReadable == 0 && r.out_numberRecordsSecureNotReadable > 0) {
      rc = FAIL(VYST_QWDL_RC_INCORRECT_KEY,
                "No encrypted record in the secure storage could be successfully converted to the new key because "
                "none was readable with the current key, the default key or an externally provided key; no update "
                "was executed");
      return;
    }
    if (dataBackup && !writeTemporary(dataTmp, newData.bytes.data(), newData.bytes.size())) {
      rc = FAIL(VYST_QWDL_RC_NO_WRITE_PERMISSION, "EOF at writing record data to temporary file");
      return;
    }
    if (r.in_pNewKey != nullptr) {
      Secret keyRecord(VYSTQWDL_KEYFILE_SIZE);
      unsigned char* k = keyRecord.bytes.data();
      std::memcpy(k, kKeyPreamble, 11);
      k[11] = 1;
      std::memcpy(k + 12, r.in_pNewKey, VYSTQWDL_KEY_SIZE);
      environmentInfo(k + 36);
      if (hookFails("keyfile", c.pKeyFile) != 0 || !writeTemporary(keyTmp, k, VYSTQWDL_KEYFILE_SIZE)) {
        rc = FAIL(VYST_QWDL_RC_NO_WRITE_PERMISSION, "Cannot write new key into key file \"%s\"", c.pKeyFile.c_str());
        return;
      }
    }
    if (dataBackup) {
      if (hookFails("rename", c.pDataFile) != 0 || ::rename(dataTmp.c_str(), c.pDataFile.c_str()) != 0) {
        rc = FAIL(VYST_QWDL_RC_NO_WRITE_PERMISSION, "Data file \"%s\" cannot be opened for write", c.pDataFile.c_str());
        return;
      }
      dataRenamed = true;
    }
    if (r.in_pNewKey != nullptr) {
      if (hookFails("rename", c.pKeyFile) != 0 || ::rename(keyTmp.c_str(), c.pKeyFile.c_str()) != 0) {
        rc = FAIL(VYST_QWDL_RC_NO_WRITE_PERMISSION, "Key file \"%s\" cannot be opened for write", c.pKeyFile.c_str());
        return;
      }
    }
    syncDirectory(c.pDataFile);
  };
  // An exception must not skip the restore below: leftover backups would
  // block every later write.
  std::exception_ptr failure;
  try {
    work();
  } catch (...) {
    failure = std::current_exception();
    rc = VYST_QWDL_RC_SEE_TRACE_FILE;
  }

  ::unlink(dataTmp.c_str());
  ::unlink(keyTmp.c_str());
  if (rc != VYST_QWDL_RC_OK && dataRenamed) {
    // The key file could not follow the data file: put the old data back.
    if (::rename(c.pDataFileBackup.c_str(), c.pDataFile.c_str()) == 0) dataBackup = false;
  }
  // The backups only mark a conversion at work; with the originals intact
  // they would block every later write.
  if (dataBackup && !(rc != VYST_QWDL_RC_OK && dataRenamed)) ::unlink(c.pDataFileBackup.c_str());
  if (keyBackup) ::unlink(c.pKeyFileBackup.c_str());
  const vyst_qwdl_rc released = lock.release();
  if (rc == VYST_QWDL_RC_OK) rc = released;
  if (failure) std::rethrow_exception(failure);
  return rc;
}

vyst_qwdl_rc removeLock() {
  vyst_qwdl_rc rc = needConfiguration();
  if (rc != VYST_QWDL_RC_OK) return rc;
  bool taken = false;
  rc = takeLock(taken);
  if (taken) {
    releaseLock();
    return FAIL(VYST_QWDL_RC_VYSTQWDX_USAGE,
                "The secure storage is currently not locked, therefore the operation for forced removal of the lock "
                "has no effect");
  }
  if (rc == VYST_QWDL_RC_CONCURRENT_UPDATE) {
    state().errorText.clear();
    return releaseLock();
  }
  return rc;
}

// Runs one operation in its frame. No exception leaves the engine: one that
// escapes the operation becomes its result, and when even the frame fails the
// static low-memory information is handed out.
template <class Op>
VystProcessingInfo* runOperation(const char* name, Op op) {
  try {
    Frame frame(name);
    vyst_qwdl_rc rc;
    try {
      rc = op();
    } catch (const std::bad_alloc&) {
      rc = FAIL(VYST_QWDL_RC_LOW_MEMORY, "%s", kLowMemoryText);
    } catch (const std::exception& e) {
      rc = FAIL(VYST_QWDL_RC_SEE_TRACE_FILE, "Internal failure: %s", e.what());
    } catch (...) {
      rc = FAIL(VYST_QWDL_RC_SEE_TRACE_FILE, "Internal failure: unknown exception");
    }
    return frame.finish(rc);
  } catch (...) {
    EngineState& s = state();
    s.errorText.clear();
    s.config = Configuration();
    return &g_lowMemoryInfo;
  }
}

template <class T>
T* newRequest() {
  EngineState& s = state();
  s.lowMemory = false;
  s.memoryError = false;
  return engineNew<T>(__LINE__);
}

// Runs the body of a public function under the engine's mutex. Nothing
// leaves through the C interface: not a failed first construction of the
// state (bad_alloc), not a failed lock (std::system_error), not anything the
// body throws. The caller then gets `failed`.
template <class F, class R>
R guarded(F body, R failed) noexcept {
  const DeferredTrace deferred;
  try {
    std::lock_guard<std::mutex> guard(state().mutex);
    return body();
  } catch (...) {
    return failed;
  }
}

// The same for functions without a result: a failure leaves the state as
// it was, or a request unreleased.
template <class F>
void guarded(F body) noexcept {
  const DeferredTrace deferred;
  try {
    std::lock_guard<std::mutex> guard(state().mutex);
    body();
  } catch (...) {
    // No result to carry it: a C caller cannot take an exception.
  }
}

}  // namespace

// ---- Public operations ----
Tesk_VystQwdlGetRecordAPI* Tesk_VystQwdlGetRecordAPIGet() {
  return guarded(
      [&]() -> Tesk_VystQwdlGetRecordAPI* {
        Tesk_VystQwdlGetRecordAPI* r = newRequest<Tesk_VystQwdlGetRecordAPI>();
        if (r == nullptr) return nullptr;
        r->internalOpaque = engineNew<vystqwdlGetRecordOpaqueAPI>(__LINE__);
        if (r->internalOpaque == nullptr) {
          engineFree(r);
          return nullptr;
        }
        r->internalOpaque->out_keySource = VYSTQWDL_KEYSOURCE_DEFAULT;
        return r;
      },
      static_cast<Tesk_VystQwdlGetRecordAPI*>(nullptr));
}

void Tesk_VystQwdlGetRecord(Tesk_VystQwdlGetRecordAPI* request) {
  if (request == nullptr) return;
  request->out_pProcessingInfo = &g_lowMemoryInfo;  // unless the operation runs
  guarded([&] {
    request->out_pProcessingInfo = runOperation("VystQwdlGetRecord", [&] { return getRecord(*request); });
  });
}

void Tesk_VystQwdlGetRecordAPIRelease(Tesk_VystQwdlGetRecordAPI* request) {
  if (request == nullptr) return;
  guarded([&] {
    releaseInfo(request->out_pProcessingInfo);
    if (request->out_pValue != nullptr) {
      wipe(request->out_pValue, std::strlen(request->out_pValue));
      engineFree(request->out_pValue);
    }
    if (request->out_pValueX != nullptr) {
      wipe(request->out_pValueX, request->out_pValueXLen);
      engineFree(request->out_pValueX);
    }
    if (request->internalOpaque != nullptr) {
      if (request->internalOpaque->out_pEnvironmentInfo != nullptr) engineFree(request->internalOpaque->out_pEnvironmentInfo);
      engineFree(request->internalOpaque);
    }
    engineFree(request);
  });
}

Tesk_VystQwdlPutRecordAPI* Tesk_VystQwdlPutRecordAPIGet() {
  return guarded(
      [&]() -> Tesk_VystQwdlPutRecordAPI* {
        Tesk_VystQwdlPutRecordAPI* r = newRequest<Tesk_VystQwdlPutRecordAPI>();
        if (r == nullptr) return nullptr;
        r->internalOpaque = engineNew<vystqwdlPutRecordOpaqueAPI>(__LINE__);
        if (r->internalOpaque == nullptr) {
          engineFree(r);
          return nullptr;
        }
        return r;
      },
      static_cast<Tesk_VystQwdlPutRecordAPI*>(nullptr));
}

void Tesk_VystQwdlPutRecord(Tesk_VystQwdlPutRecordAPI* request) {
  if (request == nullptr) return;
  request->out_pProcessingInfo = &g_lowMemoryInfo;  // unless the operation runs
  guarded([&] {
    request->out_pProcessingInfo = runOperation("VystQwdlPutRecord", [&] { return putRecord(*request); });
  });
}

void Tesk_VystQwdlPutRecordAPIRelease(Tesk_VystQwdlPutRecordAPI* request) {
  if (request == nullptr) return;
  guarded([&] {
    releaseInfo(request->out_pProcessingInfo);
    if (request->internalOpaque != nullptr) engineFree(request->internalOpaque);
    engineFree(request);
  });
}

VystQwdlListRecordsAPI* VystQwdlListRecordsAPIGet() {
  return guarded(
      [&]() -> VystQwdlListRecordsAPI* {
        return newRequest<VystQwdlListRecordsAPI>();
      },
      static_cast<VystQwdlListRecordsAPI*>(nullptr));
}

void VystQwdlListRecords(VystQwdlListRecordsAPI* request) {
  if (request == nullptr) return;
  request->out_pProcessingInfo = &g_lowMemoryInfo;  // unless the operation runs
  guarded([&] {
    request->out_pProcessingInfo = runOperation("VystQwdlListRecords", [&] { return listRecords(*request); });
  });
}

void VystQwdlListRecordsAPIRelease(VystQwdlListRecordsAPI* request) {
  if (request == nullptr) return;
  guarded([&] {
    releaseInfo(request->out_pProcessingInfo);
    if (request->out_pRecords != nullptr) {
      for (std::size_t i = 0; i < request->out_numberActiveRecords; ++i) {
        if (request->out_pRecords[i].pKey != nullptr) engineFree(request->out_pRecords[i].pKey);
      }
      engineFree(request->out_pRecords);
    }
    if (request->out_pDatafile != nullptr) engineFree(request->out_pDatafile);
    if (request->out_pKeyfile != nullptr) engineFree(request->out_pKeyfile);
    engineFree(request);
  });
}

VystQwdlConvertAPI* VystQwdlConvertAPIGet() {
  return guarded(
      [&]() -> VystQwdlConvertAPI* {
        return newRequest<VystQwdlConvertAPI>();
      },
      static_cast<VystQwdlConvertAPI*>(nullptr));
}

void VystQwdlConvert(VystQwdlConvertAPI* request) {
  if (request == nullptr) return;
  request->out_pProcessingInfo = &g_lowMemoryInfo;  // unless the operation runs
  guarded([&] {
    request->out_pProcessingInfo = runOperation("VystQwdlConvert", [&] { return convert(*request); });
  });
}

void VystQwdlConvertAPIRelease(VystQwdlConvertAPI* request) {
  if (request == nullptr) return;
  guarded([&] {
    releaseInfo(request->out_pProcessingInfo);
    engineFree(request);
  });
}

VystQwdlRemoveLockAPI* VystQwdlRemoveLockAPIGet() {
  return guarded(
      [&]() -> VystQwdlRemoveLockAPI* {
        return newRequest<VystQwdlRemoveLockAPI>();
      },
      static_cast<VystQwdlRemoveLockAPI*>(nullptr));
}

void VystQwdlRemoveLock(VystQwdlRemoveLockAPI* request) {
  if (request == nullptr) return;
  request->out_pProcessingInfo = &g_lowMemoryInfo;  // unless the operation runs
  guarded([&] {
    request->out_pProcessingInfo = runOperation("VystQwdlRemoveLock", [&] { return removeLock(); });
  });
}

void VystQwdlRemoveLockAPIRelease(VystQwdlRemoveLockAPI* request) {
  if (request == nullptr) return;
  guarded([&] {
    releaseInfo(request->out_pProcessingInfo);
    engineFree(request);
  });
}

void Tesk_VystQwdlSetConfiguration(const char* systemName, const char* dataPath, const char* keyPath) {
  guarded([&] {
    // Copied first: a failed copy leaves the configuration as it was.
    std::string system(systemName != nullptr ? systemName : "");
    std::string data(dataPath != nullptr ? dataPath : "");
    std::string key(keyPath != nullptr ? keyPath : "");
    EngineState& s = state();
    s.explicitSet = true;
    s.systemName = std::move(system);
    s.dataPath = std::move(data);
    s.keyPath = std::move(key);
  });
}

void vystqwdl_disableEnvironmentEvaluation() {
  guarded([&] { state().environmentDisabled = true; });
}

void VystQwdlSetTraceCallback(VystQwdlTraceCallback callback, int maxLevel) {
  guarded([&] {
    state().callback = callback;
    state().maxLevel = maxLevel;
  });
}

const char* getVystQwdlVersion() { return "VystQwdl 1.0"; }

void vystqwdl_activateMemoryCheck(int flag) {
  guarded([&] {
    EngineState& s = state();
    s.blocks.clear();
    s.memoryError = false;
    s.lowMemory = false;
    s.memoryCheck = flag != 0;
  });
}

int vystqwdl_checkMemoryState() {
  return guarded(
      [&]() -> int {
        EngineState& s = state();
        if (!s.blocks.empty()) s.memoryError = true;
        const bool checking = s.memoryCheck;
        s.memoryCheck = false;  // free the leftovers without looking them up
        for (const Block& b : s.blocks) std::free(b.p);
        s.blocks.clear();
        s.memoryCheck = checking;
        return s.memoryError ? 1 : 0;
      },
      1);
}

namespace {
int copyBytes(unsigned char** out, unsigned char* outEnd, const unsigned char** in, const unsigned char* inEnd,
              std::size_t* non7bit) {
  if (non7bit != nullptr) *non7bit = 0;
  while (*in < inEnd) {
    if (*out >= outEnd) return 32;
    *(*out)++ = *(*in)++;
  }
  return 0;
}
}  // namespace

int VystQwdlUcnToUtf8n(unsigned char** out, unsigned char* outEnd, const unsigned char** in,
                       const unsigned char* inEnd, int, std::size_t* non7bit) {
  return copyBytes(out, outEnd, in, inEnd, non7bit);
}

int VystQwdlUtf8nToUcn(unsigned char** out, unsigned char* outEnd, const unsigned char** in,
                       const unsigned char* inEnd, int, std::size_t* non7bit) {
  return copyBytes(out, outEnd, in, inEnd, non7bit);
}

void Tesk_UcnToA7n(char* destination, const char* source, std::size_t n) {
  for (std::size_t i = 0; i < n; ++i) {
    destination[i] = static_cast<unsigned char>(source[i]) >= 0x80 ? '#' : source[i];
  }
}

void Tesk_A7nToUcn(char* destination, const char* source, std::size_t n) { Tesk_UcnToA7n(destination, source, n); }

void vystqwdl_setFileStepHook(VystQwdlFileStepHook hook) {
  guarded([&] { state().hook = hook; });
}

void vystqwdl_setRetryPause(unsigned int microseconds) {
  guarded([&] { state().retryPause = microseconds; });
}

void vystqwdl_clearDefaultKey(unsigned char out[VYSTQWDL_KEY_SIZE]) { clearDefaultKey(out); }

void vystqwdl_clearHashKey(unsigned char out[VYSTQWDL_HASH_KEY_SIZE]) {
  std::memcpy(out, kObscuredHashKey, VYSTQWDL_HASH_KEY_SIZE);
  vystedv1_encode_default_v1(out, VYSTQWDL_HASH_KEY_SIZE);
}
