#include "SqlFence.hpp"

#include <sqlite3.h>

#include <cstring>

namespace TestServer {

namespace {

// Pragmas that read the schema or a table's state, whatever their argument
// (a table or index name).
const char* const kReadingPragmas[] = {
    "table_info", "table_xinfo", "table_list", "index_list", "index_info", "index_xinfo", "foreign_key_list",
    "foreign_key_check", "integrity_check", "quick_check", "collation_list", "user_version", "page_count",
};

// Settings of the connection or of the database's pages, which may also be
// set: none names a file or reaches past the database.
const char* const kSettingPragmas[] = {
    "page_size", "journal_mode", "synchronous", "foreign_keys", "defer_foreign_keys", "busy_timeout",
    "cache_size", "case_sensitive_like", "recursive_triggers",
};

template <std::size_t N>
bool listed(const char* const (&names)[N], const char* name) {
  if (name == nullptr) return false;
  for (const char* listedName : names)
    if (sqlite3_stricmp(listedName, name) == 0) return true;
  return false;
}

int authorize(void*, int action, const char* first, const char* second, const char*, const char*) {
  switch (action) {
    // A database attached is a file named by the client (VACUUM INTO
    // attaches its target too).
    case SQLITE_ATTACH:
    case SQLITE_DETACH:
      return SQLITE_DENY;
    case SQLITE_PRAGMA:
      return listed(kReadingPragmas, first) || listed(kSettingPragmas, first) ? SQLITE_OK : SQLITE_DENY;
    // A virtual table's module may read files or take a tokenizer by its
    // address (a client could hand in any pointer and crash the server, or
    // worse); the server's own tables are ordinary ones.
    case SQLITE_CREATE_VTABLE:
      return SQLITE_DENY;
    case SQLITE_FUNCTION:
      // Both switched off below as well; refused by name should a build turn
      // one on by default. fts3_tokenizer answers and takes code addresses.
      return second != nullptr && (sqlite3_stricmp(second, "load_extension") == 0 ||
                                   sqlite3_stricmp(second, "fts3_tokenizer") == 0)
                 ? SQLITE_DENY
                 : SQLITE_OK;
    default:
      return SQLITE_OK;
  }
}

}  // namespace

bool fenceSql(sqlite3* db) {
  int on = -1;
  // Defensive: the schema's own rows, shadow tables and the file's raw pages
  // cannot be written, whatever writable_schema says.
  const bool set =
      sqlite3_db_config(db, SQLITE_DBCONFIG_DEFENSIVE, 1, &on) == SQLITE_OK && on == 1 &&
      sqlite3_db_config(db, SQLITE_DBCONFIG_ENABLE_LOAD_EXTENSION, 0, &on) == SQLITE_OK && on == 0 &&
      sqlite3_db_config(db, SQLITE_DBCONFIG_ENABLE_FTS3_TOKENIZER, 0, &on) == SQLITE_OK && on == 0;
  if (!set) return false;
  // No database may be attached at all, should a path around the
  // authorizer exist.
  (void)sqlite3_limit(db, SQLITE_LIMIT_ATTACHED, 0);  // answers the old limit, never fails
  return sqlite3_set_authorizer(db, &authorize, nullptr) == SQLITE_OK;
}

}  // namespace TestServer
