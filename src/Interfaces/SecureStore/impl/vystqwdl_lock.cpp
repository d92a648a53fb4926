#include "Interfaces/SecureStore/impl/vystqwdl_lock.hpp"

#include <errno.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <ctime>
#include <string>

#include "Interfaces/SecureStore/impl/vystqwdl_files.hpp"
#include "Interfaces/SecureStore/impl/vystqwdl_format.hpp"
#include "Interfaces/SecureStore/impl/vystqwdl_messages.hpp"
#include "Interfaces/SecureStore/impl/vystqwdl_record.hpp"
#include "Interfaces/SecureStore/impl/vystqwdl_state.hpp"
#include "kardo/src/flat/zemstr.h"
#include "kardo/src/krn/thr/thrtsd.h"

namespace vystqwdl {
namespace impl {
namespace {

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
    return VYSTQWDL_FAIL(VYST_QWDL_RC_FILE_CORRUPTION, "Lockfile at \"%s\" has unexpected length %d instead of %d",
                         path.c_str(), static_cast<int>(n < 0 ? 0 : n), static_cast<int>(VYSTQWDL_LOCKFILE_SIZE));
  }
  if (std::memcmp(record, kLockPreamble, 12) != 0 || record[12] != 1) {
    return VYSTQWDL_FAIL(VYST_QWDL_RC_FILE_CORRUPTION, "Lockfile at \"%s\" has unexpected content", path.c_str());
  }
  char user[25], host[25], when[64] = "";
  strzcpy(user, reinterpret_cast<const char*>(record + 14 + 8), 24);
  strzcpy(host, reinterpret_cast<const char*>(record + 14 + 32), 24);
  const std::time_t t = static_cast<std::time_t>(getBE64(record + 14));
  struct tm parts;
  if (ThrGmtime(&t, &parts) != nullptr) std::strftime(when, sizeof(when), "%Y-%m-%d  %H:%M:%S  UTC", &parts);
  return VYSTQWDL_FAIL(VYST_QWDL_RC_CONCURRENT_UPDATE,
                       "Update of the secure storage is locked for %s by user \"%s\" from host \"%s\" since \"%s\"",
                       record[13] == 1 ? "update" : "read", user, host, when);
}

}  // namespace

vyst_qwdl_rc checkBackups() {
  const Configuration& c = state().config;
  if (exists(c.pDataFileBackup)) {
    return VYSTQWDL_FAIL(
        VYST_QWDL_RC_FILE_CORRUPTION,
        "The data file backup at location \"%s\" exists. This indicates that a previous conversion process "
        "terminated incompletely and the current data file might be corrupt. Review the current status of "
        "the secure storage with the \"list\" command. If necessary, restore the backup by renaming it to "
        "\"%s\" and check again. When you have the correct file restored as data file, delete the backup "
        "file manually.",
        c.pDataFileBackup.c_str(), c.pDataFile.c_str());
  }
  if (exists(c.pKeyFileBackup)) {
    return VYSTQWDL_FAIL(
        VYST_QWDL_RC_FILE_CORRUPTION,
        "The key file backup at location \"%s\" exists. This indicates that a previous conversion process "
        "terminated incompletely and the current data file might be corrupt. Review the current status of "
        "the secure storage with the \"list\" command. If necessary, restore the backup by renaming it to "
        "\"%s\" and check again. When you have the correct file restored as key file, delete the backup "
        "file manually.",
        c.pKeyFileBackup.c_str(), c.pKeyFile.c_str());
  }
  return VYST_QWDL_RC_OK;
}

// The lock record is complete before the lock file appears (it is linked
// into place), so test and creation are one step and no reader ever sees a
// half-written lock.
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
    (void)::unlink(tmp.c_str());  // our own temporary; never read as a lock
    return VYSTQWDL_FAIL(VYST_QWDL_RC_NO_WRITE_PERMISSION, "Unable to open lockfile \"%s\" for write", path.c_str());
  }
  // A lock that vanishes between the failed link and the look at it was
  // released meanwhile: try again.
  for (int attempt = 0; attempt < 100; ++attempt) {
    if (::link(tmp.c_str(), path.c_str()) == 0) {
      (void)::unlink(tmp.c_str());  // our own temporary; never read as a lock
      taken = true;
      return VYST_QWDL_RC_OK;
    }
    if (errno != EEXIST) break;
    rc = inspectLock(path, present);
    if (present) {
      (void)::unlink(tmp.c_str());  // our own temporary; never read as a lock
      return rc;
    }
  }
  (void)::unlink(tmp.c_str());  // our own temporary; never read as a lock
  return VYSTQWDL_FAIL(VYST_QWDL_RC_NO_WRITE_PERMISSION, "Unable to open lockfile \"%s\" for write", path.c_str());
}

vyst_qwdl_rc releaseLock() {
  const std::string& path = state().config.pLockFile;
  if (::unlink(path.c_str()) != 0) {
    const int e = errno;
    return VYSTQWDL_FAIL(VYST_QWDL_RC_NO_WRITE_PERMISSION, "Unable to remove lock file \"%s\"; error code %d",
                         path.c_str(), e);
  }
  return VYST_QWDL_RC_OK;
}

LockHold::~LockHold() {
  // Unwinding: no message can be collected any more, only the file removed.
  if (m_taken) (void)::unlink(state().config.pLockFile.c_str());  // nothing left to report a failure to
}

vyst_qwdl_rc LockHold::release() {
  if (!m_taken) return VYST_QWDL_RC_OK;
  m_taken = false;
  return releaseLock();
}

vyst_qwdl_rc removeLock() {
  vyst_qwdl_rc rc = needConfiguration();
  if (rc != VYST_QWDL_RC_OK) return rc;
  bool taken = false;
  rc = takeLock(taken);
  if (taken) {
    // Taken only to see that there was none; a failure to remove it again is
    // collected in the error text by releaseLock itself.
    (void)releaseLock();
    return VYSTQWDL_FAIL(VYST_QWDL_RC_VYSTQWDX_USAGE,
                         "The secure storage is currently not locked, therefore the operation for forced removal of "
                         "the lock has no effect");
  }
  if (rc == VYST_QWDL_RC_CONCURRENT_UPDATE) {
    state().errorText.clear();
    return releaseLock();
  }
  return rc;
}

}  // namespace impl
}  // namespace vystqwdl
