/*
 * Fills a list with one line for each live record of the data file, giving its key, time of last
 * update and a status. It walks the file twice over one descriptor: the first pass counts live
 * records to size the array, the second fills it and tries to read each record's value. The
 * configuration must be present, and results go into the caller's structure, which keeps what was
 * filled when a later step fails.
 */
#include "Interfaces/SecureStore/impl/vystqwdl_list.hpp"

#include <fcntl.h>

#include <cstring>
#include <ctime>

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

vyst_qwdl_rc listRecords(VystQwdlListRecordsAPI& r) {
  vyst_qwdl_rc rc = needConfiguration();
  if (rc != VYST_QWDL_RC_OK) return rc;
  const Configuration& c = state().config;
  // The file names are set before the data file is opened, so a caller gets them even with an
  // empty list.
  r.out_pDatafile = engineStrdup(c.pDataFile, __LINE__);
  r.out_pKeyfile = engineStrdup(c.pKeyFile, __LINE__);
  if (r.out_pDatafile == nullptr || r.out_pKeyfile == nullptr) {
    return VYSTQWDL_FAIL(VYST_QWDL_RC_LOW_MEMORY, "%s", kLowMemoryText);
  }
  Fd f(openStoreFile(c.pDataFile, O_RDONLY));
  if (f.fd == kNotRegular) return VYST_QWDL_RC_FILE_CORRUPTION;
  if (!f.ok()) {
    VYSTQWDL_MSG(VYSTQWDL_TRC2, "Data file \"%s\" not existing; returning empty list", c.pDataFile.c_str());
    return VYST_QWDL_RC_OK;
  }
  std::size_t liveCount = 0, deletedCount = 0;
  WalkEnd end;
  DataReader counting(f.fd);
  rc = walk(counting, -1,
            [&](const RecordInfo& rec, vyst_qwdl_rc&) {
              // The conditional yields one of the two counters itself, not a copy, so the
              // increment reaches the chosen one.
              ++(rec.dataHeader[kIsDeleted] == 1 ? deletedCount : liveCount);
              return Step::Continue;
            },
            end);
  if (rc != VYST_QWDL_RC_OK) return rc;
  // One line more than needed stays zeroed after the last record, so 3 live records get 4 lines
  // and the fourth has a null pKey.
  r.out_pRecords = static_cast<VystQwdlListRecordLine*>(
      engineAlloc((liveCount + 1) * sizeof(VystQwdlListRecordLine), false, __LINE__));
  if (r.out_pRecords == nullptr) return VYSTQWDL_FAIL(VYST_QWDL_RC_LOW_MEMORY, "%s", kLowMemoryText);
  std::memset(r.out_pRecords, 0, (liveCount + 1) * sizeof(VystQwdlListRecordLine));
  std::size_t lines = 0;
  DataReader in(f.fd);
  rc = walk(in, -1,
            [&](const RecordInfo& rec, vyst_qwdl_rc& result) {
              if (rec.dataHeader[kIsDeleted] == 1) {
                // Both output counters are only incremented here, so they have to be zero on
                // entry.
                ++r.out_numberDeletedRecords;
                return Step::Continue;
              }
              if (lines == liveCount) return Step::Continue;  // the file grew meanwhile
              // Counted after the check for a free line, so the number never exceeds the lines
              // allocated.
              ++r.out_numberActiveRecords;
              VystQwdlListRecordLine& line = r.out_pRecords[lines++];
              line.pKey = engineStrdup(identifierText(rec.dataHeader + kIdentifier), __LINE__);
              if (line.pKey == nullptr) {
                result = VYSTQWDL_FAIL(VYST_QWDL_RC_LOW_MEMORY, "%s", kLowMemoryText);
                return Step::Stop;
              }
              line.lastUpdated = static_cast<std::time_t>(getBE64(rec.dataHeader + kEnvironment));
              // The key is read anew for each live record and wiped at the end of this step. A
              // damaged key file therefore ends the listing at the first live record, even a plain
              // one, while a file without live records never needs the key.
              StoreKey storeKey;
              result = readStoreKey(storeKey);
              if (result != VYST_QWDL_RC_OK) return Step::Stop;
              Decoded decoded;
              const vyst_qwdl_rc read = readLiveRecord(in, rec, storeKey.key, nullptr, nullptr, decoded);
              // A record that cannot be read only gets a status; result stays OK and the walk goes
              // on, so one bad value does not hide the records after it.
              if (read == VYST_QWDL_RC_INCORRECT_KEY) {
                line.status = VYST_QWDL_RECORD_STATUS_WRONG_KEY;
              } else if (read != VYST_QWDL_RC_OK) {
                line.status = VYST_QWDL_RECORD_STATUS_ERROR;
              } else if (decoded.binary) {
                line.status = decoded.plain ? VYST_QWDL_RECORD_STATUS_OK_BINARY_PLAIN
                                            : VYST_QWDL_RECORD_STATUS_OK_BINARY_ENCRYPTED;
              } else {
                line.status = decoded.plain ? VYST_QWDL_RECORD_STATUS_OK_TEXT_PLAIN
                                            : VYST_QWDL_RECORD_STATUS_OK_TEXT_ENCRYPTED;
              }
              return Step::Continue;
            },
            end);
  return rc;
}

}  // namespace impl
}  // namespace vystqwdl
