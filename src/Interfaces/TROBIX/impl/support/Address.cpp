/*
 * Turns a host and service, or raw socket-address bytes, into a single owned block and reads
 * family, port and text back out of it. Both constructors with arguments and both assign overloads
 * end in newRecord, which builds the block, and adopt, which swaps it in. The new block is
 * complete before the old one is released, so a failed lookup or allocation leaves the previous
 * address in place. The readers look at the stored bytes through m_pAddr and treat null as the
 * empty address.
 */
#include "Interfaces/TROBIX/impl/support/Address.hpp"

#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <cstdio>
#include <cstring>
#include <new>

#include "Interfaces/TROBIX/impl/support/ShownBytes.hpp"
#include "api/Communication/Protocol/ClientErrorCodes.hpp"
#include "viz/base/allocator.hpp"
#include "viz/base/exception.hpp"
#include "viz/base/stdexcept.hpp"

namespace Network {

namespace {

viz::allocator& allocatorOr(viz::allocator* allocator) {
  return allocator != nullptr ? *allocator : viz::allocator::global_allocator();
}

// The record is followed directly by the socket-address bytes; rounding keeps
// them aligned for any socket-address type.
constexpr std::size_t kRecordBytes = (sizeof(Address::AddrInfo) + 15) / 16 * 16;

// Record and address bytes share one block that starts at the record, so a single deallocate of
// the record pointer frees both. With a 32-byte record, a 16-byte IPv4 address lands at offset 32
// of a 48-byte block.
Address::AddrInfo* newRecord(viz::allocator& allocator, Address::Protocol protocol, const void* address,
                             std::size_t size) {
  void* block = allocator.allocate(kRecordBytes + size);
  auto* record = new (block) Address::AddrInfo();
  unsigned char* bytes = static_cast<unsigned char*>(block) + kRecordBytes;
  std::memcpy(bytes, address, size);
  record->m_pAddress = reinterpret_cast<const struct sockaddr*>(bytes);
  record->m_pHostName = nullptr;
  record->m_Size = size;
  record->m_Protocol = protocol;
  record->m_IsServer = false;
  return record;
}

struct Hint {
  int family;
  int socktype;
  int protocol;
};

// Indexed by Address::Protocol.
const Hint kHints[] = {
    {AF_INET, SOCK_STREAM, IPPROTO_TCP},   // PROT_TCPIP
    {AF_INET, SOCK_DGRAM, IPPROTO_UDP},    // PROT_UDP
    {AF_INET6, SOCK_STREAM, IPPROTO_TCP},  // PROT_TCPIP6
    {AF_INET6, SOCK_DGRAM, IPPROTO_UDP},   // PROT_UDP6
    {AF_UNSPEC, SOCK_STREAM, IPPROTO_TCP}, // PROT_ANYTCPIP
};

// The memset matters because getaddrinfo expects the fields it is not given to be zero. A protocol
// outside the table leaves socket type and protocol at 0, which the resolver reads as no
// restriction.
void hintsFor(Address::Protocol protocol, struct addrinfo& hints) {
  std::memset(&hints, 0, sizeof hints);
  const int index = static_cast<int>(protocol);
  if (index < 0 || index >= static_cast<int>(sizeof kHints / sizeof kHints[0])) {
    hints.ai_family = AF_INET;
    return;
  }
  hints.ai_family = kHints[index].family;
  hints.ai_socktype = kHints[index].socktype;
  hints.ai_protocol = kHints[index].protocol;
}

// Frees the resolver's list on every way out of assign, including the throws after a successful
// lookup.
struct AddrInfoList {
  struct addrinfo* list = nullptr;
  ~AddrInfoList() {
    if (list != nullptr) freeaddrinfo(list);
  }
};

// Each piece joins two bytes in network order and prints without leading zeros: 0xfe and 0x80 give
// "fe80", 0x00 and 0x01 give "1". The longest result is 39 characters, which fits the callers'
// 64-byte buffers.
void appendIPv6Pieces(const struct sockaddr_in6& a, char* text, std::size_t size) {
  const unsigned char* b = a.sin6_addr.s6_addr;
  std::snprintf(text, size, "%x:%x:%x:%x:%x:%x:%x:%x", (b[0] << 8) | b[1], (b[2] << 8) | b[3], (b[4] << 8) | b[5],
                (b[6] << 8) | b[7], (b[8] << 8) | b[9], (b[10] << 8) | b[11], (b[12] << 8) | b[13],
                (b[14] << 8) | b[15]);
}

void appendIPv4Bytes(const struct sockaddr_in& a, char* text, std::size_t size) {
  const unsigned char* b = reinterpret_cast<const unsigned char*>(&a.sin_addr.s_addr);
  std::snprintf(text, size, "%d.%d.%d.%d", b[0], b[1], b[2], b[3]);
}

// The numeric host text of an IPv4 or IPv6 record into `text`; false for
// another family.
bool numericHost(const Address::AddrInfo& r, char* text, std::size_t size, bool& allZero) {
  const int family = r.m_pAddress->sa_family;
  // The size is checked before the copy because raw assign accepts any length; a record too short
  // for its family is reported like an unknown family, with text and allZero untouched.
  if (family == AF_INET && r.m_Size >= sizeof(struct sockaddr_in)) {
    struct sockaddr_in a;
    std::memcpy(&a, r.m_pAddress, sizeof a);
    appendIPv4Bytes(a, text, size);
    allZero = a.sin_addr.s_addr == 0;
    return true;
  }
  if (family == AF_INET6 && r.m_Size >= sizeof(struct sockaddr_in6)) {
    struct sockaddr_in6 a;
    std::memcpy(&a, r.m_pAddress, sizeof a);
    appendIPv6Pieces(a, text, size);
    static const unsigned char kZero[16] = {};
    allZero = std::memcmp(a.sin6_addr.s6_addr, kZero, sizeof kZero) == 0;
    return true;
  }
  return false;
}

}  // namespace

// The allocator is set before assign runs, since assign takes the record's memory from it. The
// longest service text is "65535", five digits and the terminator.
Address::Address(Protocol protocol, const char* host, std::uint16_t port, viz::allocator* allocator)
    : m_pAddr(nullptr), m_allocator(allocator) {
  char service[8];
  std::snprintf(service, sizeof service, "%u", static_cast<unsigned>(port));
  assign(protocol, host, service, false);
}

// The members are nulled first because the assignment calls clear, which reads m_pAddr.
Address::Address(const Address& other) : m_pAddr(nullptr), m_allocator(nullptr) { *this = other; }

Address& Address::operator=(const Address& other) {
  if (this == &other) return *this;
  if (other.m_pAddr == nullptr) {
    clear();
    return *this;
  }
  // The copy is made on the source's allocator, and this object takes that allocator over with it.
  viz::allocator& allocator = allocatorOr(other.m_allocator);
  AddrInfo* copy = newRecord(allocator, other.m_pAddr->m_Protocol, other.m_pAddr->m_pAddress,
                             static_cast<std::size_t>(other.m_pAddr->m_Size));
  // Only the pointer is copied, so both addresses refer to the same name text; clear does not free
  // it.
  copy->m_pHostName = other.m_pAddr->m_pHostName;
  copy->m_IsServer = other.m_pAddr->m_IsServer;
  adopt(copy, other.m_allocator);
  return *this;
}

// Takes ownership of a record that came from `allocator`. The clear comes first because it must
// hand the old record back to the old m_allocator.
void Address::adopt(AddrInfo* record, viz::allocator* allocator) noexcept {
  clear();
  m_pAddr = record;
  m_allocator = allocator;
}

void Address::clear() noexcept {
  if (m_pAddr == nullptr) return;
  allocatorOr(m_allocator).deallocate(m_pAddr);
  m_pAddr = nullptr;
}

void Address::assign(Protocol protocol, const char* host, const char* service, bool isServer) {
  struct addrinfo hints;
  hintsFor(protocol, hints);
  // With a null host, AI_PASSIVE asks for the wildcard address to bind to; without it the resolver
  // answers loopback.
  if (host == nullptr && isServer) hints.ai_flags = AI_PASSIVE;

  // The resolver does not take the brackets a URI puts around an IPv6 literal.
  char unbracketed[256];
  const char* lookupHost = host;
  if (host != nullptr && host[0] == '[') {
    const std::size_t length = std::strlen(host);
    // "[::1]" has length 5, so 3 bytes are copied and "::1" is looked up. Text without the closing
    // bracket, or too long for the buffer, goes to the resolver as written.
    if (length >= 2 && host[length - 1] == ']' && length - 2 < sizeof unbracketed) {
      std::memcpy(unbracketed, host + 1, length - 2);
      unbracketed[length - 2] = '\0';
      lookupHost = unbracketed;
    }
  }

  AddrInfoList results;
  const int rc = getaddrinfo(lookupHost, service, &hints, &results.list);
  if (rc != 0) {
    // The name as the caller wrote it: a UTF-8 name's bytes as \xNN, never
    // as characters of their own, whatever the error text passes through.
    viz::string shown(allocatorOr(m_allocator));
    if (host != nullptr)
      TROBIX::appendShownBytes(shown, host, std::strlen(host));
    else
      shown.assign("<local>");
    viz::runtime_error e(__FILE__, __LINE__, ERR_NETWORK_HOSTNAME_LOOKUP_ERROR);
    e << viz::msgarg_text("host", shown.c_str()) << viz::message_argument<int>("gairc", rc)
      << viz::msgarg_text("gaimsg", gai_strerror(rc));
    viz::tThrow(e);
  }

  const struct addrinfo* chosen = nullptr;
  // A fixed family takes its first match. Otherwise the list is walked twice, so an IPv4 entry
  // wins even when the resolver lists IPv6 first.
  if (hints.ai_family != AF_UNSPEC) {
    for (const struct addrinfo* r = results.list; r != nullptr && chosen == nullptr; r = r->ai_next)
      if (r->ai_family == hints.ai_family) chosen = r;
  } else {
    for (const struct addrinfo* r = results.list; r != nullptr && chosen == nullptr; r = r->ai_next)
      if (r->ai_family == AF_INET) chosen = r;
    for (const struct addrinfo* r = results.list; r != nullptr && chosen == nullptr; r = r->ai_next)
      if (r->ai_family == AF_INET6) chosen = r;
  }
  if (chosen == nullptr) {
    viz::runtime_error e(__FILE__, __LINE__, ERR_NETWORK_ADDRESS_FAMILY_NOT_FOUND);
    e << viz::msgarg_text("host", host != nullptr ? host : "<local>");
    viz::tThrow(e);
  }
  // The stored protocol becomes the concrete one, which is what lets toStream print "_tcp" for it.
  if (protocol == PROT_ANYTCPIP) protocol = chosen->ai_family == AF_INET ? PROT_TCPIP : PROT_TCPIP6;
  assign(protocol, chosen->ai_addr, chosen->ai_addrlen);
  // Set last, because newRecord starts each record with false.
  m_pAddr->m_IsServer = isServer;
}

void Address::assign(Protocol protocol, const struct sockaddr* address, std::size_t size) {
  viz::allocator& allocator = allocatorOr(m_allocator);
  // The bytes are copied before adopt releases the old record, so `address` may point into this
  // object's own block.
  AddrInfo* record = newRecord(allocator, protocol, address, size);
  adopt(record, &allocator);
}

int Address::getFamily() const noexcept { return m_pAddr == nullptr ? 0 : m_pAddr->m_pAddress->sa_family; }

std::uint16_t Address::getPort() const noexcept {
  if (m_pAddr == nullptr) return 0;
  const int family = getFamily();
  if (family == AF_INET && m_pAddr->m_Size >= sizeof(struct sockaddr_in)) {
    struct sockaddr_in a;
    std::memcpy(&a, m_pAddr->m_pAddress, sizeof a);
    return ntohs(a.sin_port);
  }
  if (family == AF_INET6 && m_pAddr->m_Size >= sizeof(struct sockaddr_in6)) {
    struct sockaddr_in6 a;
    std::memcpy(&a, m_pAddr->m_pAddress, sizeof a);
    return ntohs(a.sin6_port);
  }
  return 0;
}

void Address::getAddressName(viz::string& out) const {
  if (m_pAddr == nullptr) {
    out.clear();
    return;
  }
  char text[64];
  bool allZero = false;
  if (numericHost(*m_pAddr, text, sizeof text, allZero)) out.assign(text);
}

bool Address::getCanonicalName(viz::string& out) const {
  if (m_pAddr == nullptr) return false;
  char host[1025];
  // With flags 0, getnameinfo gives the numeric text when no name is found, so true does not prove
  // that a name exists.
  if (getnameinfo(m_pAddr->m_pAddress, static_cast<socklen_t>(m_pAddr->m_Size), host, sizeof host, nullptr, 0, 0) !=
      0)
    return false;
  // Only ASCII letters change, whatever the locale.
  for (char* c = host; *c != '\0'; ++c)
    if (*c >= 'A' && *c <= 'Z') *c = static_cast<char>(*c - 'A' + 'a');
  out.assign(host);
  return true;
}

void Address::toStream(viz::basic_ostream<char>& os) const {
  if (m_pAddr == nullptr) {
    os << "(invalid)";
    return;
  }
  char text[64];
  bool allZero = false;
  // Other families write nothing at all, not even the port.
  if (!numericHost(*m_pAddr, text, sizeof text, allZero)) return;
  if (m_pAddr->m_pHostName != nullptr)
    os << m_pAddr->m_pHostName;
  else if (allZero)
    os << '*';
  else
    os << text;
  os << '/' << static_cast<unsigned>(getPort());
  switch (m_pAddr->m_Protocol) {
    case PROT_TCPIP:
    case PROT_TCPIP6:
      os << "_tcp";
      break;
    case PROT_UDP:
    case PROT_UDP6:
      os << "_udp";
      break;
    // Reached when raw assign stored PROT_ANYTCPIP or a value outside the enum.
    default:
      os << "_???";
      break;
  }
}

}  // namespace Network
