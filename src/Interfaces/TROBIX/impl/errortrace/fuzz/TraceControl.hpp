#pragma once
// Drives TROBIX::TraceSharedMemory over trace-control files of any content,
// for the libFuzzer target (TraceControl_fuzz.cc) and the deterministic test
// that runs in every build (TraceControl_test.cpp).
//
// Input layout: byte 0 counts patches; each patch is a 2-byte offset (little
// endian, modulo the file size) and 4 bytes written there into a freshly
// initialised file. The rest is a script, one operation a byte (the byte
// modulo 6): set a process's text (4 bytes of process id, 1 byte of length,
// then the text), a global refresh, a refresh of this process, a claim of a
// part for a process id (4 bytes), a read of a process's text (4 bytes), or
// the library's refresh. The library's refresh runs once more at the end.
// Answers false when the handle breaks a promise: a text handed out that is
// not terminated inside its field.

#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "Interfaces/TROBIX/impl/errortrace/TraceSharedMemory.hpp"
#include "viz/base/exception.hpp"

namespace TROBIX {
namespace fuzz {

inline std::uint32_t readU32(const std::uint8_t* p) {
  return static_cast<std::uint32_t>(p[0]) | static_cast<std::uint32_t>(p[1]) << 8 |
         static_cast<std::uint32_t>(p[2]) << 16 | static_cast<std::uint32_t>(p[3]) << 24;
}

// The runtime's refresh: false when a text came out unterminated.
inline bool refresh(TraceSharedMemory& shm) {
  if (!shm.isUpdateNeeded()) return true;
  if (shm.checkForConfigurationReRead()) return true;
  char flags[TraceSharedMemory::kFlagsSize];
  const bool taken = shm.getFlagsIfChanged(flags);
  shm.commitChange();
  return !taken || std::memchr(flags, '\0', sizeof flags) != nullptr;
}

inline bool exerciseTraceControl(const std::uint8_t* data, std::size_t size) {
  const std::string path = "/tmp/trobix-trace-control-fuzz-" + std::to_string(::getpid());
  std::vector<unsigned char> file(TraceSharedMemory::kTotalSize, 0);
  const unsigned char header[] = {0, 0, 0, 0, 0x20, 0x68, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 1, 0, 0, 0};
  std::memcpy(file.data(), header, sizeof header);
  std::size_t at = 0;
  const std::size_t patches = size > 0 ? data[at++] : 0;
  for (std::size_t i = 0; i < patches && size - at >= 6; ++i, at += 6) {
    const std::size_t offset = (data[at] | data[at + 1] << 8) % (file.size() - 3);
    std::memcpy(file.data() + offset, data + at + 2, 4);
  }
  std::FILE* out = std::fopen(path.c_str(), "wb");
  if (out == nullptr) return true;
  const bool written = std::fwrite(file.data(), file.size(), 1, out) == 1;
  std::fclose(out);
  if (!written) return true;

  bool kept = true;
  TraceSharedMemory shm;
  try {
    shm.attachPath(path.c_str());
  } catch (viz::exception& e) {
    e.mark_processed();
    std::remove(path.c_str());
    return true;
  }
  const std::int32_t self = static_cast<std::int32_t>(::getpid());
  while (at < size) {
    const int op = data[at++] % 6;
    if ((op == 0 || op == 3 || op == 4) && size - at < 4) break;
    const std::int32_t id = op == 0 || op == 3 || op == 4 ? static_cast<std::int32_t>(readU32(data + at)) : 0;
    if (op == 0 || op == 3 || op == 4) at += 4;
    switch (op) {
      case 0: {
        const std::size_t length = at < size ? data[at++] : 0;
        const std::string text(reinterpret_cast<const char*>(data + at), length < size - at ? length : size - at);
        at += text.size();
        // Half of them for this process, so that the refresh has work.
        shm.setProcessTraceFlags((id & 1) != 0 ? self : id, text.c_str());
        break;
      }
      case 1:
        shm.setRefreshConfiguration();
        break;
      case 2:
        shm.setRefreshConfiguration(self);
        break;
      case 3:
        shm.createPart(id);
        break;
      case 4: {
        char flags[TraceSharedMemory::kFlagsSize];
        if (shm.getCurrentFlags(id, flags) && std::memchr(flags, '\0', sizeof flags) == nullptr) kept = false;
        break;
      }
      default:
        kept = refresh(shm) && kept;
        break;
    }
  }
  kept = refresh(shm) && kept;
  shm.detach();
  std::remove(path.c_str());
  return kept;
}

}  // namespace fuzz
}  // namespace TROBIX
