#pragma once

// The table from exception type number to the function that recreates such
// an exception from a serialised stream. Exception classes register their
// creator once during static initialisation; readers of serialised chains
// look creators up. Type numbers run from 0 to 65534.

#include <cstdint>

#include "viz/base/auto_ptr.hpp"

namespace viz {

class exception;
template <class C, class Traits>
class basic_istream;

using istream_type_for_exceptions = basic_istream<char, char_traits<char>>;

// Reads one exception of a registered type from the stream, allocating from
// the allocator.
using exception_creator = auto_ptr<exception> (*)(istream_type_for_exceptions& in,
                                                  allocator& alloc);

// Stores `creator` for `type`. The same creator again is accepted; a
// different one for a used number is a programming error that ends the
// process ("Exception type is already registered", value = type). Type
// 65535 lies outside the table and ends the process as well ("Exception type
// is out of range").
void register_exception_type(std::uint16_t type, exception_creator creator);

// The creator registered for `type`, or null.
exception_creator exception_by_type(std::uint16_t type) noexcept;

}  // namespace viz
