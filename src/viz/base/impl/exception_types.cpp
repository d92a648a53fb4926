/*
 * Maps 16-bit exception type numbers to creator functions: registration fills a slot and aborts if
 * another creator holds it, and lookup gives null for an empty slot or a number out of range.
 */
#include "viz/base/exception_types.hpp"

#include "viz/base/import.hpp"

namespace viz {
namespace {

// Valid numbers run from 0 to 65534; 65535 still fits a uint16_t, so both functions must check.
constexpr std::size_t kTypeSlots = 65535;

// Filled while the module initialises, read afterwards without locks.
exception_creator g_creators[kTypeSlots];

}  // namespace

void register_exception_type(std::uint16_t type, exception_creator creator) {
  if (type >= kTypeSlots) {
    viz_extern::import::abort(__FILE__, __LINE__, "Exception type is out of range", type);
  }
  exception_creator& slot = g_creators[type];
  if (slot == nullptr) {
    slot = creator;
  } else if (slot != creator) {
    viz_extern::import::abort(__FILE__, __LINE__, "Exception type is already registered", type);
  }
}

exception_creator exception_by_type(std::uint16_t type) noexcept {
  return type < kTypeSlots ? g_creators[type] : nullptr;
}

}  // namespace viz
