#pragma once
// Switches every client trace off while the trace file stays the one a test
// named: the runtime writes the error lines it holds back to its trace file
// whenever the options change, and with no file name that is
// trobixtrace-<pid>.prt in the working directory of whoever runs the tests.
// The file is closed and its name forgotten afterwards, so that later
// tests in the process start from the runtime's defaults; a closed writer
// opens no file of the default name.
// Header-only; for tests only.

#include <string>

#include "Interfaces/TROBIX/impl/runtime/ClientRuntime.hpp"
#include "testsupport/MapProperties.hpp"

namespace TROBIX {
namespace testsupport {

inline void switchTracesOffInto(ClientRuntime& runtime, const std::string& file) {
  MapProperties off;
  off.put("FILENAME", file.c_str());
  runtime.setTraceOptions(off);
  runtime.setTraceOptions(static_cast<const char*>(nullptr));
  MapProperties defaults;
  runtime.setTraceOptions(defaults);
}

}  // namespace testsupport
}  // namespace TROBIX
