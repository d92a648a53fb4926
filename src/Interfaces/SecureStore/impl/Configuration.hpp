#pragma once
// The client settings that belong to the operating-system user (trace flags,
// trace file name, profile file name, trace-control shared file name), kept
// as plain text records "ZYR/<component>/<setting>" in the user's secure
// store. Callers hold the runtime's secure-store lock, or call while no
// other thread can use the store.

#include <cstddef>
#include <cstdint>

#include "Interfaces/TROBIX/impl/support/TrobixTypes.hpp"

namespace TROBIX {

// Result of the two primitives: 1 success, 0 failure.
typedef int RTE_IniFileResult;

// Copies the value of "ZYR/<component>/<regKey>" into `filename` (`len`
// bytes with the terminator). A failure leaves its text in `err` (at least
// 276 bytes): "error getuser" when the record cannot be read, its own text
// when the value does not fit `filename`, "profile path error: ..." when the
// user store directory cannot be had. `configfile` is not used; a non-empty
// `user` (another operating-system user) is refused.
void RTE_GetUserConfigString(const char* user, const char* configfile, const char* component, const char* regKey,
                             const char* vhost, char* filename, std::int32_t len, char* err,
                             RTE_IniFileResult& inires);

// Stores `defaultFileName` in plain under "ZYR/<component>/<regKey>". A
// failure leaves "error putuser" or the profile path error in `err`.
void RTE_PutUserConfigString(const char* user, const char* configfile, const char* component, const char* regKey,
                             const char* vhost, const char* defaultFileName, char* err, RTE_IniFileResult& inires);

// Every function takes `user`, `component` (null or empty: "TROBIX") and
// `virtualhostname` first. Error texts reach the caller's buffer only on
// failure and only when it is given: at most its length, terminated.
class Configuration {
 public:
  // The default trace file name template; "%p" stands for the process id.
  static constexpr const char* kDefaultTraceFileName = "trobixtrace-%p.prt";
  static constexpr const char* kDefaultProfileFileName = "trobixprofile-%p.prt";

  static TROBIX_Retcode getTraceFlags(const char* user, const char* component, const char* virtualhostname,
                                      char* flags, std::size_t length, char* errortext, std::size_t errortextlength);
  static TROBIX_Retcode setTraceFlags(const char* user, const char* component, const char* virtualhostname,
                                      const char* flags, char* errortext, std::size_t errortextlength);

  // The configured trace file name template; when none is stored yet, the
  // default is stored first and returned. `filename` is empty after a failure.
  static TROBIX_Retcode getTraceFileName(const char* user, const char* component, const char* virtualhostname,
                                         char* filename, std::size_t length, char* errtext,
                                         std::size_t errtextlength);
  // As getTraceFileName, then made absolute (see getFullFileName).
  static TROBIX_Retcode getFullTraceFileName(const char* user, const char* component, const char* virtualhostname,
                                             char* filename, std::size_t length, char* errortext,
                                             std::size_t errortextlength);
  // Refuses a null name or one of 1,024 bytes or more.
  static TROBIX_Retcode setTraceFileName(const char* user, const char* component, const char* virtualhostname,
                                         const char* filename, char* errortext, std::size_t errortextlength);

  // A fixed name; no store access.
  static TROBIX_Retcode getProfileFileName(const char* user, const char* component, const char* virtualhostname,
                                           char* filename, std::size_t length, char* errtext,
                                           std::size_t errtextlength);
  static TROBIX_Retcode getFullProfileFileName(const char* user, const char* component,
                                               const char* virtualhostname, char* filename, std::size_t length,
                                               char* errortext, std::size_t errortextlength);
  static TROBIX_Retcode setProfileFileName(const char* user, const char* component, const char* virtualhostname,
                                           const char* filename, char* errortext, std::size_t errortextlength);

  // The trace-control shared file name: "trobixtrace.shm" for "TROBIX",
  // else the component in lower case followed by "trace.shm".
  static TROBIX_Retcode getSharedMemoryName(const char* user, const char* component, const char* virtualhostname,
                                            char* filename, std::size_t length, char* errortext,
                                            std::size_t errortextlength);
  // Only an absolute stored name is accepted.
  static TROBIX_Retcode getFullSharedMemoryName(const char* user, const char* component,
                                                const char* virtualhostname, char* sharedmemoryname,
                                                std::size_t length, char* errortext, std::size_t errortextlength);

  // An absolute name is copied; one starting "./" (or ".\") is taken below
  // the current working directory; anything else fails.
  static TROBIX_Retcode getFullFileName(const char* user, const char* component, const char* virtualhostname,
                                        const char* tmpfilename, char* filename, std::size_t length,
                                        char* errortext, std::size_t errortextlength);
};

}  // namespace TROBIX
