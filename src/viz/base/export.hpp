#pragma once
// The one mark for what the shared library exports. Every component is built
// with hidden visibility, so the compiler may inline and bind calls inside the
// library freely and no internal name leaks from it; only the exported faces
// (the TROBIX_ interface, the Python module's init function and the memory
// routines under their C names) carry TROBIX_EXPORT.

#define TROBIX_EXPORT __attribute__((visibility("default")))
