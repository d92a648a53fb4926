#pragma once
// A connection item as translators see it, for tests: its own error list,
// an allocator, an optional runtime for the call trace, and connection
// settings a test sets directly. Header-only; for tests only.

#include "Interfaces/TROBIX/impl/conversion/TranslatorItem.hpp"
#include "Interfaces/TROBIX/impl/errortrace/Error.hpp"
#include "testsupport/FakeRuntime.hpp"

namespace TROBIX {
namespace testsupport {

class FakeTranslatorItem : public Conversion::TranslatorItem {
 public:
  // `allocator` must outlive the item.
  explicit FakeTranslatorItem(viz::allocator& allocator = viz::allocator::global_allocator())
      : m_allocator(allocator), runtime(allocator), error(runtime.createSpinlock(allocator), allocator) {}

  Error& getError() override { return error; }
  viz::allocator& getAllocator() const override { return m_allocator; }
  Runtime* getTraceRuntime() const override { return const_cast<FakeRuntime*>(&runtime); }
  int getDataFormatVersion() const override { return dataformatversion; }
  bool getSpatialSupport() const override { return spatialsupport; }
  bool getChopBlanks() const override { return chopblanks; }
  bool getChopBlanksInput() const override { return chopblanksinput; }
  bool getSpaceOption() const override { return spaceoption; }
  bool getKuvoTimeFormat() const override { return kuvotimeformat; }
  bool getDisableKuvoTime() const override { return disablekuvotime; }
  char getDecimalSeparator() const override { return decimalseparator; }
  int getClientSqlMode() const override { return sqlmode; }

  // The message of the first error, or "" when there is none.
  const char* firstMessage() const { return error.getTotalErrorCount() == 0 ? "" : error.getErrorText(0); }

 private:
  viz::allocator& m_allocator;

 public:
  FakeRuntime runtime;
  Error error;
  int dataformatversion = 7;
  bool spatialsupport = false;
  bool chopblanks = false;
  bool chopblanksinput = false;
  bool spaceoption = false;
  bool kuvotimeformat = false;
  bool disablekuvotime = false;
  char decimalseparator = '.';
  int sqlmode = 0;
};

}  // namespace testsupport
}  // namespace TROBIX
