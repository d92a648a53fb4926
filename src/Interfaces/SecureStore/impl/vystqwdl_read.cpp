/*
 * Looks a key up in the data file and hands its value to the caller in engine memory. getRecord
 * drives the attempts. getRecordOnce opens the file, turns the key into its stored form, loads the
 * store key and walks the records until a live one matches. The result passes through a Decoded
 * and a local environment buffer, and is copied into the request only after an attempt succeeds.
 * The two functions share state().notRegular, which is cleared before an attempt and consulted
 * after it.
 */
#include "Interfaces/SecureStore/impl/vystqwdl_read.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cstring>
#include <string>

#include "Interfaces/SecureStore/impl/vystqwdl_files.hpp"
#include "Interfaces/SecureStore/impl/vystqwdl_format.hpp"
#include "Interfaces/SecureStore/impl/vystqwdl_keys.hpp"
#include "Interfaces/SecureStore/impl/vystqwdl_messages.hpp"
#include "Interfaces/SecureStore/impl/vystqwdl_payload.hpp"
#include "Interfaces/SecureStore/impl/vystqwdl_record.hpp"
#include "Interfaces/SecureStore/impl/vystqwdl_state.hpp"
#include "Interfaces/SecureStore/impl/vystqwdl_walk.hpp"

namespace vystqwdl {
namespace impl {
namespace {

// Fills out and envInfo only when a live record matches, so the caller may use them only after
// VYST_QWDL_RC_OK.
vyst_qwdl_rc getRecordOnce(const char* key, Decoded& out, unsigned char* envInfo) {
  vyst_qwdl_rc rc = needConfiguration();
  if (rc != VYST_QWDL_RC_OK) return rc;
  const std::string& path = state().config.pDataFile;
  Fd f(openStoreFile(path, O_RDONLY));
  if (f.fd == kNotRegular) return VYST_QWDL_RC_FILE_CORRUPTION;
  if (!f.ok()) {
    VYSTQWDL_MSG(VYSTQWDL_TRC2_RETURNED, "Data file \"%s\" cannot be opened for read", path.c_str());
    return VYST_QWDL_RC_RECORD_NOT_FOUND;
  }
  unsigned char identifier[64];
  buildIdentifier(key, identifier);
  StoreKey storeKey;
  // The store key is loaded before the walk, even if the record turns out to be plaintext. A
  // damaged key file therefore fails plaintext reads too, while an absent one does not.
  if ((rc = readStoreKey(storeKey)) != VYST_QWDL_RC_OK) return rc;
  bool found = false;
  WalkEnd end;
  DataReader in(f.fd);
  rc = walk(in, -1,
            [&](const RecordInfo& rec, vyst_qwdl_rc& result) {
              // A deleted record with the same identifier does not end the search, because a live
              // one may follow it. Records passed over here have neither their payload read nor
              // their hash checked.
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
    VYSTQWDL_MSG(VYSTQWDL_TRC2_RETURNED, "Record with key \"%s\" not found in secure storage", keyText(key).c_str());
    return VYST_QWDL_RC_RECORD_NOT_FOUND;
  }
  return rc;
}

}  // namespace

vyst_qwdl_rc getRecord(Tesk_VystQwdlGetRecordAPI& r) {
  vyst_qwdl_rc rc = VYST_QWDL_RC_OK;
  for (int attempt = 1;; ++attempt) {
    Decoded decoded;
    unsigned char env[VYSTQWDL_ENVINFO_SIZE];
    // Cleared for each attempt, so that the retry decision below rests on this attempt alone.
    state().notRegular = false;
    rc = getRecordOnce(r.in_pKey, decoded, env);
    if (rc == VYST_QWDL_RC_OK) {
      r.out_isStoredAsPlaintext = decoded.plain ? 1 : 0;
      r.out_isBinary = decoded.binary ? 1 : 0;
      const std::size_t n = decoded.value.bytes.size();
      if (decoded.binary) {
        // Even for n = 0 engineAlloc returns a real block, so null here means low memory and not
        // an empty value.
        r.out_pValueX = static_cast<unsigned char*>(engineAlloc(n, false, __LINE__));
        if (r.out_pValueX == nullptr) return VYSTQWDL_FAIL(VYST_QWDL_RC_LOW_MEMORY, "%s", kLowMemoryText);
        if (n > 0) std::memcpy(r.out_pValueX, decoded.value.bytes.data(), n);
        r.out_pValueXLen = n;
      } else {
        // The extra byte holds the terminator: a value of 5 characters asks for 6 bytes and gets
        // its zero at index 5.
        r.out_pValue = static_cast<char*>(engineAlloc(n + 1, true, __LINE__));
        if (r.out_pValue == nullptr) return VYSTQWDL_FAIL(VYST_QWDL_RC_LOW_MEMORY, "%s", kLowMemoryText);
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
    VYSTQWDL_MSG(VYSTQWDL_TRC3, "Read attempt gave RC = %d", static_cast<int>(rc));
    // Only a writer's append can make a regular file look corrupt for a moment.
    const bool retry = rc == VYST_QWDL_RC_FILE_CORRUPTION && !state().notRegular &&
                       (r.internalOpaque == nullptr || r.internalOpaque->in_noRepeatForCorruptFile == 0);
    if (!retry) return rc;
    // Tested before the pause, so the fifth failure returns at once: five attempts have four
    // pauses between them, 2.4 seconds with the default of 600000 microseconds.
    if (attempt == 5) {
      VYSTQWDL_MSG(VYSTQWDL_TRC2, "Waited long enough; exiting without success");
      return rc;
    }
    VYSTQWDL_MSG(VYSTQWDL_TRCERR, "Waiting cycle number %d for 600ms, then retrying", attempt);
    (void)::usleep(state().retryPause);  // an interrupted pause only makes the next attempt sooner
  }
}

}  // namespace impl
}  // namespace vystqwdl
