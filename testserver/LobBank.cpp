#include "LobBank.hpp"

// The hooks that see a row's values before it changes.
#define SQLITE_ENABLE_PREUPDATE_HOOK
#include <sqlite3.h>

#include <algorithm>
#include <cstring>
#include <map>
#include <mutex>
#include <random>

namespace TestServer {

namespace {

std::size_t sequenceLength(unsigned char lead) { return lead < 0x80 ? 1 : lead < 0xE0 ? 2 : 3; }

}  // namespace

LobValue::LobValue(std::string bytes, bool character) : m_bytes(std::move(bytes)), m_character(character) {
  if (!m_character) {
    m_units = m_bytes.size();
    return;
  }
  for (std::size_t at = 0; at < m_bytes.size(); at += sequenceLength(static_cast<unsigned char>(m_bytes[at]))) {
    if (m_units % kStep == 0) m_marks.push_back(at);
    ++m_units;
  }
}

std::size_t LobValue::offsetOf(std::uint64_t unit) const {
  if (!m_character) return static_cast<std::size_t>(std::min<std::uint64_t>(unit, m_units));
  if (unit >= m_units) return m_bytes.size();
  std::size_t at = m_marks[unit / kStep];
  for (std::uint64_t k = unit % kStep; k > 0; --k) at += sequenceLength(static_cast<unsigned char>(m_bytes[at]));
  return at;
}

std::uint64_t LobValue::unitAt(std::size_t offset) const {
  if (!m_character || m_marks.empty()) return m_character ? 0 : offset;
  // The last mark at or before offset, then character by character.
  const auto mark = std::upper_bound(m_marks.begin(), m_marks.end(), offset) - 1;
  std::uint64_t unit = static_cast<std::uint64_t>(mark - m_marks.begin()) * kStep;
  for (std::size_t at = *mark; at < offset; at += sequenceLength(static_cast<unsigned char>(m_bytes[at]))) ++unit;
  return unit;
}

// A reference: the bank's 8 random bytes, then the value's id (little
// endian). The random half keeps a BLOB of 16 bytes that some test writes
// from being taken for one.
struct LobBankState {
  struct Entry {
    std::shared_ptr<const LobValue> value;
    long rows = 0;  // references counted on rows
  };
  mutable std::mutex mutex;
  unsigned char tag[8];
  std::uint64_t next = 1;
  std::map<std::uint64_t, Entry> values;

  // The id `data` names; 0 for none.
  std::uint64_t idOf(const void* data, std::size_t size) const {
    if (data == nullptr || size != LobBank::kReferenceSize || std::memcmp(data, tag, 8) != 0) return 0;
    const auto* p = static_cast<const unsigned char*>(data) + 8;
    std::uint64_t id = 0;
    for (int i = 7; i >= 0; --i) id = id << 8 | p[i];
    return id;
  }

