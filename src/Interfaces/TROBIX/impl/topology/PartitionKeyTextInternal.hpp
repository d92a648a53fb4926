#pragma once
// What the partition key renderers share: where a row's value and indicator
// lie, and the hash of a text. Internal to the renderers.

#include <cstddef>
#include <cstdint>

#include "Interfaces/TROBIX/impl/conversion/Parameter.hpp"

namespace TROBIX {
namespace routing {

// The row's value, or null when the parameter has no data.
const unsigned char* rowValue(const Parameter& param, std::int64_t row, std::uint64_t bindingtype);
// The row's indicator, or null when the parameter has none.
const TROBIX_Length* rowIndicator(const Parameter& param, std::int64_t row, std::uint64_t bindingtype);
// Sets `hash` to the hash of the bytes; returns true.
bool hashText(std::uint32_t& hash, const void* data, std::size_t length);

}  // namespace routing
}  // namespace TROBIX
