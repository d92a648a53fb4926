// The client runtime's trace switches, external trace writer, module file
// name and virtual host.

#include <dlfcn.h>
#include <stdlib.h>

#include <cstdio>
#include <cstring>

#include "Interfaces/SecureStore/impl/Configuration.hpp"
#include "Interfaces/TROBIX/impl/runtime/ClientRuntime.hpp"
#include "Interfaces/TROBIX/impl/errortrace/CallTrace.hpp"
#include "Interfaces/TROBIX/impl/errortrace/TraceTrobixWrapper.hpp"
#include "Interfaces/TROBIX/impl/support/PropertyText.hpp"
#include "Interfaces/TROBIX/impl/support/TrobixTypes.hpp"

namespace TROBIX {

namespace {

constexpr std::size_t kOptionStringSize = 4096;
constexpr std::size_t kMinimumTraceSize = 8192;
constexpr char kExternalWriterOff[] = "::EXTERNAL TRACE IS DISABLED";

// A decimal number with an optional sign, as atoi reads it, kept within int.
long readDecimal(const char* text, const char* end) {
  long value = 0;
  bool negative = false;
  if (text < end && (*text == '-' || *text == '+')) negative = *text++ == '-';
  for (; text < end && *text >= '0' && *text <= '9'; ++text) {
    if (value < 1000000000L) value = value * 10 + (*text - '0');
  }
  return negative ? -value : value;
}

struct FlagProperty {
  const char* key;
  unsigned int bit;
};

// The properties that stand for single flags, in the order they are written.
const FlagProperty kFlagProperties[] = {
    {"PACKET", 0x04}, {"SQL", 0x10}, {"APPLICATION", 0x20}, {"API", 0x40}, {"DISTRIBUTION", 0x400},
};

// An empty function whose address lies inside this module.
extern "C" void trobixModuleAnchor() {}

}  // namespace

void ClientRuntime::setTraceOptions(const char* optionstring) {
  m_stopOnError.store(false);
  unsigned int flags = 0;
  std::size_t size = 0;
  if (optionstring != nullptr) {
    char buffer[kOptionStringSize];
    std::strncpy(buffer, optionstring, sizeof buffer - 1);
    buffer[sizeof buffer - 1] = '\0';
    const char* end = buffer + std::strlen(buffer);
    for (const char* token = buffer; token < end;) {
      // A token ends at the next ':' outside double quotes; an unclosed
      // quote runs to the end of the string.
      const char* stop = token;
      bool quoted = false;
      for (; stop < end && (quoted || *stop != ':'); ++stop)
        if (*stop == '"') quoted = !quoted;
      const char* argument = token + 1;
      switch (*token) {
        case 'a':
          flags |= 0x10;
          break;
        case 'A':
          flags |= 0x40;
          break;
        case 'c':
          flags |= 0x22;
          break;
        case 'd':
          flags |= 0x23;
          break;
        case 'D':
          flags |= 0x400;
          break;
        case 'p':
          flags |= 0x04;
          break;
        case 'e': {
          m_errorcounter.store(0);
          const char* slash = static_cast<const char*>(std::memchr(argument, '/', static_cast<std::size_t>(stop - argument)));
          const int code = static_cast<int>(readDecimal(argument, slash != nullptr ? slash : stop));
          m_stopOnErrorCode.store(code);
          if (slash == nullptr) {
            m_stopOnError.store(code != 0);
            m_stopOnErrorCount.store(1);
          } else if (code != 0) {
            long count = readDecimal(slash + 1, stop);
            m_stopOnError.store(true);
            m_stopOnErrorCount.store(count < 0 ? 1 : static_cast<int>(count));
          }
          break;
        }
        case 's':
          if (argument < stop) {
            const long value = readDecimal(argument, stop);
            size = value < static_cast<long>(kMinimumTraceSize) ? kMinimumTraceSize : static_cast<std::size_t>(value);
          }
          break;
        default:
          break;
      }
      token = stop < end ? stop + 1 : end;
    }
  }
  setTraceFlags(flags);
  m_maxTraceSize.store(size, std::memory_order_relaxed);
  m_tracewriter.setMaximumSize(size);
  m_tracewriter.setSwitchedOn(flags != 0);
  TCPTimestampsEnabled.store(getTCPTimestampSupport());
}

void ClientRuntime::setTraceOptions(const PropertyMap& options) {
  MutexScope scope(*this, m_lock);
  unsigned int flags = 0;
  if (::support::isTrueText(options.get("DEBUG")) || ::support::isTrueText(options.get("LONG"))) flags = 3;
  for (const FlagProperty& p : kFlagProperties)
    if (::support::isTrueText(options.get(p.key))) flags |= p.bit;
  const char* filename = options.get("FILENAME");
  // The name and the switch reach the writer in one step, before the
  // flags: a thread that writes meanwhile meets either the old file or
  // the new one, and after a switch off none (it would open the default
  // file, or the new name's, for a line of the trace before).
  m_tracewriter.switchTo(filename != nullptr && *filename != '\0' ? filename : nullptr, flags != 0);
  setTraceFlags(flags);
}

void ClientRuntime::getTraceOptions(PropertyMap& options) {
  const unsigned int flags = getTraceFlags();
  options.put("DEBUG", (flags & 0x02) != 0 ? "1" : "0");
  for (const FlagProperty& p : kFlagProperties) options.put(p.key, (flags & p.bit) != 0 ? "1" : "0");
  // A copy: another thread's setTraceOptions may replace the name meanwhile.
  viz::string filename(clientlib_allocator());
  m_tracewriter.copyFileName(filename);
  if (!filename.empty()) options.put("FILENAME", filename.c_str());
}

void ClientRuntime::setTraceFlags(unsigned int flags) {
  const unsigned int before = m_flags.exchange(flags, std::memory_order_relaxed);
  if (((before ^ flags) & kTraceLong) != 0) TraceTrobixWrapper::setTraceLevel((flags & kTraceLong) != 0);
  AnyTraceEnabled.store(flags != 0, std::memory_order_relaxed);
  TCPTimestampsEnabled.store(getTCPTimestampSupport());
}

void ClientRuntime::addTraceFlags(unsigned int flags) {
  const unsigned int now = m_flags.fetch_or(flags, std::memory_order_relaxed) | flags;
  AnyTraceEnabled.store(now != 0, std::memory_order_relaxed);
  TCPTimestampsEnabled.store(getTCPTimestampSupport());
}

void ClientRuntime::removeTraceFlags(unsigned int flags) {
  const unsigned int now = m_flags.fetch_and(~flags, std::memory_order_relaxed) & ~flags;
  AnyTraceEnabled.store(now != 0, std::memory_order_relaxed);
  TCPTimestampsEnabled.store(getTCPTimestampSupport());
}

bool ClientRuntime::getTCPTimestampSupport() {
  const unsigned int flags = getTraceFlags();
  const bool wanted = (flags & 0x10) != 0 || (flags & 0x400) != 0 || ExternalWriterEnabled.load();
  return wanted && getenv("RIRUVO_TCPTIMESTAMPS_OFF") == nullptr;
}

void ClientRuntime::updateTraceFlags(bool& traceenabled) {
  // Every user call starts here: while nobody switched anything from outside
  // this costs two loads (the file's change counter against the one last
  // read) and no system call. The flags are taken after the check, so that
  // the call that finds a switch is the first one traced (or untraced).
  if (m_sharedmem.isUpdateNeeded()) {
    checkTraceUpdate();
    TCPTimestampsEnabled.store(getTCPTimestampSupport());
  }
  traceenabled = getTraceFlags() != 0;
}

void ClientRuntime::publishRefreshProbe(TraceRefreshProbe& probe) const {
  probe.control.store(&m_sharedmem, std::memory_order_relaxed);
  probe.flags.store(&m_flags, std::memory_order_relaxed);
  probe.runtime.store(this, std::memory_order_release);
}

void ClientRuntime::checkTraceUpdate() {
  // Every change moves the counter: an unmoved one costs one load.
  if (!m_sharedmem.isUpdateNeeded()) return;
  if (m_sharedmem.checkForConfigurationReRead()) {
    getTraceOptionsFromConfig();
    return;
  }
  char flags[TraceSharedMemory::kFlagsSize];
  if (m_sharedmem.getFlagsIfChanged(flags)) {
    // "R" asks this process alone to read its configuration again.
    if (std::strcmp(flags, "R") == 0) {
      getTraceOptionsFromConfig();
    } else {
      setTraceOptions(flags);
    }
  }
  m_sharedmem.commitChange();
}

void ClientRuntime::getTraceOptionsFromConfig() {
  char flags[1024] = {};
  char errtext[128] = {};
  bool read = false;
  {
    // The user configuration lives beside the secure store, whose writers in
    // this process and in others exclude each other through this lock. The
    // flags apply after it is released: applying them takes the trace
    // writer's lock, which a writer opening its file holds while it waits
    // for this one.
    const SecureStoreScope secure(*this);
    read = Configuration::getTraceFlags(nullptr, "TROBIX", m_virtualhost.c_str(), flags, sizeof flags, errtext,
                                        sizeof errtext) == TROBIX_OK;
  }
  if (read) setTraceOptions(flags);
}

bool ClientRuntime::incrementErrorCounter(int errorcode) {
  if (!m_stopOnError.load() || errorcode != m_stopOnErrorCode.load()) return false;
  return m_errorcounter.fetch_add(1) + 1 >= m_stopOnErrorCount.load();
}

// ---- External trace writer ----

bool ClientRuntime::existsExternalTracewriter() const { return m_external_tracewriter.load() != nullptr; }

void ClientRuntime::setExternalTracewriter(TROBIX_Tracewriter writer) {
  m_external_tracewriter.store(writer);
  if (writer != nullptr && getenv("RIRUVO_EXTERNALWRITER_OFF") != nullptr) {
    writer(kExternalWriterOff, sizeof kExternalWriterOff - 1);
    m_external_tracewriter.store(nullptr);
  }
  ExternalWriterEnabled.store(m_external_tracewriter.load() != nullptr);
  // The writer counts for the time stamps; the flag refresh no longer
  // recomputes them on every call.
  TCPTimestampsEnabled.store(getTCPTimestampSupport());
}

void ClientRuntime::callExternalTracewriter(const char* text, std::size_t length) {
  TROBIX_Tracewriter writer = m_external_tracewriter.load();
  if (writer != nullptr && ExternalWriterEnabled.load()) writer(text, length);
}

void ClientRuntime::write(const char* text, int length) {
  if (text == nullptr || length <= 0) return;
  m_tracewriter.write(this, text, static_cast<std::size_t>(length));
}

void ClientRuntime::writeln(const char* text, int length) {
  write(text, length);
  m_tracewriter.write(this, "\n", 1);
}

// ---- Module file and virtual host ----

viz::string ClientRuntime::getModuleFileName() const {
  Dl_info info;
  if (dladdr(reinterpret_cast<void*>(&trobixModuleAnchor), &info) == 0 || info.dli_fname == nullptr)
    return viz::string(clientlib_allocator());
  return viz::string(info.dli_fname, clientlib_allocator());
}

void ClientRuntime::initVirtualHost() { readVirtualHost(getModuleFileName().c_str(), m_virtualhost); }

void ClientRuntime::readVirtualHost(const char* moduleFileName, viz::string& hostname) {
  const std::size_t length = moduleFileName != nullptr ? std::strlen(moduleFileName) : 0;
  if (length < 2) return;
  const char* slash = std::strrchr(moduleFileName + 1, '/');
  if (slash == nullptr) return;
  viz::string path(moduleFileName, static_cast<std::size_t>(slash - moduleFileName + 1), clientlib_allocator());
  path.append("install/installation.ini");
  std::FILE* file = std::fopen(path.c_str(), "r");
  if (file == nullptr) return;
  readHostname(file, hostname);
  std::fclose(file);
}

void ClientRuntime::readHostname(std::FILE* file, viz::string& hostname) {
  static const char kKey[] = "Hostname=";
  char line[1024];
  while (std::fgets(line, sizeof line, file) != nullptr) {
    if (std::strncmp(line, kKey, sizeof kKey - 1) != 0) continue;
    const char* value = line + sizeof kKey - 1;
    const char* feed = std::strchr(value, '\n');
    if (feed != nullptr) hostname.assign(value, static_cast<std::size_t>(feed - value));
    return;
  }
}

}  // namespace TROBIX
