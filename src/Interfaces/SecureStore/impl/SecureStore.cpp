#include "Interfaces/SecureStore/impl/SecureStore.hpp"

#include <errno.h>
#include <sys/stat.h>
#include <sys/utsname.h>
#include <unistd.h>

#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "BasisClient/Diagnose/SystemError.hpp"
#include "Interfaces/SecureStore/impl/SecureStoreErrors.hpp"
#include "Interfaces/SecureStore/impl/vystqwdl_copy.hpp"
#include "kardo/src/krn/thr/thrtsd.h"
#include "kardo/src/sec/rng/rngxx.h"
#include "viz/base/exception.hpp"
#include "viz/base/import.hpp"
#include "viz/base/message_argument.hpp"
#include "viz/base/ostream.hpp"

namespace SecureStore {
namespace {

// The client library's allocator is the toolkit's global allocator.
viz::allocator& allocator() { return viz::allocator::global_allocator(); }

[[noreturn]] void raise(const viz::error_code& code) {
  viz::exception e(__FILE__, __LINE__, code);
  viz::tThrow(e);
}

[[noreturn]] void raiseSystemCall(const char* call, int error) {
  viz::exception e(__FILE__, __LINE__, SecureStore__ERR_SECSTORE_SYSTEM_CALL_FAILED());
  e << viz::msgarg_text("call", call) << viz::msgarg_sysrc(error);
  viz::tThrow(e);
}

[[noreturn]] void raiseEngineFailure(const VystProcessingInfo* info) {
  viz::exception e(__FILE__, __LINE__, SecureStore__ERR_SECSTORE_SECURESTORE_CALL_FAILED());
  const char* text = info != nullptr && info->pErrorText != nullptr ? info->pErrorText : "";
  e << viz::msgarg_text("msg", text);
  viz::tThrow(e);
}

std::atomic<UserProfile::HomeDirectoryLookup> g_homeLookup{nullptr};

const char* homeDirectory(uid_t uid) {
  const UserProfile::HomeDirectoryLookup lookup = g_homeLookup.load();
  if (lookup != nullptr) return lookup(uid);
  const struct passwd* pw = ThrTs_getpwuid(uid);
  return pw != nullptr ? pw->pw_dir : nullptr;
}

// Turns a connection key into its record-key part: letters and digits only,
// upper case.
void normalizeKey(const char* key, viz::string& out) {
  if (key == nullptr) raise(SecureStore__ERR_SECSTORE_INVALID_KEY());
  out.clear();
  for (const char* p = key; *p != '\0'; ++p) {
    const char c = *p;
    if (c >= 'a' && c <= 'z') {
      out.append(1, static_cast<char>(c - 'a' + 'A'));
    } else if ((c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')) {
      out.append(1, c);
    } else {
      raise(SecureStore__ERR_SECSTORE_INVALID_KEY());
    }
  }
}

// Holds an engine read request to the end of its scope.
struct ReadRequest {
  Tesk_VystQwdlGetRecordAPI* request;
  ReadRequest() : request(Tesk_VystQwdlGetRecordAPIGet()) {
    if (request == nullptr) raise(SecureStore__ERR_SECSTORE_GETAPI_INITIALIZATION_FAILED());
  }
  ~ReadRequest() { Tesk_VystQwdlGetRecordAPIRelease(request); }
  ReadRequest(const ReadRequest&) = delete;
  ReadRequest& operator=(const ReadRequest&) = delete;
};

// One entry of the key into `out`; false when it does not exist.
bool readEntry(const viz::string& normalizedKey, const char* entry, TROBIX::EncodedString& out) {
  viz::string recordKey("ZYR/", allocator());
  recordKey.append(normalizedKey);
  recordKey.append("/");
  recordKey.append(entry);
  ReadRequest r;
  r.request->in_pKey = recordKey.c_str();
  Tesk_VystQwdlGetRecord(r.request);
  const VystProcessingInfo* info = r.request->out_pProcessingInfo;
  if (info->rc == VYST_QWDL_RC_RECORD_NOT_FOUND) return false;
  if (info->rc != VYST_QWDL_RC_OK) raiseEngineFailure(info);
  out.clear(TROBIX_StringEncodingType::Ascii);
  out.set(r.request->out_pValue != nullptr ? r.request->out_pValue : "", TROBIX_StringEncodingType::UTF8);
  return true;
}

void configureFor(const char* virtualhost) {
  viz::string path(allocator());
  const viz::string host(virtualhost != nullptr ? virtualhost : "", allocator());
  UserProfile::getUserProfilePath(path, host, true);
  Tesk_VystQwdlSetConfiguration("ZYR", path.c_str(), path.c_str());
}

}  // namespace

bool getLoginInformation(const char* key, const char* virtualhost, TROBIX::EncodedString& environment,
                         TROBIX::EncodedString& username, TROBIX::EncodedString& password) {
  viz::string k(allocator());
  normalizeKey(key, k);
  configureFor(virtualhost);
  return readEntry(k, "DB_CON_ENV", environment) && readEntry(k, "DB_USER", username) &&
         readEntry(k, "DB_PASSWORD", password);
}

bool getKeyInformation(const char* key, const char* virtualhost, const char* systemuser,
                       TROBIX::EncodedString& environment, TROBIX::EncodedString& username) {
  viz::string k(allocator());
  normalizeKey(key, k);
  if (systemuser != nullptr && systemuser[0] != '\0') raise(SecureStore__ERR_SECSTORE_USE_SUDO_FOR_IMPERSONATION());
  configureFor(virtualhost);
  return readEntry(k, "DB_CON_ENV", environment) && readEntry(k, "DB_USER", username);
}

int changeKey() {
  // The logon-data store of the current user, not whatever store the engine
  // was pointed at last.
  configureFor(nullptr);
  struct ConvertRequest {
    VystQwdlConvertAPI* request = VystQwdlConvertAPIGet();
    unsigned char key[VYSTQWDL_KEY_SIZE] = {};
    ~ConvertRequest() {
      VystQwdlConvertAPIRelease(request);
      volatile unsigned char* v = key;
      for (std::size_t i = 0; i < sizeof(key); ++i) v[i] = 0;
    }
  } c;
  if (c.request == nullptr) raise(SecureStore__ERR_SECSTORE_GETAPI_INITIALIZATION_FAILED());
  if (Rng_PseudoRandomConvenience(c.key, sizeof(c.key)) != 0) raise(SecureStore__ERR_SECSTORE_RNG_FAILED());
  c.request->in_pOldKey = nullptr;
  c.request->in_pNewKey = c.key;
  VystQwdlConvert(c.request);
  const VystProcessingInfo* info = c.request->out_pProcessingInfo;
  if (info->rc == VYST_QWDL_RC_OK) return c.request->out_numberRecordsSecureReadable;
  if (info->rc == VYST_QWDL_RC_RECORD_NOT_FOUND) return 0;
  raiseEngineFailure(info);
}

namespace UserProfile {

void getUserProfilePath(viz::string& path, const viz::string& virtualhost, bool allowOverrideByEnvironment) {
  const char* ident = allowOverrideByEnvironment ? std::getenv("ZYR_USE_IDENT") : nullptr;
  if (!ident_is_valid(ident)) ident = nullptr;
  errno = 0;
  const char* home = homeDirectory(::geteuid());
  if (home == nullptr) raiseSystemCall("getpwuid", errno);
  path.assign(home);
  path.append("/.zyr");
  checkDirectory(path);
  path.append("/");
  if (ident != nullptr) {
    path.append(ident);
  } else if (!virtualhost.empty()) {
    path.append(virtualhost);
  } else {
    struct utsname un;
    path.append(::uname(&un) == 0 ? un.nodename : "localhost");
  }
  checkDirectory(path);
}

void openUserProfilePath(viz::string&, const viz::string&, const viz::string&, bool) {
  raise(SecureStore__ERR_SECSTORE_USE_SUDO_FOR_IMPERSONATION());
}

void closeUserProfilePath(const viz::string&, const viz::string&, bool) {
  raise(SecureStore__ERR_SECSTORE_USE_SUDO_FOR_IMPERSONATION());
}

void setOwner(const viz::string&, const viz::string&) { raise(SecureStore__ERR_SECSTORE_USE_SUDO_FOR_IMPERSONATION()); }

bool ident_is_valid(const char* ident) {
  if (ident == nullptr || ident[0] == '\0') return false;
  for (const char* p = ident; *p != '\0'; ++p) {
    const char c = *p;
    const bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '-';
    if (!ok) return false;
  }
  return true;
}

void checkDirectory(const viz::string& path) {
  // lstat: a link is not followed, so another user cannot point the store
  // at a directory of their choosing; a directory must be this user's own.
  // The error texts name the call "stat", as they always have.
  struct stat st;
  if (::lstat(path.c_str(), &st) != 0) {
    const int error = errno;
    if (error != ENOENT) raiseSystemCall("stat", error != 0 ? error : errno);
    // Exactly 0700 whatever the umask; an existing directory is left as it is.
    if (::mkdir(path.c_str(), 0700) != 0) {
      if (errno != EEXIST) raiseSystemCall("mkdir", errno);
    } else if (::chmod(path.c_str(), 0700) != 0) {
      raiseSystemCall("chmod", errno);
    }
    if (::lstat(path.c_str(), &st) != 0) raiseSystemCall("stat", errno);
  }
  const bool directory = S_ISDIR(st.st_mode);
  if (!directory || st.st_uid != ::geteuid()) {
    viz::exception e(__FILE__, __LINE__,
                     directory ? SecureStore__ERR_SECSTORE_DIRECTORY_NOT_OWNED()
                               : SecureStore__ERR_SECSTORE_DIRECTORY_UNAVAILABLE());
    e << viz::msgarg_text("dir", path.c_str());
    if (directory) {
      e << viz::msgarg_uint("owner", static_cast<std::uint32_t>(st.st_uid));
      e << viz::msgarg_uint("user", static_cast<std::uint32_t>(::geteuid()));
    }
    viz::tThrow(e);
  }
}

void setHomeDirectoryLookup(HomeDirectoryLookup lookup) { g_homeLookup.store(lookup); }

}  // namespace UserProfile
}  // namespace SecureStore
