#include "Interfaces/TROBIX/impl/support/AddressText.hpp"

namespace support {

namespace {

constexpr std::uint32_t kMaxPort = 65535;
constexpr std::ptrdiff_t kMaxPortDigits = 5;

// A byte no host may hold because it would be read as another host: '/'
// ends the address in the connection text the runtime opens ("a/b:1"
// would dial "a"), and a zero byte ends the name the look-up is given. Any
// other byte is kept: a name with a blank fails at its look-up, as an
// unknown name does, and the other hosts of a list are tried.
bool isHostStop(char c) { return c == '\0' || c == '/'; }

// The end of the host that starts at `first`, and whether its bytes may
// stand in a host: a bracketed literal ends after its "]", any other host
// at its first colon. A '[' or ']' anywhere else is refused, and so is a
// bracket pair with nothing between.
const char* hostEnd(const char* first, const char* last, bool& valid) {
  valid = true;
  if (first != last && *first == '[') {
    const char* p = first + 1;
    while (p != last && *p != ']') {
      if (*p == '[' || isHostStop(*p)) valid = false;
      ++p;
    }
    if (p == last || p == first + 1) valid = false;
    return p == last ? last : p + 1;
  }
  const char* p = first;
  for (; p != last && *p != ':'; ++p) {
    if (*p == '[' || *p == ']' || isHostStop(*p)) valid = false;
  }
  return p;
}

}  // namespace

AddressFault readAddress(const char* first, const char* last, AddressParts& parts) {
  parts = AddressParts();
  bool valid = false;
  const char* const end = hostEnd(first, last, valid);
  parts.host = first;
  parts.hostLength = static_cast<std::size_t>(end - first);
  // After a bracketed literal only the colon may follow.
  if (!valid || (end != last && *end != ':')) return AddressFault::InvalidHost;
  if (end == last) return first == last ? AddressFault::EmptyHost : AddressFault::NoPort;
  const char* p = end + 1;
  parts.portText = p;
  parts.portLength = static_cast<std::size_t>(last - p);
  // With the port's text kept: "::1" is an IPv6 literal without its
  // brackets more often than a port with no host.
  if (end == first) return AddressFault::EmptyHost;
  if (last - p < 1 || last - p > kMaxPortDigits) return AddressFault::InvalidPort;
  std::uint32_t port = 0;
  for (; p != last; ++p) {
    if (*p < '0' || *p > '9') return AddressFault::InvalidPort;
    port = port * 10 + static_cast<std::uint32_t>(*p - '0');
  }
  if (port == 0 || port > kMaxPort) return AddressFault::InvalidPort;
  parts.port = static_cast<std::uint16_t>(port);
  return AddressFault::None;
}

bool isBareIPv6Literal(const char* host, std::size_t length) {
  std::size_t colons = 0;
  for (std::size_t i = 0; i < length; ++i) {
    const char c = host[i];
    if (c == '%') return colons >= 2 && i + 1 < length;
    if (c == ':') {
      ++colons;
    } else if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F') || c == '.')) {
      return false;
    }
  }
  return colons >= 2;
}

}  // namespace support
