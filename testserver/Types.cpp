#include "Types.hpp"

#include <sqlite3.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <set>

#include "DecimalArithmetic.hpp"
#include "SqlCallbacks.hpp"
#include "SqlText.hpp"
#include "Text.hpp"

namespace TestServer {

namespace {

enum Code : int {
  kTinyint = 1, kSmallint = 2, kInt = 3, kBigint = 4, kDecimal = 5, kReal = 6, kDouble = 7, kChar = 8,
  kVarchar = 9, kNchar = 10, kNvarchar = 11, kBinary = 12, kVarbinary = 13, kDate = 14, kTime = 15, kTimestamp = 16,
  kNclob = 26, kBoolean = 28, kTable = 45, kKuvostruct = 49, kText = 51, kLongdate = 61, kSeconddate = 62,
  kDaydate = 63, kSecondtime = 64,
};

// The most digits a DECIMAL(p, s) column declares.
constexpr int kMostDecimalDigits = 38;

struct Declared {
  const char* name;
  int code;
  std::int16_t length;  // when the declaration gives none
};

// DATE and TIME (and DAYDATE and SECONDTIME) take the legacy codes below
// data format version 3, TIMESTAMP and SECONDDATE at version 0, where the
// client does not read the integer date types.
const Declared kDeclared[] = {
    {"TINYINT", kTinyint, 3},       {"SMALLINT", kSmallint, 5},     {"INTEGER", kInt, 10},
    {"INT", kInt, 10},              {"BIGINT", kBigint, 19},        {"DECIMAL", kDecimal, 34},
    {"DEC", kDecimal, 34},          {"DECIMAL_TEXT", kDecimal, 34},          {"REAL", kReal, 7},             {"DOUBLE", kDouble, 15},
    {"FLOAT", kDouble, 15},         {"CHAR", kChar, 1},             {"VARCHAR", kVarchar, 5000},
    {"NCHAR", kNchar, 1},           {"NVARCHAR", kNvarchar, 5000},  {"TEXT", kText, 0},
    {"VARBINARY", kVarbinary, 5000}, {"BINARY", kBinary, 1},        {"BOOLEAN", kBoolean, 1},
    {"VARBINARY_BLOB", kVarbinary, 5000}, {"BINARY_BLOB", kBinary, 1},
    {"DATE", kDaydate, 10},
    {"TIME", kSecondtime, 8},       {"TIMESTAMP", kLongdate, 27},   {"SECONDDATE", kSeconddate, 19},
    {"DAYDATE", kDaydate, 10},      {"SECONDTIME", kSecondtime, 8}, {"LONGDATE", kLongdate, 27},
    // A Kuvo structure: a byte image, stored as a blob.
    {"KUVOSTRUCT", kKuvostruct, 5000},
    // A table output parameter of a procedure: 8 bytes the client does not read.
    {"TABLE", kTable, 8},
    // A Kuvo stream parameter (its table handle's image) and a Kuvo table
    // parameter (a one-byte placeholder; the table travels apart).
    {"KUVOSTREAM", 48, 5000},       {"KUVO_ITAB", 77, 1},
    {"CLOB", 25, 0},                {"NCLOB", 26, 0},               {"BLOB", 27, 0},
};

int legacyCode(int code, int level) {
  // A client reads BOOLEAN columns from data format version 7 on; below it
  // truth values travel as TINYINT 0 and 1.
  if (code == kBoolean && level != 7) return kTinyint;
  switch (code) {
    case kDaydate: return level < 3 ? kDate : code;
    case kSecondtime: return level < 3 ? kTime : code;
    case kLongdate:
    case kSeconddate: return level < 1 ? kTimestamp : code;
    // TEXT is a character LOB; a parameter of its code is read from data
    // format version 1 on.
    case kText: return level < 1 ? kNclob : code;
    default: return code;
  }
}

std::string upper(const std::string& s) {
  std::string out;
  for (char c : s) out += static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return out;
}

void putLE(RowOut& out, std::uint64_t v, int width) {
  unsigned char* at = out.take(static_cast<std::size_t>(width));
  if (at == nullptr) return;
  for (int i = 0; i < width; ++i) at[i] = static_cast<unsigned char>(v >> (8 * i));
}

void putByte(RowOut& out, unsigned char b) {
  if (unsigned char* at = out.take(1)) *at = b;
}

void putBytes(RowOut& out, const unsigned char* data, std::size_t length) {
  unsigned char* at = out.take(length);
  if (at != nullptr && length > 0) std::memcpy(at, data, length);
}

void putFill(RowOut& out, std::size_t count, unsigned char b) {
  if (unsigned char* at = out.take(count)) std::memset(at, b, count);
}

// The length prefix of a variable-length value, then its bytes.
void putVariable(RowOut& out, const unsigned char* data, std::size_t length) {
  if (length <= 245) {
    putByte(out, static_cast<unsigned char>(length));
  } else if (length <= 65535) {
    putByte(out, 246);
    putLE(out, length, 2);
  } else {
    putByte(out, 247);
    putLE(out, length, 4);
  }
  putBytes(out, data, length);
}

// Whether `cache` holds the bytes of this text; keeping them.
bool cached(const ValueCache* cache, const char* text, std::size_t length) {
  return cache != nullptr && cache->size != 0 && cache->text.size() == length &&
         std::memcmp(cache->text.data(), text, length) == 0;
}

void remember(ValueCache* cache, const char* text, std::size_t length, const unsigned char* bytes,
              std::size_t size) {
  if (cache == nullptr) return;
  cache->text.assign(text, length);
  std::memcpy(cache->bytes, bytes, size);
  cache->size = size;
}

// The value as text, read exactly: integers in decimal, reals in the
// shortest form that reads back the same.
std::string textOf(sqlite3_value* value) {
  switch (sqlite3_value_type(value)) {
    case SQLITE_INTEGER:
      return std::to_string(sqlite3_value_int64(value));
    case SQLITE_FLOAT: {
      char buffer[40];
      const double d = sqlite3_value_double(value);
      for (int digits = 15; digits <= 17; ++digits) {
        std::snprintf(buffer, sizeof buffer, "%.*g", digits, d);
        if (std::strtod(buffer, nullptr) == d) break;
      }
      return buffer;
    }
    default: {
      const unsigned char* text = sqlite3_value_text(value);
      return text == nullptr ? std::string() : std::string(reinterpret_cast<const char*>(text),
                                                           static_cast<std::size_t>(sqlite3_value_bytes(value)));
    }
  }
}

// Integer arithmetic past 64 bits goes on in doubles: a whole double beyond
// them is a value beyond the type, not one of the wrong form.
bool beyond64Bits(sqlite3_value* value, int storage) {
  if (storage != SQLITE_FLOAT) return false;
  const double d = sqlite3_value_double(value);
  return std::isinf(d) || (d == std::trunc(d) && (d < -9223372036854775808.0 || d >= 9223372036854775808.0));
}

// An integer value by value: integers as they are, reals and numeric texts
// only when they hold a whole number ("1.5E+3" is 1500).
// `storage`: the value's SQLite type, which the caller has at hand.
bool integerOf(sqlite3_value* value, int storage, std::int64_t& out) {
  if (storage == SQLITE_INTEGER) {
    out = sqlite3_value_int64(value);
    return true;
  }
  double d;
  if (storage == SQLITE_FLOAT) {
    d = sqlite3_value_double(value);
  } else {
    const std::string text = textOf(value);
    char* end = nullptr;
    errno = 0;
    const long long exact = std::strtoll(text.c_str(), &end, 10);
    if (!text.empty() && *end == '\0' && errno == 0) {
      out = exact;
      return true;
    }
    end = nullptr;
    d = std::strtod(text.c_str(), &end);
    if (text.empty() || end == nullptr || *end != '\0') return false;
  }
  if (!std::isfinite(d) || d != std::trunc(d) || d < -9223372036854775808.0 || d >= 9223372036854775808.0)
    return false;
  out = static_cast<std::int64_t>(d);
  return true;
}

bool fail(std::string& error, const std::string& text) {
  error = text;
  return false;
}

// Up to `most` decimal digits (at least one) at [p, end) into `value`.
bool readNumber(const char*& p, const char* end, int most, int& value) {
  value = 0;
  int n = 0;
  while (p < end && n < most && *p >= '0' && *p <= '9') {
    value = value * 10 + (*p++ - '0');
    ++n;
  }
  return n > 0;
}

bool expect(const char*& p, const char* end, char c) {
  if (p >= end || *p != c) return false;
  ++p;
  return true;
}

// "YYYY-MM-DD", "HH:MM:SS[.fffffff]" or both separated by a blank or 'T'.
// Rows are parsed on every fetch, so no stream or scanf is involved.
bool parseDateTime(const char* p, std::size_t length, bool wantDate, bool wantTime, std::int64_t& days,
                   std::int64_t& ticks) {
  const char* end = p + length;
  days = 0;
  ticks = 0;
  if (wantDate) {
    int y, mo, d;
    if (!readNumber(p, end, 4, y) || !expect(p, end, '-') || !readNumber(p, end, 2, mo) || !expect(p, end, '-') ||
        !readNumber(p, end, 2, d))
      return false;
    if (y < 1 || y > 9999 || mo < 1 || mo > 12 || d < 1 || d > 31) return false;
    // Rows of one column often share their day.
    thread_local int lastDate = -1;
    thread_local std::int64_t lastDays = 0;
    const int date = (y * 16 + mo) * 32 + d;
    if (date != lastDate) {
      lastDays = dayNumber(y, mo, d);
      lastDate = date;
    }
    days = lastDays;
    if (p < end && (*p == ' ' || *p == 'T')) ++p;
  }
  if (p >= end) return !wantTime || wantDate;
  if (!wantTime) return false;
  int h, mi, s;
  if (!readNumber(p, end, 2, h) || !expect(p, end, ':') || !readNumber(p, end, 2, mi) || !expect(p, end, ':') ||
      !readNumber(p, end, 2, s))
    return false;
  if (h > 24 || mi > 59 || s > 59) return false;
  ticks = (h * 3600LL + mi * 60LL + s) * 10000000LL;
  if (p < end && *p == '.') {
    std::int64_t scale = 1000000;
    for (++p; p < end && *p >= '0' && *p <= '9'; ++p) {
      ticks += (*p - '0') * scale;
      scale /= 10;
    }
  }
  return p == end;
}

bool parseDateTime(const std::string& text, bool wantDate, bool wantTime, std::int64_t& days, std::int64_t& ticks) {
  return parseDateTime(text.data(), text.size(), wantDate, wantTime, days, ticks);
}

// The bytes of a TEXT value, without a copy; null for other storage classes.
const char* textView(sqlite3_value* value, int storage, std::size_t& length) {
  if (storage != SQLITE_TEXT) return nullptr;
  const char* text = reinterpret_cast<const char*>(sqlite3_value_text(value));
  length = static_cast<std::size_t>(sqlite3_value_bytes(value));
  return text;
}

bool hasSupplementary(const char* p, std::size_t length) {
  std::size_t i = 0;
  // Eight bytes of ASCII at a time: the common text of a row.
  for (; length - i >= 8; i += 8) {
    std::uint64_t word;
    std::memcpy(&word, p + i, 8);
    if ((word & 0x8080808080808080ull) != 0) break;
  }
  for (; i < length; ++i)
    if (static_cast<unsigned char>(p[i]) >= 0xF0) return true;
  return false;
}

}  // namespace

bool isDateTimeText(int code, const std::string& text) {
  std::int64_t days, ticks;
  const bool time = code == kSecondtime || code == kTime;
  const bool date = code == kDaydate || code == kDate;
  return parseDateTime(text, !time, !date, days, ticks);
}

bool decimalFromText(const char* text, std::size_t size, unsigned char (&out)[16]);

namespace {

// Eight bytes, lowest first, in one store where the machine's order allows:
// bytes stored one by one and read back as a whole stall the reader.
void storeLE64(unsigned char* out, std::uint64_t v) {
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
  std::memcpy(out, &v, 8);
#else
  for (int b = 0; b < 8; ++b) out[b] = static_cast<unsigned char>(v >> (8 * b));
#endif
}

// Words after which DEC names a table, column or index, not a type.
bool namesAnObject(const std::string& previous) {
  static const char* const kWords[] = {"TABLE", "INTO", "FROM", "JOIN", "UPDATE", "INDEX", "VIEW", "ON", "EXISTS",
                                       "SELECT", "WHERE", "BY", "COLUMN", "ADD", "AND", "OR", "NOT", "SET", "TO"};
  for (const char* w : kWords)
    if (previous == w) return true;
  return false;
}

}  // namespace

std::string keepDecimalDigits(const std::string& ddl) {
  std::string out;
  out.reserve(ddl.size() + 16);
  // The last word before the current position, when nothing but blanks
  // came after it (a column name before its type, or AS in a CAST).
  std::string previous;
  for (std::size_t i = 0; i < ddl.size();) {
    const char c = ddl[i];
    if (c == '\'' || c == '"' || c == '`' || c == '[') {
      const char close = c == '[' ? ']' : c;
      const std::size_t end = ddl.find(close, i + 1);
      const std::size_t stop = end == std::string::npos ? ddl.size() : end + 1;
      out.append(ddl, i, stop - i);
      i = stop;
      previous = "\"";  // a quoted name
      continue;
    }
    if (std::isalpha(static_cast<unsigned char>(c)) || c == '_') {
      std::size_t end = i;
      while (end < ddl.size() && (std::isalnum(static_cast<unsigned char>(ddl[end])) || ddl[end] == '_')) ++end;
      const std::string word = upper(ddl.substr(i, end - i));
      const bool typePlace = !previous.empty() && !namesAnObject(previous);
      // NUMERIC affinity would turn '007' into 7 and measure '0.50' as 3
      // bytes: binary columns take BLOB affinity and keep the bytes given.
      if ((word == "BINARY" || word == "VARBINARY") && typePlace) {
        out += word + "_BLOB";
        previous.clear();
        i = end;
        continue;
      }
      const bool type = word == "DECIMAL" || (word == "DEC" && typePlace);
      if (!type) {
        out.append(ddl, i, end - i);
        previous = word;
        i = end;
        continue;
      }
      // TEXT affinity keeps the digits; the collation compares by value.
      out += "DECIMAL_TEXT";
      std::size_t next = end;
      while (next < ddl.size() && std::isspace(static_cast<unsigned char>(ddl[next]))) ++next;
      if (next < ddl.size() && ddl[next] == '(') {
        const std::size_t close = ddl.find(')', next);
        end = close == std::string::npos ? ddl.size() : close + 1;
        out.append(ddl, next, end - next);
      }
      if (previous != "AS") out += " COLLATE DECIMAL_VALUE";
      previous.clear();
      i = end;
      continue;
    }
    if (!std::isspace(static_cast<unsigned char>(c))) previous.clear();
    out += c;
    ++i;
  }
  return out;
}

namespace {

// Type names of other servers' tables taken as NVARCHAR, as the client reads
// them.
const char* const kTextNames[] = {"ALPHANUM", "SHORTTEXT"};

bool knownTypeName(const std::string& name) {
  for (const Declared& d : kDeclared)
    if (name == d.name) return true;
  for (const char* text : kTextNames)
    if (name == text) return true;
  return false;
}

// Words that open a table constraint, or a column constraint where a type
// could stand.
bool tableConstraint(const std::string& word) {
  return word == "CONSTRAINT" || word == "PRIMARY" || word == "UNIQUE" || word == "CHECK" || word == "FOREIGN";
}

bool columnConstraint(const std::string& word) {
  static const char* const kWords[] = {"CONSTRAINT", "NOT", "NULL", "PRIMARY", "UNIQUE", "CHECK", "DEFAULT",
                                       "COLLATE", "REFERENCES", "GENERATED", "AS"};
  for (const char* w : kWords)
    if (word == w) return true;
  return false;
}

// Types whose one argument is a length.
bool lengthType(const std::string& name) {
  static const char* const kNames[] = {"CHAR", "VARCHAR", "NCHAR", "NVARCHAR", "BINARY", "VARBINARY", "ALPHANUM",
                                       "SHORTTEXT"};
  for (const char* n : kNames)
    if (name == n) return true;
  return false;
}

// The longest length a column declares: what a four-byte length holds.
constexpr long long kLongestLength = 2147483647;

// The refusal of the type named at tokens[type], with the tokens up to `end`
// (exclusive) after it; `*after` is set to the first token past the type
// and its arguments.
std::string refusedType(const std::string& ddl, const std::vector<Token>& tokens, std::size_t type,
                        std::size_t end, std::size_t* after) {
  const auto text = [&](std::size_t from, std::size_t to) {
    return ddl.substr(tokens[from].begin, tokens[to].end - tokens[from].begin);
  };
  *after = type + 1;
  // A quoted name is no type name: "VARCHAR" names nothing.
  if (tokens[type].kind != TokenKind::Word || !knownTypeName(tokens[type].upper))
    return "invalid datatype: " + text(type, type);
  const std::string& name = tokens[type].upper;
  if (type + 1 >= end || tokens[type + 1].upper != "(") return std::string();
  std::size_t close = type + 1;
  int depth = 0;
  for (; close < end; ++close) {
    if (tokens[close].kind != TokenKind::Operator) continue;
    if (tokens[close].upper == "(") ++depth;
    if (tokens[close].upper == ")" && --depth == 0) break;
  }
  if (close >= end) return std::string();  // SQLite's to refuse
  *after = close + 1;
  const std::size_t count = close - type - 2;  // tokens inside the parenthesis
  const auto number = [&](std::size_t i, long long& value) {
    if (tokens[i].kind != TokenKind::Number) return false;
    const std::string digits = ddl.substr(tokens[i].begin, tokens[i].end - tokens[i].begin);
    // Past every bound, also past what a number here can hold.
    value = digits.find_first_not_of("0123456789") != std::string::npos || digits.size() > 18
                ? kLongestLength + 1
                : std::stoll(digits);
    return true;
  };
  long long first = 0;
  long long second = 0;
  if (lengthType(name)) {
    if (count != 1 || !number(type + 2, first) || first < 1 || first > kLongestLength)
      return "invalid datatype: " + text(type, close) + ": length 1 to " + std::to_string(kLongestLength);
  } else if (name == "DECIMAL" || name == "DEC") {
    // DECIMAL(p, s): p from 1 to the most digits, s up to p (a negative
    // scale rounds to tens). DECIMAL(p) alone has no scale to give it.
    const bool negative = count == 4 && tokens[type + 4].upper == "-" && number(type + 5, second);
    if (!(count == 3 || negative) || !number(type + 2, first) || tokens[type + 3].upper != "," ||
        !(negative || number(type + 4, second)) || first < 1 || first > kMostDecimalDigits || second > first)
      return "invalid datatype: " + text(type, close) + ": precision 1 to " + std::to_string(kMostDecimalDigits) +
             ", scale 0 to the precision";
  }
  return std::string();
}

// The refusal of the column definition at tokens [at, end): its name, then
// its type, then nothing or its constraints.
std::string refusedDefinition(const std::string& ddl, const std::vector<Token>& tokens, std::size_t at,
                              std::size_t end) {
  if (at >= end || (tokens[at].kind == TokenKind::Word && tableConstraint(tokens[at].upper))) return std::string();
  const std::size_t type = at + 1;
  if (type >= end || (tokens[type].kind == TokenKind::Word && columnConstraint(tokens[type].upper)) ||
      (tokens[type].kind != TokenKind::Word && tokens[type].kind != TokenKind::Quoted))
    return std::string();
  std::size_t after = type + 1;
  const std::string refusal = refusedType(ddl, tokens, type, end, &after);
  if (!refusal.empty()) return refusal;
  // A word after the type is no part of it (no type of two words is known):
  // taken as the type's, it would be dropped unseen.
  if (after < end && !(tokens[after].kind == TokenKind::Word && columnConstraint(tokens[after].upper)))
    return "invalid datatype: " + ddl.substr(tokens[type].begin, tokens[after].end - tokens[type].begin);
  return std::string();
}

// The refusal of the definitions of a parenthesis that opens at `open`.
std::string refusedDefinitions(const std::string& ddl, const std::vector<Token>& tokens, std::size_t open) {
  int depth = 0;
  std::size_t start = open + 1;
  for (std::size_t i = open; i < tokens.size(); ++i) {
    const Token& t = tokens[i];
    if (t.kind != TokenKind::Operator) continue;
    if (t.upper == "(") ++depth;
    const bool closing = t.upper == ")" && --depth == 0;
    if (!closing && !(t.upper == "," && depth == 1)) continue;
    const std::string refusal = refusedDefinition(ddl, tokens, start, i);
    if (!refusal.empty() || closing) return refusal;
    start = i + 1;
  }
  return std::string();
}

// The refusal of the first CAST(... AS type) whose type the server does not
// know: SQLite would take any name, most as a number.
std::string refusedCast(const std::string& sql, const std::vector<Token>& tokens) {
  for (std::size_t i = 0; i + 1 < tokens.size(); ++i) {
    if (tokens[i].kind != TokenKind::Word || tokens[i].upper != "CAST" || tokens[i + 1].upper != "(") continue;
    int depth = 0;
    std::size_t as = 0;
    std::size_t close = i + 1;
    for (; close < tokens.size(); ++close) {
      const Token& t = tokens[close];
      if (t.kind == TokenKind::Operator && t.upper == "(") ++depth;
      if (t.kind == TokenKind::Operator && t.upper == ")" && --depth == 0) break;
      if (depth == 1 && t.kind == TokenKind::Word && t.upper == "AS") as = close;
    }
    if (as == 0 || as + 1 >= close || close >= tokens.size()) continue;  // SQLite's to refuse
    std::size_t after = as + 2;
    std::string refusal = refusedType(sql, tokens, as + 1, close, &after);
    if (refusal.empty() && after < close)
      refusal = "invalid datatype: " + sql.substr(tokens[as + 1].begin, tokens[close - 1].end - tokens[as + 1].begin);
    if (!refusal.empty()) return refusal;
  }
  return std::string();
}

}  // namespace

std::string refusedColumnType(const std::string& ddl) {
  std::vector<Token> tokens;
  // A text that does not end its literals is SQLite's to refuse.
  if (!tokenize(ddl, tokens) || tokens.empty()) return std::string();
  const std::string cast = refusedCast(ddl, tokens);
  if (!cast.empty()) return cast;
  const auto word = [&](std::size_t i, const char* w) {
    return i < tokens.size() && tokens[i].kind == TokenKind::Word && tokens[i].upper == w;
  };
  std::size_t at = 0;
  const bool create = word(0, "CREATE");
  if (!create && !word(0, "ALTER")) return std::string();
  // CREATE [GLOBAL] [TEMPORARY | TEMP | COLUMN | ROW] TABLE
  for (at = 1; at < 4 && !word(at, "TABLE"); ++at) {
  }
  if (!word(at, "TABLE")) return std::string();
  ++at;
  if (word(at, "IF")) at += create ? 3 : 2;  // IF NOT EXISTS, IF EXISTS
  // The table's name, with its schema.
  ++at;
  while (at + 1 < tokens.size() && tokens[at].upper == ".") at += 2;
  if (create) return at < tokens.size() && tokens[at].upper == "(" ? refusedDefinitions(ddl, tokens, at) : std::string();
  if (!word(at, "ADD")) return std::string();
  ++at;
  if (word(at, "COLUMN")) ++at;
  if (at < tokens.size() && tokens[at].upper == "(") return refusedDefinitions(ddl, tokens, at);
  return refusedDefinition(ddl, tokens, at, tokens.size());
}

namespace {

// A decimal value as its sign, its significant digits without trailing
// zeros and the power of ten just above its first digit.
struct DecimalKey {
  int sign = 0;
  std::string digits;
  long adjusted = 0;
};

bool decimalKeyOf(const char* text, std::size_t size, DecimalKey& key) {
  unsigned char bid[16];
  if (!decimalFromText(text, size, bid)) return false;
  std::uint64_t low = 0, high = 0;
  for (int b = 7; b >= 0; --b) {
    low = low << 8 | bid[b];
    high = high << 8 | bid[8 + b];
  }
  long exponent = static_cast<long>(high >> 49 & 0x3FFF) - 6176;
  unsigned __int128 coefficient = static_cast<unsigned __int128>(high & ((1ull << 49) - 1)) << 64 | low;
  key = DecimalKey();
  if (coefficient == 0) return true;
  key.sign = (high >> 63) != 0 ? -1 : 1;
  while (coefficient % 10 == 0) {
    coefficient /= 10;
    ++exponent;
  }
  while (coefficient != 0) {
    key.digits.insert(key.digits.begin(), static_cast<char>('0' + static_cast<int>(coefficient % 10)));
    coefficient /= 10;
  }
  key.adjusted = static_cast<long>(key.digits.size()) + exponent;
  return true;
}

int compareDecimalKeys(const DecimalKey& a, const DecimalKey& b) {
  if (a.sign != b.sign) return a.sign < b.sign ? -1 : 1;
  if (a.sign == 0) return 0;
  int magnitude = a.adjusted != b.adjusted ? (a.adjusted < b.adjusted ? -1 : 1) : a.digits.compare(b.digits);
  magnitude = magnitude < 0 ? -1 : magnitude > 0 ? 1 : 0;
  return a.sign * magnitude;
}

int collateDecimalValues(void*, int sizeA, const void* a, int sizeB, const void* b) {
  DecimalKey ka, kb;
  const bool da = decimalKeyOf(static_cast<const char*>(a), static_cast<std::size_t>(sizeA), ka);
  const bool db = decimalKeyOf(static_cast<const char*>(b), static_cast<std::size_t>(sizeB), kb);
  if (da && db) return compareDecimalKeys(ka, kb);
  // Texts that are no decimals sort after the decimals, byte by byte.
  if (da != db) return da ? -1 : 1;
  const int common = std::memcmp(a, b, static_cast<std::size_t>(sizeA < sizeB ? sizeA : sizeB));
  return common != 0 ? common : sizeA - sizeB;
}

}  // namespace

int compareDecimalText(const std::string& a, const std::string& b) {
  const int c = collateDecimalValues(nullptr, static_cast<int>(a.size()), a.data(), static_cast<int>(b.size()),
                                     b.data());
  return c < 0 ? -1 : c > 0 ? 1 : 0;
}

bool addDecimalCollation(sqlite3* db) {
  return sqlite3_create_collation_v2(db, "DECIMAL_VALUE", SQLITE_UTF8, nullptr, guardedCollation<collateDecimalValues>,
                                     nullptr) ==
         SQLITE_OK;
}

namespace {

void fitDecimalFunction(sqlite3_context* context, int, sqlite3_value** args) {
  if (sqlite3_value_type(args[0]) == SQLITE_NULL) {
    sqlite3_result_null(context);
    return;
  }
  // Called by the column checks with a column's declared precision and
  // scale; a client may call it too, with anything.
  const sqlite3_int64 precision = sqlite3_value_int64(args[1]);
  const sqlite3_int64 scale = sqlite3_value_int64(args[2]);
  if (sqlite3_value_type(args[1]) != SQLITE_INTEGER || sqlite3_value_type(args[2]) != SQLITE_INTEGER ||
      precision < 1 || precision > kMostDecimalDigits || scale < 0 || scale > precision) {
    sqlite3_result_error(context, "invalid precision or scale of a decimal", -1);
    return;
  }
  std::string out;
  std::string error;
  if (!fitDecimalValue(textOf(args[0]), static_cast<int>(precision), static_cast<int>(scale), out, error)) {
    sqlite3_result_error(context, error.c_str(), static_cast<int>(error.size()));
    return;
  }
  sqlite3_result_text(context, out.data(), static_cast<int>(out.size()), SQLITE_TRANSIENT);
}

std::string quotedName(const std::string& name) {
  std::string out = "\"";
  for (char c : name) out += c == '"' ? std::string("\"\"") : std::string(1, c);
  return out + "\"";
}

// The rows of `sql` as texts, one vector of columns each.
std::vector<std::vector<std::string>> rowsOf(sqlite3* db, const std::string& sql, const std::string& argument) {
  std::vector<std::vector<std::string>> rows;
  sqlite3_stmt* statement = nullptr;
  if (sqlite3_prepare_v2(db, sql.c_str(), -1, &statement, nullptr) != SQLITE_OK) {
    sqlite3_finalize(statement);
    return rows;
  }
  if (!argument.empty() && sqlite3_bind_text(statement, 1, argument.c_str(), -1, SQLITE_TRANSIENT) != SQLITE_OK) {
    sqlite3_finalize(statement);
    return rows;
  }
  while (sqlite3_step(statement) == SQLITE_ROW) {
    std::vector<std::string> row;
    for (int c = 0; c < sqlite3_column_count(statement); ++c) {
      const unsigned char* v = sqlite3_column_text(statement, c);
      row.emplace_back(v == nullptr ? "" : reinterpret_cast<const char*>(v));
    }
    rows.push_back(std::move(row));
  }
  sqlite3_finalize(statement);
  return rows;
}

}  // namespace

bool addDecimalFit(sqlite3* db) {
  return sqlite3_create_function_v2(db, "trobix_decimal", 3, SQLITE_UTF8 | SQLITE_DETERMINISTIC, nullptr,
                                    guardedFunction<fitDecimalFunction>, nullptr, nullptr, nullptr) == SQLITE_OK;
}

bool addColumnChecks(sqlite3* db) {
  // Only tables with such a column and without its triggers yet: DDL runs
  // often in a long-lived database.
  const auto tables = rowsOf(db,
                             "SELECT name, upper(sql) FROM sqlite_schema WHERE type = 'table' AND name NOT LIKE "
                             "'sqlite_%' AND (sql LIKE '%DECIMAL_TEXT(%,%' OR sql LIKE '%CHAR%' OR sql LIKE '%BINARY%' OR "
                             "sql LIKE '%INT%')",
                             "");
  std::set<std::string> triggers;
  for (const auto& row : rowsOf(db, "SELECT name FROM sqlite_schema WHERE type = 'trigger'", ""))
    triggers.insert(row[0]);
  for (const auto& table : tables) {
    // Without a rowid the written row cannot be found again: its values
    // are checked, not rounded.
    const bool rowid = table[1].find("WITHOUT ROWID") == std::string::npos;
    const std::string name = quotedName(table[0]);
    for (const auto& column : rowsOf(db, "SELECT name, type FROM pragma_table_info(?)", table[0])) {
      const std::string declared = upper(column[1]);
      const ColumnType t = columnTypeOf(column[1].c_str(), 7);
      const bool decimal = declared.compare(0, 12, "DECIMAL_TEXT") == 0 && t.code == kDecimal && t.fraction != 32767;
      // A binary column counts bytes, a character column characters. Any
      // other declared type that reads as NVARCHAR keeps what it gets.
      const bool binary = t.code == kBinary || t.code == kVarbinary;
      const bool bounded = binary || t.code == kChar || t.code == kVarchar || t.code == kNchar ||
                           (t.code == kNvarchar && declared.compare(0, 8, "NVARCHAR") == 0);
      // An integer column holds only what its type does; a real value
      // beyond BIGINT is refused as well.
      const bool integer = !t.truthValue && (t.code == kTinyint || t.code == kSmallint || t.code == kInt ||
                                             t.code == kBigint);
      if (!decimal && !bounded && !integer) continue;
      // A declared length beyond what the metadata carries (its 16 bits)
      // still bounds the column.
      long length = t.length;
      const std::size_t open = declared.find('(');
      if (bounded && open != std::string::npos)
        length = std::max(length, std::strtol(declared.c_str() + open + 1, nullptr, 10));
      const std::string c = quotedName(column[0]);
      const std::string fit = "trobix_decimal(NEW." + c + ", " + std::to_string(t.length) + ", " +
                              std::to_string(t.fraction) + ")";
      std::string refusal = "value too large for column " + table[0] + "." + column[0] + ": more than " +
                            std::to_string(length) + (binary ? " bytes" : " characters");
      for (std::size_t at = refusal.find('\''); at != std::string::npos; at = refusal.find('\'', at + 2))
        refusal.insert(at, 1, '\'');
      if (integer) refusal = "numeric overflow: value out of range for column " + table[0] + "." + column[0];
      for (std::size_t at = integer ? refusal.find('\'') : std::string::npos; at != std::string::npos;
           at = refusal.find('\'', at + 2))
        refusal.insert(at, 1, '\'');
      for (const char* event : {"INSERT", "UPDATE"}) {
        const std::string named = (decimal ? "trobix_decimal " : integer ? "trobix_range " : "trobix_length ") +
                                  std::string(event) + " " + table[0] + "." + column[0];
        if (triggers.count(named) != 0) continue;
        const std::string trigger = quotedName(named);
        const std::string on = std::string(event) + (event[0] == 'U' ? " OF " + c : std::string()) + " ON " + name;
        std::string sql;
        if (integer) {
          static const char* const kRanges[] = {"", "0 AND 255", "-32768 AND 32767", "-2147483648 AND 2147483647",
                                                "-9223372036854775808 AND 9223372036854775807"};
          sql = "CREATE TRIGGER IF NOT EXISTS " + trigger + " BEFORE " + on + " WHEN typeof(NEW." + c +
                ") IN ('integer', 'real') AND NEW." + c + " NOT BETWEEN " + kRanges[t.code] +
                " BEGIN SELECT RAISE(ABORT, '" + refusal + "'); END";
        } else if (bounded) {
          // SQLite's length() counts the characters of a text and the bytes
          // of a blob; a text or number in a binary column goes out as its
          // bytes.
          const std::string measured = binary ? "length(CAST(NEW." + c + " AS BLOB))" : "length(NEW." + c + ")";
          sql = "CREATE TRIGGER IF NOT EXISTS " + trigger + " BEFORE " + on + " WHEN " + measured + " > " +
                std::to_string(length) + " BEGIN SELECT RAISE(ABORT, '" + refusal + "'); END";
        } else if (rowid) {
          // Compared as text: the column's collation compares values, and a
          // fit that writes the same value in another form must be kept.
          sql = "CREATE TRIGGER IF NOT EXISTS " + trigger + " AFTER " + on + " WHEN " + fit + " IS NOT NEW." + c + " COLLATE BINARY" +
                " BEGIN UPDATE " + name + " SET " + c + " = " + fit + " WHERE rowid = NEW.rowid; END";
        } else {
          sql = "CREATE TRIGGER IF NOT EXISTS " + trigger + " BEFORE " + on + " BEGIN SELECT " + fit + "; END";
        }
        if (sqlite3_exec(db, sql.c_str(), nullptr, nullptr, nullptr) != SQLITE_OK) return false;
      }
    }
  }
  return true;
}

std::int32_t dayNumber(int y, int m, int d) {
  int ym, mm;
  if (m > 2) {
    ym = y;
    mm = m + 1;
  } else {
    ym = y - 1;
    mm = m + 13;
  }
  double jul = std::floor(365.25 * ym) + std::floor(30.6001 * mm) + d + 1720995;
  if (31 * (m + 12 * y) + d >= 588829) {
    const double ja = std::trunc(0.01 * ym);
    jul = jul + 2 - ja + std::trunc(0.25 * ja);
  }
  return static_cast<std::int32_t>(jul - 1721424);
}

bool decimalFromText(const char* text, std::size_t size, unsigned char (&out)[16]) {
  std::size_t i = 0;
  while (i < size && text[i] == ' ') ++i;
  bool negative = false;
  if (i < size && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
  // Nineteen digits fit 64 bits; only longer coefficients take 128.
  std::uint64_t narrow = 0;
  unsigned __int128 coefficient = 0;
  int digits = 0, exponent = 0;
  bool any = false, point = false;
  // Digits past the 34th: the first of them and whether any later one is
  // not 0 decide the rounding.
  int firstDropped = -1;
  bool laterDropped = false;
  for (; i < size; ++i) {
    const char c = text[i];
    if (c == '.' && !point) {
      point = true;
      continue;
    }
    if (c < '0' || c > '9') break;
    any = true;
    if (digits > 0 || c != '0') ++digits;
    if (digits > 34) {
      if (firstDropped < 0) {
        firstDropped = c - '0';
      } else if (c != '0') {
        laterDropped = true;
      }
      if (!point) ++exponent;
      continue;
    }
    if (digits <= 19) {
      narrow = narrow * 10 + static_cast<unsigned>(c - '0');
    } else {
      if (digits == 20) coefficient = narrow;
      coefficient = coefficient * 10 + static_cast<unsigned>(c - '0');
    }
    if (point) --exponent;
  }
  if (!any) return false;
  if (digits <= 19) coefficient = narrow;
  if (firstDropped > 5 || (firstDropped == 5 && (laterDropped || (coefficient & 1) != 0))) {
    ++coefficient;
    unsigned __int128 limit = 1;
    for (int k = 0; k < 34; ++k) limit *= 10;
    if (coefficient == limit) {
      coefficient /= 10;
      ++exponent;
    }
  }
  if (i < size && (text[i] == 'e' || text[i] == 'E')) {
    ++i;
    bool negativeExponent = false;
    if (i < size && (text[i] == '+' || text[i] == '-')) negativeExponent = text[i++] == '-';
    int e = 0;
    const std::size_t first = i;
    for (; i < size && text[i] >= '0' && text[i] <= '9'; ++i) {
      e = e * 10 + (text[i] - '0');
      if (e > 6000) return false;
    }
    if (i == first) return false;
    exponent += negativeExponent ? -e : e;
  }
  while (i < size && text[i] == ' ') ++i;
  if (i != size || exponent + 6176 < 0 || exponent + 6176 > 12287) return false;
  const std::uint64_t low = static_cast<std::uint64_t>(coefficient);
  const std::uint64_t high = (negative ? 1ull << 63 : 0) | static_cast<std::uint64_t>(exponent + 6176) << 49 |
                             static_cast<std::uint64_t>(coefficient >> 64);
  storeLE64(out, low);
  storeLE64(out + 8, high);
  return true;
}

bool decimalFromText(const std::string& text, unsigned char (&out)[16]) {
  return decimalFromText(text.data(), text.size(), out);
}

namespace {

bool fitDecimalDigits(const std::string& text, int precision, int scale, std::string& out, bool& overflow) {
  overflow = false;
  unsigned char check[16];
  if (!decimalFromText(text, check)) return false;
  // The digits and the exponent as written: value = digits x 10^exponent.
  std::size_t i = 0;
  while (i < text.size() && text[i] == ' ') ++i;
  bool negative = false;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
  std::string digits;
  long exponent = 0;
  bool point = false;
  for (; i < text.size(); ++i) {
    const char c = text[i];
    if (c == '.' && !point) {
      point = true;
      continue;
    }
    if (c < '0' || c > '9') break;
    digits += c;
    if (point) --exponent;
  }
  const bool exponentForm = i < text.size() && (text[i] == 'e' || text[i] == 'E');
  if (exponentForm) exponent += std::strtol(text.c_str() + i + 1, nullptr, 10);  // checked by decimalFromText
  const std::size_t lead = digits.find_first_not_of('0');
  digits = lead == std::string::npos ? std::string() : digits.substr(lead);
  bool rounded = false;
  if (exponent < -scale) {
    const std::size_t drop = static_cast<std::size_t>(-scale - exponent);
    bool up = false;
    if (drop <= digits.size()) {
      up = digits[digits.size() - drop] >= '5';
      digits.resize(digits.size() - drop);
    } else {
      digits.clear();
    }
    if (up) {
      std::size_t k = digits.size();
      while (k > 0 && digits[k - 1] == '9') digits[--k] = '0';
      if (k == 0) {
        digits.insert(digits.begin(), '1');
      } else {
        ++digits[k - 1];
      }
    }
    exponent = -scale;
    rounded = true;
  }
  const long integerDigits = digits.empty() ? 0 : static_cast<long>(digits.size()) + exponent;
  if (integerDigits > precision - scale) {
    overflow = true;
    return false;
  }
  if (!rounded) {
    // A text in exponent form is how a number literal reads back once it
    // has been a double ("1.0e-06" for 0.000001): the zeros ending its
    // fraction are the double's, and would go out as 10E-7.
    if (exponentForm && exponent < 0 && !digits.empty() && digits.back() == '0') {
      while (exponent < 0 && digits.back() == '0') {
        digits.pop_back();
        ++exponent;
      }
      out = (negative ? "-" : "") + digits + "E" + std::to_string(exponent);
      return true;
    }
    out = text;
    return true;
  }
  // Exactly `scale` fraction digits now.
  std::string fixed = digits;
  const std::size_t least = static_cast<std::size_t>(scale) + 1;  // a digit before the point
  if (fixed.size() < least) fixed.insert(0, least - fixed.size(), '0');
  if (scale > 0) fixed.insert(fixed.size() - static_cast<std::size_t>(scale), 1, '.');
  out = (negative && !digits.empty() ? "-" : "") + fixed;
  return true;
}

}  // namespace

bool fitDecimal(const std::string& text, int precision, int scale, std::string& out, bool& overflow) {
  if (!fitDecimalDigits(text, precision, scale, out, overflow)) return false;
  // The value travels rounded to 34 digits: one that carries into another
  // integer digit there (38 nines) could be stored but never read back.
  unsigned char travels[16];
  if (decimalFromText(out, travels) && integerDigitsOf(travels) > precision - scale) {
    overflow = true;
    return false;
  }
  return true;
}

bool fitDecimalValue(const std::string& value, int precision, int scale, std::string& out, std::string& error) {
  const std::size_t first = value.find_first_not_of(' ');
  const std::string text = first == std::string::npos ? std::string() : value.substr(first, value.find_last_not_of(' ') - first + 1);
  bool overflow = false;
  if (fitDecimal(text, precision, scale, out, overflow)) return true;
  error = (overflow ? "numeric overflow: " : "invalid decimal: ") + value;
  return false;
}

ColumnType columnTypeOf(const char* declared, int level) {
  if (declared == nullptr) return ColumnType{kNvarchar, 5000, 0};
  const std::string text = upper(declared);
  std::size_t end = 0;
  while (end < text.size() && (std::isalnum(static_cast<unsigned char>(text[end])) || text[end] == '_')) ++end;
  const std::string name = text.substr(0, end);
  long args[2] = {-1, -1};
  const std::size_t open = text.find('(', end);
  if (open != std::string::npos) {
    char* next = nullptr;
    args[0] = std::strtol(text.c_str() + open + 1, &next, 10);
    if (next != nullptr && *next == ',') args[1] = std::strtol(next + 1, nullptr, 10);
  }
  for (const Declared& d : kDeclared) {
    if (name != d.name) continue;
    ColumnType t{legacyCode(d.code, level), d.length, 0};
    t.wholeSeconds = d.code == kSeconddate;
    t.truthValue = d.code == kBoolean;
    if (t.truthValue && t.code == kTinyint) t.length = 3;
    if (d.code == kDecimal) {
      // DECIMAL without scale is floating.
      if (args[0] > 0 && args[1] >= 0) {
        t.length = static_cast<std::int16_t>(args[0]);
        t.fraction = static_cast<std::uint16_t>(args[1]);
      } else {
        t.fraction = 32767;
      }
    } else if (args[0] > 0 && d.code >= kChar && d.code <= kVarbinary) {
      // The metadata's length has 16 signed bits and no wider form: a longer
      // column reports the most they hold (a client reads a longer value in
      // full all the same); its check keeps the declared bound.
      t.length = static_cast<std::int16_t>(std::min(args[0], 32767L));
    }
    return t;
  }
  return ColumnType{kNvarchar, 5000, 0};
}

ColumnType expressionTypeOf(int sqliteType) {
  switch (sqliteType) {
    case SQLITE_INTEGER: return ColumnType{kBigint, 19, 0};
    case SQLITE_FLOAT: return ColumnType{kDouble, 15, 0};
    case SQLITE_BLOB: return ColumnType{kVarbinary, 5000, 0};
    default: return ColumnType{kNvarchar, 5000, 0};
  }
}

bool encodeValue(const ColumnType& type, sqlite3_value* value, BooleanNull booleanNull, RowOut& out,
                 std::string& error, ValueCache* cache) {
  const int storage = sqlite3_value_type(value);
  const bool isNull = storage == SQLITE_NULL;
  switch (type.code) {
    case kTinyint:
    case kSmallint:
    case kInt:
    case kBigint: {
      if (isNull) {
        putByte(out, 0);
        return true;
      }
      std::int64_t v;
      if (type.truthValue) {
        // A BOOLEAN sent as TINYINT: its truth as 0 or 1.
        const std::string text = upper(textOf(value));
        if (text == "TRUE" || text == "FALSE") {
          v = text == "TRUE" ? 1 : 0;
        } else if (!integerOf(value, storage, v)) {
          return fail(error, "invalid boolean: " + textOf(value));
        }
        v = v != 0 ? 1 : 0;
      } else if (!integerOf(value, storage, v)) {
        return fail(error, (beyond64Bits(value, storage) ? "numeric overflow: " : "invalid number: ") + textOf(value));
      }
      static const std::int64_t kLow[] = {0, 0, -32768, -2147483648LL, std::numeric_limits<std::int64_t>::min()};
      static const std::int64_t kHigh[] = {0, 255, 32767, 2147483647LL, std::numeric_limits<std::int64_t>::max()};
      if (v < kLow[type.code] || v > kHigh[type.code]) return fail(error, "numeric overflow: " + textOf(value));
      static const int kWidth[] = {0, 1, 2, 4, 8};
      putByte(out, 1);
      putLE(out, static_cast<std::uint64_t>(v), kWidth[type.code]);
      return true;
    }
    case kTable: {
      std::int64_t v = 0;
      if (!isNull && !integerOf(value, storage, v)) return fail(error, "invalid table: " + textOf(value));
      putLE(out, static_cast<std::uint64_t>(v), 8);
      return true;
    }
    case kDecimal: {
      unsigned char d[16];
      std::size_t length = 0;
      const char* text = textView(value, storage, length);
      if (isNull) {
        std::memset(d, 0, sizeof d);
        d[15] = 0x70;
      } else if (text != nullptr && cached(cache, text, length)) {
        std::memcpy(d, cache->bytes, sizeof d);
      } else if (text != nullptr ? !decimalFromText(text, length, d) : !decimalFromText(textOf(value), d)) {
        return fail(error, "invalid decimal: " + textOf(value));
      } else if (text != nullptr) {
        remember(cache, text, length, d, sizeof d);
      }
      if (!isNull && type.fraction != 32767) fixedScaleForm(d);
      putBytes(out, d, 16);
      return true;
    }
    case kReal:
    case kDouble: {
      const int width = type.code == kReal ? 4 : 8;
      if (isNull) {
        putFill(out, static_cast<std::size_t>(width), 0xFF);
        return true;
      }
      if (storage != SQLITE_INTEGER && storage != SQLITE_FLOAT) {
        char* end = nullptr;
        const std::string text = textOf(value);
        std::strtod(text.c_str(), &end);
        if (text.empty() || *end != '\0') return fail(error, "invalid number: " + text);
      }
      const double d = sqlite3_value_double(value);
      if (width == 4) {
        if (std::isfinite(d) && std::fabs(d) > std::numeric_limits<float>::max())
          return fail(error, "numeric overflow: " + textOf(value));
        const float f = static_cast<float>(d);
        std::uint32_t bits;
        std::memcpy(&bits, &f, 4);
        putLE(out, bits, 4);
      } else {
        std::uint64_t bits;
        std::memcpy(&bits, &d, 8);
        putLE(out, bits, 8);
      }
      return true;
    }
    case kChar:
    case kVarchar:
    case kNchar:
    case kNvarchar:
    case kBinary:
    case kVarbinary:
    case kKuvostruct: {
      if (isNull) {
        putByte(out, 255);
        return true;
      }
      if (type.code == kBinary || type.code == kVarbinary || type.code == kKuvostruct) {
        const unsigned char* blob = static_cast<const unsigned char*>(sqlite3_value_blob(value));
        putVariable(out, blob, static_cast<std::size_t>(sqlite3_value_bytes(value)));
        return true;
      }
      std::size_t length = 0;
      const char* view = textView(value, storage, length);
      if (view != nullptr && !hasSupplementary(view, length)) {
        putVariable(out, reinterpret_cast<const unsigned char*>(view), length);
        return true;
      }
      const std::string text = utf8ToCesu8(textOf(value));
      putVariable(out, reinterpret_cast<const unsigned char*>(text.data()), text.size());
      return true;
    }
    case kBoolean: {
      if (isNull) {
        putByte(out, booleanNull == BooleanNull::FF ? 0xFF : 0x01);
        return true;
      }
      std::int64_t v;
      const std::string text = upper(textOf(value));
      if (text == "TRUE") {
        v = 1;
      } else if (text == "FALSE") {
        v = 0;
      } else if (!integerOf(value, storage, v)) {
        return fail(error, "invalid boolean: " + textOf(value));
      }
      putByte(out, v != 0 ? 2 : 0);
      return true;
    }
    case kLongdate:
    case kSeconddate:
    case kDaydate:
    case kSecondtime: {
      const bool wide = type.code == kLongdate || type.code == kSeconddate;
      if (isNull) {
        static const std::uint64_t kNull[] = {3155380704000000001ull, 315538070401ull, 3652062ull, 86402ull};
        putLE(out, kNull[type.code - kLongdate], wide ? 8 : 4);
        return true;
      }
      std::size_t length = 0;
      const char* view = textView(value, storage, length);
      const int width = wide ? 8 : 4;
      if (view != nullptr && cached(cache, view, length)) {
        putBytes(out, cache->bytes, static_cast<std::size_t>(width));
        return true;
      }
      const std::string copy = view == nullptr ? textOf(value) : std::string();
      const char* text = view != nullptr ? view : copy.data();
      const std::size_t size = view != nullptr ? length : copy.size();
      std::int64_t days, ticks;
      if (!parseDateTime(text, size, type.code != kSecondtime, type.code != kDaydate, days, ticks))
        return fail(error, "invalid date or time: " + textOf(value));
      std::uint64_t stored = 0;
      switch (type.code) {
        case kLongdate: stored = static_cast<std::uint64_t>(days * 864000000000LL + ticks + 1); break;
        case kSeconddate: stored = static_cast<std::uint64_t>(days * 86400LL + ticks / 10000000 + 1); break;
        case kDaydate: stored = static_cast<std::uint64_t>(days + 1); break;
        default: stored = static_cast<std::uint64_t>(ticks / 10000000 + 1); break;
      }
      unsigned char bytes[8];
      for (int i = 0; i < width; ++i) bytes[i] = static_cast<unsigned char>(stored >> (8 * i));
      if (view != nullptr) remember(cache, view, length, bytes, static_cast<std::size_t>(width));
      putBytes(out, bytes, static_cast<std::size_t>(width));
      return true;
    }
    case kDate:
    case kTime:
    case kTimestamp: {
      // Legacy fields: a set top bit of year or hour marks a value, so zeros are NULL.
      const int width = type.code == kTimestamp ? 8 : 4;
      if (isNull) {
        putFill(out, static_cast<std::size_t>(width), 0);
        return true;
      }
      int y = 1, mo = 1, d = 1, h = 0, mi = 0, s = 0, used = 0;
      const std::string text = textOf(value);
      const char* p = text.c_str();
      if (type.code != kTime) {
        if (std::sscanf(p, "%4d-%2d-%2d%n", &y, &mo, &d, &used) != 3) return fail(error, "invalid date: " + text);
        p += used;
        // The ten days the calendar skips, written in SQL text, are the days
        // they become (1582-10-05 is 1582-10-15), as the day counts have them.
        if (y == 1582 && mo == 10 && d >= 5 && d <= 14) d += 10;
        if (*p == ' ' || *p == 'T') ++p;
        putLE(out, static_cast<std::uint64_t>(y) | 0x8000u, 2);
        putByte(out, static_cast<unsigned char>(mo - 1));
        putByte(out, static_cast<unsigned char>(d));
      }
      if (type.code != kDate) {
        std::int64_t days, ticks;
        if (*p != '\0' && !parseDateTime(p, false, true, days, ticks)) return fail(error, "invalid time: " + text);
        if (*p != '\0') {
          h = static_cast<int>(ticks / 36000000000LL);
          mi = static_cast<int>(ticks / 600000000LL % 60);
          s = static_cast<int>(ticks / 10000 % 60000);  // milliseconds of the minute
        }
        putByte(out, static_cast<unsigned char>(h | 0x80));
        putByte(out, static_cast<unsigned char>(mi));
        putLE(out, static_cast<std::uint64_t>(s), 2);
      }
      return true;
    }
    default:
      return fail(error, "type not served: " + std::to_string(type.code));
  }
}

}  // namespace TestServer
