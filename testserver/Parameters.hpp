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
  // Date, Time and Timestamp come from the date and time fields: `integer`
  // the day number (0: 0001-01-01), `ticks` the 100 ns since midnight, and
  // `bytes` their ISO text.
  // Lob: a LOB field, `integer` the offset of its data in the part's data,
  // `ticks` its length, `lobOptions` its option bits; `bytes` the data once
  // the caller took it from the part.
  enum Kind { Null, Integer, Double, Text, Blob, Date, Time, Timestamp, Lob } kind = Null;
  unsigned char lobOptions = 0;
  std::int64_t integer = 0;
  double real = 0;
  std::int64_t ticks = 0;
  std::string bytes;  // Text: UTF-8; Blob: the bytes
};

// The types of the `count` parameters of `sql`: INSERT column lists (or all
// columns), `SET col = ?`, `col op ?` and `col IN (?, ...)` take the
// column's declared type; another operand of a comparison or arithmetic
// gives its type (markerOperand); every other parameter is NVARCHAR. With
// `mandatory`, a parameter whose value goes into a column (an INSERT value,
// `SET col = ?`) that the table declares NOT NULL or part of its primary key
// is marked true there; a parameter that is only compared may be NULL.
std::vector<ColumnType> inferParameterTypes(sqlite3* db, const std::string& sql, int count, int level,
                                            std::vector<bool>* mandatory = nullptr);

// Reads `count` fields of one row at [p, end) by their own type codes (128
// and above: NULL; a legacy date or time without its present bit: NULL);
// false with `error` for an unknown code, a field cut short or a date or
// time field that names no date or time. `p` moves past the row.
bool decodeRow(const unsigned char*& p, const unsigned char* end, std::size_t count, std::vector<ParamValue>& row,
               std::string& error);

// Converts `value` to what SQLite stores for a column of `type`; false with
// `error` when it is out of the type's range or not a value of it. Dates
// and times convert as a CAST would: a date into a timestamp is midnight, a
// timestamp into a date or a time keeps that part, a time into a date or a
// timestamp is refused; timestamps are stored to 100 ns, SECONDDATE to the
// second.
bool convertTo(const ColumnType& type, const ParamValue& value, ParamValue& out, std::string& error);

// Binds a converted value to parameter `index` (1-based); a SQLite result code.
// `lasting`: the value outlives the statement's run, so its bytes are not
// copied.
int bindValue(sqlite3_stmt* statement, int index, const ParamValue& value, bool lasting = false);

// A decimal128 (BID, low word first) as text; false for NaN or infinity.
bool decimalToText(const unsigned char* bid, std::string& text);

}  // namespace TestServer
