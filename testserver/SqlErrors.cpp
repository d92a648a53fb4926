#include "SqlErrors.hpp"

#include <sqlite3.h>

#include <cstring>

namespace TestServer {

namespace {

struct Mapping {
  int resultCode;       // extended code, or a primary code, or -1 for any
  const char* message;  // beginning of SQLite's text, or null for any
  int code;
  const char* sqlState;
  const char* contains = nullptr;  // a text SQLite's must also hold, or null
};

// First match wins; the codes are the server's own.
const Mapping kMappings[] = {
    {SQLITE_CONSTRAINT_UNIQUE, nullptr, 301, "23000"},
    {SQLITE_CONSTRAINT_PRIMARYKEY, nullptr, 301, "23000"},
    {SQLITE_CONSTRAINT_NOTNULL, nullptr, 287, "23000"},
    // A character or binary column's trigger refuses a value beyond its
    // length.
    {SQLITE_CONSTRAINT_TRIGGER, "value too large", 414, "22001"},
    // An integer column's trigger refuses a value beyond its type.
    {SQLITE_CONSTRAINT_TRIGGER, "numeric overflow: ", 314, "22003"},
    {SQLITE_CONSTRAINT, nullptr, 461, "23000"},
    {SQLITE_BUSY, nullptr, 131, "HY000"},
    {SQLITE_LOCKED, nullptr, 131, "HY000"},
    {SQLITE_TOOBIG, nullptr, 414, "22001"},
    {SQLITE_MISMATCH, nullptr, 266, "22018"},
    // A DECIMAL value written by SQL text fails as a bound one does.
    {-1, "numeric overflow: ", 314, "22003"},
    {-1, "invalid decimal: ", 266, "22018"},
    // SUM over integers past 64 bits.
    {-1, "integer overflow", 314, "22003"},
    {-1, "no such table", 259, "42S02"},
    {-1, "no such column", 260, "42S22"},
    {-1, "near ", 257, "42000"},
    {-1, "incomplete input", 257, "42000"},
    {-1, "unrecognized token", 257, "42000"},
    {-1, "table ", 260, "42S22", " has no column named "},
    {-1, "table ", 288, "42S01", " already exists"},
    {-1, "view ", 288, "42S01", " already exists"},
    {-1, "index ", 288, "42S01", " already exists"},
    {-1, "there is already ", 288, "42S01"},
    // Exact decimal division.
    {-1, "division by zero", 2, "22012"},
    {-1, nullptr, 2, "HY000"},
};

}  // namespace

ErrorEntry conversionError(const std::string& text) {
  const auto startsWith = [&](const char* prefix) { return text.compare(0, std::strlen(prefix), prefix) == 0; };
  // The rowErrorAt hook's row stands for a value beyond its type.
  if (startsWith("numeric overflow") || startsWith("row error at row")) return ErrorEntry{314, 0, "22003", text};
  if (startsWith("rows do not fit") || startsWith("row does not fit")) return ErrorEntry{2, 0, "HY000", text};
  return ErrorEntry{266, 0, "22018", text};
}

ErrorEntry sqliteError(sqlite3* db, int rc) {
  const char* text = db != nullptr ? sqlite3_errmsg(db) : sqlite3_errstr(rc);
  const int offset = db != nullptr ? sqlite3_error_offset(db) : -1;
  for (const Mapping& m : kMappings) {
    if (m.resultCode != -1 && m.resultCode != rc && m.resultCode != (rc & 0xFF)) continue;
    if (m.message != nullptr && std::strncmp(text, m.message, std::strlen(m.message)) != 0) continue;
    if (m.contains != nullptr && std::strstr(text, m.contains) == nullptr) continue;
    return ErrorEntry{m.code, offset >= 0 ? static_cast<unsigned>(offset) + 1 : 0u, m.sqlState, text};
  }
  return ErrorEntry{2, 0, "HY000", text};
}

}  // namespace TestServer
