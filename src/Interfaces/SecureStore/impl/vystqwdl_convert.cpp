/*
 * Rewrites the whole store, for a new key if one is given, else under the current one. Holding the
 * store's lock, convert backs up the files, reads the records from the backup, decodes and
 * re-encrypts them in memory, writes the result to temporary files and renames these over the
 * originals, data before key. The inner function `work` stops at the first failure and leaves its
 * code in rc; the code after it uses rc and three flags to decide whether to put the old data
 * back, then removes what is left and releases the lock.
 */
#include "Interfaces/SecureStore/impl/vystqwdl_convert.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cstring>
#include <exception>
#include <string>

#include "Interfaces/SecureStore/impl/vystqwdl_files.hpp"
#include "Interfaces/SecureStore/impl/vystqwdl_format.hpp"
#include "Interfaces/SecureStore/impl/vystqwdl_keys.hpp"
#include "Interfaces/SecureStore/impl/vystqwdl_lock.hpp"
#include "Interfaces/SecureStore/impl/vystqwdl_messages.hpp"
#include "Interfaces/SecureStore/impl/vystqwdl_payload.hpp"
#include "Interfaces/SecureStore/impl/vystqwdl_record.hpp"
#include "Interfaces/SecureStore/impl/vystqwdl_secret.hpp"
#include "Interfaces/SecureStore/impl/vystqwdl_state.hpp"
#include "Interfaces/SecureStore/impl/vystqwdl_walk.hpp"

