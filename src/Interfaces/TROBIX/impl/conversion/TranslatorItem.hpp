#pragma once
// TROBIX::Conversion::TranslatorItem: what a translator needs of the
// connection item it works for (a connection or a statement): the error list
// that receives its errors, the allocator of its connection, the runtime its
// call trace goes to, and the connection's settings that translators read.
// The connection items implement it; tests use a fake.
//
// A translator keeps no pointer to an item: every operation is handed one.
// The item is used on the caller's thread only.

#include <cstdint>

#include "Interfaces/TROBIX/impl/process/Runtime.hpp"

namespace viz {
class allocator;
}  // namespace viz

namespace TROBIX {

class Error;
class LOBOwner;

namespace Conversion {

class TranslatorItem {
 public:
  // The client SQL mode under which date/time translators accept decimals.
  static constexpr int kSqlModeZemkalo = 6;

  virtual ~TranslatorItem() = default;

  // The error list of the item's current operation.
  virtual Error& getError() = 0;
  // The allocator of the item's connection: translators and their names.
  virtual viz::allocator& getAllocator() const = 0;
  // The runtime whose trace state the item uses; null for none.
  virtual Runtime* getTraceRuntime() const = 0;

  // The connection's negotiated data-format version.
  virtual int getDataFormatVersion() const = 0;
  // Connect property SPATIALTYPES.
  virtual bool getSpatialSupport() const = 0;
  // Connect properties CHOPBLANKS, CHOPBLANKSINPUT, SPACEOPTION.
  virtual bool getChopBlanks() const = 0;
  virtual bool getChopBlanksInput() const = 0;
  virtual bool getSpaceOption() const = 0;
  // Connect properties KUVOTIMEFORMAT and DISABLEDATETOCHARACTER.
  virtual bool getKuvoTimeFormat() const = 0;
  virtual bool getDisableKuvoTime() const = 0;
  // Connect property DECIMALPOINTSEPARATOR ('.' by default).
  virtual char getDecimalSeparator() const = 0;
  // The client SQL mode (connect property SQLMODE).
  virtual int getClientSqlMode() const = 0;

  // The connection item whose LOB hosts keep the LOB handles and writers
  // made for this item's values, and which a LOB host variable names as its
  // item; null when the item keeps no LOBs.
  virtual LOBOwner* getLOBItem() { return nullptr; }
  // The connection's transaction counter now: a LOB written under it is
  // good only within that transaction. 0 without a connection.
  virtual std::int64_t getTransactionCount() const { return 0; }
};

inline Runtime* traceRuntimeOf(const TranslatorItem* item) { return item->getTraceRuntime(); }

// Whether the calling thread traces SQL for the item's runtime: only then
// does a translator look up the SQL trace stream (get_tracestream).
bool sqlTraceOn(TranslatorItem& item);

}  // namespace Conversion
}  // namespace TROBIX
