/*
 * Takes statement parameters from the client's binary rows to values bound in SQLite. The types of
 * the markers are inferred from the SQL text and the declared columns of its table; each row is
 * decoded into neutral values, which are then converted to the inferred types and bound.
 * Conversion has to come between decoding and binding, as decoding yields date, time and LOB kinds
 * that binding knows only as NULL. Nothing is kept between calls, and bad input is reported by a
 * false result with a text in `error`.
 */
#include "Parameters.hpp"

#include <sqlite3.h>

#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <limits>
#include <map>
#include <set>

#include "DecimalArithmetic.hpp"
#include "ExpressionTypes.hpp"
#include "SqlText.hpp"
#include "Text.hpp"

namespace TestServer {

namespace {

// ---- Inference ----

// What inference asks of a token, by its kind first: a quoted name is a
// name, whatever it spells ("FROM", "(" or "VALUES" are columns there).
bool isWord(const Token& t, const char* word) { return t.kind == TokenKind::Word && t.upper == word; }
bool isOperator(const Token& t, const char* op) { return t.kind == TokenKind::Operator && t.upper == op; }
// Keywords pass too, since they are plain words, so callers rely on the position of the token.
bool isName(const Token& t) { return t.kind == TokenKind::Word || t.kind == TokenKind::Quoted; }
// A comparison's operator: an operator, or LIKE written as a word.
bool comparesValues(const Token& t) {
  return (t.kind == TokenKind::Operator || t.kind == TokenKind::Word) && isComparison(t.upper);
}

// Column name (upper case) to declared type, in table order.
struct Columns {
  // Kept beside the map because an INSERT without a column list assigns its values in table order,
  // which a sorted map loses.
  std::vector<std::string> names;
  std::map<std::string, std::string> declared;
  std::set<std::string> mandatory;  // NOT NULL or primary key
};

// Reads the table's columns from SQLite. An unknown table or a failed statement gives an empty
// result, and the markers then fall back to the default type instead of failing the request.
Columns columnsOf(sqlite3* db, const std::string& table) {
  Columns out;
  sqlite3_stmt* statement = nullptr;
  if (sqlite3_prepare_v2(db, "SELECT name, type, \"notnull\", pk FROM pragma_table_info(?)", -1, &statement,
                         nullptr) != SQLITE_OK)
    return out;
  if (sqlite3_bind_text(statement, 1, table.c_str(), -1, SQLITE_TRANSIENT) != SQLITE_OK) {
    sqlite3_finalize(statement);
    return out;
  }
  while (sqlite3_step(statement) == SQLITE_ROW) {
    std::string name = reinterpret_cast<const char*>(sqlite3_column_text(statement, 0));
    // The keys are in upper case, so a lookup must bring an upper-case name.
    for (char& ch : name) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
    const unsigned char* type = sqlite3_column_text(statement, 1);
    out.names.push_back(name);
    out.declared[name] = type == nullptr ? std::string() : reinterpret_cast<const char*>(type);
    if (sqlite3_column_int(statement, 2) != 0 || sqlite3_column_int(statement, 3) != 0) out.mandatory.insert(name);
  }
  sqlite3_finalize(statement);
  return out;
}

// ---- Decoding ----

std::uint64_t readLE(const unsigned char* p, int width) {
  std::uint64_t v = 0;
  // Goes from the last byte down, so that the first one ends up lowest: 41 0D 03 00 gives
  // 0x00030D41, which is 200001. The caller has checked that `width` bytes are there, at most 8.
  for (int i = width - 1; i >= 0; --i) v = v << 8 | p[i];
  return v;
}

// Day number (0: 0001-01-01) to date, the inverse of dayNumber.
void dateOf(std::int64_t n, int& year, int& month, int& day) {
  double a;
  // The calendar changes here from Julian to Gregorian: day 577736 is 1582-10-04 and day 577737 is
  // 1582-10-15. Only the later days get the correction for century years without a leap day,
  // `alpha` less a quarter of it; for day 577737 that is 11 - 2.
  if (n > 577736) {
    const double alpha = std::trunc((static_cast<double>(n) - 145792 - 0.25) / 36524.25);
    a = static_cast<double>(n) + 1721425 + alpha - std::trunc(0.25 * alpha);
  } else {
    a = static_cast<double>(n) + 1721424;
  }
  const double b = a + 1524;
  const double c = std::trunc((a - 2438346 - 122.1) / 365.25 + 6680);
  const double dd = std::trunc(365 * c + 0.25 * c);
  const double e = std::trunc((b - dd) / 30.6001);
  day = static_cast<int>(b - dd - std::trunc(30.6001 * e));
  month = static_cast<int>(e - 1);
  // The computation runs from March on, so January and February come out as months 13 and 14 of
  // the year before. Day 0 has e = 14, thus month 13, which becomes month 1, and its year is c -
  // 4715 = 4716 - 4715 = 1.
  if (month > 12) month = static_cast<int>(e - 13);
  year = static_cast<int>(c - 4715);
  if (month > 2) year = static_cast<int>(c - 4716);
  // There is no year 0: the year before 1 is -1.
  if (year <= 0) --year;
}

std::string dateText(std::int64_t days) {
  int y, m, d;
  dateOf(days, y, m, d);
  char buffer[16];
  std::snprintf(buffer, sizeof buffer, "%04d-%02d-%02d", y, m, d);
  return buffer;
}

std::string timeText(std::int64_t ticks, bool fraction) {
  char buffer[32];
  // Hours are not wrapped at 24, so a full day of ticks prints as 24:00:00. A tick is 100 ns,
  // which makes the fraction seven digits: 10000001 ticks are 00:00:01.0000001.
  const std::int64_t seconds = ticks / 10000000;
  std::snprintf(buffer, sizeof buffer, "%02d:%02d:%02d", static_cast<int>(seconds / 3600),
                static_cast<int>(seconds / 60 % 60), static_cast<int>(seconds % 60));
  std::string out = buffer;
  if (fraction) {
    std::snprintf(buffer, sizeof buffer, ".%07d", static_cast<int>(ticks % 10000000));
    out += buffer;
  }
  return out;
}

// Returns false so that a caller can set the message and leave in one statement.
bool fail(std::string& error, const std::string& text) {
  error = text;
  return false;
}

bool parseInteger(const std::string& text, std::int64_t& out) {
  // A number ends where its text does: a zero character inside is no end,
  // as a server reads the text with its length ("12\0" "3" is no number).
  const char* begin = text.c_str();
  const char* const textEnd = begin + text.size();
  char* end = nullptr;
  errno = 0;
  const long long v = std::strtoll(begin, &end, 10);
  if (end != begin && end == textEnd && errno == 0) {
    out = v;
    return true;
  }
  // By value: "1.5E+3" is 1500, never a prefix cast.
  end = nullptr;
  // Reached when the text has a fraction or an exponent, and also when strtoll reported an
  // overflow. The value must be finite, whole and within the range of the cast below: -2^63 fits
  // in 64 bits but 2^63 does not, hence < at one end and >= at the other.
  const double d = std::strtod(begin, &end);
  if (end == begin || end != textEnd || !std::isfinite(d) || d != std::trunc(d) || d < -9223372036854775808.0 ||
      d >= 9223372036854775808.0)
    return false;
  out = static_cast<std::int64_t>(d);
  return true;
}

// Whether `text` is a decimal whose fraction is zero.
bool wholeNumber(const std::string& text) {
  Decimal d;
  if (!parseDecimal(text, d)) return false;
  // Looks for a digit other than zero among the last `scale` digits. Digits 1200 at scale 2 are
  // whole, 1250 at scale 2 are not. With fewer digits than the scale, as 5 at scale 2 (0.05), the
  // number is taken as not whole.
  return d.scale <= 0 || (d.digits.size() >= static_cast<std::size_t>(d.scale) &&
                          d.digits.find_first_not_of('0', d.digits.size() - static_cast<std::size_t>(d.scale)) ==
                              std::string::npos);
}

// Strips blanks only, no tabs or line ends. A text of nothing but blanks becomes empty, which the
// number conversions then refuse.
std::string trimmed(const std::string& s) {
  const std::size_t first = s.find_first_not_of(' ');
  if (first == std::string::npos) return std::string();
  return s.substr(first, s.find_last_not_of(' ') - first + 1);
}

constexpr std::int64_t kTicksPerSecond = 10000000;
constexpr std::int64_t kTicksPerDay = 86400 * kTicksPerSecond;

// Days count from 0 for 0001-01-01, and ticks are 100 ns units since midnight. A Date leaves the
// ticks at 0 and a Time leaves the days at 0.
struct DateTimeValue {
  ParamValue::Kind kind = ParamValue::Null;
  std::int64_t days = 0;
  std::int64_t ticks = 0;
};

bool validDate(int y, int m, int d) {
  static const int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  // The month has to be checked before it indexes kDays. February is listed with 28 days, so the
  // 29th passes only by the leap test: in 2000 but not in 1900.
  if (y < 1 || y > 9999 || m < 1 || m > 12 || d < 1) return false;
  const bool leap = (y % 4 == 0 && y % 100 != 0) || y % 400 == 0;
  return d <= kDays[m - 1] || (m == 2 && d == 29 && leap);
}

// A time of day in milliseconds: up to 23:59:60.999 (a leap second), or the
// end of the day 24:00:00 where `endOfDay` allows it.
bool validTime(int h, int mi, int ms, bool endOfDay) {
  if (h == 24) return endOfDay && mi == 0 && ms == 0;
  if (h > 23 || mi > 59) return false;
  return ms < 60000 || (h == 23 && mi == 59 && ms < 61000);
}

// Null leaves the parameter NULL and lets the row go on, while Invalid makes decodeRow refuse the
// row.
enum class LegacyField { Value, Null, Invalid };

// The legacy DATE (14), TIME (15) and TIMESTAMP (16) fields: a clear
// present bit (bit 15 of the year, bit 7 of the hour) is NULL. A leap
// second is the next second, the same instant.
LegacyField readLegacyField(int code, const unsigned char* p, DateTimeValue& out) {
  out = DateTimeValue{};
  if (code != 15) {
    if ((p[1] & 0x80) == 0) return LegacyField::Null;
    // The year has 15 bits, low byte first, and the month counts from 0 while the day counts from
    // 1. E8 87 01 1D is year 0x07E8 = 2024, month 2, day 29.
    const int y = (p[1] & 0x7F) << 8 | p[0], m = p[2] + 1, d = p[3];
    if (!validDate(y, m, d)) return LegacyField::Invalid;
    out.days = dayNumber(y, m, d);
    out.kind = ParamValue::Date;
    if (code == 14) return LegacyField::Value;
    // Moves on to the time half, which has the same layout as a TIME field.
    p += 4;
  }
  // A TIMESTAMP whose date is present must have a time as well; only a TIME on its own can be NULL
  // here.
  if ((p[0] & 0x80) == 0) return code == 15 ? LegacyField::Null : LegacyField::Invalid;
  // The last two bytes are the seconds and milliseconds together, so 59.999 s is stored as 59999.
  const int h = p[0] & 0x7F, mi = p[1], ms = p[2] | p[3] << 8;
  if (!validTime(h, mi, ms, code == 15)) return LegacyField::Invalid;
  out.ticks = (h * 3600LL + mi * 60LL) * kTicksPerSecond + ms * 10000LL;
  out.kind = code == 15 ? ParamValue::Time : ParamValue::Timestamp;
  // 23:59:60.5 adds up to 86400.5 seconds and becomes 00:00:00.5 of the next day. A TIME has no
  // next day and keeps its ticks, so 23:59:60 prints as 24:00:00.
  if (out.kind == ParamValue::Timestamp && out.ticks >= kTicksPerDay) {
    out.days += 1;
    out.ticks -= kTicksPerDay;
    // The leap second of the last day lands in a year no type holds.
    if (out.days > dayNumber(9999, 12, 31)) return LegacyField::Invalid;
  }
  return LegacyField::Value;
}

std::string dateTimeText(ParamValue::Kind kind, std::int64_t days, std::int64_t ticks, bool fraction) {
  if (kind == ParamValue::Date) return dateText(days);
  if (kind == ParamValue::Time) return timeText(ticks, false);
  return dateText(days) + " " + timeText(ticks, fraction);
}

// Keeps the value twice: as numbers, from which convertTo formats it for a date or time column,
// and as text for character columns and error messages.
void setDateTime(ParamValue& v, const DateTimeValue& dt) {
  v.kind = dt.kind;
  v.integer = dt.days;
  v.ticks = dt.ticks;
  v.bytes = dateTimeText(dt.kind, dt.days, dt.ticks, true);
}

// Gives the shortest of 15, 16 or 17 digits that reads back as the same double; 17 are enough for
// every finite one. 0.1 stays "0.1", while 0.1 + 0.2 needs all 17.
std::string doubleText(double d) {
  char buffer[40];
  for (int digits = 15; digits <= 17; ++digits) {
    std::snprintf(buffer, sizeof buffer, "%.*g", digits, d);
    if (std::strtod(buffer, nullptr) == d) break;
  }
  return buffer;
}

}  // namespace

// Types the markers in one pass over the tokens, tracking the parenthesis depth and the clause.
// For each marker the first match decides: its column in an INSERT row, the left side of an IN
// list, the operand beside it, and otherwise NVARCHAR. The result has `count` entries whatever the
// text holds, and `mandatory`, if given, gets the same size.
std::vector<ColumnType> inferParameterTypes(sqlite3* db, const std::string& sql, int count, int level,
                                            std::vector<bool>* mandatory) {
  const ColumnType nvarchar = columnTypeOf(nullptr, level);
  std::vector<ColumnType> types(static_cast<std::size_t>(count > 0 ? count : 0), nvarchar);
  if (mandatory != nullptr) mandatory->assign(types.size(), false);
  std::vector<Token> tokens;
  // A text that does not end a literal is refused where it runs; the
  // tokens before the literal type what they can meanwhile.
  (void)tokenize(sql, tokens);
  const auto nameAt = [&](std::size_t i) { return nameOf(sql, tokens[i]); };
  std::string table;
  // Takes the first name behind INTO, UPDATE or FROM, so in a join only the first table's columns
  // give types. A "FROM (" is passed over, and the search goes on inside the subquery.
  for (std::size_t i = 0; i + 1 < tokens.size() && table.empty(); ++i) {
    if ((isWord(tokens[i], "INTO") || isWord(tokens[i], "UPDATE") || isWord(tokens[i], "FROM")) &&
        isName(tokens[i + 1]))
      table = nameAt(i + 1);
  }
  // Without a table a marker is typed by literals alone.
  const Columns columns = table.empty() ? Columns() : columnsOf(db, table);
  const auto typeOf = [&](const std::string& name) {
    auto it = columns.declared.find(name);
    return it == columns.declared.end() ? nvarchar : columnTypeOf(it->second.c_str(), level);
  };
  // Gives the declared type as text, empty for an unknown column, for the two operand helpers
  // below.
  const std::function<std::string(const Token&)> declaredOf = [&](const Token& t) {
    auto it = columns.declared.find(nameOf(sql, t));
    return it == columns.declared.end() ? std::string() : it->second;
  };

  // INSERT: the column list, or every column in order.
  std::vector<std::string> insertColumns;
  bool insert = !tokens.empty() && isWord(tokens[0], "INSERT");
  if (insert) {
    std::size_t i = 0;
    while (i < tokens.size() && !(isName(tokens[i]) && nameAt(i) == table)) ++i;
    // `i` stands on the table's name, or at the end if it was not found. A parenthesis right
    // behind the name opens a column list; without one the values follow the table's own order.
    if (i + 1 < tokens.size() && isOperator(tokens[i + 1], "(")) {
      for (i += 2; i < tokens.size() && !isOperator(tokens[i], ")"); ++i)
        if (isName(tokens[i])) insertColumns.push_back(nameAt(i));
    } else {
      insertColumns = columns.names;
    }
  }

  std::size_t param = 0;
  int depth = 0;
  // Position within the current VALUES row, which is also the index into insertColumns.
  std::size_t element = 0;
  bool inValues = false;
  // Between SET and WHERE of an UPDATE, `col = ?` assigns the value.
  bool inSet = false;
  ColumnType inType = nvarchar;
  int inDepth = -1;
  for (std::size_t i = 0; i < tokens.size() && param < types.size(); ++i) {
    const Token& t = tokens[i];
    if (isWord(t, "VALUES")) inValues = insert;
    // Only at depth 0, so that a WHERE inside a subquery does not end the SET list.
    if (depth == 0 && (isWord(t, "SET") || isWord(t, "WHERE"))) inSet = isWord(t, "SET");
    if (isOperator(t, "(")) {
      ++depth;
      // Every row of a multi-row VALUES starts again at the first column. Commas count at depth 1
      // only: in VALUES (COALESCE(?, 1), ?) the second marker is element 1, and the first one, at
      // depth 2, is typed by its surroundings.
      if (inValues && depth == 1) element = 0;
      if (i >= 2 && isWord(tokens[i - 1], "IN")) {
        // The list's markers take the type of what it is matched against:
        // a column's own, or a computed value's class ("1 IN (?, ?)").
        const MarkerOperand operand = inListOperand(sql, tokens, i - 1, declaredOf);
        inType = nvarchar;
        if (!operand.declared.empty()) {
          inType = columnTypeOf(operand.declared.c_str(), level);
          inType.boundAsNumber = !operand.column && inType.code == 5;
        } else if (isName(tokens[i - 2])) {
          inType = typeOf(nameAt(i - 2));
        }
        // Remembers the depth of the list, so a marker nested deeper, as in a function call, does
        // not take the list's type.
        inDepth = depth;
      }
    } else if (isOperator(t, ")")) {
      // Must be compared before the depth goes down, since inDepth was taken after it went up.
      if (depth == inDepth) inDepth = -1;
      --depth;
    } else if (isOperator(t, ",") && inValues && depth == 1) {
      ++element;
    }
    if (t.kind != TokenKind::Marker) continue;
    ColumnType type = nvarchar;
    std::string target;  // the column the value goes into
    if (inValues && depth == 1 && element < insertColumns.size()) {
      type = typeOf(insertColumns[element]);
      target = insertColumns[element];
    } else if (inDepth >= 0 && depth == inDepth) {
      type = inType;
    } else {
      const MarkerOperand operand = markerOperand(sql, tokens, i, declaredOf);
      if (!operand.declared.empty()) {
        type = columnTypeOf(operand.declared.c_str(), level);
        // Compared with a computed number, the value is one (a DECIMAL's
        // text would compare as text).
        type.boundAsNumber = operand.comparison && !operand.column && type.code == 5;
      } else if (i >= 2 && comparesValues(tokens[i - 1]) && isName(tokens[i - 2])) {
        type = typeOf(nameAt(i - 2));
      }
      // This affects `mandatory` only, as the type is settled above. In UPDATE T SET A = ? WHERE B
      // = ? the first marker has the target A; the second stores nothing and has none.
      if (inSet && depth == 0 && i >= 2 && isOperator(tokens[i - 1], "=") && isName(tokens[i - 2]))
        target = nameAt(i - 2);
    }
    if (mandatory != nullptr && !target.empty()) (*mandatory)[param] = columns.mandatory.count(target) != 0;
    // Advances once per marker, which keeps the types in the order the markers stand in. Entries
    // without a marker keep the NVARCHAR they started with.
    types[param++] = type;
  }
  return types;
}

// Writes a 16-byte decimal as plain digits without an exponent. The sign is the top bit, the next
// 14 bits are the exponent with 6176 added, and the low 113 bits are the coefficient. False means
// that the field holds no number, and `text` is then unchanged.
bool decimalToText(const unsigned char* bid, std::string& text) {
  const std::uint64_t low = readLE(bid, 8);
  const std::uint64_t high = readLE(bid + 8, 8);
  // NULL, NaN and the infinities all have bits 60 to 62 set.
  if ((high >> 60 & 0x7) == 0x7) return false;
  const bool negative = (high >> 63) != 0;
  const int exponent = static_cast<int>(high >> 49 & 0x3FFF) - 6176;
  unsigned __int128 coefficient = static_cast<unsigned __int128>(high & ((1ull << 49) - 1)) << 64 | low;
  std::string digits;
  // A do loop, so that a zero coefficient still gives one digit.
  do {
    digits.insert(digits.begin(), static_cast<char>('0' + static_cast<int>(coefficient % 10)));
    coefficient /= 10;
  } while (coefficient != 0);
  if (exponent >= 0) {
    digits.append(static_cast<std::size_t>(exponent), '0');
  } else {
    const std::size_t scale = static_cast<std::size_t>(-exponent);
    // Pads with zeros until one digit is left before the point. Coefficient 5 with exponent -3
    // becomes "0005" and then "0.005". Trailing zeros stay: 1200 with exponent -2 gives "12.00".
    if (digits.size() <= scale) digits.insert(0, scale - digits.size() + 1, '0');
    digits.insert(digits.size() - scale, 1, '.');
  }
  text = (negative ? "-" : "") + digits;
  return true;
}

// Reads one row of `count` fields, each a type code followed by its data. `p` moves past the row,
// so the next call can read the next one. After a failure `p` stands inside the row and `row` is
// filled only in part, so neither can be used further.
bool decodeRow(const unsigned char*& p, const unsigned char* end, std::size_t count, std::vector<ParamValue>& row,
               std::string& error) {
  // Every value starts as NULL, so the NULL cases below simply go on to the next field.
  row.assign(count, ParamValue());
  for (std::size_t f = 0; f < count; ++f) {
    if (p >= end) return fail(error, "parameter row cut short");
    const int code = *p++;
    ParamValue& v = row[f];
    if (code >= 128) continue;  // NULL: the code alone
    // Compares the bytes that are left instead of forming p + n, which could point far beyond the
    // buffer when a length comes from the client.
    const auto need = [&](std::size_t n) { return static_cast<std::size_t>(end - p) >= n; };
    switch (code) {
      case 1: case 2: case 3: case 4: {
        static const int kWidth[] = {0, 1, 2, 4, 8};
        const int width = kWidth[code];
        if (!need(static_cast<std::size_t>(width))) return fail(error, "parameter row cut short");
        std::uint64_t raw = readLE(p, width);
        std::int64_t value;
        if (code == 1) {
          value = static_cast<std::int64_t>(raw);  // TINYINT is unsigned
        } else {
          // Moves the sign bit to the top and back down to extend it: FE FF in two bytes is
          // 0xFFFE, and the shift of 48 makes it -2.
          const int shift = 64 - 8 * width;
          value = static_cast<std::int64_t>(raw << shift) >> shift;
        }
        v.kind = ParamValue::Integer;
        v.integer = value;
        p += width;
        break;
      }
      case 5: {
        if (!need(16)) return fail(error, "parameter row cut short");
        std::string text;
        // NULL is announced by the type code, so a decimal with the NULL or NaN bit pattern is
        // refused here and not read as NULL.
        if (!decimalToText(p, text)) return fail(error, "invalid decimal parameter");
        v.kind = ParamValue::Text;
        v.bytes = text;
        p += 16;
        break;
      }
      case 6: case 7: {
        const int width = code == 6 ? 4 : 8;
        if (!need(static_cast<std::size_t>(width))) return fail(error, "parameter row cut short");
        v.kind = ParamValue::Double;
        if (width == 4) {
          float f32;
          // The field can start at any address, so it is copied and not read through a float
          // pointer.
          std::memcpy(&f32, p, 4);
          v.real = f32;
        } else {
          std::memcpy(&v.real, p, 8);
        }
        p += width;
        break;
      }
      case 8: case 9: case 10: case 11: case 12: case 13: case 29: case 30: case 33: case 35: case 48: case 49: case 52: case 55: {
        if (!need(1)) return fail(error, "parameter row cut short");
        std::size_t length = *p++;
        // Lengths up to 245 are the indicator byte itself; 246 and 247 announce two or four length
        // bytes. F6 2C 01 is a length of 300.
        if (length == 246 || length == 247) {
          const int width = length == 246 ? 2 : 4;
          if (!need(static_cast<std::size_t>(width))) return fail(error, "parameter row cut short");
          length = static_cast<std::size_t>(readLE(p, width));
          p += width;
        } else if (length > 245) {
          if (length == 255) continue;  // NULL
          return fail(error, "invalid length indicator");
        }
        if (!need(length)) return fail(error, "parameter row cut short");
        const std::string raw(reinterpret_cast<const char*>(p), length);
        p += length;
        // Binary types keep their bytes as sent. Character types are changed from CESU-8 to UTF-8,
        // the form that the rest of the conversion and SQLite work with.
        const bool binary = code == 12 || code == 13 || code == 33 || code == 48 || code == 49;
        v.kind = binary ? ParamValue::Blob : ParamValue::Text;
        v.bytes = binary ? raw : cesu8ToUtf8(raw);
        break;
      }
      case 77:
        // A Kuvo table's placeholder: the table travels in parts of its own.
        break;
      case 25: case 26: case 27: {
        // The kind comes from the column: a BLOB is announced as 25 too.
        if (!need(9)) return fail(error, "parameter row cut short");
        v.kind = ParamValue::Lob;
        v.lobOptions = p[0];
        // For a LOB, `ticks` and `integer` are reused for the two 32-bit numbers behind the
        // options byte. The unsigned cast on the top byte makes the whole expression unsigned, so
        // a value from 2^31 on does not turn negative.
        v.ticks = static_cast<std::int64_t>(p[1] | p[2] << 8 | p[3] << 16 | static_cast<std::uint32_t>(p[4]) << 24);
        v.integer = static_cast<std::int64_t>(p[5] | p[6] << 8 | p[7] << 16 | static_cast<std::uint32_t>(p[8]) << 24);
        p += 9;
        break;
      }
      case 28: {
        if (!need(1)) return fail(error, "parameter row cut short");
        const unsigned char b = *p++;
        // 1 and 0xFF are NULL; 0 FALSE; anything else TRUE.
        if (b == 1 || b == 0xFF) continue;
        v.kind = ParamValue::Integer;
        v.integer = b == 0 ? 0 : 1;
        break;
      }
      case 14: case 15: case 16: {
        const int width = code == 16 ? 8 : 4;
        if (!need(static_cast<std::size_t>(width))) return fail(error, "parameter row cut short");
        const unsigned char* field = p;
        // `p` is moved before the field is read, so that a NULL, which goes straight on to the
        // next field, leaves it in the right place.
        p += width;
        DateTimeValue dt;
        const LegacyField read = readLegacyField(code, field, dt);
        if (read == LegacyField::Null) continue;
        if (read == LegacyField::Invalid) return fail(error, "invalid date or time field of type " + std::to_string(code));
        setDateTime(v, dt);
        break;
      }
      case 61: case 62: case 63: case 64: {
        const int width = code <= 62 ? 8 : 4;
        if (!need(static_cast<std::size_t>(width))) return fail(error, "parameter row cut short");
        std::int64_t stored = static_cast<std::int64_t>(readLE(p, width));
        // Four-byte values are signed, so one with the top bit set becomes negative and is refused
        // by the range check below.
        if (width == 4) stored = static_cast<std::int32_t>(static_cast<std::uint32_t>(stored));
        p += width;
        // Each type has two NULL values: 0 and the number just above its last valid one. For type
        // 63 the last valid 3652061 is 9999-12-31, and 3652062 is NULL.
        static const std::int64_t kUpperNull[] = {3155380704000000001LL, 315538070401LL, 3652062LL, 86402LL};
        if (stored == 0 || stored == kUpperNull[code - 61]) continue;
        if (stored < 0 || stored > kUpperNull[code - 61])
          return fail(error, "invalid date or time value " + std::to_string(stored) + " of type " + std::to_string(code));
        // Stored values count from 1, since 0 is taken by NULL. For type 62 the stored 86401
        // becomes n = 86400 seconds, which is day 1 at midnight, 0001-01-02 00:00:00. For type 64
        // the same 86401 is the end of the day, 24:00:00.
        const std::int64_t n = stored - 1;
        DateTimeValue dt;
        if (code == 61) {
          dt = DateTimeValue{ParamValue::Timestamp, n / kTicksPerDay, n % kTicksPerDay};
        } else if (code == 62) {
          dt = DateTimeValue{ParamValue::Timestamp, n / 86400, n % 86400 * kTicksPerSecond};
        } else if (code == 63) {
          dt = DateTimeValue{ParamValue::Date, n, 0};
        } else {
          dt = DateTimeValue{ParamValue::Time, 0, n * kTicksPerSecond};
        }
        setDateTime(v, dt);
        break;
      }
      default:
        return fail(error, "unsupported parameter type code " + std::to_string(code));
    }
  }
  return true;
}

// Converts a decoded value to the type of its marker. `out` ends up as an Integer, Double, Text,
// Blob or Null, the kinds that bindValue handles. NULL passes for every type; whether a column
// accepts it is not checked here.
bool convertTo(const ColumnType& type, const ParamValue& in, ParamValue& out, std::string& error) {
  out = ParamValue();
  if (in.kind == ParamValue::Null) return true;
  // The value as text, used both to parse numbers from it and to name it in messages. For dates
  // and times it is the text setDateTime made.
  const std::string shown = in.kind == ParamValue::Integer ? std::to_string(in.integer)
                            : in.kind == ParamValue::Double ? doubleText(in.real)
                                                            : in.bytes;
  switch (type.code) {
    case 1: case 2: case 3: case 4: case 28: {
      std::int64_t v = 0;
      if (in.kind == ParamValue::Integer) {
        v = in.integer;
      } else if (in.kind == ParamValue::Blob) {
        return fail(error, "invalid number: binary value");
      } else if (type.truthValue && (trimmed(shown) == "TRUE" || trimmed(shown) == "true")) {
        v = 1;
      } else if (type.truthValue && (trimmed(shown) == "FALSE" || trimmed(shown) == "false")) {
        v = 0;
      } else if (!parseInteger(in.kind == ParamValue::Text ? trimmed(shown) : shown, v)) {
        // A whole number beyond 64 bits (an unsigned 64-bit value travels
        // as a DECIMAL) is beyond the type, not of the wrong form.
        return fail(error, (wholeNumber(shown) ? "numeric overflow: " : "invalid number: ") + shown);
      }
      // Any number other than 0 is true, so 5 is stored as 1 and no range applies.
      if (type.truthValue) {
        out.kind = ParamValue::Integer;
        out.integer = v != 0 ? 1 : 0;
        return true;
      }
      // Both tables are indexed by the type code, and entry 0 only fills the first place. Type 1
      // is unsigned: 255 fits, while 256 and -1 overflow.
      static const std::int64_t kLow[] = {0, 0, -32768, -2147483648LL, std::numeric_limits<std::int64_t>::min()};
      static const std::int64_t kHigh[] = {0, 255, 32767, 2147483647LL, std::numeric_limits<std::int64_t>::max()};
      if (v < kLow[type.code] || v > kHigh[type.code]) return fail(error, "numeric overflow: " + shown);
      out.kind = ParamValue::Integer;
      out.integer = v;
      return true;
    }
    case 5: {
      if (in.kind == ParamValue::Blob) return fail(error, "invalid decimal: binary value");
      const std::string text = trimmed(shown);
      out.kind = ParamValue::Text;
      // A fixed DECIMAL(p, s) keeps s fraction digits and p - s before them.
      if (type.fraction != 32767 && type.length > 0)
        return fitDecimalValue(shown, type.length, type.fraction, out.bytes, error);
      // The 16 bytes serve only as a check that the text is a decimal the type can hold. What goes
      // on is the text itself, so "1.50" keeps its last zero.
      unsigned char check[16];
      if (!decimalFromText(text, check)) return fail(error, "invalid decimal: " + shown);
      if (type.boundAsNumber) {
        // As SQLite reads the same digits written as a literal.
        out.kind = ParamValue::Double;
        out.real = std::strtod(text.c_str(), nullptr);
        return true;
      }
      out.bytes = text;
      return true;
    }
    case 6: case 7: {
      double d = in.real;
      if (in.kind == ParamValue::Integer) {
        d = static_cast<double>(in.integer);
      } else if (in.kind != ParamValue::Double) {
        const std::string text = trimmed(shown);
        char* end = nullptr;
        // The number must use up the whole text, so "1.5x" is refused, and so is a text with a
        // zero character inside.
        d = std::strtod(text.c_str(), &end);
        if (in.kind == ParamValue::Blob || text.empty() || end != text.c_str() + text.size())
          return fail(error, "invalid number: " + shown);
      }
      // No column holds a NaN: it would be stored as NULL.
      if (std::isnan(d) || (type.code == 6 && std::isfinite(d) && std::fabs(d) > std::numeric_limits<float>::max()))
        return fail(error, "numeric overflow: " + shown);
      out.kind = ParamValue::Double;
      // Rounds to float precision, so the value stored is the one a 4-byte column would hold: 0.1
      // becomes about 0.10000000149.
      out.real = type.code == 6 ? static_cast<double>(static_cast<float>(d)) : d;
      return true;
    }
    case 25: case 26: case 27: case 51:
      out.kind = ParamValue::Blob;
      // Text was changed to UTF-8 when it was decoded, and here it goes back to CESU-8, except for
      // type 27, which takes its bytes unchanged. Numbers are stored as their digits.
      out.bytes = in.kind == ParamValue::Text && type.code != 27 ? utf8ToCesu8(in.bytes) : in.kind == ParamValue::Lob ? in.bytes : shown;
      return true;
    case 12:
    case 13:
    case 48:
    case 49:
      out.kind = ParamValue::Blob;
      out.bytes = in.kind == ParamValue::Blob || in.kind == ParamValue::Text ? in.bytes : shown;
      return true;
    case 14: case 15: case 16: case 61: case 62: case 63: case 64: {
      if (in.kind == ParamValue::Date || in.kind == ParamValue::Time || in.kind == ParamValue::Timestamp) {
        const bool toDate = type.code == 14 || type.code == 63;
        const bool toTime = type.code == 15 || type.code == 64;
        // A time has no date to offer and a date no time, so these pairs are refused. A timestamp
        // converts to either by dropping the other half, and a date becomes a timestamp at
        // midnight, as its ticks are 0.
        if (in.kind == ParamValue::Time && !toTime) return fail(error, "a time is no date: " + shown);
        if (in.kind == ParamValue::Date && toTime) return fail(error, "a date is no time: " + shown);
        const ParamValue::Kind kind = toDate ? ParamValue::Date : toTime ? ParamValue::Time : ParamValue::Timestamp;
        out.kind = ParamValue::Text;
        out.bytes = dateTimeText(kind, in.integer, in.ticks, !type.wholeSeconds);
        return true;
      }
      if (in.kind != ParamValue::Text || !isDateTimeText(type.code, trimmed(in.bytes)))
        return fail(error, "invalid date or time: " + shown);
      out.kind = ParamValue::Text;
      // Text that passed the check is stored as the client wrote it, less the outer blanks, and
      // not brought into the form dateTimeText writes.
      out.bytes = trimmed(in.bytes);
      return true;
    }
    // Character columns take numbers, dates and times as text. Text itself is not trimmed here, as
    // blanks are part of the value.
    default:
      if (in.kind == ParamValue::Blob) return fail(error, "binary value for a character column");
      out.kind = ParamValue::Text;
      out.bytes = shown;
      return true;
  }
}

// Binds one converted value and returns SQLite's result code. With `lasting`, SQLite keeps a
// pointer into value.bytes, so the value must stay in place and unchanged until the marker is
// bound again or the statement is finalized; otherwise SQLite makes a copy.
int bindValue(sqlite3_stmt* statement, int index, const ParamValue& value, bool lasting) {
  const auto keep = lasting ? SQLITE_STATIC : SQLITE_TRANSIENT;
  switch (value.kind) {
    case ParamValue::Integer:
      return sqlite3_bind_int64(statement, index, value.integer);
    case ParamValue::Double:
      return sqlite3_bind_double(statement, index, value.real);
    case ParamValue::Text:
      // data() of an empty string is not a null pointer, so an empty text or blob is bound as an
      // empty value. A null pointer would bind NULL.
      return sqlite3_bind_text(statement, index, value.bytes.data(), static_cast<int>(value.bytes.size()), keep);
    case ParamValue::Blob:
      return sqlite3_bind_blob(statement, index, value.bytes.data(), static_cast<int>(value.bytes.size()), keep);
    // Dates, times and LOBs that did not go through convertTo would end up here as NULL.
    default:
      return sqlite3_bind_null(statement, index);
  }
}

}  // namespace TestServer
