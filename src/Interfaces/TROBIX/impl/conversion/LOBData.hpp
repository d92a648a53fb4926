#pragma once
// TROBIX::LOBData: the 16-byte handle a LOB host variable holds: the LOB
// object and the connection item it belongs to. Arrays of LOB host
// variables have 16-byte elements. Both pointers are borrowed.

namespace TROBIX {

class ConnectionItem;

// The same layout as TROBIX_LOB's two fields, which read it.
struct LOBData {
  void* lobdata;
  ConnectionItem* connectionitem;
};
static_assert(sizeof(LOBData) == 16, "16-byte LOB handles");

}  // namespace TROBIX
