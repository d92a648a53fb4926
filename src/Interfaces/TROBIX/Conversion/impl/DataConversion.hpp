#pragma once
// The records the output converters pass around: a wire value, a host
// buffer with its indicator, and the options of one conversion. Plain
// records; the memory they point to belongs to the caller.

#include "Interfaces/TROBIX/impl/support/TrobixTypes.hpp"

namespace TROBIX {
namespace Conversion {

class Translator;
class TranslatorItem;
class ValueMetaData;

namespace DataConversion {

// A wire value: its address in a row and its size.
struct DatabaseValue {
  const unsigned char* data = nullptr;
  TROBIX_Length size = 0;
};

// A host buffer of `length` bytes and the address of its indicator (never null).
struct HostValue {
  void* data = nullptr;
  TROBIX_Length length = 0;
  TROBIX_Length* indicator = nullptr;
};

struct ConversionOptions {
  bool terminateString = false;
  bool chopBlanks = false;
  TROBIX_Length readOffset = 0;
  bool decimalDigitArray = false;
  TROBIX_Length rowOffset = 0;
  const Translator* translator = nullptr;
  TranslatorItem* citem = nullptr;
  const ValueMetaData* valueMetaData = nullptr;
};

}  // namespace DataConversion
}  // namespace Conversion
}  // namespace TROBIX
