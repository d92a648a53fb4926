#pragma once
// Hex text of bytes and bytes of hex text, for tests that compare with
// published vectors.

#include <cstddef>
#include <string>
#include <vector>

namespace testsupport {

// Lower-case hex digits, two per byte.
std::string toHex(const void* data, std::size_t n);
// The bytes of pairs of hex digits of either case; a last odd digit is
// ignored.
std::vector<unsigned char> fromHex(const std::string& hex);

}  // namespace testsupport