  // Applies `delta` to the rows counted for `id`; at none the value goes.
  void count(std::uint64_t id, long delta) {
    const auto found = values.find(id);
    if (found == values.end()) return;
    found->second.rows += delta;
    if (found->second.rows <= 0) values.erase(found);
  }
};

namespace {

// One per watched connection, owned by it (see LobBank::watch).
struct Watch {
  std::shared_ptr<LobBankState> state;
  // The references rows let go of in the running autocommit statement.
  std::vector<std::uint64_t> released;
};

// Adds to `ids` the references among the changed row's values as `get`
// gives them (before or after the change).
template <class Get>
void referencesOf(LobBankState& state, sqlite3* db, Get get, std::vector<std::uint64_t>& ids) {
  const int columns = sqlite3_preupdate_count(db);
  for (int i = 0; i < columns; ++i) {
    sqlite3_value* value = nullptr;
    if (get(db, i, &value) != SQLITE_OK || value == nullptr || sqlite3_value_type(value) != SQLITE_BLOB) continue;
    const auto size = static_cast<std::size_t>(sqlite3_value_bytes(value));
    const std::uint64_t id = state.idOf(sqlite3_value_blob(value), size);
    if (id != 0) ids.push_back(id);
  }
}

void countChange(void* context, sqlite3* db, int op) {
  Watch& watch = *static_cast<Watch*>(context);
  LobBankState& state = *watch.state;
  std::vector<std::uint64_t> taken;
  if (op == SQLITE_INSERT || op == SQLITE_UPDATE) referencesOf(state, db, sqlite3_preupdate_new, taken);
  // What an explicit transaction lets go of stays (see the header).
  if ((op == SQLITE_DELETE || op == SQLITE_UPDATE) && sqlite3_get_autocommit(db) != 0)
    referencesOf(state, db, sqlite3_preupdate_old, watch.released);
  if (taken.empty()) return;
  std::lock_guard<std::mutex> lock(state.mutex);
  for (const std::uint64_t id : taken) state.count(id, 1);
}

// SQLite calls the hooks from its own frames, which no exception may cross.
void onChange(void* context, sqlite3* db, int op, const char*, const char*, sqlite3_int64, sqlite3_int64) noexcept {
  try {
    countChange(context, db, op);
  } catch (...) {
    // Only memory can run out here, and a hook has no way to fail its
    // statement: the counts stay as they were.
  }
}

int onCommit(void* context) noexcept {
  Watch& watch = *static_cast<Watch*>(context);
  try {
    if (!watch.released.empty()) {
      std::lock_guard<std::mutex> lock(watch.state->mutex);
      for (const std::uint64_t id : watch.released) watch.state->count(id, -1);
    }
  } catch (...) {
    // A value still counted stays in the bank: nothing is lost.
  }
  watch.released.clear();
  return 0;
}

void onRollback(void* context) noexcept { static_cast<Watch*>(context)->released.clear(); }

// A statement starting in autocommit: what one before it let go of was
// rolled back with it, or it would have committed. Trigger programs start
// with "--" and belong to their statement.
int onStatement(unsigned, void* context, void*, void* sql) noexcept {
  Watch& watch = *static_cast<Watch*>(context);
  const char* text = static_cast<const char*>(sql);
  if (text == nullptr || std::strncmp(text, "--", 2) != 0) watch.released.clear();
  return 0;
}

void forget(void* context) { delete static_cast<Watch*>(context); }

// Never called: the function only carries the watch and frees it when the
// connection closes.
void noFunction(sqlite3_context* context, int, sqlite3_value**) { sqlite3_result_null(context); }

}  // namespace

LobBank::LobBank() : m_state(std::make_shared<LobBankState>()) {
  std::random_device random;
  for (unsigned char& b : m_state->tag) b = static_cast<unsigned char>(random());
}

void LobBank::put(std::shared_ptr<const LobValue> value, Reference& reference) {
  std::lock_guard<std::mutex> lock(m_state->mutex);
  const std::uint64_t id = m_state->next++;
  m_state->values[id].value = std::move(value);
  std::memcpy(reference.data(), m_state->tag, 8);
  for (int i = 0; i < 8; ++i) reference[8 + i] = static_cast<unsigned char>(id >> (8 * i));
}

void LobBank::drop(const Reference& reference) {
  std::lock_guard<std::mutex> lock(m_state->mutex);
  const auto found = m_state->values.find(m_state->idOf(reference.data(), kReferenceSize));
  if (found != m_state->values.end() && found->second.rows <= 0) m_state->values.erase(found);
}

std::shared_ptr<const LobValue> LobBank::find(const void* data, std::size_t size) const {
  const std::uint64_t id = m_state->idOf(data, size);
  if (id == 0) return nullptr;
  std::lock_guard<std::mutex> lock(m_state->mutex);
  const auto found = m_state->values.find(id);
  return found != m_state->values.end() ? found->second.value : nullptr;
}

bool LobBank::watch(sqlite3* db) {
  auto* watch = new Watch{m_state, {}};
  // SQLite frees a function's data when its connection closes.
  if (sqlite3_create_function_v2(db, "trobix_lob_watch", 0, SQLITE_UTF8, watch, noFunction, nullptr, nullptr,
                                 forget) != SQLITE_OK)
    return false;  // it called forget already
  sqlite3_preupdate_hook(db, onChange, watch);
  sqlite3_commit_hook(db, onCommit, watch);
  sqlite3_rollback_hook(db, onRollback, watch);
  sqlite3_trace_v2(db, SQLITE_TRACE_STMT, onStatement, watch);
  return true;
}

std::size_t LobBank::size() const {
  std::lock_guard<std::mutex> lock(m_state->mutex);
  return m_state->values.size();
}

}  // namespace TestServer
