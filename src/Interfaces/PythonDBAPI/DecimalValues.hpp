#pragma once
// A decimal.Decimal made from its coefficient and exponent straight, without
// a text for the decimal module to parse: a fetched DECIMAL column's value
// is the most frequent object a row is made of. Needs the interpreter lock.

#include "Interfaces/PythonDBAPI/DecimalBytes.hpp"
#include "Interfaces/PythonDBAPI/PythonDBAPI.hpp"

namespace voredede {

// Whether decimalOfCoefficient can make Decimals here: the interpreter's
// decimal module lays its objects out as this module expects. Found out at
// the first call, by reading Decimals the module made of known values and
// comparing Decimals made here with them; false ever after where anything
// differs, and the values are then made from their text.
bool decimalsMadeHere();

// The Decimal of `value` (a new reference; null after raising), the same
// one as the decimal module makes of its text. Only where decimalsMadeHere().
PyObject* decimalOfCoefficient(const ScaledCoefficient& value);

}  // namespace voredede
