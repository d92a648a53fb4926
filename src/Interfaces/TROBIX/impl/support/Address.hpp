#pragma once
// `Network::Address`: one socket address resolved from a host name and a
// service (or port), or copied from raw socket-address bytes.
//
// The resolved record and the socket-address bytes form one allocation on the
// address's allocator; copies duplicate the block. An empty address (no
// record) answers family 0 and port 0. Resolution failures throw a viz
// exception with ERR_NETWORK_HOSTNAME_LOOKUP_ERROR or
// ERR_NETWORK_ADDRESS_FAMILY_NOT_FOUND; allocation failure throws
// viz::bad_alloc. An object is not thread-safe; distinct objects are.

#include <cstddef>
#include <cstdint>

#include "viz/base/ostream.hpp"
#include "viz/base/string.hpp"

struct sockaddr;

namespace viz {
class allocator;
}  // namespace viz

namespace Network {

class Address {
 public:
  // What name resolution asks for; any other value asks for IPv4 with socket
  // type and protocol left open.
  enum Protocol {
    PROT_TCPIP = 0,     // stream, TCP, IPv4
    PROT_UDP = 1,       // datagram, UDP, IPv4
    PROT_TCPIP6 = 2,    // stream, TCP, IPv6
    PROT_UDP6 = 3,      // datagram, UDP, IPv6
    PROT_ANYTCPIP = 4,  // stream, TCP, IPv4 preferred, else IPv6
  };

  // The resolved record; the socket address follows it in the same block.
  struct AddrInfo {
    const struct sockaddr* m_pAddress;
    const char* m_pHostName;  // shown instead of the numeric host; never set by the client
    std::uint64_t m_Size;     // byte length of *m_pAddress
    Protocol m_Protocol;
    bool m_IsServer;
  };

  Address() noexcept : m_pAddr(nullptr), m_allocator(nullptr) {}
  // Resolves `host` with the decimal text of `port` on `allocator` (null: the
  // global allocator), which must outlive the address.
  Address(Protocol protocol, const char* host, std::uint16_t port, viz::allocator* allocator);
  Address(const Address& other);
  Address& operator=(const Address& other);
  ~Address() { clear(); }

  // Resolves `host` (null: the local host) and `service`. A bracketed IPv6
  // literal ("[::1]") loses its brackets first, since the resolver does not
  // take them. The old record is released only after the new one is made.
  void assign(Protocol protocol, const char* host, const char* service, bool isServer);
  // Stores a copy of `size` bytes of socket address.
  void assign(Protocol protocol, const struct sockaddr* address, std::size_t size);
  void clear() noexcept;

  bool isEmpty() const noexcept { return m_pAddr == nullptr; }
  const AddrInfo* getAddrInfo() const noexcept { return m_pAddr; }
  int getFamily() const noexcept;
  // Host byte order; 0 for families other than IPv4 and IPv6.
  std::uint16_t getPort() const noexcept;
  // "a.b.c.d" or eight lower-case hex pieces joined by ':' (no zero
  // compression); another family leaves `out` unchanged, an empty address
  // clears it.
  void getAddressName(viz::string& out) const;
  // Reverse lookup; lower-cased name and true, or false with `out` unchanged.
  bool getCanonicalName(viz::string& out) const;
  // "<host>/<port>_tcp" and the like; "(invalid)" when empty; "*/<port>..."
  // for the all-zero address.
  void toStream(viz::basic_ostream<char>& os) const;

 private:
  void adopt(AddrInfo* record, viz::allocator* allocator) noexcept;

  AddrInfo* m_pAddr;
  viz::allocator* m_allocator;
};

inline viz::basic_ostream<char>& operator<<(viz::basic_ostream<char>& os, const Address& address) {
  address.toStream(os);
  return os;
}

}  // namespace Network
