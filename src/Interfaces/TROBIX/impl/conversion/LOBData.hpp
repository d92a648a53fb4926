#pragma once
// TROBIX::LOBData: the 16-byte handle a LOB host variable holds: the LOB
// object and the connection item it belongs to. Arrays of LOB host
// variables have 16-byte elements. Both pointers are borrowed.

namespace TROBIX {

class LOBOwner;

// The same layout as TROBIX_LOB's two fields, which read it (the item as
// the ConnectionItem it is, whose first base LOBOwner is).
struct LOBData {
  void* lobdata;
  LOBOwner* connectionitem;
};
static_assert(sizeof(LOBData) == 16, "16-byte LOB handles");

}  // namespace TROBIX
