#pragma once
// Exact decimal arithmetic on the texts DECIMAL columns hold, and the SQL
// functions that give it to queries: SQLite would read the texts as doubles
// and lose digits.

#include <string>

struct sqlite3;

namespace TestServer {

// A decimal value: its digits (no leading zeros; empty for zero), sign and
// number of fraction digits (negative: trailing zeros left out).
struct Decimal {
  bool negative = false;
  std::string digits;
  int scale = 0;
};

// Reads "-12.50", "3", "1.5E+3" (blanks around it allowed); false for
// anything else.
bool parseDecimal(const std::string& text, Decimal& out);
// Plain notation, scale kept: "-12.50", "0.30", "1500".
std::string decimalText(const Decimal& d);

Decimal addDecimal(const Decimal& a, const Decimal& b);
Decimal subtractDecimal(const Decimal& a, const Decimal& b);
Decimal multiplyDecimal(const Decimal& a, const Decimal& b);
// a / b to 34 significant digits, rounded half away from zero, without
// trailing fraction zeros; false when b is zero.
bool divideDecimal(const Decimal& a, const Decimal& b, Decimal& out);

// The functions of every connection that exact arithmetic over DECIMAL
// values is rewritten to: trobix_add, trobix_sub, trobix_mul, trobix_div
// (NULL for a NULL operand; "division by zero" for a zero divisor) and the
// aggregates trobix_sum and trobix_avg (NULL over no values). An integer
// operand counts as itself, a text as the decimal it writes ("invalid
// decimal: " otherwise); a floating operand makes the result a double.
// Decimal results are texts, which the DECIMAL encoder reads exactly.
bool addDecimalArithmetic(sqlite3* db);

// A fixed-scale column's value as it goes out (16 bytes of decimal128):
// without trailing zeros in the fraction, a zero as 0E0 without sign and a
// positive exponent as integer digits, however the value's text was written
// ("0.250000" and "0.25" are 25E-2, "-0.000000" is 0E0, "1E3" is 1000E0).
// So it is one value with one encoding, the one a row-slot record, which
// carries the digits at the column's scale, gives too.
void fixedScaleForm(unsigned char (&d128)[16]);
// The integer digits of a decimal128 (0 for a zero or a value below one);
// a value whose rounding to the 34 digits the wire holds carries into one
// more digit (38 nines) counts it.
int integerDigitsOf(const unsigned char (&d128)[16]);

}  // namespace TestServer
