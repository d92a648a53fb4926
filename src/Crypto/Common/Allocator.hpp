#pragma once
// The allocator of the crypto component: the sub-allocator "Crypto" of the
// process-wide allocator, created on first use (once, under the run-once
// lock) and never destroyed. Any thread may call getAllocator.

namespace viz {
class allocator;
}  // namespace viz

namespace Crypto {

viz::allocator& getAllocator();

}  // namespace Crypto
