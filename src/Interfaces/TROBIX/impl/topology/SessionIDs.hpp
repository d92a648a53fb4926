#pragma once
// The ids a connection's sessions go by: the client's own number of a
// session within its connection (0: none) and the id the server gave it.
// Kept apart so that code naming a session needs nothing of the session.

#include <cstdint>

namespace TROBIX {

typedef std::int32_t ClientConnectionID;
typedef std::uint64_t SessionIDType;

}  // namespace TROBIX
