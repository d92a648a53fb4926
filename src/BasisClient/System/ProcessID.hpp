#pragma once
// System::ProcessInformation: the identity of the running process.

#include <cstdint>

namespace System {

typedef std::int32_t ProcessID;

class ProcessInformation {
 public:
  // The current process id, asked anew each time (so correct after a fork).
  static ProcessID getProcessID();
};

}  // namespace System
