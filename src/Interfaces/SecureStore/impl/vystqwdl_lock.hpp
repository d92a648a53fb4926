#pragma once
// The store lock: writers of all processes exclude each other through the
// lock file, which holds who locked and when. A conversion at work is also
// marked by the backups of the data and key files; while one is there no
// writer may start. Callers hold the engine's mutex.

#include "Interfaces/SecureStore/impl/vystqwdl_copy.hpp"

namespace vystqwdl {
namespace impl {

// FILE_CORRUPTION, with the way to repair it, when a data or key file backup
// of an unfinished conversion exists.
vyst_qwdl_rc checkBackups();

// One attempt at the lock; `taken` tells whether this call took it.
// CONCURRENT_UPDATE, naming the holder, when it is held; FILE_CORRUPTION
// when the lock file is damaged or no regular file; NO_WRITE_PERMISSION when
// it cannot be written.
vyst_qwdl_rc takeLock(bool& taken);

// Removes the lock file.
vyst_qwdl_rc releaseLock();

// Holds a taken lock; whatever way the holder leaves, an exception included,
// the lock file goes unless the caller asked to keep it.
class LockHold {
 public:
  LockHold() = default;
  LockHold(const LockHold&) = delete;
  LockHold& operator=(const LockHold&) = delete;
  ~LockHold();
  bool& taken() { return m_taken; }
  void keep() { m_taken = false; }
  vyst_qwdl_rc release();

 private:
  bool m_taken = false;
};

// The forced removal of a lock that is held: VYSTQWDX_USAGE when there is
// none to remove.
vyst_qwdl_rc removeLock();

}  // namespace impl
}  // namespace vystqwdl
