/*
 * Stores, replaces or deletes one record in an append-only data file where an older record is
 * retired by setting one byte in it. putRecord checks the request first, then the configuration,
 * and takes the lock before it opens the file. One walk over the file finds the live records of
 * the key and the place to append; the new record is written and flushed there, and only then are
 * the records found by the walk marked. Failures from the locked part meet at the end of
 * putRecord, where the lock is given back.
 */
#include "Interfaces/SecureStore/impl/vystqwdl_write.hpp"

#include <errno.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstring>
#include <string>
#include <vector>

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

const char kAllowedKeyCharacters[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZ_/0123456789";

// A value that is a key store (a DER sequence whose length fields match the
// value's length) may be stored encrypted up to the plain limit.
bool isKeyStore(const unsigned char* v, std::size_t n) {
  // The length encoded in the header plus the header's own size must equal `n` exactly. Up to 0x7F
  // the second byte is the length itself: 30 7E needs 126 + 2 = 128 bytes. Otherwise it tells how
  // many big-endian length bytes follow: 30 82 01 2C needs 256 + 44 + 4 = 304. The tests of `n`
  // stand before the reads of v[2] to v[4], so a short value is not read past its end.
  if (n < 2 || v[0] != 0x30) return false;
  const unsigned char b1 = v[1];
  if (b1 < 0x80) return n == std::size_t{b1} + 2;
  if (b1 == 0x81) return n == 2 || (n >= 3 && n == std::size_t{v[2]} + 3);
  if (b1 == 0x82) return n > 3 && n == 256 * std::size_t{v[2]} + v[3] + 4;
  if (b1 == 0x83) return n > 4 && n == 65536 * std::size_t{v[2]} + 256 * std::size_t{v[3]} + v[4] + 5;
  return false;
}

// A value longer than `limit` (bytes or characters, as `unitAndKind` says
// with the kind of value) allows.
vyst_qwdl_rc valueTooLong(const std::string& key, std::size_t limit, const char* unitAndKind) {
  return VYSTQWDL_FAIL(VYST_QWDL_RC_VALUE_TOO_LONG,
                       "Record data for key \"%s\" is longer than the permitted length of %d %s", key.c_str(),
                       static_cast<int>(limit), unitAndKind);
}

// The value pointer must not be null: putRecord calls this only when it is not deleting. The limit
// depends on plain or encrypted storage and on binary or character data; a flag counts as set only
// when it is exactly 1.
vyst_qwdl_rc checkValue(const Tesk_VystQwdlPutRecordAPI& r, const std::string& key) {
  const bool plain = r.in_storePlaintext == 1;
  if (r.in_isBinary == 1) {
    const std::size_t n = r.in_pValueXLen;
    if (plain) {
      if (n > VYSTQWDL_MAX_VALUE_LENGTH) {
        return valueTooLong(key, VYSTQWDL_MAX_VALUE_LENGTH, "bytes for plaintext binary data");
      }
      return VYST_QWDL_RC_OK;
    }
    if (n == 0) return VYST_QWDL_RC_OK;
    // This test has to come before the short limit, since a key store may be far longer: 200 bytes
    // starting with 30 81 C5 pass (197 + 3), while with C4 they fall through and are refused.
    if (isKeyStore(r.in_pValueX, n)) {
      // The short form cannot get near the plain limit: its largest length byte, 0x7F, gives 129
      // bytes. Only the longer forms need the comparison.
      if (r.in_pValueX[1] >= 0x80 && n > VYSTQWDL_MAX_VALUE_LENGTH) {
        return valueTooLong(key, VYSTQWDL_MAX_VALUE_LENGTH, "bytes for encrypted PSE file");
      }
      return VYST_QWDL_RC_OK;
    }
    if (n > VYSTQWDL_MAX_ENCRYPTED_SHORT_VALUE) {
      return valueTooLong(key, VYSTQWDL_MAX_ENCRYPTED_SHORT_VALUE, "bytes for encrypted binary data");
    }
    return VYST_QWDL_RC_OK;
  }
  // Character data ends at its first NUL and is counted in bytes. The key store exception does not
  // apply to it.
  const std::size_t n = std::strlen(r.in_pValue);
  if (plain && n > VYSTQWDL_MAX_VALUE_LENGTH) {
    return valueTooLong(key, VYSTQWDL_MAX_VALUE_LENGTH, "characters for plaintext character data");
  }
  if (!plain && n > VYSTQWDL_MAX_ENCRYPTED_SHORT_VALUE) {
    return valueTooLong(key, VYSTQWDL_MAX_ENCRYPTED_SHORT_VALUE, "characters for encrypted character data");
  }
  return VYST_QWDL_RC_OK;
}

// Reports the first illegal character before it looks at the slash, so a key with both faults gets
// the message about the character. An empty key passes the loop and is refused for its missing
// slash.
vyst_qwdl_rc checkKey(const std::string& key) {
  for (std::size_t i = 0; i < key.size(); ++i) {
    // strchr also finds the terminating NUL of the allowed set, so a NUL in the key needs its own
    // test.
    if (key[i] == '\0' || std::strchr(kAllowedKeyCharacters, key[i]) == nullptr) {
      return VYSTQWDL_FAIL(VYST_QWDL_RC_RECORD_KEY_FORMAT,
                           "Record key \"%s\" contains illegal character at index %d. Allowed are only \"%s\"",
                           key.c_str(), static_cast<int>(i), kAllowedKeyCharacters);
    }
  }
  const std::size_t slash = key.find('/');
  if (slash == std::string::npos || slash == 0) {
    return VYSTQWDL_FAIL(
        VYST_QWDL_RC_RECORD_KEY_FORMAT,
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
  // kNotRegular is a result of its own and has to be sorted out first, before errno is consulted
  // for an ordinary failed open.
  if (f.fd == kNotRegular) return VYST_QWDL_RC_FILE_CORRUPTION;
  // Only a missing file is created; another error, such as a denied permission, drops through to
  // the failure below. Deletions come this way too, so deleting from a store without a data file
  // creates the file and then finds no record.
  if (!f.ok() && errno == ENOENT) {
    VYSTQWDL_MSG(VYSTQWDL_TRC2, "Data file \"%s\" does not exist; creating new", path.c_str());
    f.fd = createPrivate(path, O_RDWR);
  }
  if (!f.ok()) {
    return VYSTQWDL_FAIL(VYST_QWDL_RC_NO_WRITE_PERMISSION, "Data file \"%s\" cannot be opened for update/write",
                         path.c_str());
  }
  return VYST_QWDL_RC_OK;
}

}  // namespace

vyst_qwdl_rc putRecord(Tesk_VystQwdlPutRecordAPI& r) {
  const std::string key = keyText(r.in_pKey);
  const std::size_t keyLength = r.in_pKey == nullptr ? 0 : std::strlen(r.in_pKey);
  if (keyLength > VYSTQWDL_MAX_KEY_LENGTH) {
    return VYSTQWDL_FAIL(VYST_QWDL_RC_RECORD_KEY_FORMAT,
                         "Record key \"%s\" is longer than the permitted length of %d characters", key.c_str(),
                         static_cast<int>(VYSTQWDL_MAX_KEY_LENGTH));
  }
  // The pointer alone decides: a null value deletes, whatever in_pValueXLen says, and a non-null
  // pointer with length 0 stores an empty value. The key's length is checked above for both, its
  // characters and slash only for a write.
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

  // The body is a lambda called on the spot, so that each early return leaves only the body and
  // still reaches the release of the lock below. It reports through `rc`, captured by reference,
  // and `f` goes out of scope while the lock is still held.
  [&] {
    Fd f;
    if ((rc = openForUpdate(f)) != VYST_QWDL_RC_OK) return;
    unsigned char identifier[64];
    buildIdentifier(r.in_pKey, identifier);
    StoreKey storeKey;
    // Read even for plaintext values and deletions, and before the file's content is changed, so a
    // failure here leaves the records as they were.
    if ((rc = readStoreKey(storeKey)) != VYST_QWDL_RC_OK) return;
    // Start positions of the key's undeleted records. They are collected before the append, so the
    // new record is not among them and cannot be marked by the loop below. More than one is
    // possible when an earlier writer stopped between its append and its marks.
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
    // A walk that fails ends the request before anything is cut, appended or marked.
    if (rc != VYST_QWDL_RC_OK) return;
    const std::string& path = state().config.pDataFile;
    if (end.torn) {
      // A writer died in the middle of its append; without the cut the next
      // record would be unreachable behind the fragment.
      VYSTQWDL_MSG(VYSTQWDL_TRC1, "Data file \"%s\" ends in a record cut short at position %lu; cutting it off",
                   path.c_str(), static_cast<unsigned long>(end.tornStart));
      if (::ftruncate(f.fd, end.tornStart) != 0) {
        rc = VYSTQWDL_FAIL(VYST_QWDL_RC_NO_WRITE_PERMISSION, "Data file \"%s\" cannot be opened for update/write",
                           path.c_str());
        return;
      }
    }
    if (!deletion) {
      Secret payload;
      const unsigned char* value = r.in_isBinary == 1 ? r.in_pValueX : reinterpret_cast<const unsigned char*>(r.in_pValue);
      const std::size_t n = r.in_isBinary == 1 ? r.in_pValueXLen : std::strlen(r.in_pValue);
      // The same comparison with 1 picks the payload here and the plaintext flag in the record
      // below, so the flag always agrees with how the bytes were stored.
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
        // Best effort: the failure is reported, and a fragment left behind is
        // cut off by the next writer.
        if (::ftruncate(f.fd, end.end) == 0) (void)::fsync(f.fd);
        rc = VYSTQWDL_FAIL(VYST_QWDL_RC_NO_WRITE_PERMISSION, "EOF at writing record data");
        return;
      }
      // Only a point for a test to stop at: the append is complete.
      (void)hookFails("appended", path);
    }
    const unsigned char deleted = 1;
    // Each mark overwrites a single byte inside the old record, so no record moves and the
    // remaining positions stay valid. If one fails, the new record is already on disk and the
    // unmarked ones stay live; the next write or delete of the key collects them again.
    for (off_t at : live) {
      if (hookFails("mark", path) != 0 ||
          !writeAt(f.fd, at + static_cast<off_t>(VYSTQWDL_RECORD_HEADER_SIZE + kIsDeleted), &deleted, 1)) {
        rc = VYSTQWDL_FAIL(VYST_QWDL_RC_NO_WRITE_PERMISSION, "EOF when updating the deletion indicator");
        return;
      }
    }
    // A mark that may not be on disk is reported like one that could not be
    // written: the caller's delete or replace is not yet durable.
    if (!live.empty() && (hookFails("marked", path) != 0 || ::fsync(f.fd) != 0)) {
      rc = VYSTQWDL_FAIL(VYST_QWDL_RC_NO_WRITE_PERMISSION, "EOF when updating the deletion indicator");
      return;
    }
    // Reached only after the walk succeeded, so this means that no undeleted record has the key,
    // not that the search failed.
    if (deletion && live.empty()) {
      VYSTQWDL_MSG(VYSTQWDL_TRC2_RETURNED, "Record with key \"%s\" not found in secure storage", key.c_str());
      rc = VYST_QWDL_RC_RECORD_NOT_FOUND;
    }
  }();

  if (r.internalOpaque != nullptr && r.internalOpaque->in_forgetLockRemoval != 0) lock.keep();
  const vyst_qwdl_rc released = lock.release();
  // A failed release is reported only when the request itself succeeded; an earlier result,
  // RECORD_NOT_FOUND included, is kept.
  if (rc == VYST_QWDL_RC_OK) rc = released;
  return rc;
}

}  // namespace impl
}  // namespace vystqwdl
