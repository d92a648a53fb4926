#pragma once
// The text of a fixed-scale DECIMAL value made from its 16 bytes, so that its
// Decimal is made without the library writing the value as text first. No
// interpreter is needed.

#include <cstddef>

namespace voredede {

// Room `out` needs: a sign, "0.", 38 zeros, 34 digits.
constexpr std::size_t kScaledTextSize = 96;

// Into `out`: the text of a DECIMAL(precision, scale) column's value (a
// decimal128 of binary coefficient in host order, as a read of it as
// TROBIX_HOSTTYPE_DECFLOAT_INTEL gives it), as the column's own text reads
// with its trailing fraction zeros dropped; its length. 0 where
// the column's own text has to be read instead: the value is no number, has
// more integer digits than the column holds or more fraction digits than its
// scale (the text read raises for those), or a coefficient beyond 34 digits.
// Where `whole` is given, it tells whether the text is a whole number (no
// point).
std::size_t scaledText(const void* bytes, int precision, int scale, char* out, bool* whole = nullptr);

// The same value as scaledText's text reads, as a whole coefficient below
// 10^19 and a power of ten of it: `coefficient` x 10^`exponent`, the
// exponent 0 or below (a whole text has no point, so its trailing zeros are
// part of the coefficient), `negative` for a minus sign. Zero is 0 x 10^0,
// never negative. False where scaledText answers 0, and where the text's
// digits do not fit one such coefficient (scaledText then makes the text).
struct ScaledCoefficient {
  unsigned long long coefficient;
  int exponent;
  int digits;  // the coefficient's, 1 for 0
  bool negative;
};
bool scaledCoefficient(const void* bytes, int precision, int scale, ScaledCoefficient& out);

}  // namespace voredede
