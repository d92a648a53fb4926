#pragma once
// The allocator of the authentication component: the sub-allocator
// "Authentication" of the process-wide allocator, created on first use
// (once, under the run-once lock) and never released. Any thread may call
// getAllocator.

namespace viz {
class allocator;
}  // namespace viz

namespace Authentication {

viz::allocator& getAllocator();

namespace impl {
// The place that holds the allocator, creating it on first use.
viz::allocator** get_Allocator();
// The run-once function: creates the allocator and writes the address of
// its holder to *instance (a viz::allocator***).
void create_Allocator(void* instance);
}  // namespace impl

}  // namespace Authentication
