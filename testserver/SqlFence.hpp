#pragma once
// Keeps the SQL a client sends to the server's own database. Any local user
// can reach the loopback port and log on with the documented default user,
// and the server runs as whoever started it: a statement that names a file
// (ATTACH, VACUUM INTO, a "file:" URI), loads code, or rewrites the schema's
// own rows would act on the file system with the owner's rights. Such
// statements are refused with a SQL error ("not authorized") when they are
// prepared; what a table statement, a query or a procedure does is
// untouched.

struct sqlite3;

namespace TestServer {

// Sets SQLite's defensive settings on `db` and installs the authorizer that
// refuses attaching and detaching databases, loading extensions and every
// pragma but the ones that read the schema or set a per-connection or page
// setting. To be called on each new connection before a client's statement
// reaches it; the server's own setup pragmas (page size, journal mode,
// synchronous) stay allowed. False when a setting could not be made: the
// connection must then not be used.
// It also bounds every string and BLOB value (and a row) to kMaxValueBytes,
// so that no single step of a statement runs long.
bool fenceSql(sqlite3* db);

// The most bytes of one value or row: 256 MiB, as much as one request may carry.
constexpr int kMaxValueBytes = 256 << 20;

}  // namespace TestServer
