#pragma once
// TROBIX::appendShownBytes: a caller's text (an address, a host name) as an
// error text echoes it. Error texts are formatted as 8-bit text, so a byte
// of a character beyond ASCII, read as a character of its own, would echo
// text the caller never wrote; each byte outside printable ASCII is shown
// as \xNN instead, and the text stays ASCII whatever it passes through.

#include <cstddef>

#include "viz/base/string.hpp"

namespace TROBIX {

// Appends `length` bytes of `bytes` (null: none), printable ASCII as it
// stands and every other byte as "\x" and two lower-case hex digits.
void appendShownBytes(viz::string& out, const char* bytes, std::size_t length);

}  // namespace TROBIX
