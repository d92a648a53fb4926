#pragma once
// The secure store engine: plain functions and structures over the store
// files (data, key, lock and backup files of one directory). Each operation
// takes a request from its ...APIGet function, is called with it, and the
// request goes back through its ...APIRelease function; the result code and
// the error text (newest message first, joined by " <-- ") hang off the
// request in a VystProcessingInfo.
//
// Every operation runs under one engine mutex, so the process-wide state
// stays consistent even for a caller that forgets the runtime's lock.
// Between processes writers exclude each other through the lock file.

#include <cstddef>
#include <cstdint>
#include <ctime>

enum vyst_qwdl_rc : std::int32_t {
  VYST_QWDL_RC_OK = 0,
  VYST_QWDL_RC_RECORD_NOT_FOUND = 1,
  VYST_QWDL_RC_VALUE_TOO_LONG = 2,
  VYST_QWDL_RC_CONCURRENT_UPDATE = 3,
  VYST_QWDL_RC_RECORD_KEY_FORMAT = -1,
  VYST_QWDL_RC_ENVIRONMENT = -2,
  VYST_QWDL_RC_NO_WRITE_PERMISSION = -3,
  VYST_QWDL_RC_UTF8_CONVERSION = -4,
  VYST_QWDL_RC_INCORRECT_KEY = -5,
  VYST_QWDL_RC_FILE_CORRUPTION = -6,
  VYST_QWDL_RC_VYSTQWDX_USAGE = -7,
  VYST_QWDL_RC_SEE_TRACE_FILE = -8,
  VYST_QWDL_RC_LOW_MEMORY = -9
};

enum vystqwdlKeySource {
  VYSTQWDL_KEYSOURCE_FILE = 1,
  VYSTQWDL_KEYSOURCE_DEFAULT = 2,
  VYSTQWDL_KEYSOURCE_EXPLICIT = 3
};

enum TraceLevel {
  VYSTQWDL_TRC2_RETURNED = -2,
  VYSTQWDL_TRCERR = 0,
  VYSTQWDL_TRC1 = 1,
  VYSTQWDL_TRC2 = 2,
  VYSTQWDL_TRC3 = 3
};

struct VystProcessingInfo {
  vyst_qwdl_rc rc;
  char* pErrorText;
};

// Layout sizes of the store files.
enum : std::size_t {
  VYSTQWDL_ENVINFO_SIZE = 56,
  VYSTQWDL_RECORD_HEADER_SIZE = 24,
  VYSTQWDL_DATA_HEADER_SIZE = 152,
  VYSTQWDL_RECORD_OVERHEAD = 176,
  VYSTQWDL_KEYFILE_SIZE = 92,
  VYSTQWDL_LOCKFILE_SIZE = 70,
  VYSTQWDL_KEY_SIZE = 24,
  VYSTQWDL_HASH_KEY_SIZE = 16,
  VYSTQWDL_MAX_KEY_LENGTH = 64,
  VYSTQWDL_MAX_RECORD_LENGTH = 98640,
  VYSTQWDL_MAX_VALUE_LENGTH = 32768,
  VYSTQWDL_MAX_ENCRYPTED_SHORT_VALUE = 128
};

struct vystqwdlGetRecordOpaqueAPI {
  unsigned char in_noRepeatForCorruptFile;
  unsigned char* out_pEnvironmentInfo;  // 56 bytes, or null
  vystqwdlKeySource out_keySource;
};

struct Tesk_VystQwdlGetRecordAPI {
  const char* in_pKey;
  VystProcessingInfo* out_pProcessingInfo;
  char* out_pValue;
  unsigned char out_isStoredAsPlaintext;
  vystqwdlGetRecordOpaqueAPI* internalOpaque;
  unsigned char out_isBinary;
  unsigned char* out_pValueX;
  std::size_t out_pValueXLen;
};

struct vystqwdlPutRecordOpaqueAPI {
  unsigned char in_forgetLockRemoval;
};

struct Tesk_VystQwdlPutRecordAPI {
  const char* in_pKey;
  const char* in_pValue;
  unsigned char in_storePlaintext;
  VystProcessingInfo* out_pProcessingInfo;
  vystqwdlPutRecordOpaqueAPI* internalOpaque;
  unsigned char in_isBinary;
  const unsigned char* in_pValueX;
  std::size_t in_pValueXLen;
};

enum VystQwdlListRecordStatus {
  VYST_QWDL_RECORD_STATUS_OK_TEXT_PLAIN = 1,
  VYST_QWDL_RECORD_STATUS_OK_TEXT_ENCRYPTED = 2,
  VYST_QWDL_RECORD_STATUS_OK_BINARY_PLAIN = 3,
  VYST_QWDL_RECORD_STATUS_OK_BINARY_ENCRYPTED = 4,
  VYST_QWDL_RECORD_STATUS_WRONG_KEY = 5,
  VYST_QWDL_RECORD_STATUS_ERROR = 6
};