namespace vystqwdl {
namespace impl {
namespace {

// Checks that `path` can be written: an existing file is opened for update,
// a missing one is created and removed again. The two texts take the path.
vyst_qwdl_rc probe(const std::string& path, const char* notWritable, const char* notCreatable) {
  Fd f(openStoreFile(path, O_RDONLY));
  if (f.fd == kNotRegular) return VYST_QWDL_RC_FILE_CORRUPTION;
  if (f.ok()) {
    VYSTQWDL_MSG(VYSTQWDL_TRC2, "File exists already");
    f.close();
    // Being readable does not mean being writable. The later rename needs rights on the directory
    // only, so without this check it would replace a write-protected file.
    Fd u(openStoreFile(path, O_RDWR));
    if (u.fd == kNotRegular) return VYST_QWDL_RC_FILE_CORRUPTION;
    if (!u.ok()) return VYSTQWDL_FAIL(VYST_QWDL_RC_NO_WRITE_PERMISSION, notWritable, path.c_str());
    VYSTQWDL_MSG(VYSTQWDL_TRC2, "File can be opened for update; closing again");
    return VYST_QWDL_RC_OK;
  }
  VYSTQWDL_MSG(VYSTQWDL_TRC2, "Open for read failed");
  Fd c(createPrivate(path, O_RDWR));
  if (!c.ok()) return VYSTQWDL_FAIL(VYST_QWDL_RC_NO_WRITE_PERMISSION, notCreatable, path.c_str());
  c.close();
  // The probe's own empty file; one left over reads as a store without records.
  (void)::unlink(path.c_str());
  VYSTQWDL_MSG(VYSTQWDL_TRC2, "Open for write to create successful; will remove again to restore previous state");
  return VYST_QWDL_RC_OK;
}

}  // namespace

vyst_qwdl_rc convert(VystQwdlConvertAPI& r) {
  vyst_qwdl_rc rc = needConfiguration();
  if (rc != VYST_QWDL_RC_OK) return rc;
  // Held until after the clean-up, so that another holder of the lock does not meet this run's
  // backups.
  LockHold lock;
  rc = takeLock(lock.taken());
  if (rc != VYST_QWDL_RC_OK) return rc;
  const Configuration c = state().config;
  // Next to the originals, hence on the same file system, where rename replaces the target in one
  // step.
  const std::string dataTmp = c.pDataFile + ".tmp";
  const std::string keyTmp = c.pKeyFile + ".tmp";
  // These tell the clean-up which backups this run made and whether the new data file is already
  // in place. dataBackup also means that there was a data file to convert.
  bool dataBackup = false, keyBackup = false;
  bool dataRenamed = false;

  const auto work = [&] {
    // Has to come before this run makes backups of its own; copying first would overwrite one kept
    // from a failed restore.
    if ((rc = checkBackups()) != VYST_QWDL_RC_OK) return;
    // Both files are probed before anything is changed, so missing rights show up while the store
    // is still untouched.
    if ((rc = probe(c.pDataFile, "Data file \"%s\" cannot be opened for write",
                    "Data file \"%s\" does not exist and cannot be created")) != VYST_QWDL_RC_OK) {
      return;
    }
    if (r.in_pNewKey != nullptr &&
        (rc = probe(c.pKeyFile, "Key file \"%s\" cannot be opened for write",
                    "Key file \"%s\" does not exist and cannot be created")) != VYST_QWDL_RC_OK) {
      return;
    }
    // Without a data file there is nothing to convert, and a new key is simply written.
    if (exists(c.pDataFile)) {
      if (!copyFile(c.pDataFile, c.pDataFileBackup)) {
        rc = VYSTQWDL_FAIL(VYST_QWDL_RC_NO_WRITE_PERMISSION, "Data file backup \"%s\" cannot be created", c.pDataFileBackup.c_str());
        return;
      }
      dataBackup = true;
    }
    if (r.in_pNewKey != nullptr && exists(c.pKeyFile)) {
      if (!copyFile(c.pKeyFile, c.pKeyFileBackup)) {
        rc = VYSTQWDL_FAIL(VYST_QWDL_RC_NO_WRITE_PERMISSION, "Key file backup \"%s\" cannot be created", c.pKeyFileBackup.c_str());
        return;
      }
      keyBackup = true;
    }
    StoreKey current;
    if ((rc = readStoreKey(current)) != VYST_QWDL_RC_OK) return;
    // Without a new key the records are encrypted again under the current one, which also brings
    // over those that only in_pOldKey can read.
    const unsigned char* target = r.in_pNewKey != nullptr ? r.in_pNewKey : current.key;
    Secret newData;
    if (dataBackup) {
      Fd src(openStoreFile(c.pDataFileBackup, O_RDONLY));
      if (!src.ok()) {
        rc = VYSTQWDL_FAIL(VYST_QWDL_RC_NO_WRITE_PERMISSION, "Data file \"%s\" cannot be opened for write", c.pDataFile.c_str());
        return;
      }
      WalkEnd end;
      DataReader in(src.fd);
      rc = walk(in, -1,
                [&](const RecordInfo& rec, vyst_qwdl_rc& result) {
                  // Deleted records are not copied, so the conversion also shrinks the file.
                  if (rec.dataHeader[kIsDeleted] == 1) return Step::Continue;
                  Secret payload;
                  if ((result = readPayload(in, rec, payload)) != VYST_QWDL_RC_OK) {
                    VYSTQWDL_MSG(VYSTQWDL_TRCERR, "During conversion an error has occurred when reading the source record");
                    return Step::Stop;
                  }
                  Decoded decoded;
                  const vyst_qwdl_rc d = decodePayload(rec.dataHeader, payload.bytes.data(), payload.bytes.size(),
                                                       current.key, r.in_pOldKey, r.in_pNewKey, decoded);
                  // Declared outside the branches because `bytes` may point into it until
                  // buildRecord has run.
                  Secret out;
                  const unsigned char* bytes = payload.bytes.data();
                  std::size_t n = payload.bytes.size();
                  if (d == VYST_QWDL_RC_INCORRECT_KEY) {
                    // `bytes` still points at the payload as read, so the record is carried over
                    // unchanged and stays readable only with its own key. The collected message is
                    // dropped, or a successful run would still carry an error text.
                    ++r.out_numberRecordsSecureNotReadable;
                    state().errorText.clear();  // kept and counted, not a failure
                  } else if (d != VYST_QWDL_RC_OK) {
                    VYSTQWDL_MSG(VYSTQWDL_TRCERR, "During conversion an error has occurred when reading the source record");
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
                  // Identifier, environment and both flags come from the old header; only the
                  // payload can differ.
                  buildRecord(rec.dataHeader + kIdentifier, rec.dataHeader + kEnvironment, rec.dataHeader[kIsPlain],
                              rec.dataHeader[kIsBinary], bytes, n, record);
                  newData.bytes.insert(newData.bytes.end(), record.bytes.begin(), record.bytes.end());
                  return Step::Continue;
                },
                end);
      if (rc != VYST_QWDL_RC_OK) return;
    }
    // With 0 readable and 3 unreadable records a new key would help nobody, so nothing is
    // replaced. With 2 readable and 1 unreadable, or with plain records only, the conversion goes
    // on. The counters are only ever incremented here, so the caller must pass them in as zero.
    if (r.in_pNewKey != nullptr && r.out_numberRecordsSecureReadable == 0 && r.out_numberRecordsSecureNotReadable > 0) {
      rc = VYSTQWDL_FAIL(VYST_QWDL_RC_INCORRECT_KEY,
                "No encrypted record in the secure storage could be successfully converted to the new key because "
                "none was readable with the current key, the default key or an externally provided key; no update "
                "was executed");
      return;
    }
    // Both temporaries are written in full before the first rename; a failure up to there leaves
    // the originals as they were.
    if (dataBackup && !writeTemporary(dataTmp, newData.bytes.data(), newData.bytes.size())) {
      rc = VYSTQWDL_FAIL(VYST_QWDL_RC_NO_WRITE_PERMISSION, "EOF at writing record data to temporary file");
      return;
    }
    if (r.in_pNewKey != nullptr) {
      // Bytes 0 to 10 hold the preamble, byte 11 the value 1, the key starts at 12 and the
      // environment information at 36.
      Secret keyRecord(VYSTQWDL_KEYFILE_SIZE);
      unsigned char* k = keyRecord.bytes.data();
      std::memcpy(k, kKeyPreamble, 11);
      k[11] = 1;
      std::memcpy(k + 12, r.in_pNewKey, VYSTQWDL_KEY_SIZE);
      environmentInfo(k + 36);
      if (hookFails("keyfile", c.pKeyFile) != 0 || !writeTemporary(keyTmp, k, VYSTQWDL_KEYFILE_SIZE)) {
        rc = VYSTQWDL_FAIL(VYST_QWDL_RC_NO_WRITE_PERMISSION, "Cannot write new key into key file \"%s\"", c.pKeyFile.c_str());
        return;
      }
    }
    if (dataBackup) {
      // A non-zero result of hookFails takes the failure path without trying the rename.
      if (hookFails("rename", c.pDataFile) != 0 || ::rename(dataTmp.c_str(), c.pDataFile.c_str()) != 0) {
        rc = VYSTQWDL_FAIL(VYST_QWDL_RC_NO_WRITE_PERMISSION, "Data file \"%s\" cannot be opened for write", c.pDataFile.c_str());
        return;
      }
      // From here on the old data exists only in the backup, so a later failure has to move it
      // back.
      dataRenamed = true;
    }
    if (r.in_pNewKey != nullptr) {
      if (hookFails("rename", c.pKeyFile) != 0 || ::rename(keyTmp.c_str(), c.pKeyFile.c_str()) != 0) {
        rc = VYSTQWDL_FAIL(VYST_QWDL_RC_NO_WRITE_PERMISSION, "Key file \"%s\" cannot be opened for write", c.pKeyFile.c_str());
        return;
      }
    }
    // A rename changes directory entries, which must be synced themselves to outlast a crash.
    syncDirectory(c.pDataFile);
  };
  // An exception must not skip the restore below: leftover backups would
  // block every later write.
  std::exception_ptr failure;
  try {
    work();
  } catch (...) {
    failure = std::current_exception();
    // Marks the run as failed, so that the restore below also happens for an exception.
    rc = VYST_QWDL_RC_SEE_TRACE_FILE;
  }

  // Either may not exist; a temporary left over is replaced by the next
  // conversion's writeTemporary.
  (void)::unlink(dataTmp.c_str());
  (void)::unlink(keyTmp.c_str());
  // True when, for example, the data rename worked and the key rename did not: new data would then
  // face the old key. Moving the backup back uses it up, so the flag is cleared and no unlink
  // follows.
  if (rc != VYST_QWDL_RC_OK && dataRenamed) {
    // The key file could not follow the data file: put the old data back.
    if (::rename(c.pDataFileBackup.c_str(), c.pDataFile.c_str()) == 0) dataBackup = false;
  }
  // The backups only mark a conversion at work; with the originals intact
  // they would block every later write. Only a data backup that could not be
  // moved back stays, and checkBackups then tells how to clean up.
  if (dataBackup && !(rc != VYST_QWDL_RC_OK && dataRenamed)) (void)::unlink(c.pDataFileBackup.c_str());
  // A failed rename leaves the key file as it was, so its backup is not needed for a restore.
  if (keyBackup) (void)::unlink(c.pKeyFileBackup.c_str());
  const vyst_qwdl_rc released = lock.release();
  // A failure to release is reported only if the conversion itself succeeded; otherwise the first
  // error stands.
  if (rc == VYST_QWDL_RC_OK) rc = released;
  // Rethrown last, after the files are tidied and the lock is released.
  if (failure) std::rethrow_exception(failure);
  return rc;
}

}  // namespace impl
}  // namespace vystqwdl
