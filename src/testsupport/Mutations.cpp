/*
 * Hands a callback every prefix of each seed, then randomly edited copies, drawn from one
 * fixed-start generator so that equal arguments give equal inputs.
 */
#include "testsupport/Mutations.hpp"

#include <cstdint>
#include <memory>

namespace testsupport {

namespace {

void runExact(const Input& input, const std::function<void(const unsigned char*, std::size_t)>& run) {
  // A block of exactly the input's size: a read beyond it is seen by the
  // address sanitizer (std::vector may keep spare capacity).
  std::unique_ptr<unsigned char[]> block(new unsigned char[input.size() + (input.empty() ? 1 : 0)]);
  for (std::size_t i = 0; i < input.size(); ++i) block[i] = input[i];
  // The block is freed on return, so `run` must not keep the pointer.
  run(block.get(), input.size());
}

}  // namespace

void forMutations(const std::vector<Input>& seeds, unsigned variantsPerSeed,
                  const std::function<void(const unsigned char* data, std::size_t size)>& run) {
  // Xorshift state: zero would stay zero. It carries over between seeds, so changing
  // variantsPerSeed also changes the variants of later seeds.
  std::uint32_t state = 0x9E3779B9u;
  auto next = [&state] {
    state ^= state << 13;
    state ^= state >> 17;
    state ^= state << 5;
    return state;
  };
  for (const Input& seed : seeds) {
    // A 3-byte seed gives four runs, from the empty input to the whole seed.
    for (std::size_t n = 0; n <= seed.size(); ++n) runExact(Input(seed.begin(), seed.begin() + n), run);
    for (unsigned v = 0; v < variantsPerSeed; ++v) {
      Input input = seed;
      const unsigned edits = 1 + next() % 4;
      // Erasing can empty the input; stopping then avoids a modulo by zero below.
      for (unsigned e = 0; e < edits && !input.empty(); ++e) {
        const std::size_t at = next() % input.size();
        switch (next() % 4) {
          case 0: input[at] = static_cast<unsigned char>(next()); break;
          case 1: input[at] ^= static_cast<unsigned char>(1u << (next() % 8)); break;
          case 2: input.erase(input.begin() + static_cast<std::ptrdiff_t>(at)); break;
          default: input.insert(input.begin() + static_cast<std::ptrdiff_t>(at), input[at]); break;
        }
      }
      runExact(input, run);
    }
  }
}

}  // namespace testsupport
