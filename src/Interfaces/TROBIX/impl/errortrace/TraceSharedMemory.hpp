#pragma once
// TROBIX::TraceSharedMemory: the process's attachment to the shared
// trace-control file, through which another process publishes trace
// switches for this one. This build keeps no such file: `attach` refuses,
// and an unattached object answers every question with false or null.

#include <cstdint>

namespace TROBIX {

class TraceSharedMemory {
 public:
  TraceSharedMemory() = default;
  TraceSharedMemory(const TraceSharedMemory&) = delete;
  TraceSharedMemory& operator=(const TraceSharedMemory&) = delete;

  // Throws ERR_TROBIX_TRACESHM_ALREADY_ATTACHED when attached, else
  // ERR_TROBIX_TRACESHM_CANNOT_OPEN_FILE: there is no file to open.
  void attach(const char* component, const char* host);
  bool isAttached() const { return m_attached; }
  // The file's change counter differs from the one this process last read.
  bool isUpdateNeeded() const { return false; }
  // Once per change: the change asks for the configuration to be re-read.
  bool checkForConfigurationReRead() { return false; }
  // This process's flags text when it changed, else null.
  const char* getFlagsIfChanged() { return nullptr; }
  void commitChange() {}

 private:
  bool m_attached = false;
};

}  // namespace TROBIX
