#pragma once
// The one reader of a server address as text, "host:port": the items of a
// connect's host list, the address the runtime opens a session to, and the
// host and port a server's topology row names all pass it, so that an
// address one of them takes the others take too.
//
// The form: a host, a colon, a port. The host is a name or a numeric
// address (bytes beyond ASCII pass: a name is handed over in UTF-8), or an
// IPv6 literal in square brackets, which keeps its colons ("[::1]:30015";
// the brackets stay part of the host). A port is 1 to 5 ASCII digits alone,
// from 1 to 65535: no sign, no blank, nothing after the digits. A number no
// socket can have is refused, never cut to its low bits. Nothing is trusted
// and nothing is allocated; the parts point into the text read.

#include <cstddef>
#include <cstdint>

namespace support {

// Why a text is not an address. In the order they are found: the host part
// first (up to the colon that ends it), then the port.
enum class AddressFault {
  None,
  NoPort,       // no colon after the host: the text is a host alone ("localhost")
  EmptyHost,    // nothing before the colon (":30015")
  InvalidHost,  // a '/' or a zero byte in the host, a bracket out of place ("[::1]x:1", "a]:1", "[]:1")
  InvalidPort,  // the text after the colon is no port ("h:0", "h:65536", "h:+80", "h:80 ", "::1")
};

struct AddressParts {
  const char* host = nullptr;  // the host's first byte, brackets kept
  std::size_t hostLength = 0;
  const char* portText = nullptr;  // the text after the host's colon; null without one and for a bad host
  std::size_t portLength = 0;
  std::uint16_t port = 0;  // 1..65535 when the result is None
};

// Reads the `last - first` bytes at `first` (a zero byte does not end the
// text: it is refused where it stands). Fills `parts` as far as it read: for
// NoPort, the host (the whole text, checked as a host); for EmptyHost and
// InvalidPort, the port's text too, so that a caller can show what it
// refused.
[[nodiscard]] AddressFault readAddress(const char* first, const char* last, AddressParts& parts);

// Whether a host given apart from its port (a topology row's field) is an
// IPv6 literal without brackets ("::1", "fe80::1%eth0"): two colons or more,
// and before any '%' zone only hex digits, colons and dots. Such a host is
// dialled as "[host]:port"; any other host with a colon stays a host the
// reader refuses.
[[nodiscard]] bool isBareIPv6Literal(const char* host, std::size_t length);

}  // namespace support
