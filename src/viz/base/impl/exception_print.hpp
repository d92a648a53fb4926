#pragma once
// Pieces of exception printing that the serialiser shares.

#include "viz/base/exception.hpp"
#include "viz/base/ios_base.hpp"

namespace viz {
namespace impl {

// Writes the throw location of one exception of a chain (d may be null) as
// the long print does.
void printThrowLocation(ostream& os, const exception_data* d);

}  // namespace impl
}  // namespace viz
