/*
 * Keeps the throw out of the template header, which therefore needs no viz_except.hpp.
 */
#include "viz/ext/buffer_stream.hpp"

#include "viz/base/viz_except.hpp"

namespace viz {
namespace impl {

void throwBufferStreamOverflow() {
  ios_base_failure e("viz/ext/buffer_stream", 137, "buffer_stream::overflow");
  tThrow(e);
}

}  // namespace impl
}  // namespace viz
