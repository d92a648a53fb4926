#pragma once
// What the server reports for a SQLite failure: one error entry made from a
// mapping table of SQLite result codes and message beginnings.

#include <string>

struct sqlite3;

namespace TestServer {

struct ErrorEntry {
  int code;
  unsigned position;  // 1-based character position in the statement, 0: none
  const char* sqlState;
  std::string text;
};

// The entry for the last failure on `db` (extended result code `rc`).
ErrorEntry sqliteError(sqlite3* db, int rc);

// The entry for a value the server cannot take or give, by the conversion's
// text: the numeric overflow 314 (which the client reports as an overflow)
// only for a value beyond its type, 266 for a value of the wrong form or a
// malformed field, 2 for rows larger than the packet.
ErrorEntry conversionError(const std::string& text);

}  // namespace TestServer
