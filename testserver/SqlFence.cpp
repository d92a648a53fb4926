#include "SqlFence.hpp"

#include <sqlite3.h>

#include <cstdint>
#include <cstring>
#include <map>
#include <mutex>
#include <string>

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

// printf (and its other name, format) repeats a %c's character one append
// at a time in this SQLite, two billion times for a precision of two billion:
// a minute in one step, which no cancel can stop, as no value limit does.
// The server's own printf refuses a format whose widths and precisions add
// up to more than a value may hold (it would be refused as too long anyway)
// and hands every other to the built-in one, which a connection of its own
// keeps, with a statement per number of arguments.
class BuiltinPrintf {
 public:
  ~BuiltinPrintf() {
    for (auto& entry : m_statements) (void)sqlite3_finalize(entry.second);  // only read: nothing to lose
    (void)sqlite3_close(m_db);  // every statement finalized above, so it closes
  }

  void call(sqlite3_context* context, int count, sqlite3_value** args) {
    std::lock_guard<std::mutex> lock(m_mutex);
    sqlite3_stmt* statement = statementFor(count);
    if (statement == nullptr) {
      sqlite3_result_error_nomem(context);
      return;
    }
    bool bound = true;
    for (int i = 0; i < count && bound; ++i) bound = sqlite3_bind_value(statement, i + 1, args[i]) == SQLITE_OK;
    const int stepped = bound ? sqlite3_step(statement) : SQLITE_NOMEM;
    if (stepped == SQLITE_ROW) {
      sqlite3_result_value(context, sqlite3_column_value(statement, 0));
    } else if (stepped == SQLITE_TOOBIG) {
      sqlite3_result_error_toobig(context);
    } else {
      sqlite3_result_error(context, sqlite3_errmsg(m_db), -1);
      sqlite3_result_error_code(context, stepped);
    }
    // The reset answers the step's error again; it was answered above.
    (void)sqlite3_reset(statement);
    (void)sqlite3_clear_bindings(statement);  // always SQLITE_OK
  }

 private:
  sqlite3_stmt* statementFor(int count) {
    const auto found = m_statements.find(count);
    if (found != m_statements.end()) return found->second;
    if (m_db == nullptr) {
      if (sqlite3_open_v2(":memory:", &m_db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr) != SQLITE_OK) {
        (void)sqlite3_close(m_db);  // a handle that failed to open closes
        m_db = nullptr;
        return nullptr;
      }
      (void)sqlite3_limit(m_db, SQLITE_LIMIT_LENGTH, kMaxValueBytes);  // answers the old limit, never fails
    }
    std::string sql = "SELECT printf(?1";
    for (int i = 2; i <= count; ++i) sql += ", ?" + std::to_string(i);
    sql += ")";
    sqlite3_stmt* statement = nullptr;
    if (sqlite3_prepare_v2(m_db, sql.c_str(), -1, &statement, nullptr) != SQLITE_OK) {
      (void)sqlite3_finalize(statement);  // none was made
      return nullptr;
    }
    m_statements[count] = statement;
    return statement;
  }

  std::mutex m_mutex;  // a connection joined by other sessions runs their statements too
  sqlite3* m_db = nullptr;
  std::map<int, sqlite3_stmt*> m_statements;
};

// The widths and precisions of `format`'s conversions added up, the ones
// given by `*` read from args[1...] as the built-in reads them.
std::uint64_t formatWork(const unsigned char* format, int count, sqlite3_value** args) {
  constexpr std::uint64_t kMany = std::uint64_t{1} << 62;
  std::uint64_t total = 0;
  int next = 1;
  const auto add = [&](std::uint64_t n) { total = n >= kMany - total ? kMany : total + n; };
  // A number written in the format, or the argument a `*` takes.
  const auto amount = [&](const unsigned char*& p) {
    if (*p == '*') {
      ++p;
      const sqlite3_int64 v = next < count ? sqlite3_value_int64(args[next++]) : 0;
      add(v >= 0 ? static_cast<std::uint64_t>(v) : kMany);
      return;
    }
    std::uint64_t n = 0;
    for (; *p >= '0' && *p <= '9'; ++p) n = n >= kMany / 10 ? kMany : n * 10 + static_cast<unsigned>(*p - '0');
    add(n);
  };
  for (const unsigned char* p = format; *p != 0;) {
    if (*p++ != '%') continue;
    while (*p != 0 && std::strchr("-+ #0!,", *p) != nullptr) ++p;
    amount(p);
    if (*p == '.') amount(++p);
    while (*p == 'l') ++p;
    if (*p == 0) break;
    // Every conversion but %% takes an argument.
    if (*p++ != '%') ++next;
  }
  return total;
}

