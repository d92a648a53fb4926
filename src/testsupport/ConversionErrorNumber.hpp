#pragma once
// The error number of an output conversion: the failure it records in its
// options (the forms of DataConversion and the converters called on their
// own), or the number of a viz exception it raises. 0 when it succeeded.

#include "Interfaces/TROBIX/impl/conversion/DataConversion.hpp"
#include "testsupport/ErrorNumber.hpp"

namespace TROBIX {
namespace testsupport {

// Runs `f`, a conversion with `options`; `options.error` is restored after.
template <class F>
int conversionErrorOf(Conversion::DataConversion::ConversionOptions& options, F f) {
  Conversion::DataConversion::ConversionError failure;
  Conversion::DataConversion::ConversionError* const kept = options.error;
  options.error = &failure;
  const int thrown = errorOf(f);
  options.error = kept;
  return thrown != 0 ? thrown : failure.error_no();
}

}  // namespace testsupport
}  // namespace TROBIX
