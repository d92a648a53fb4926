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

}  // namespace voredede
