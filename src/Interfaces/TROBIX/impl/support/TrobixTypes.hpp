#pragma once
// The basic types of the exported interface (the length type, the return
// codes, the string encodings) for the library's own code; they are
// defined once, in the public types header.

#include "Interfaces/TROBIX/include/TROBIX_Types.hpp"
