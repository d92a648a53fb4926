/*
 * Keeps trace, profile and shared memory settings as records in a secure store, one record per
 * component and setting, and turns stored file names into full paths. Each access goes through
 * readValue or writeValue, which first point the engine at the directory for the given user and
 * host and then run one request that is released before returning. The file name and shared memory
 * getters that consult the store write a default when the record does not exist, so reading can
 * also write. Failure texts are built in a fixed-size buffer and then cut to the caller's length,
 * except in the two RTE functions, which hand the caller's buffer straight down.
 */
#include "Interfaces/SecureStore/impl/Configuration.hpp"

#include <unistd.h>

#include <cctype>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "Interfaces/SecureStore/impl/SecureStore.hpp"
#include "Interfaces/SecureStore/impl/vystqwdl_copy.hpp"
#include "viz/base/exception.hpp"

namespace TROBIX {
namespace {

// setError is not told the size of its target and may write this many bytes, so a buffer passed as
// `err` must have at least this size.
const std::size_t kErrorTextSize = 276;
// Shared by writeFileName and the getters that read a name into a local buffer: a name accepted
// for storing, at most 1023 characters, can be read back whole.
const std::size_t kNameBuffer = 1024;
// Outcomes besides the engine's result codes.
const int kDirectoryFailed = -100;
// Has its own code so that readWithDefault does not take an overlong value for a missing one and
// replace it with the default.
const int kValueTooLong = -101;
const int kNoRequest = -102;

viz::allocator& allocator() { return viz::allocator::global_allocator(); }

// Readers and writers of a setting must both apply this, or they would use different keys. The
// result is the argument itself or a literal, so there is nothing to free.
const char* componentOf(const char* component) {
  return component != nullptr && component[0] != '\0' ? component : "TROBIX";
}

// Cuts the text to 275 characters and the terminator; a null `err` means the caller wants no text.
void setError(char* err, const char* text) {
  if (err != nullptr) std::snprintf(err, kErrorTextSize, "%s", text);
}

// Points the engine at the user store directory; false with the profile
// path error in `err` when the directory cannot be had.
bool configureStore(const char* user, const char* vhost, char* err) {
  // Exceptions of the path lookup end here and become a false result with a text, so the callers
  // only have to test the return value.
  try {
    viz::string path(allocator());
    const viz::string host(vhost != nullptr ? vhost : "", allocator());
    if (user != nullptr && user[0] != '\0') {
      SecureStore::UserProfile::openUserProfilePath(path, viz::string(user, allocator()), host, false);
    } else {
      SecureStore::UserProfile::getUserProfilePath(path, host, false);
    }
    Tesk_VystQwdlSetConfiguration("ZYR", path.c_str(), path.c_str());
    return true;
  } catch (viz::exception& e) {
    // This text stays when the exception carries no node; otherwise only the first node's message
    // is used.
    char message[256] = "Unknown error (no message)";
    const auto first = e.begin();
    if (first != e.end()) const_cast<viz::exception_node&>(*first).expand(message, sizeof(message));
    e.mark_processed();
    std::string text = std::string("profile path error: ") + message;
    setError(err, text.c_str());
    return false;
  }
}

// Component "TROBIX" and setting "TRACEFLAGS" give "ZYR/TROBIX/TRACEFLAGS". `component` must not
// be null, so callers replace a null one first; a null `regKey` leaves the key ending in a slash.
std::string recordKey(const char* component, const char* regKey) {
  return std::string("ZYR/") + component + "/" + (regKey != nullptr ? regKey : "");
}

// Reads one record into `out` (`len` bytes with the terminator): the
// engine's result, or one of the outcomes above; `err` says why on failure.
int readValue(const char* user, const char* component, const char* regKey, const char* vhost, char* out,
              std::size_t len, char* err) {
  // Done for every request, since the user or host may differ from those of the call before.
  if (!configureStore(user, vhost, err)) return kDirectoryFailed;
  // The request holds a bare pointer into this string, so it has to stay alive until the engine
  // call is done.
  const std::string key = recordKey(component, regKey);
  Tesk_VystQwdlGetRecordAPI* r = Tesk_VystQwdlGetRecordAPIGet();
  if (r == nullptr) {
    setError(err, "error getuser: no memory for the secure store request");
    return kNoRequest;
  }
  r->in_pKey = key.c_str();
  Tesk_VystQwdlGetRecord(r);
  int rc = r->out_pProcessingInfo->rc;
  if (rc == VYST_QWDL_RC_OK) {
    const char* value = r->out_pValue != nullptr ? r->out_pValue : "";
    const std::size_t n = std::strlen(value);
    // The terminator must fit too: a buffer of 8 takes at most 7 characters, and a size of 0
    // refuses even an empty value. On failure `out` is left as it was.
    if (out == nullptr || n >= len) {
      // A cut name would be used as if it were the configured one.
      setError(err, "error getuser: the stored value is longer than the buffer");
      rc = kValueTooLong;
    } else {
      std::memcpy(out, value, n + 1);
    }
  } else {
    setError(err, "error getuser");
  }
  // The result code and the value have been copied out by now, and every path that obtained a
  // request comes through here.
  Tesk_VystQwdlGetRecordAPIRelease(r);
  return rc;
}

// `value` must not be null; the callers check that or pass a default.
bool writeValue(const char* user, const char* component, const char* regKey, const char* vhost, const char* value,
                char* err) {
  if (!configureStore(user, vhost, err)) return false;
  const std::string key = recordKey(component, regKey);
  Tesk_VystQwdlPutRecordAPI* r = Tesk_VystQwdlPutRecordAPIGet();
  if (r == nullptr) {
    setError(err, "error putuser: no memory for the secure store request");
    return false;
  }
  r->in_pKey = key.c_str();
  r->in_pValue = value;
  r->in_storePlaintext = 1;
  Tesk_VystQwdlPutRecord(r);
  const bool ok = r->out_pProcessingInfo->rc == VYST_QWDL_RC_OK;
  if (!ok) setError(err, "error putuser");
  Tesk_VystQwdlPutRecordAPIRelease(r);
  return ok;
}

// strncpy leaves no terminator when the text fills the buffer, so the last byte is set by hand: a
// buffer of 10 gets at most 9 characters.
void copyErrorText(const char* text, char* errortext, std::size_t errortextlength) {
  if (errortext == nullptr || errortextlength == 0) return;
  std::strncpy(errortext, text, errortextlength);
  errortext[errortextlength - 1] = '\0';
}

// Reads a setting; only when it was never stored is the default stored and
// read back. A value that exists but cannot be read is never replaced.
TROBIX_Retcode readWithDefault(const char* user, const char* component, const char* vhost, const char* setting,
                               const char* defaultValue, char* filename, std::size_t length, char* errtext,
                               std::size_t errtextlength, bool passReadError) {
  if (filename == nullptr || length == 0) return TROBIX_NOT_OK;
  // Cleared before the first read, so that a failure leaves an empty name and not the buffer's
  // earlier content.
  filename[0] = '\0';
  char err[kErrorTextSize] = "";
  const int rc = readValue(user, component, setting, vhost, filename, length, err);
  if (rc == VYST_QWDL_RC_OK) return TROBIX_OK;
  filename[0] = '\0';
  // A missing record is the normal first use and reports nothing unless `passReadError` is set.
  // With it set, `errtext` may hold the read's text although the call then succeeds, so callers go
  // by the return code.
  if (rc != VYST_QWDL_RC_RECORD_NOT_FOUND || passReadError) copyErrorText(err, errtext, errtextlength);
  if (rc != VYST_QWDL_RC_RECORD_NOT_FOUND) return TROBIX_NOT_OK;
  if (!writeValue(user, component, setting, vhost, defaultValue, err)) {
    copyErrorText(err, errtext, errtextlength);
    return TROBIX_NOT_OK;
  }
  // Reading back also proves that the default fits the caller's buffer: a default of 16 characters
  // with a `length` of 16 fails here, yet stays stored.
  if (readValue(user, component, setting, vhost, filename, length, err) == VYST_QWDL_RC_OK) return TROBIX_OK;
  filename[0] = '\0';
  if (passReadError) copyErrorText(err, errtext, errtextlength);
  return TROBIX_NOT_OK;
}

// The text is built in a local buffer because `errortext` may be shorter than the size setError
// assumes.
TROBIX_Retcode writeSetting(const char* user, const char* component, const char* vhost, const char* setting,
                            const char* value, char* errortext, std::size_t errortextlength) {
  char err[kErrorTextSize] = "";
  if (writeValue(user, componentOf(component), setting, vhost, value, err)) return TROBIX_OK;
  copyErrorText(err, errortext, errortextlength);
  return TROBIX_NOT_OK;
}

TROBIX_Retcode writeFileName(const char* user, const char* component, const char* vhost, const char* setting,
                             const char* filename, char* errortext, std::size_t errortextlength) {
  // Refused before the store is touched, and without writing `errortext`.
  if (filename == nullptr || std::strlen(filename) >= kNameBuffer) return TROBIX_NOT_OK;
  return writeSetting(user, component, vhost, setting, filename, errortext, errortextlength);
}

}  // namespace

// A null component becomes an empty one here, not "TROBIX", so the key "ZYR//NAME" differs from
// the "ZYR/TROBIX/NAME" that the Configuration methods would use. `inires` is 1 on success and 0
// otherwise.
void RTE_GetUserConfigString(const char* user, const char*, const char* component, const char* regKey,
                             const char* vhost, char* filename, std::int32_t len, char* err,
                             RTE_IniFileResult& inires) {
  // A negative length would turn into a huge size; as 0 it makes readValue refuse the value.
  const std::size_t size = len > 0 ? static_cast<std::size_t>(len) : 0;
  inires = readValue(user, component != nullptr ? component : "", regKey, vhost, filename, size, err) ==
                   VYST_QWDL_RC_OK
               ? 1
               : 0;
}

void RTE_PutUserConfigString(const char* user, const char*, const char* component, const char* regKey,
                             const char* vhost, const char* defaultFileName, char* err, RTE_IniFileResult& inires) {
  inires = defaultFileName != nullptr &&
                   writeValue(user, component != nullptr ? component : "", regKey, vhost, defaultFileName, err)
               ? 1
               : 0;
  // writeValue fills `err` for its own failures; only the null value, which never reaches it,
  // needs a text here.
  if (defaultFileName == nullptr) setError(err, "error putuser");
}

// Stores no default: flags that were never set are a failure.
TROBIX_Retcode Configuration::getTraceFlags(const char* user, const char* component, const char* virtualhostname,
                                            char* flags, std::size_t length, char* errortext,
                                            std::size_t errortextlength) {
  if (flags == nullptr || length == 0) return TROBIX_NOT_OK;
  // Reading into a copy of the same length leaves `flags` untouched on failure, and whatever fits
  // the copy fits the caller's buffer.
  std::vector<char> value(length);
  char err[kErrorTextSize] = "";
  if (readValue(user, componentOf(component), "TRACEFLAGS", virtualhostname, value.data(), length, err) !=
      VYST_QWDL_RC_OK) {
    copyErrorText(err, errortext, errortextlength);
    return TROBIX_NOT_OK;
  }
  std::memcpy(flags, value.data(), std::strlen(value.data()) + 1);
  return TROBIX_OK;
}

TROBIX_Retcode Configuration::setTraceFlags(const char* user, const char* component, const char* virtualhostname,
                                            const char* flags, char* errortext, std::size_t errortextlength) {
  if (flags == nullptr) return TROBIX_NOT_OK;
  // Flags have no length limit here, unlike file names; whether they fit is decided by the buffer
  // given to getTraceFlags.
  return writeSetting(user, component, virtualhostname, "TRACEFLAGS", flags, errortext, errortextlength);
}

// The first call for a component stores the default name, so this getter needs a writable store
// then.
TROBIX_Retcode Configuration::getTraceFileName(const char* user, const char* component, const char* virtualhostname,
                                               char* filename, std::size_t length, char* errtext,
                                               std::size_t errtextlength) {
  return readWithDefault(user, componentOf(component), virtualhostname, "TRACEFILENAME", kDefaultTraceFileName,
                         filename, length, errtext, errtextlength, false);
}

TROBIX_Retcode Configuration::getFullTraceFileName(const char* user, const char* component,
                                                   const char* virtualhostname, char* filename, std::size_t length,
                                                   char* errortext, std::size_t errortextlength) {
  // The stored name is read at full size, so `length` matters only for the finished path.
  char name[kNameBuffer];
  if (getTraceFileName(user, component, virtualhostname, name, sizeof(name), errortext, errortextlength) !=
      TROBIX_OK) {
    return TROBIX_NOT_OK;
  }
  return getFullFileName(user, component, virtualhostname, name, filename, length, errortext, errortextlength);
}

TROBIX_Retcode Configuration::setTraceFileName(const char* user, const char* component, const char* virtualhostname,
                                               const char* filename, char* errortext, std::size_t errortextlength) {
  return writeFileName(user, component, virtualhostname, "TRACEFILENAME", filename, errortext, errortextlength);
}

// Gives a fixed name without asking the store, cut to `length` if need be.
TROBIX_Retcode Configuration::getProfileFileName(const char*, const char*, const char*, char* filename,
                                                 std::size_t length, char*, std::size_t) {
  if (filename == nullptr || length == 0) return TROBIX_NOT_OK;
  std::snprintf(filename, length, "%s", "c:\\temp\\trobixprofile.log");
  return TROBIX_OK;
}

TROBIX_Retcode Configuration::getFullProfileFileName(const char* user, const char* component,
                                                     const char* virtualhostname, char* filename,
                                                     std::size_t length, char* errortext,
                                                     std::size_t errortextlength) {
  char name[kNameBuffer];
  // Reads the record itself, since getProfileFileName does not consult the store.
  if (readWithDefault(user, componentOf(component), virtualhostname, "PROFILEFILENAME", kDefaultProfileFileName,
                      name, sizeof(name), errortext, errortextlength, false) != TROBIX_OK) {
    return TROBIX_NOT_OK;
  }
  return getFullFileName(user, component, virtualhostname, name, filename, length, errortext, errortextlength);
}

TROBIX_Retcode Configuration::setProfileFileName(const char* user, const char* component,
                                                 const char* virtualhostname, const char* filename, char* errortext,
                                                 std::size_t errortextlength) {
  return writeFileName(user, component, virtualhostname, "PROFILEFILENAME", filename, errortext, errortextlength);
}

// The default name follows the component: "Abc" gives "abctrace.shm". As it is stored on first
// use, a later change of this rule does not affect components that already have a record.
TROBIX_Retcode Configuration::getSharedMemoryName(const char* user, const char* component,
                                                  const char* virtualhostname, char* filename, std::size_t length,
                                                  char* errortext, std::size_t errortextlength) {
  const char* c = componentOf(component);
  std::string defaultName = "trobixtrace.shm";
  if (std::strcmp(c, "TROBIX") != 0) {
    // At most 118 characters plus the 9 of "trace.shm" keep the default within 127.
    defaultName = std::string(c).substr(0, 118);
    // tolower is undefined for negative values other than EOF, which a plain char may hold, hence
    // the cast to unsigned char.
    for (char& ch : defaultName) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
    defaultName += "trace.shm";
  }
  return readWithDefault(user, c, virtualhostname, "TRACESHAREDMEMORY", defaultName.c_str(), filename, length,
                         errortext, errortextlength, true);
}

// Accepts only a name that starts with a slash and copies it unchanged; unlike getFullFileName it
// resolves nothing against the working directory.
TROBIX_Retcode Configuration::getFullSharedMemoryName(const char* user, const char* component,
                                                      const char* virtualhostname, char* sharedmemoryname,
                                                      std::size_t length, char* errortext,
                                                      std::size_t errortextlength) {
  char name[kNameBuffer];
  if (getSharedMemoryName(user, component, virtualhostname, name, sizeof(name), errortext, errortextlength) !=
          TROBIX_OK ||
      name[0] != '/' || sharedmemoryname == nullptr || std::strlen(name) >= length) {
    return TROBIX_NOT_OK;
  }
  std::memcpy(sharedmemoryname, name, std::strlen(name) + 1);
  return TROBIX_OK;
}

TROBIX_Retcode Configuration::getFullFileName(const char*, const char*, const char*, const char* tmpfilename,
                                              char* filename, std::size_t length, char*, std::size_t) {
  if (tmpfilename == nullptr || filename == nullptr) return TROBIX_NOT_OK;
  const std::size_t n = std::strlen(tmpfilename);
  if (tmpfilename[0] == '/') {
    if (n >= length) return TROBIX_NOT_OK;
    std::memcpy(filename, tmpfilename, n + 1);
    return TROBIX_OK;
  }
  // What is left must start with "./" or ".\"; "trace.log", "../trace.log" and an empty name are
  // refused. The second character is looked at only after a dot, so the empty name is not read
  // past its end.
  if (tmpfilename[0] != '.' || (tmpfilename[1] != '/' && tmpfilename[1] != '\\')) return TROBIX_NOT_OK;
  char cwd[512];
  if (::getcwd(cwd, sizeof(cwd)) == nullptr) return TROBIX_NOT_OK;
  const std::size_t d = std::strlen(cwd);
  // `n` still counts the two characters dropped below, while at most one slash is added, so the
  // snprintf cannot cut the path. For "/tmp" and "./a.log" this asks for 4 + 7 + 1 = 12 bytes, and
  // "/tmp/a.log" takes 11.
  if (length < d + n + 1) return TROBIX_NOT_OK;
  // The root directory already ends in a slash, so "./a.log" there becomes "/a.log" and not
  // "//a.log".
  const bool slash = d > 0 && cwd[d - 1] == '/';
  std::snprintf(filename, length, "%s%s%s", cwd, slash ? "" : "/", tmpfilename + 2);
  return TROBIX_OK;
}

}  // namespace TROBIX
