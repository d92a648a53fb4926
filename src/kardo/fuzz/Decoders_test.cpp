/*
 * Runs the decoder harness over short handwritten texts and over mutations of them, counting the
 * inputs it calls inconsistent.
 */
#include "kardo/fuzz/Decoders.hpp"

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "testsupport/Mutations.hpp"

namespace {

testsupport::Input input(unsigned char head, const std::string& text) {
  testsupport::Input in;
  in.reserve(text.size() + 1);
  in.push_back(head);
  for (char c : text) in.push_back(static_cast<unsigned char>(c));
  return in;
}

TEST(DecodersFuzz, SeedsAndMutationsKeepTheDecodersPromises) {
  // Head 4 means flags 0 and one byte short: the six characters of QUJDR= get 6 / 2 + 3 - 1 = 5
  // bytes.
  const std::vector<testsupport::Input> seeds = {
      input(0, "TWFuTWE=TQ=="), input(1, "TWFu\r\nTWFu\n"), input(3, "TW*Fu-_"),
      input(4, "QUJDR="),       input(0, "0123456789abcdefABCDEF"), input(1, "de ad\tbe ef"),
  };
  int broken = 0;
  testsupport::forMutations(seeds, 300, [&](const unsigned char* data, std::size_t size) {
    if (!kardo::fuzz::exerciseDecoders(data, size)) ++broken;
  });
  EXPECT_EQ(0, broken);
}

}  // namespace
