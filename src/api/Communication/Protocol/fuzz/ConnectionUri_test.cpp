/*
 * Feeds hand-written connection URIs and mutated variants of them to exerciseConnectionUri, and
 * expects none of them to make it answer false.
 */
#include "api/Communication/Protocol/fuzz/ConnectionUri.hpp"

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "testsupport/Mutations.hpp"

namespace Communication {
namespace Protocol {
namespace {

testsupport::Input textOf(const std::string& s) { return testsupport::Input(s.begin(), s.end()); }

TEST(ConnectionUriFuzz, SeedsAndMutationsKeepTheReadersPromises) {
  // The seeds hold a key repeated in another letter case, a bracketed IPv6 host, empty arguments
  // and a value containing an equals sign.
  const std::vector<testsupport::Input> seeds = {
      textOf("velt:remote://host:30015/path?USER=a&Password=b&encrypt=TRUE&user=c"),
      textOf("velt:remote://[::1]:30015/"),
      textOf("velt:local://x/y?=&&k=v=w"),
      textOf("velt:remote:/host/p"),
  };
  int broken = 0;
  testsupport::forMutations(seeds, 200, [&](const unsigned char* data, std::size_t size) {
    if (!fuzz::exerciseConnectionUri(data, size)) ++broken;
  });
  EXPECT_EQ(0, broken);
}

}  // namespace
}  // namespace Protocol
}  // namespace Communication
