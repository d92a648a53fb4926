#pragma once
// TROBIX::Configuration: the client settings that belong to the operating-
// system user (trace flags, trace file name, ...), kept in the user's secure
// store. Callers hold the runtime's secure-store lock.
//
// For now only the trace file name is offered, and it answers the default
// that the store hands out for a name never configured.

#include <cstddef>

#include "Interfaces/TROBIX/impl/support/TrobixTypes.hpp"

namespace TROBIX {

class Configuration {
 public:
  // The default trace file name template; "%p" stands for the process id.
  static constexpr const char* kDefaultTraceFileName = "trobixtrace-%p.prt";

  // Copies the configured trace file name template of `component` (null or
  // empty: "TROBIX") into `filename`, cut to `length` - 1 bytes and
  // terminated. TROBIX_OK on success; TROBIX_NOT_OK when the configuration
  // cannot be read or written, with `filename` empty and the reason in
  // `errtext` (when given, at most `errtextlength` bytes, terminated).
  static TROBIX_Retcode getTraceFileName(const char* user, const char* component,
                                         const char* virtualhostname, char* filename,
                                         std::size_t length, char* errtext,
                                         std::size_t errtextlength);

  // Copies the configured trace letter string of `component` into `flags`
  // (`length` bytes, terminated). No user configuration is kept in this
  // build: TROBIX_NOT_OK with `flags` empty and the reason in `errtext`.
  static TROBIX_Retcode getTraceFlags(const char* user, const char* component, const char* virtualhostname,
                                      char* flags, std::size_t length, char* errtext, std::size_t errtextlength);
};

}  // namespace TROBIX
