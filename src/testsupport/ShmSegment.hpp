#pragma once
// A System V shared-memory segment for tests of the internal-table
// transfers: created private with the given mode, attached, and marked for
// removal at once, so that it vanishes with the last detach even when a
// test fails (a server can still attach it by id until then).

#include <sys/ipc.h>
#include <sys/shm.h>

#include <cstddef>

#include "Interfaces/TROBIX/include/TROBIX_Types.hpp"

namespace testsupport {

class ShmSegment {
 public:
  explicit ShmSegment(std::size_t size, int mode = 0600) : m_size(size) {
    m_id = shmget(IPC_PRIVATE, size, IPC_CREAT | mode);
    if (m_id < 0) return;
    void* at = shmat(m_id, nullptr, 0);
    shmctl(m_id, IPC_RMID, nullptr);
    if (at != reinterpret_cast<void*>(-1)) m_at = static_cast<unsigned char*>(at);
  }
  ~ShmSegment() {
    if (m_at != nullptr) shmdt(m_at);
  }
  ShmSegment(const ShmSegment&) = delete;
  ShmSegment& operator=(const ShmSegment&) = delete;

  bool valid() const { return m_at != nullptr; }
  unsigned char* data() const { return m_at; }
  // The whole segment, or `size` bytes at `offset`, as a caller describes it.
  TROBIX_ShmDescriptor descriptor(std::size_t offset = 0, std::size_t size = 0) const {
    TROBIX_ShmDescriptor d{};
    d.shmId = m_id;
    d.shmPtr = m_at;
    d.shmOffset = offset;
    d.shmSize = size != 0 ? size : m_size - offset;
    d.shmInstanceId = 0;
    return d;
  }

 private:
  int m_id = -1;
  std::size_t m_size;
  unsigned char* m_at = nullptr;
};

}  // namespace testsupport
