#pragma once
// One conversion of the UTF-16 printf engine: parsed from the units after a
// '%' (flags, width, precision, length modifier, letter), converted to text
// with its argument, and written with sign, prefix and padding. A conversion
// lives for one use; its text is freed with it.

#include <stdarg.h>
#include <stddef.h>

#include "kardo/src/krn/zemtypes.h"

namespace zemu16_impl {

class OutputStream;

struct OutputFlags {
  bool leftJustified__ = false;    // '-'
  bool signConversion__ = false;   // '+'
  bool space__ = false;            // ' '
  bool alternativeForm__ = false;  // '#'
  bool zero__ = false;             // '0'
};

// Codes of the length modifiers.
enum LengthModifierValue {
  kLenNone = 0,
  kLenChar = 2,       // hh
  kLenShort = 4,      // h
  kLenLong = 8,       // l
  kLenLongLong = 16,  // ll
  kLenIntMax = 32,    // j
  kLenSize = 64,      // z
  kLenPtrDiff = 128,  // t
  kLenLongDouble = 256,  // L
};

class OutputConversion {
 public:
  OutputConversion() = default;
  ~OutputConversion();
  OutputConversion(const OutputConversion&) = delete;
  OutputConversion& operator=(const OutputConversion&) = delete;

  // Parses from `format` (the unit after '%'), taking '*' arguments from
  // *args. Returns the units consumed, or -1 after the bad-format report.
  int parse(const utf16_t* format, va_list* args);
  // Takes the argument and makes the text; lack of memory leaves no text.
  void toString(va_list* args);
  // Writes the conversion; the units written, or a negative result.
  int output(OutputStream* out);

 private:
  bool isNumber() const;
  void itoa(unsigned long long value, unsigned base, bool upper);
  void dtoa(long double value, bool isLong);
  bool setText(const char* bytes, size_t n);

  OutputFlags flags__;
  int width__ = -1;
  int precision__ = -1;
  int lenMod__ = kLenNone;
  utf16_t symbol__ = 0;
  utf16_t* convertedValue__ = nullptr;
  int size__ = 0;
  bool negativeValue__ = false;
  int* writeCountPointer = nullptr;
  utf16_t prefix = 0;
  int prefixLength = 0;
  int paddingLength = 0;
};

}  // namespace zemu16_impl
