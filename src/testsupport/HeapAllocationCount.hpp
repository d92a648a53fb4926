#pragma once
// Counts the calls of the global allocation functions. Referencing
// heapAllocations() links the counting replacements of operator new and
// delete into the executable; nothing else changes. For tests and
// benchmarks that must show a path allocates nothing.

namespace testsupport {

// Calls of operator new so far, from any thread.
long heapAllocations();

}  // namespace testsupport
