#pragma once
// Execution::yield: gives up the processor to another ready thread.

namespace Execution {

void yield();

}  // namespace Execution
