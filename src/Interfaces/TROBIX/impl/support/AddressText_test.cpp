#include "Interfaces/TROBIX/impl/support/AddressText.hpp"

#include <cstdio>
#include <cstring>
#include <string>

#include <gtest/gtest.h>

namespace support {
namespace {

struct AddressCase {
  const char* text;
  AddressFault fault;
  const char* host;  // the host as read (also for NoPort)
  unsigned port;     // for None
  const char* portText;  // for EmptyHost and InvalidPort
};

const AddressCase kAddressCases[] = {
    // Addresses.
    {"localhost:30015", AddressFault::None, "localhost", 30015, "30015"},
    {"h:1", AddressFault::None, "h", 1, "1"},
    {"h:65535", AddressFault::None, "h", 65535, "65535"},
    {"h:00080", AddressFault::None, "h", 80, "00080"},
    {"10.0.0.1:443", AddressFault::None, "10.0.0.1", 443, "443"},
    {"[::1]:30015", AddressFault::None, "[::1]", 30015, "30015"},
    {"[fe80::1%eth0]:2", AddressFault::None, "[fe80::1%eth0]", 2, "2"},
    {"h\xC3\xA4st:7", AddressFault::None, "h\xC3\xA4st", 7, "7"},  // a name beyond ASCII, in UTF-8
    // A host alone.
    {"localhost", AddressFault::NoPort, "localhost", 0, nullptr},
    {"[::1]", AddressFault::NoPort, "[::1]", 0, nullptr},
    // Ports that no socket has, or that are not digits alone.
    {"h:0", AddressFault::InvalidPort, "h", 0, "0"},
    {"h:65536", AddressFault::InvalidPort, "h", 0, "65536"},
    {"h:70000", AddressFault::InvalidPort, "h", 0, "70000"},  // never 4464, its low 16 bits
    {"h:99999", AddressFault::InvalidPort, "h", 0, "99999"},
    {"h:030015", AddressFault::InvalidPort, "h", 0, "030015"},
    {"h:4294967297", AddressFault::InvalidPort, "h", 0, "4294967297"},  // 1 above 32 bits
    {"h:", AddressFault::InvalidPort, "h", 0, ""},
    {"h:+80", AddressFault::InvalidPort, "h", 0, "+80"},
    {"h:-1", AddressFault::InvalidPort, "h", 0, "-1"},
    {"h: 80", AddressFault::InvalidPort, "h", 0, " 80"},
    {"h:80 ", AddressFault::InvalidPort, "h", 0, "80 "},
    {"h:30015abc", AddressFault::InvalidPort, "h", 0, "30015abc"},
    {"h:30015/x", AddressFault::InvalidPort, "h", 0, "30015/x"},
    {"h:1:2", AddressFault::InvalidPort, "h", 0, "1:2"},
    {"[::1]:", AddressFault::InvalidPort, "[::1]", 0, ""},
    {"[::1]:0x10", AddressFault::InvalidPort, "[::1]", 0, "0x10"},
    {"fe80::1:30015", AddressFault::InvalidPort, "fe80", 0, ":1:30015"},  // IPv6 without brackets
    // No host.
    {"", AddressFault::EmptyHost, "", 0, nullptr},
    {":30015", AddressFault::EmptyHost, "", 0, "30015"},
    {"::1", AddressFault::EmptyHost, "", 0, ":1"},  // IPv6 without brackets
    // A blank is a byte of the host like any other (the look-up refuses
    // such a name); in the port it is refused.
    {" h:1", AddressFault::None, " h", 1, "1"},
    {"my host:1", AddressFault::None, "my host", 1, "1"},
    {"h x", AddressFault::NoPort, "h x", 0, nullptr},
    // Hosts with a byte that would end them early, or brackets out of place.
    {"a/b:1", AddressFault::InvalidHost, "a/b", 0, nullptr},  // "/" would end the address early
    {"[::1]x:30015", AddressFault::InvalidHost, "[::1]", 0, nullptr},
    {"[::1] :30015", AddressFault::InvalidHost, "[::1]", 0, nullptr},
    {"[::1", AddressFault::InvalidHost, "[::1", 0, nullptr},
    {"[::1:30015", AddressFault::InvalidHost, "[::1:30015", 0, nullptr},
    {"[]:1", AddressFault::InvalidHost, "[]", 0, nullptr},
    {"[[::1]]:1", AddressFault::InvalidHost, "[[::1]", 0, nullptr},
    {"[::1/64]:1", AddressFault::InvalidHost, "[::1/64]", 0, nullptr},
    {"a]:1", AddressFault::InvalidHost, "a]", 0, nullptr},
    {"a[b]:1", AddressFault::InvalidHost, "a[b]", 0, nullptr},
};

TEST(AddressText, Table) {
  for (const AddressCase& c : kAddressCases) {
    SCOPED_TRACE(c.text);
    AddressParts parts;
    const std::size_t length = std::strlen(c.text);
    EXPECT_EQ(c.fault, readAddress(c.text, c.text + length, parts));
    EXPECT_EQ(std::string(c.host), std::string(parts.host, parts.hostLength));
    EXPECT_EQ(c.fault == AddressFault::None ? c.port : 0u, parts.port);
    if (c.fault == AddressFault::None || c.portText == nullptr) continue;
    ASSERT_NE(nullptr, parts.portText);
    EXPECT_EQ(std::string(c.portText), std::string(parts.portText, parts.portLength));
  }
}

// The text is read up to `last`, never to a zero byte, and a zero byte is
// refused where it stands.
TEST(AddressText, ReadsTheRangeGivenAndRefusesAZeroByte) {
  const char text[] = "h:30015999";
  AddressParts parts;
  EXPECT_EQ(AddressFault::None, readAddress(text, text + 7, parts));
  EXPECT_EQ(30015u, parts.port);
  const char zeroInHost[] = {'h', '\0', ':', '1'};
  EXPECT_EQ(AddressFault::InvalidHost, readAddress(zeroInHost, zeroInHost + 4, parts));
  const char zeroInPort[] = {'h', ':', '1', '\0'};
  EXPECT_EQ(AddressFault::InvalidPort, readAddress(zeroInPort, zeroInPort + 4, parts));
}

// Every port text of up to five digits: taken exactly when its value lies in 1..65535.
TEST(AddressText, EveryFiveDigitPort) {
  char text[16] = "h:";
  AddressParts parts;
  for (unsigned v = 0; v <= 99999; ++v) {
    const int n = std::snprintf(text + 2, sizeof text - 2, "%05u", v);
    ASSERT_EQ(5, n);
    const AddressFault fault = readAddress(text, text + 7, parts);
    ASSERT_EQ(v >= 1 && v <= 65535 ? AddressFault::None : AddressFault::InvalidPort, fault) << v;
    if (fault == AddressFault::None) {
      ASSERT_EQ(v, parts.port);
    }
  }
}

}  // namespace
}  // namespace support

TEST(AddressText, BareIPv6Literals) {
  const struct {
    const char* host;
    bool literal;
  } cases[] = {
      {"::1", true},          {"fe80::1", true},    {"FE80::A:b", true},   {"::ffff:127.0.0.1", true},
      {"fe80::1%eth0", true}, {"fe80::1%", false},  {"1:2", false},        {"h:1", false},
      {"a::g", false},        {"[::1]", false},     {"localhost", false},  {"", false},
      {"::1 ", false},        {"127.0.0.1", false}, {"a:b:c:d", true},     {"%eth0::", false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(c.literal, support::isBareIPv6Literal(c.host, std::strlen(c.host))) << c.host;
  }
}
