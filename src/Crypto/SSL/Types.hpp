#pragma once
// The enumerations of the TLS layer that every provider shares. Values are
// part of the interface.

#include <cstdint>

namespace Crypto {
namespace SSL {

// Which set of configuration values a context is built from.
enum ContextType : std::uint32_t { EXTERNAL = 0, INTERNAL = 1, SMART_DATA_ACCESS = 2 };

enum ProtocolVersion : std::uint32_t { SSL30 = 0, TLS10 = 1, TLS11 = 2, TLS12 = 3, HIGHEST_AVAILABLE = 4 };

// "EXTERNAL", "INTERNAL", "SYSTEMPKI", or "INVALID" for other values.
const char* convertContextTypeToString(ContextType type);

}  // namespace SSL
}  // namespace Crypto
