#pragma once
// One table from declared SQL types to wire type codes, lengths and
// fractions, and the classic row encoding of a SQLite value of each type.

#include <cstdint>
#include <string>
#include <vector>

struct sqlite3;
struct sqlite3_value;

namespace TestServer {

using Bytes = std::vector<unsigned char>;

struct ColumnType {
  int code;                 // wire type code
  std::int16_t length;      // precision or maximal length
  std::uint16_t fraction;   // scale; 32767 for a floating DECIMAL
  bool wholeSeconds = false;  // a SECONDDATE, also where it travels as a legacy TIMESTAMP
  bool truthValue = false;    // a BOOLEAN, also where it travels as a TINYINT below data format 7
  bool boundAsNumber = false;  // a DECIMAL parameter bound as SQLite's number, not as its text
};

// The wire type of a declared type (SQLite's decltype text, or null); a
// declared type the table does not know gives NVARCHAR. `level` is the
// granted data format version.
ColumnType columnTypeOf(const char* declared, int level);
// The wire type of an expression by the SQLite type of its first non-NULL
// value (SQLITE_INTEGER and friends; SQLITE_NULL: NVARCHAR).
ColumnType expressionTypeOf(int sqliteType);

// How NULL BOOLEAN values go out: byte 1 by default, or 0xFF.
enum class BooleanNull { One, FF };

// Where the encoder writes a row: the end of a vector, which grows, or a
// fixed area (the free space of a reply part) with nothing written past it.
class RowOut {
 public:
  explicit RowOut(Bytes& grow) : m_grow(&grow) {}
  RowOut(unsigned char* at, std::size_t room) : m_begin(at), m_at(at), m_end(at + room) {}
  // Where the next n bytes go; null once a fixed area has no room for them,
  // and for every later call: the row is then full, nothing more is written.
  unsigned char* take(std::size_t n) {
    if (m_grow != nullptr) {
      const std::size_t at = m_grow->size();
      m_grow->resize(at + n);
      return m_grow->data() + at;
    }
    if (static_cast<std::size_t>(m_end - m_at) < n) {
      m_full = true;
      m_end = m_at;
      return nullptr;
    }
    unsigned char* where = m_at;
    m_at += n;
    return where;
  }
  bool full() const { return m_full; }
  // Bytes written into a fixed area.
  std::size_t written() const { return static_cast<std::size_t>(m_at - m_begin); }

 private:
  Bytes* m_grow = nullptr;
  unsigned char* m_begin = nullptr;
  unsigned char* m_at = nullptr;
  unsigned char* m_end = nullptr;
  bool m_full = false;
};

// The last text a column's value was read from and the bytes it gave, for
// the types whose text costs most to read (decimals, dates and times): rows
// of one column often repeat it.
struct ValueCache {
  std::string text;
  unsigned char bytes[16];
  std::size_t size = 0;
};

// Writes the classic encoding of `value` as type `type`. False, with
// `error` set, when the value does not fit the type (never wrapped) or
// cannot be read as it. `cache`, when given, belongs to the column.
bool encodeValue(const ColumnType& type, sqlite3_value* value, BooleanNull booleanNull, RowOut& out,
                 std::string& error, ValueCache* cache = nullptr);

// SQLite's NUMERIC affinity would keep DECIMAL values as doubles and lose
// digits; DDL declares DECIMAL and DEC columns as DECIMAL_TEXT (text
// affinity) with the collation DECIMAL_VALUE instead, which the type table
// reads back as DECIMAL. BINARY and VARBINARY, whose NUMERIC affinity would
// read '007' as 7, become BINARY_BLOB and VARBINARY_BLOB (BLOB affinity),
// which it reads back as themselves. Quoted text stays as it is.
std::string keepDecimalDigits(const std::string& ddl);

// The refusal of a CREATE TABLE or ALTER TABLE ... ADD whose column is
// declared with a type name the server does not know (it would hold text of
// any kind), with words after its type, or with a length or DECIMAL(p, s) it
// cannot hold, and of any statement with such a type in a CAST; empty when
// every type is known.
std::string refusedColumnType(const std::string& ddl);

// True when `text` is a value of the date or time type `code` as the
// encoder reads it ("YYYY-MM-DD", "HH:MM:SS", both, with a fraction).
bool isDateTimeText(int code, const std::string& text);

// Calendar and decimal helpers the encoder uses.
// Days since 0001-01-01 (day 0), Julian before 1582-10-15, Gregorian after.
std::int32_t dayNumber(int year, int month, int day);
// A decimal text as decimal128 (BID, low word first); false for a malformed
// text. A coefficient of more than 34 digits (a DECIMAL column holds up to
// 38) is rounded to 34, to nearest with ties to even.
bool decimalFromText(const std::string& text, unsigned char (&out)[16]);

// A decimal text for a DECIMAL(precision, scale) column: rounded to `scale`
// fraction digits (half away from zero) into `out`; false when it is no
// decimal (`overflow` false) or has more than precision - scale integer
// digits after the rounding, or once rounded to the 34 digits the wire
// carries (`overflow` true: 38 nines in a DECIMAL(38,0) would read back as
// 1E38). A text with no more fraction digits than the scale comes back
// unchanged.
bool fitDecimal(const std::string& text, int precision, int scale, std::string& out, bool& overflow);
// A value for a DECIMAL(precision, scale) column as the server takes it,
// bound or written in SQL text alike: blanks around it do not count; false
// with the server's text for the refusal ("numeric overflow: " or "invalid
// decimal: " and the value) in `error`.
bool fitDecimalValue(const std::string& value, int precision, int scale, std::string& out, std::string& error);

// Decimal texts compared by value (-1, 0, 1); texts that are no decimals
// after all decimals, byte by byte. The collation DECIMAL_VALUE of every
// connection, which DECIMAL columns carry.
int compareDecimalText(const std::string& a, const std::string& b);
bool addDecimalCollation(sqlite3* db);
// The function trobix_decimal(value, precision, scale) of every connection:
// the value as a DECIMAL(precision, scale) column keeps it (fitDecimalValue);
// NULL for NULL. A value that does not fit fails the statement with
// fitDecimalValue's text.
bool addDecimalFit(sqlite3* db);
// Gives the columns of the database's tables the triggers that hold what
// they store to their declared type, for bound values and values written in
// SQL text alike; after DDL. A fixed DECIMAL column rounds and checks
// through trobix_decimal; a CHAR, VARCHAR, NCHAR or NVARCHAR column refuses
// a value of more characters than it declares, a BINARY or VARBINARY column
// one of more bytes (also beyond the 16 bits of the metadata's length; 5000
// for VARCHAR, NVARCHAR and VARBINARY and 1 for the others when it declares
// none), with the text "value too large for column ..."
// (SQLITE_CONSTRAINT_TRIGGER).
// False when SQLite refuses a trigger.
bool addColumnChecks(sqlite3* db);

}  // namespace TestServer
