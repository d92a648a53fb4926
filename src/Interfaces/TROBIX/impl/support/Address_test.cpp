/*
 * Checks Address from both of its sources: raw socket-address bytes built by the ipv4 and ipv6
 * helpers, and names passed through the system resolver. The text, copy and empty-address tests
 * need no lookup, while the resolving tests depend on the machine's resolver and its entry for
 * localhost. Two tables drive the text and resolution cases, and SCOPED_TRACE names the row that
 * failed.
 */
#include "Interfaces/TROBIX/impl/support/Address.hpp"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <cstring>
#include <string>

#include "api/Communication/Protocol/ClientErrorCodes.hpp"
#include "viz/base/allocator.hpp"
#include "viz/base/exception.hpp"
#include "viz/base/sstream.hpp"

namespace Network {
namespace {

viz::allocator& alloc() { return viz::allocator::global_allocator(); }

std::string textOf(const Address& a) {
  viz::ostringstream os(alloc());
  a.toStream(os);
  return os.c_str();
}

// The string starts as "unchanged", so a getAddressName that leaves its output alone shows up as
// that word and not as an empty name.
std::string nameOf(const Address& a) {
  viz::string s("unchanged", alloc());
  a.getAddressName(s);
  return s.c_str();
}

// Fills the structure by hand and stores it through the raw assign, so the protocol is kept
// exactly as given and no resolver is involved.
Address ipv6(const char* literal, std::uint16_t port, Address::Protocol protocol) {
  struct sockaddr_in6 sa;
  std::memset(&sa, 0, sizeof sa);
  sa.sin6_family = AF_INET6;
  sa.sin6_port = htons(port);
  EXPECT_EQ(1, inet_pton(AF_INET6, literal, &sa.sin6_addr));
  Address a;
  a.assign(protocol, reinterpret_cast<const struct sockaddr*>(&sa), sizeof sa);
  return a;
}

Address ipv4(const char* literal, std::uint16_t port, Address::Protocol protocol) {
  struct sockaddr_in sa;
  std::memset(&sa, 0, sizeof sa);
  sa.sin_family = AF_INET;
  sa.sin_port = htons(port);
  EXPECT_EQ(1, inet_pton(AF_INET, literal, &sa.sin_addr));
  Address a;
  a.assign(protocol, reinterpret_cast<const struct sockaddr*>(&sa), sizeof sa);
  return a;
}

struct TextCase {
  const char* literal;
  bool v6;
  std::uint16_t port;
  Address::Protocol protocol;
  const char* name;
  const char* text;
};

const TextCase kTexts[] = {
    {"::1", true, 30015, Address::PROT_TCPIP6, "0:0:0:0:0:0:0:1", "0:0:0:0:0:0:0:1/30015_tcp"},
    {"fe80::abcd:12", true, 1, Address::PROT_UDP6, "fe80:0:0:0:0:0:abcd:12", "fe80:0:0:0:0:0:abcd:12/1_udp"},
    {"::", true, 443, Address::PROT_TCPIP6, "0:0:0:0:0:0:0:0", "*/443_tcp"},
    {"0.0.0.0", false, 80, Address::PROT_TCPIP, "0.0.0.0", "*/80_tcp"},
    {"10.1.200.255", false, 65535, Address::PROT_UDP, "10.1.200.255", "10.1.200.255/65535_udp"},
    {"127.0.0.1", false, 0, Address::PROT_ANYTCPIP, "127.0.0.1", "127.0.0.1/0_???"},
};

TEST(NetworkAddress, TextsTable) {
  for (const TextCase& c : kTexts) {
    SCOPED_TRACE(c.literal);
    Address a = c.v6 ? ipv6(c.literal, c.port, c.protocol) : ipv4(c.literal, c.port, c.protocol);
    EXPECT_EQ(c.name, nameOf(a));
    EXPECT_EQ(c.text, textOf(a));
    EXPECT_EQ(c.port, a.getPort());
    EXPECT_EQ(c.v6 ? AF_INET6 : AF_INET, a.getFamily());
  }
}

// The two name readers treat an empty address differently: getAddressName clears its output, so
// "unchanged" becomes "", while getCanonicalName returns false and leaves "keep" as it was.
TEST(NetworkAddress, EmptyAddress) {
  Address a;
  EXPECT_EQ("(invalid)", textOf(a));
  EXPECT_EQ("", nameOf(a));
  EXPECT_EQ(0, a.getFamily());
  EXPECT_EQ(0, a.getPort());
  viz::string name("keep", alloc());
  EXPECT_FALSE(a.getCanonicalName(name));
  EXPECT_STREQ("keep", name.c_str());
}

TEST(NetworkAddress, CopiesOwnTheirBytes) {
  Address a = ipv4("192.168.0.7", 30015, Address::PROT_TCPIP);
  Address b(a);
  Address c;
  c = b;
  a = Address();  // copying an empty address empties the target
  EXPECT_TRUE(a.isEmpty());
  EXPECT_EQ("192.168.0.7/30015_tcp", textOf(b));
  EXPECT_EQ("192.168.0.7/30015_tcp", textOf(c));
  // Equal text alone would also pass if the copies shared one block; different byte pointers show
  // that each has its own.
  EXPECT_NE(b.getAddrInfo()->m_pAddress, c.getAddrInfo()->m_pAddress);
  Address& self = c;
  // Self-assignment has to return early and keep the record, so the text afterwards is the same.
  c = self;
  EXPECT_EQ("192.168.0.7/30015_tcp", textOf(c));
}

struct ResolveCase {
  const char* host;
  Address::Protocol protocol;
  Address::Protocol resolved;
  const char* text;
};

// `protocol` is what is asked for and `resolved` what the record must hold: PROT_ANYTCPIP becomes
// the TCP value of the family found. "localhost" is asked for as IPv4, so an IPv6 loopback entry
// on the machine cannot be chosen.
const ResolveCase kResolved[] = {
    {"127.0.0.1", Address::PROT_ANYTCPIP, Address::PROT_TCPIP, "127.0.0.1/30015_tcp"},
    {"::1", Address::PROT_ANYTCPIP, Address::PROT_TCPIP6, "0:0:0:0:0:0:0:1/30015_tcp"},
    {"[::1]", Address::PROT_ANYTCPIP, Address::PROT_TCPIP6, "0:0:0:0:0:0:0:1/30015_tcp"},
    {"localhost", Address::PROT_TCPIP, Address::PROT_TCPIP, "127.0.0.1/30015_tcp"},
};

TEST(NetworkAddress, ResolvesNumericAndLocalNames) {
  for (const ResolveCase& c : kResolved) {
    SCOPED_TRACE(c.host);
    Address a(c.protocol, c.host, 30015, &alloc());
    EXPECT_EQ(c.resolved, a.getAddrInfo()->m_Protocol);
    EXPECT_FALSE(a.getAddrInfo()->m_IsServer);
    EXPECT_EQ(c.text, textOf(a));
  }
}

// The .invalid top-level domain is reserved and has no hosts, so the lookup is expected to fail.
// The host argument comes back as written because its bytes are plain ASCII.
TEST(NetworkAddress, LookupFailureCarriesHostAndResolverText) {
  try {
    Address a(Address::PROT_ANYTCPIP, "no-such-host.invalid", 1, &alloc());
    FAIL() << "resolved";
  } catch (viz::exception& e) {
    EXPECT_EQ(89001, e.error_no());
    EXPECT_STREQ("no-such-host.invalid", e.get_msgarg_by_name("host"));
    EXPECT_STRNE("", e.get_msgarg_by_name("gaimsg"));
    e.mark_processed();
  }
}

TEST(NetworkAddress, OtherFamilyOnlyIsNotFound) {
  // A numeric IPv4 text asked for as IPv6: the resolver answers nothing of
  // that family (either the lookup itself or the family filter refuses it).
  try {
    Address a(Address::PROT_TCPIP6, "127.0.0.1", 1, &alloc());
    FAIL() << "resolved";
  } catch (viz::exception& e) {
    EXPECT_TRUE(e.error_no() == 89007 || e.error_no() == 89001) << e.error_no();
    e.mark_processed();
  }
}

// The loopback's name differs between machines, so the test asks only that it is not empty and
// holds no upper-case ASCII letter.
TEST(NetworkAddress, CanonicalNameOfLoopbackIsLowerCase) {
  Address a = ipv4("127.0.0.1", 1, Address::PROT_TCPIP);
  viz::string name(alloc());
  ASSERT_TRUE(a.getCanonicalName(name));
  for (const char* c = name.c_str(); *c; ++c) EXPECT_FALSE(*c >= 'A' && *c <= 'Z');
  EXPECT_FALSE(name.empty());
}

}  // namespace
}  // namespace Network