void boundedPrintf(sqlite3_context* context, int count, sqlite3_value** args) {
  const unsigned char* format = count > 0 ? sqlite3_value_text(args[0]) : nullptr;
  if (format == nullptr) return;  // NULL, as the built-in answers a NULL format
  if (formatWork(format, count, args) >= static_cast<std::uint64_t>(kMaxValueBytes)) {
    sqlite3_result_error_toobig(context);
    return;
  }
  static_cast<BuiltinPrintf*>(sqlite3_user_data(context))->call(context, count, args);
}

void dropBuiltinPrintf(void* builtin) { delete static_cast<BuiltinPrintf*>(builtin); }

bool continuationByte(unsigned char byte) { return (byte & 0xc0) == 0x80; }

// The built-in instr compares the needle at every position of the haystack
// within one step, which no cancel can stop: a needle of a few hundred
// thousand bytes in a haystack of millions runs for a minute. This one finds
// the same position (in characters for text, bytes for BLOBs, 0 when absent,
// 1 for an empty needle) in time linear in the two lengths.
void linearInstr(sqlite3_context* context, int, sqlite3_value** args) {
  const int haystackType = sqlite3_value_type(args[0]);
  const int needleType = sqlite3_value_type(args[1]);
  if (haystackType == SQLITE_NULL || needleType == SQLITE_NULL) return;  // NULL, as the built-in answers
  const bool text = haystackType != SQLITE_BLOB || needleType != SQLITE_BLOB;
  const void* haystack = text ? static_cast<const void*>(sqlite3_value_text(args[0])) : sqlite3_value_blob(args[0]);
  const std::size_t haystackBytes = static_cast<std::size_t>(sqlite3_value_bytes(args[0]));
  const void* needle = text ? static_cast<const void*>(sqlite3_value_text(args[1])) : sqlite3_value_blob(args[1]);
  const std::size_t needleBytes = static_cast<std::size_t>(sqlite3_value_bytes(args[1]));
  if (needleBytes == 0) {
    sqlite3_result_int(context, 1);
    return;
  }
  if (needle == nullptr || (haystackBytes > 0 && haystack == nullptr)) {
    sqlite3_result_error_nomem(context);
    return;
  }
  const auto* bytes = static_cast<const unsigned char*>(haystack);
  std::size_t from = 0;
  for (;;) {
    const void* found = from + needleBytes <= haystackBytes
                            ? ::memmem(bytes + from, haystackBytes - from, needle, needleBytes)
                            : nullptr;
    if (found == nullptr) {
      sqlite3_result_int(context, 0);
      return;
    }
    const std::size_t at = static_cast<std::size_t>(static_cast<const unsigned char*>(found) - bytes);
    // Text is searched from character to character: a match that starts
    // inside a character (a needle that is not whole UTF-8) does not count.
    if (!text || at == 0 || !continuationByte(bytes[at])) {
      sqlite3_int64 position = 1;
      if (text) {
        for (std::size_t i = 1; i <= at; ++i) position += continuationByte(bytes[i]) ? 0 : 1;
      } else {
        position += static_cast<sqlite3_int64>(at);
      }
      sqlite3_result_int64(context, position);
      return;
    }
    from = at + 1;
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
  // One step of a statement cannot be stopped by a cancel or the server's
  // end, which are looked at between steps: a step that builds a value
  // (printf with a width of two billion, zeroblob, replace) must end soon,
  // so no value may grow past this; a step that searches one (instr) takes
  // time linear in its values below.
  (void)sqlite3_limit(db, SQLITE_LIMIT_LENGTH, kMaxValueBytes);  // as above
  BuiltinPrintf* builtin = new BuiltinPrintf;
  const int flags = SQLITE_UTF8 | SQLITE_DETERMINISTIC | SQLITE_INNOCUOUS;
  // One owner of the built-in's keeper: the printf registration, which the
  // connection drops as it closes (or at once when it fails).
  if (sqlite3_create_function_v2(db, "printf", -1, flags, builtin, &boundedPrintf, nullptr, nullptr,
                                 &dropBuiltinPrintf) != SQLITE_OK ||
      sqlite3_create_function_v2(db, "format", -1, flags, builtin, &boundedPrintf, nullptr, nullptr, nullptr) !=
          SQLITE_OK ||
      sqlite3_create_function_v2(db, "instr", 2, flags, nullptr, &linearInstr, nullptr, nullptr, nullptr) !=
          SQLITE_OK)
    return false;
  return sqlite3_set_authorizer(db, &authorize, nullptr) == SQLITE_OK;
}

}  // namespace TestServer
