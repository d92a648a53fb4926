/*
 * Runs names with and without zero bytes through appendDnsName into one shared list, then compares
 * the copies by position.
 */
#include "Crypto/X509/DnsName.hpp"

#include <gtest/gtest.h>

#include <string>

#include "Crypto/Common/Allocator.hpp"

namespace Crypto {
namespace X509 {
namespace {

TEST(DnsName, ZeroBytesAreWrittenOutAndTheRestKeptAsGiven) {
  struct Case {
    const char* bytes;  // null: no name bytes at all
    std::size_t length;
    const char* copied;
  };
  // Lengths are explicit because strlen would stop at the zero byte: "localhost\0.evil" counts
  // 9+1+5 = 15.
  const Case cases[] = {
      {"ok.test", 7, "ok.test"},
      {"localhost\0.evil", 15, "localhost\\0.evil"},
      {"\0\0", 2, "\\0\\0"},
      {"a\0", 2, "a\\0"},
      {"", 0, ""},
      {nullptr, 9, ""},
  };
  viz::allocator& allocator = getAllocator();
  viz::vector<char*> names(allocator);
  for (const Case& c : cases)
    appendDnsName(allocator, names, reinterpret_cast<const unsigned char*>(c.bytes), c.length);
  ASSERT_EQ(sizeof cases / sizeof cases[0], names.size());
  for (std::size_t i = 0; i < names.size(); ++i) EXPECT_EQ(std::string(cases[i].copied), names[i]) << i;
  // The vector holds bare pointers, so the copies are given back here.
  for (char* name : names) allocator.deallocate(name);
}

}  // namespace
}  // namespace X509
}  // namespace Crypto
