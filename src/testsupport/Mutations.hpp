#pragma once
// Deterministic mutations of seed inputs, so that the code behind a fuzz
// entry also runs in every test build: each seed as it is, cut at every
// length, and a fixed number of variants with bytes changed, dropped or
// repeated. Every input reaches `run` in a heap block of exactly its size.

#include <cstddef>
#include <functional>
#include <vector>

namespace testsupport {

using Input = std::vector<unsigned char>;

void forMutations(const std::vector<Input>& seeds, unsigned variantsPerSeed,
                  const std::function<void(const unsigned char* data, std::size_t size)>& run);

}  // namespace testsupport
