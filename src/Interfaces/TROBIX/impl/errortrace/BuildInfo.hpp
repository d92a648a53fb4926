#pragma once
// What the build stamps into the library; the trace file header shows it.

namespace TROBIX {

struct BuildInfo {
  static const char* const LIBRARY_VERSION;
  static const char* const BUILD_SYSTEM;
  static const char* const BUILD_MACHINE;
  static const char* const BUILD_DATE;
  static const char* const BUILD_TIME;
  static const char* const BRANCH;
};

}  // namespace TROBIX
