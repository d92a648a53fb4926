/*
 * Defines the library's identification strings as constants fixed at compile time, with the
 * machine name chosen by the compiler's predefined architecture macros.
 */
#include "Interfaces/TROBIX/impl/errortrace/BuildInfo.hpp"

// The project's version, set by the build as for getLibraryVersion().
#ifndef TROBIX_LIBRARY_VERSION
#define TROBIX_LIBRARY_VERSION "0.0.0"
#endif

namespace TROBIX {

// Adjacent literals are joined here, so TROBIX_LIBRARY_VERSION must expand to a quoted string.
const char* const BuildInfo::LIBRARY_VERSION = "TROBIX client library " TROBIX_LIBRARY_VERSION;
const char* const BuildInfo::BUILD_SYSTEM = "Linux";
#if defined(__x86_64__)
const char* const BuildInfo::BUILD_MACHINE = "x86_64";
#elif defined(__aarch64__)
const char* const BuildInfo::BUILD_MACHINE = "aarch64";
#else
const char* const BuildInfo::BUILD_MACHINE = "unknown";
#endif
// Date and time are those of this file's own compilation; an incremental build that skips it keeps
// the old ones.
const char* const BuildInfo::BUILD_DATE = __DATE__;
const char* const BuildInfo::BUILD_TIME = __TIME__;
const char* const BuildInfo::BRANCH = "main";

}  // namespace TROBIX
