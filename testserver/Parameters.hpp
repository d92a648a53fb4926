#pragma once
// Parameters of a prepared statement: their types inferred from the SQL
// text, their values decoded from a PARAMETERS part by their own type codes,
// converted by value to the type of their column (with range checks), and
// bound to a SQLite statement.

#include <cstdint>
#include <string>
#include <vector>

#include "Types.hpp"

struct sqlite3;
struct sqlite3_stmt;

namespace TestServer {

struct ParamValue {
  enum Kind { Null, Integer, Double, Text, Blob } kind = Null;
  std::int64_t integer = 0;
  double real = 0;
  std::string bytes;  // Text: UTF-8; Blob: the bytes
};

// The types of the `count` parameters of `sql`: INSERT column lists (or all
// columns), `SET col = ?`, `col op ?` and `col IN (?, ...)` take the
// column's declared type; every other parameter is NVARCHAR.
std::vector<ColumnType> inferParameterTypes(sqlite3* db, const std::string& sql, int count, int level);

// Reads `count` fields of one row at [p, end) by their own type codes (128
// and above: NULL); false with `error` for an unknown code or a field cut
// short. `p` moves past the row.
bool decodeRow(const unsigned char*& p, const unsigned char* end, std::size_t count, std::vector<ParamValue>& row,
               std::string& error);

// Converts `value` to what SQLite stores for a column of `type`; false with
// `error` when it is out of the type's range or not a value of it.
bool convertTo(const ColumnType& type, const ParamValue& value, ParamValue& out, std::string& error);

// Binds a converted value to parameter `index` (1-based); a SQLite result code.
int bindValue(sqlite3_stmt* statement, int index, const ParamValue& value);

// A decimal128 (BID, low word first) as text; false for NaN or infinity.
bool decimalToText(const unsigned char* bid, std::string& text);

}  // namespace TestServer
