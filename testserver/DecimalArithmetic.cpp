/*
 * Adds, subtracts and multiplies exactly, and divides with rounding, on strings of decimal digits,
 * and registers these operations with SQLite as scalar functions and aggregates. SQL values are
 * classified first, then parsed into a Decimal, computed on by the digit-string helpers and
 * returned as text; a floating operand diverts the call to doubles. The helpers rely on magnitudes
 * without leading zeros, with zero as the empty string, so each of them strips its result. The sum
 * and average keep their state in a heap object that the first counted step creates and the final
 * call deletes. The last part works separately on 16-byte decimal128 values and reshapes their
 * exponent.
 */
#include "DecimalArithmetic.hpp"

#include <sqlite3.h>

#include <algorithm>
#include <cstdint>
#include <cmath>
#include <new>

#include "SqlCallbacks.hpp"

namespace TestServer {

namespace {

// Digits a division keeps, as many as the wire's decimals carry.
constexpr std::size_t kQuotientDigits = 34;

// Gives the one form the other helpers expect: "007" becomes "7", and "000" becomes the empty
// string that stands for zero.
std::string stripped(const std::string& digits) {
  const std::size_t first = digits.find_first_not_of('0');
  return first == std::string::npos ? std::string() : digits.substr(first);
}

// A longer string is the larger number only because neither has leading zeros; at equal length,
// character order is numeric order.
int compareMagnitude(const std::string& a, const std::string& b) {
  if (a.size() != b.size()) return a.size() < b.size() ? -1 : 1;
  const int c = a.compare(b);
  return c < 0 ? -1 : c > 0 ? 1 : 0;
}

// Works from the last digit forwards and reverses at the end. The loop goes on while a carry is
// left, so "99" + "1" collects 0, 0, 1 and yields "100".
std::string addMagnitude(const std::string& a, const std::string& b) {
  std::string out;
  int carry = 0;
  for (std::size_t i = 0; i < std::max(a.size(), b.size()) || carry != 0; ++i) {
    const int x = i < a.size() ? a[a.size() - 1 - i] - '0' : 0;
    const int y = i < b.size() ? b[b.size() - 1 - i] - '0' : 0;
    const int sum = x + y + carry;
    out += static_cast<char>('0' + sum % 10);
    carry = sum / 10;
  }
  std::reverse(out.begin(), out.end());
  return stripped(out);
}

// a - b for a >= b.
std::string subtractMagnitude(const std::string& a, const std::string& b) {
  std::string out;
  int borrow = 0;
  for (std::size_t i = 0; i < a.size(); ++i) {
    int x = a[a.size() - 1 - i] - '0' - borrow;
    const int y = i < b.size() ? b[b.size() - 1 - i] - '0' : 0;
    // Borrowing is decided after the previous borrow was taken off. For "100" - "1" the digits
    // come out as 9, 9, 0, and stripping the reversed "099" leaves "99".
    borrow = x < y ? 1 : 0;
    x += borrow * 10;
    out += static_cast<char>('0' + x - y);
  }
  std::reverse(out.begin(), out.end());
  return stripped(out);
}

// The digits of a at scale `scale` (>= a.scale).
std::string atScale(const Decimal& a, int scale) {
  // Zero stays empty at every scale. Appended zeros would give it a length, and compareMagnitude
  // would then take it for larger than a short non-zero number.
  return a.digits.empty() ? std::string() : a.digits + std::string(static_cast<std::size_t>(scale - a.scale), '0');
}

// Integers pass through here too, since SQLite renders them as text on request. A null text counts
// as unparsable.
bool decimalOf(sqlite3_value* value, Decimal& out) {
  const unsigned char* text = sqlite3_value_text(value);
  return text != nullptr && parseDecimal(reinterpret_cast<const char*>(text), out);
}

// What the arithmetic functions do with an operand: NULL ends the call with
// NULL, a double makes the call a double one.
enum class Operand { Null, Exact, Floating, Invalid };

// The type is asked for before the text, because reading the text may convert the value in place.
// Blobs are refused outright instead of being read as characters.
Operand operandOf(sqlite3_value* value, Decimal& out) {
  switch (sqlite3_value_type(value)) {
    case SQLITE_NULL: return Operand::Null;
    case SQLITE_FLOAT: return Operand::Floating;
    case SQLITE_BLOB: return Operand::Invalid;
    default: return decimalOf(value, out) ? Operand::Exact : Operand::Invalid;
  }
}

void invalidOperand(sqlite3_context* context, sqlite3_value* value) {
  const unsigned char* text = sqlite3_value_text(value);
  const std::string message = "invalid decimal: " + std::string(text != nullptr ? reinterpret_cast<const char*>(text) : "");
  sqlite3_result_error(context, message.c_str(), static_cast<int>(message.size()));
}

void resultDecimal(sqlite3_context* context, const Decimal& d) {
  const std::string text = decimalText(d);
  // SQLITE_TRANSIENT makes SQLite copy the text, which is needed because the string ends with this
  // function.
  sqlite3_result_text(context, text.c_str(), static_cast<int>(text.size()), SQLITE_TRANSIENT);
}

void divisionByZero(sqlite3_context* context) { sqlite3_result_error(context, "division by zero", -1); }

enum class Operation { Add, Subtract, Multiply, Divide };

void arithmetic(sqlite3_context* context, int, sqlite3_value** argv) {
  // The user data pointer is not an address: it carries the enum value that addDecimalArithmetic
  // stored in it.
  const Operation operation = static_cast<Operation>(reinterpret_cast<std::intptr_t>(sqlite3_user_data(context)));
  Decimal a, b;
  const Operand left = operandOf(argv[0], a);
  const Operand right = operandOf(argv[1], b);
  // NULL is tested before validity, so NULL combined with a malformed text gives NULL and not an
  // error.
  if (left == Operand::Null || right == Operand::Null) return sqlite3_result_null(context);
  if (left == Operand::Invalid) return invalidOperand(context, argv[0]);
  if (right == Operand::Invalid) return invalidOperand(context, argv[1]);
  // Both operands are known to be numbers by now, so SQLite's own conversion of the exact one to
  // double is enough.
  if (left == Operand::Floating || right == Operand::Floating) {
    const double x = sqlite3_value_double(argv[0]);
    const double y = sqlite3_value_double(argv[1]);
    if (operation == Operation::Divide && y == 0) return divisionByZero(context);
    return sqlite3_result_double(context, operation == Operation::Add        ? x + y
                                          : operation == Operation::Subtract ? x - y
                                          : operation == Operation::Multiply ? x * y
                                                                             : x / y);
  }
  Decimal out;
  switch (operation) {
    case Operation::Add: out = addDecimal(a, b); break;
    case Operation::Subtract: out = subtractDecimal(a, b); break;
    case Operation::Multiply: out = multiplyDecimal(a, b); break;
    case Operation::Divide:
      if (!divideDecimal(a, b, out)) return divisionByZero(context);
      break;
  }
  resultDecimal(context, out);
}

// The running state of trobix_sum and trobix_avg: integers add up in 64
// bits until they would overflow, then move into the exact sum.
struct Accumulator {
  // The total at any time is `exact` + `integers` + `floating`; each input value goes into one of
  // the three.
  std::int64_t integers = 0;
  Decimal exact;
  double floating = 0;
  bool sawFloating = false;
  // Counts the non-NULL values of every kind, as the average's divisor.
  std::int64_t count = 0;
};

// SQLite's aggregate memory holds only a pointer, because it is released without running
// destructors and Decimal owns a string. The final call passes `create` false and gets null when
// no step has stored anything. Whoever ends the aggregate must delete the object.
Accumulator* accumulatorOf(sqlite3_context* context, bool create) {
  // SQLite zeroes the context's bytes: a null pointer until the first step.
  auto** slot = static_cast<Accumulator**>(sqlite3_aggregate_context(context, create ? sizeof(Accumulator*) : 0));
  if (slot == nullptr) return nullptr;
  if (*slot == nullptr && create) *slot = new (std::nothrow) Accumulator;
  return *slot;
}

Decimal decimalOfInteger(std::int64_t v) {
  Decimal d;
  d.negative = v < 0;
  // Negating as unsigned also covers the smallest 64-bit integer, whose magnitude has no signed
  // counterpart.
  const std::uint64_t magnitude = v < 0 ? 0 - static_cast<std::uint64_t>(v) : static_cast<std::uint64_t>(v);
  d.digits = stripped(std::to_string(magnitude));
  return d;
}

void accumulate(sqlite3_context* context, int, sqlite3_value** argv) {
  const int type = sqlite3_value_type(argv[0]);
  if (type == SQLITE_NULL) return;
  Accumulator* a = accumulatorOf(context, true);
  if (a == nullptr) return sqlite3_result_error_nomem(context);
  ++a->count;
  if (type == SQLITE_INTEGER) {
    const std::int64_t v = sqlite3_value_int64(argv[0]);
    // The builtin stores the wrapped sum: the exact one is made of the
    // running sum before it.
    std::int64_t sum = 0;
    // On overflow both the running sum and the new value move into `exact`, and the integer sum
    // restarts at zero. With 9223372036854775807 held and 1 arriving, `exact` grows by
    // 9223372036854775808. Until then no strings are touched for integers.
    if (__builtin_add_overflow(a->integers, v, &sum)) {
      a->exact = addDecimal(addDecimal(a->exact, decimalOfInteger(a->integers)), decimalOfInteger(v));
      sum = 0;
    }
    a->integers = sum;
    return;
  }
  if (type == SQLITE_FLOAT) {
    a->sawFloating = true;
    a->floating += sqlite3_value_double(argv[0]);
    return;
  }
  Decimal d;
  if (type == SQLITE_BLOB || !decimalOf(argv[0], d)) return invalidOperand(context, argv[0]);
  a->exact = addDecimal(a->exact, d);
}

// Not through strtod, which reads the locale's decimal point.
double doubleOf(const Decimal& d) {
  double v = 0;
  for (char c : d.digits) v = v * 10 + (c - '0');
  v *= std::pow(10.0, -d.scale);
  return d.negative ? -v : v;
}

// Ends both aggregates. Without a counted value the result is NULL, and deleting the null pointer
// is harmless.
void finish(sqlite3_context* context, bool average) {
  Accumulator* a = accumulatorOf(context, false);
  if (a == nullptr || a->count == 0) {
    delete a;
    return sqlite3_result_null(context);
  }
  // Joins the integers still pending to the exact sum; skipping this would lose everything added
  // since the last overflow.
  const Decimal total = addDecimal(a->exact, decimalOfInteger(a->integers));
  // A single floating input turns the whole result into a double, but the exact inputs were still
  // summed exactly and are converted once.
  if (a->sawFloating) {
    const double sum = a->floating + doubleOf(total);
    sqlite3_result_double(context, average ? sum / static_cast<double>(a->count) : sum);
  } else if (average) {
    Decimal quotient;
    // The count is not zero: the division succeeds.
    (void)divideDecimal(total, decimalOfInteger(a->count), quotient);
    resultDecimal(context, quotient);
  } else {
    resultDecimal(context, total);
  }
  delete a;
}

void finishSum(sqlite3_context* context) { finish(context, false); }
void finishAverage(sqlite3_context* context) { finish(context, true); }

}  // namespace

bool parseDecimal(const std::string& text, Decimal& out) {
  std::size_t i = text.find_first_not_of(' ');
  // For a blank text find_last_not_of returns npos, and adding 1 wraps to 0; the check on `i`
  // below then rejects it.
  const std::size_t end = text.find_last_not_of(' ') + 1;
  if (i == std::string::npos) return false;
  out = Decimal();
  if (text[i] == '-' || text[i] == '+') out.negative = text[i++] == '-';
  std::string digits;
  bool any = false;
  bool point = false;
  for (; i < end; ++i) {
    const char c = text[i];
    if (c >= '0' && c <= '9') {
      digits += c;
      any = true;
      // Digits are collected without the point and the scale counts those after it, so "12.50" is
      // 1250 at scale 2.
      if (point) ++out.scale;
    } else if (c == '.' && !point) {
      point = true;
    } else {
      break;
    }
  }
  // At least one digit is required: ".5" and "5." pass, "." and "-" do not.
  if (!any) return false;
  if (i < end && (text[i] == 'E' || text[i] == 'e')) {
    ++i;
    const bool negative = i < end && text[i] == '-';
    if (i < end && (text[i] == '-' || text[i] == '+')) ++i;
    if (i == end) return false;
    long exponent = 0;
    for (; i < end && text[i] >= '0' && text[i] <= '9'; ++i) {
      exponent = exponent * 10 + (text[i] - '0');
      // Checked at each digit, which keeps the exponent from overflowing and bounds how many zeros
      // atScale and decimalText may have to write for it.
      if (exponent > 10000) return false;
    }
    // A positive exponent lowers the scale, possibly below zero: "1.5E+3" has digits 15 and scale
    // 1 - 3 = -2.
    out.scale -= static_cast<int>(negative ? -exponent : exponent);
  }
  if (i != end) return false;
  out.digits = stripped(digits);
  // Zero carries no sign but keeps its scale, so "-0.00" prints as "0.00".
  if (out.digits.empty()) out.negative = false;
  return true;
}

std::string decimalText(const Decimal& d) {
  std::string digits = d.digits.empty() ? std::string("0") : d.digits;
  if (d.scale < 0) {
    // Digits 15 at scale -2 print as "1500", while a zero stays a single "0".
    if (!d.digits.empty()) digits += std::string(static_cast<std::size_t>(-d.scale), '0');
  } else if (d.scale > 0) {
    const std::size_t scale = static_cast<std::size_t>(d.scale);
    // Pads so that one digit stands before the point. Digits "5" at scale 2 get two zeros, "005",
    // and the point makes it "0.05".
    if (digits.size() <= scale) digits.insert(0, scale + 1 - digits.size(), '0');
    digits.insert(digits.size() - scale, 1, '.');
  }
  return (d.negative && !d.digits.empty() ? "-" : "") + digits;
}

Decimal addDecimal(const Decimal& a, const Decimal& b) {
  // The larger scale is used for both, so no digit is cut: 1.5 + 2.25 becomes 150 + 225 = 375 at
  // scale 2.
  const int scale = std::max(a.scale, b.scale);
  const std::string x = atScale(a, scale);
  const std::string y = atScale(b, scale);
  Decimal out;
  out.scale = scale;
  if (a.negative == b.negative) {
    out.digits = addMagnitude(x, y);
    out.negative = a.negative;
  } else if (compareMagnitude(x, y) >= 0) {
    out.digits = subtractMagnitude(x, y);
    out.negative = a.negative;
  } else {
    out.digits = subtractMagnitude(y, x);
    out.negative = b.negative;
  }
  if (out.digits.empty()) out.negative = false;
  return out;
}

Decimal subtractDecimal(const Decimal& a, const Decimal& b) {
  Decimal negated = b;
  // Flips the sign except for zero, which must not become negative.
  negated.negative = !b.negative && !b.digits.empty();
  return addDecimal(a, negated);
}

Decimal multiplyDecimal(const Decimal& a, const Decimal& b) {
  // Holds digit values 0 to 9, not characters, until the loops are done. A product never has more
  // digits than both factors together: 12 * 12 fills four places with 0144, stripped to 144.
  std::string product(a.digits.size() + b.digits.size(), 0);
  for (std::size_t i = a.digits.size(); i-- > 0;) {
    int carry = 0;
    for (std::size_t j = b.digits.size(); j-- > 0;) {
      // At most 9 + 81 + 9 = 99, so the carry stays a single digit.
      const int at = product[i + j + 1] + (a.digits[i] - '0') * (b.digits[j] - '0') + carry;
      product[i + j + 1] = static_cast<char>(at % 10);
      carry = at / 10;
    }
    product[i] = static_cast<char>(product[i] + carry);
  }
  for (char& c : product) c = static_cast<char>(c + '0');
  Decimal out;
  out.digits = stripped(product);
  out.scale = a.scale + b.scale;
  out.negative = a.negative != b.negative && !out.digits.empty();
  return out;
}

bool divideDecimal(const Decimal& a, const Decimal& b, Decimal& out) {
  if (b.digits.empty()) return false;
  out = Decimal();
  if (a.digits.empty()) return true;
  // Enough dividend digits that the quotient has one more than it keeps.
  const std::size_t wanted = kQuotientDigits + 1 + b.digits.size();
  // Zeros appended here lengthen the dividend until at least 35 quotient digits come out, so a
  // digit to round by is there. They are paid back in the scale below.
  const std::size_t extra = wanted > a.digits.size() ? wanted - a.digits.size() : 0;
  const std::string dividend = a.digits + std::string(extra, '0');
  std::string quotient;
  std::string remainder;
  for (char c : dividend) {
    // Long division, one dividend digit at a time. The remainder was below the divisor before the
    // digit was appended, so at most nine subtractions follow and `digit` stays within '0' to '9'.
    remainder = stripped(remainder + c);
    char digit = '0';
    while (compareMagnitude(remainder, b.digits) >= 0) {
      remainder = subtractMagnitude(remainder, b.digits);
      ++digit;
    }
    quotient += digit;
  }
  quotient = stripped(quotient);
  // For 1 / 8 the dividend is 1 with 35 zeros and the quotient 125 with 32 zeros at scale 35.
  // Cutting to 34 digits and then trimming zeros leaves 125 at scale 3, which is 0.125.
  int scale = a.scale - b.scale + static_cast<int>(extra);
  if (quotient.size() > kQuotientDigits) {
    const std::size_t dropped = quotient.size() - kQuotientDigits;
    const bool up = quotient[kQuotientDigits] >= '5';
    quotient.resize(kQuotientDigits);
    // Each dropped digit is one place less in the fraction, so the value keeps its size.
    scale -= static_cast<int>(dropped);
    if (up) quotient = addMagnitude(quotient, "1");
  }
  // No trailing zeros in the fraction.
  while (scale > 0 && !quotient.empty() && quotient.back() == '0') {
    quotient.pop_back();
    --scale;
  }
  out.digits = quotient;
  out.scale = scale;
  out.negative = a.negative != b.negative && !quotient.empty();
  return true;
}

bool addDecimalArithmetic(sqlite3* db) {
  struct Scalar {
    const char* name;
    Operation operation;
  };
  const Scalar scalars[] = {{"trobix_add", Operation::Add},
                            {"trobix_sub", Operation::Subtract},
                            {"trobix_mul", Operation::Multiply},
                            {"trobix_div", Operation::Divide}};
  for (const Scalar& s : scalars) {
    // The operation travels inside the pointer itself, so nothing has to be allocated or outlive
    // the registration.
    void* data = reinterpret_cast<void*>(static_cast<std::intptr_t>(s.operation));
    if (sqlite3_create_function_v2(db, s.name, 2, SQLITE_UTF8 | SQLITE_DETERMINISTIC, data, guardedFunction<arithmetic>, nullptr,
                                   nullptr, nullptr) != SQLITE_OK)
      return false;
  }
  // Sum and average share their step function and differ only in the final one. A false result may
  // leave some functions registered; Database::open closes the connection in that case.
  return sqlite3_create_function_v2(db, "trobix_sum", 1, SQLITE_UTF8 | SQLITE_DETERMINISTIC, nullptr, nullptr,
                                    guardedFunction<accumulate>, guardedFinal<finishSum>, nullptr) == SQLITE_OK &&
         sqlite3_create_function_v2(db, "trobix_avg", 1, SQLITE_UTF8 | SQLITE_DETERMINISTIC, nullptr, nullptr,
                                    guardedFunction<accumulate>, guardedFinal<finishAverage>, nullptr) == SQLITE_OK;
}

namespace {

using Coefficient = unsigned __int128;
constexpr int kExponentBias = 6176;

// The value is coefficient * 10^exponent, with the exponent already freed of its bias.
struct Decimal128 {
  bool negative;
  int exponent;
  Coefficient coefficient;
};

// Reads the bytes as two little-endian 64-bit halves. The upper half has the sign in its top bit,
// then 14 exponent bits, then the 49 highest coefficient bits.
Decimal128 split(const unsigned char (&d128)[16]) {
  std::uint64_t low = 0, high = 0;
  for (int b = 7; b >= 0; --b) {
    low = low << 8 | d128[b];
    high = high << 8 | d128[8 + b];
  }
  return {(high >> 63) != 0, static_cast<int>((high >> 49) & 0x3FFF) - kExponentBias,
          static_cast<Coefficient>(high & ((1ull << 49) - 1)) << 64 | low};
}

}  // namespace

void fixedScaleForm(unsigned char (&d128)[16]) {
  // The markers of NULL, infinity and NaN are no numbers to shape.
  if (((d128[15] >> 4) & 7) == 7) return;
  Decimal128 d = split(d128);
  if (d.coefficient == 0) d = {false, 0, 0};
  // Stops at exponent 0, so only fraction zeros go: 1200 with exponent -2 becomes 12 with exponent
  // 0, whereas 1200 with exponent 0 stays as it is.
  while (d.exponent < 0 && d.coefficient % 10 == 0) {
    d.coefficient /= 10;
    ++d.exponent;
  }
  Coefficient most = 1;
  for (std::size_t k = 0; k < kQuotientDigits; ++k) most *= 10;
  // The bound is 10^33, so a multiplied coefficient still fits in 34 digits. A large exponent is
  // therefore only partly absorbed: 5E40 ends as 5 * 10^33 with exponent 7.
  while (d.exponent > 0 && d.coefficient < most / 10) {
    d.coefficient *= 10;
    --d.exponent;
  }
  // Packs the parts in the layout split reads; the coefficient stays within 113 bits and cannot
  // run into the exponent field.
  const std::uint64_t low = static_cast<std::uint64_t>(d.coefficient);
  const std::uint64_t high = (d.negative ? 1ull << 63 : 0) |
                             static_cast<std::uint64_t>(d.exponent + kExponentBias) << 49 |
                             static_cast<std::uint64_t>(d.coefficient >> 64);
  for (int b = 0; b < 8; ++b) {
    d128[b] = static_cast<unsigned char>(low >> (8 * b));
    d128[8 + b] = static_cast<unsigned char>(high >> (8 * b));
  }
}

int integerDigitsOf(const unsigned char (&d128)[16]) {
  const Decimal128 d = split(d128);
  int digits = 0;
  for (Coefficient c = d.coefficient; c != 0; c /= 10) ++digits;
  // The exponent moves the point: 12345 with exponent -2 has 5 - 2 = 3 integer digits, 1 with
  // exponent 3 has 4, and 5 with exponent -3 would be negative and gives 0.
  return digits > 0 && digits + d.exponent > 0 ? digits + d.exponent : 0;
}

}  // namespace TestServer
