#pragma once
// TROBIX::LOBData: the 16-byte handle a LOB host variable holds: the LOB
// object and the connection item it belongs to. Arrays of LOB host
// variables have 16-byte elements. Both pointers are borrowed.

namespace TROBIX {

namespace Conversion {
class TranslatorItem;
}  // namespace Conversion

struct LOBData {
  void* lobdata;
  Conversion::TranslatorItem* connectionitem;
};
static_assert(sizeof(LOBData) == 16, "16-byte LOB handles");

}  // namespace TROBIX