struct VystQwdlListRecordLine {
  char* pKey;
  VystQwdlListRecordStatus status;
  std::time_t lastUpdated;
};

struct VystQwdlListRecordsAPI {
  VystProcessingInfo* out_pProcessingInfo;
  char* out_pDatafile;
  char* out_pKeyfile;
  std::size_t out_numberActiveRecords;
  std::size_t out_numberDeletedRecords;
  VystQwdlListRecordLine* out_pRecords;
};

struct VystQwdlConvertAPI {
  const unsigned char* in_pOldKey;  // 24 bytes or null
  const unsigned char* in_pNewKey;  // 24 bytes or null
  VystProcessingInfo* out_pProcessingInfo;
  std::int32_t out_numberRecordsPlain;
  std::int32_t out_numberRecordsSecureReadable;
  std::int32_t out_numberRecordsSecureNotReadable;
};

struct VystQwdlRemoveLockAPI {
  VystProcessingInfo* out_pProcessingInfo;
};

typedef void (*VystQwdlTraceCallback)(int level, const char* text);

Tesk_VystQwdlGetRecordAPI* Tesk_VystQwdlGetRecordAPIGet();
void Tesk_VystQwdlGetRecord(Tesk_VystQwdlGetRecordAPI* request);
void Tesk_VystQwdlGetRecordAPIRelease(Tesk_VystQwdlGetRecordAPI* request);

Tesk_VystQwdlPutRecordAPI* Tesk_VystQwdlPutRecordAPIGet();
void Tesk_VystQwdlPutRecord(Tesk_VystQwdlPutRecordAPI* request);
void Tesk_VystQwdlPutRecordAPIRelease(Tesk_VystQwdlPutRecordAPI* request);

VystQwdlListRecordsAPI* VystQwdlListRecordsAPIGet();
void VystQwdlListRecords(VystQwdlListRecordsAPI* request);
void VystQwdlListRecordsAPIRelease(VystQwdlListRecordsAPI* request);

VystQwdlConvertAPI* VystQwdlConvertAPIGet();
void VystQwdlConvert(VystQwdlConvertAPI* request);
void VystQwdlConvertAPIRelease(VystQwdlConvertAPI* request);

VystQwdlRemoveLockAPI* VystQwdlRemoveLockAPIGet();
void VystQwdlRemoveLock(VystQwdlRemoveLockAPI* request);
void VystQwdlRemoveLockAPIRelease(VystQwdlRemoveLockAPI* request);

// Replaces the explicit configuration (system name, data path, key path);
// every later operation of the process uses it.
void Tesk_VystQwdlSetConfiguration(const char* systemName, const char* dataPath, const char* keyPath);
void vystqwdl_disableEnvironmentEvaluation();
// The callback gets each line up to `maxLevel` on the calling thread once the
// engine's lock is released (before the call returns), so it may take locks
// of its own and call the engine again.
void VystQwdlSetTraceCallback(VystQwdlTraceCallback callback, int maxLevel);
const char* getVystQwdlVersion();
void vystqwdl_activateMemoryCheck(int flag);
// 1 when leaks or damaged blocks were seen since checking was switched on.
int vystqwdl_checkMemoryState();

// Plain byte copies; 32 when the output ends before the input, else 0.
int VystQwdlUcnToUtf8n(unsigned char** out, unsigned char* outEnd, const unsigned char** in,
                       const unsigned char* inEnd, int ignored, std::size_t* non7bit);
int VystQwdlUtf8nToUcn(unsigned char** out, unsigned char* outEnd, const unsigned char** in,
                       const unsigned char* inEnd, int ignored, std::size_t* non7bit);
// n bytes, every byte of 0x80 or above turned into "#".
void Tesk_UcnToA7n(char* destination, const char* source, std::size_t n);
void Tesk_A7nToUcn(char* destination, const char* source, std::size_t n);

// Test seam: called with the name of each file step of a write or a
// conversion ("append", "appended", "mark", "marked", "backup", "temporary", "rename",
// "keyfile", "lock", ...) and the path it works on; a non-zero answer makes
// the step fail as a full disk would. Null (the default) removes it.
typedef int (*VystQwdlFileStepHook)(const char* step, const char* path);
void vystqwdl_setFileStepHook(VystQwdlFileStepHook hook);
// Test seam: the pause between read attempts in microseconds (600000).
void vystqwdl_setRetryPause(unsigned int microseconds);

// The clear values of the built-in default store key and of the record hash
// key; the engine keeps both obscured and builds them only for the moment of
// use. The caller wipes what it receives.
void vystqwdl_clearDefaultKey(unsigned char out[VYSTQWDL_KEY_SIZE]);
void vystqwdl_clearHashKey(unsigned char out[VYSTQWDL_HASH_KEY_SIZE]);
