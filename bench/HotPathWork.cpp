// One hot path of the client, repeated, for hot_path_instructions.py to
// count under callgrind: the program links the shared library as an
// application does (so a thread-local read costs what it costs there),
// starts the loopback server in a process of its own, sets the work up,
// runs it a while, and then runs it N times inside measured(), the one
// function whose instructions are collected.
//
//   trobix_hot_path_work WORK N
//
// WORK:
//   select    execute "SELECT 1 FROM DUMMY" and read its row, as the
//             Python module's execute and fetchone do: one round trip
//   fetch     move to the next row of (INT, VARCHAR(20), DECIMAL(10,2),
//             DOUBLE, TIMESTAMP) and read it in the same call
//   getobject the same rows read column by column with getObject
//   insert    one row of an array execute of 1,000 rows of five columns
//   prepared  a prepared SELECT with one key parameter and the read of its
//             five-column row
// Exit code 0 when every operation succeeded; what failed goes to stderr.

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "ServerProcess.hpp"

#include "Interfaces/TROBIX/impl/handles/DirectExecute.hpp"
#include "Interfaces/TROBIX/impl/handles/PreparedExecute.hpp"
#include "Interfaces/TROBIX/impl/resultset/RowView.hpp"
#include "Interfaces/TROBIX/include/TROBIX.hpp"

using namespace TROBIX;

namespace {

constexpr int kTableRows = 20000;
constexpr int kBatchRows = 1000;
constexpr long kWarmUp = 200;

bool failed(const char* what, TROBIX_ConnectionItem* item) {
  if (item == nullptr) {
    std::fprintf(stderr, "hot path work: %s failed\n", what);
  } else {
    std::fprintf(stderr, "hot path work: %s failed: %d %s\n", what, item->error().getErrorCode(),
                 item->error().getErrorText());
  }
  return false;
}

// The reads of a row of T5 the Python module makes.
struct RowReads {
  TROBIX_Int8 integer = 0;
  char text[60];
  unsigned char decimal[16];
  double number = 0;
  SQL_TIMESTAMP_STRUCT stamp;
  TROBIX_RowColumn columns[5] = {
      {1, TROBIX_HOSTTYPE_INT8, &integer, sizeof integer, false, 0},
      {2, TROBIX_HOSTTYPE_UTF8, text, sizeof text, false, 0},
      {3, TROBIX_HOSTTYPE_DECFLOAT_INTEL, decimal, sizeof decimal, false, 0},
      {4, TROBIX_HOSTTYPE_DOUBLE, &number, sizeof number, false, 0},
      {5, TROBIX_HOSTTYPE_ODBCTIMESTAMP, &stamp, sizeof stamp, false, 0},
  };
  // The indicators the module presets: fixed values name their size.
  void preset() {
    for (TROBIX_RowColumn& c : columns) c.indicator = c.type == TROBIX_HOSTTYPE_UTF8 ? 0 : c.size;
  }
};

class Work {
 public:
  Work() : m_server("--no-recording"), m_environment(GetClientRuntime()) {}
  ~Work() {
    if (m_connection == nullptr) return;
    if (m_prepared != nullptr) m_connection->releaseStatement(m_prepared);
    if (m_insert != nullptr) m_connection->releaseStatement(m_insert);
    if (m_statement != nullptr) m_connection->releaseStatement(m_statement);
    m_environment.releaseConnection(m_connection);
  }
  Work(const Work&) = delete;
  Work& operator=(const Work&) = delete;

  bool setUp(const std::string& work) {
    m_connection = m_environment.createConnection();
    if (m_connection == nullptr) return failed("createConnection", nullptr);
    const std::string host = "127.0.0.1:" + std::to_string(m_server.port());
    TROBIX_ConnectProperties properties;
    const TROBIX_Retcode connected = m_connection->connect(host.c_str(), "SYS/00", "SYSTEM", "Manager1", properties);
    if (connected != TROBIX_OK && connected != TROBIX_SUCCESS_WITH_INFO) return failed("connect", m_connection);
    m_statement = m_connection->createStatement();
    if (m_statement == nullptr) return failed("createStatement", m_connection);
    if (work == "select") {
      m_run = &Work::select;
    } else if (work == "fetch" || work == "getobject" || work == "prepared") {
      if (!fillTable()) return false;
      m_run = work == "fetch" ? &Work::fetch : work == "getobject" ? &Work::getObject : &Work::preparedSelect;
      if (work == "prepared") {
        m_prepared = m_connection->createPreparedStatement();
        if (m_prepared == nullptr) return failed("createPreparedStatement", m_connection);
        if (m_prepared->prepare("SELECT * FROM T5 WHERE I = ?") != TROBIX_OK) return failed("prepare", m_prepared);
      }
    } else if (work == "insert") {
      if (!prepareInsert()) return false;
      m_run = &Work::insert;
    } else {
      std::fprintf(stderr, "hot path work: no work %s\n", work.c_str());
      return false;
    }
    for (long i = 0; i < kWarmUp; ++i) {
      if (!(this->*m_run)()) return false;
    }
    return true;
  }

  // One operation of the work; false (told on stderr) where it failed.
  bool once() { return (this->*m_run)(); }

 private:
  bool fillTable() {
    m_connection->setAutoCommit(true);
    if (m_statement->execute("CREATE TABLE T5 (I INT, V VARCHAR(20), D DECIMAL(10,2), F DOUBLE, TS TIMESTAMP)") !=
        TROBIX_OK)
      return failed("CREATE TABLE", m_statement);
    const std::string fill =
        "INSERT INTO T5 WITH RECURSIVE c(x) AS (SELECT 1 UNION ALL SELECT x + 1 FROM c WHERE x < " +
        std::to_string(kTableRows) +
        ") SELECT x, printf('v%010d', x), printf('%d.%02d', x, x % 100), x * 1.25 + 0.5, "
        "'2024-02-29 13:45:30.1234567' FROM c";
    if (m_statement->execute(fill.c_str()) != TROBIX_OK) return failed("INSERT", m_statement);
    return true;
  }

  bool select() {
    TROBIX_Int8 rows = -1;
    if (TROBIX_DirectExecute::run(m_statement, m_resultset, "SELECT 1 FROM DUMMY", 19,
                                  TROBIX_StringEncodingType::UTF8, TROBIX_Statement::FORWARD_ONLY, &rows,
                                  &m_resultset) != TROBIX_OK)
      return failed("execute", m_statement);
    TROBIX_Int8 value = 0;
    TROBIX_RowColumn column{1, TROBIX_HOSTTYPE_INT8, &value, sizeof value, false, sizeof value};
    TROBIX_Retcode rc = TROBIX_NOT_OK, read = TROBIX_NOT_OK;
    int stopped = 0;
    if (!TROBIX_RowView::nextAtHand(m_resultset, &rc, &column, 1, &stopped, &read) || rc != TROBIX_OK ||
        read != TROBIX_OK || value != 1)
      return failed("the read of SELECT 1", m_resultset);
    return true;
  }

  // Moves to the next row of T5, the query again after its last.
  bool nextOfTable(bool read) {
    m_reads.preset();
    TROBIX_Retcode rc = TROBIX_NOT_OK, readrc = TROBIX_OK;
    int stopped = 5;
    const bool moved = m_resultset != nullptr &&
                       (read ? TROBIX_RowView::nextAtHand(m_resultset, &rc, m_reads.columns, 5, &stopped, &readrc)
                             : TROBIX_RowView::nextAtHand(m_resultset, &rc));
    if (!moved && m_resultset != nullptr) rc = m_resultset->next();
    if (rc == TROBIX_OK) {
      if (!moved && read) readrc = TROBIX_RowView::getRow(m_resultset, m_reads.columns, 5, &stopped);
      if (readrc != TROBIX_OK || stopped != 5) return failed("the read of a row", m_resultset);
      return true;
    }
    if (m_resultset != nullptr && rc != TROBIX_NO_DATA_FOUND) return failed("next", m_resultset);
    TROBIX_Int8 rows = -1;
    if (TROBIX_DirectExecute::run(m_statement, m_resultset, "SELECT * FROM T5", 16, TROBIX_StringEncodingType::UTF8,
                                  TROBIX_Statement::FORWARD_ONLY, &rows, &m_resultset) != TROBIX_OK)
      return failed("SELECT * FROM T5", m_statement);
    return nextOfTable(read);
  }

  bool fetch() { return nextOfTable(true); }

  bool getObject() {
    if (!nextOfTable(false)) return false;
    TROBIX_Length indicator = 0;
    bool ok = true;
    for (const TROBIX_RowColumn& c : m_reads.columns) {
      ok = ok && m_resultset->getObject(c.column, c.type, c.buffer, &indicator, c.size, false) == TROBIX_OK;
    }
    return ok || failed("getObject", m_resultset);
  }

  bool preparedSelect() {
    m_key = m_key % kTableRows + 1;
    TROBIX_Length indicator = sizeof m_key;
    TROBIX_Int4* address = &m_key;
    const TROBIX_PreparedExecute::Binding binding{TROBIX_HOSTTYPE_INT4, &address, &indicator, sizeof m_key};
    TROBIX_Int8 rows = -1;
    if (TROBIX_PreparedExecute::run(m_prepared, m_resultset, &binding, 1, TROBIX_Statement::FORWARD_ONLY, &rows) !=
        TROBIX_OK)
      return failed("the prepared execute", m_prepared);
    m_resultset = m_prepared->getResultSet();
    if (m_resultset == nullptr) return failed("getResultSet", m_prepared);
    m_reads.preset();
    TROBIX_Retcode rc = TROBIX_NOT_OK, readrc = TROBIX_NOT_OK;
    int stopped = 0;
    if (!TROBIX_RowView::nextAtHand(m_resultset, &rc, m_reads.columns, 5, &stopped, &readrc)) rc = m_resultset->next();
    if (rc == TROBIX_OK && !(readrc == TROBIX_OK && stopped == 5))
      readrc = TROBIX_RowView::getRow(m_resultset, m_reads.columns, 5, &stopped);
    if (rc != TROBIX_OK || readrc != TROBIX_OK || m_reads.integer != m_key)
      return failed("the read of the prepared row", m_resultset);
    return true;
  }

  bool prepareInsert() {
    m_connection->setAutoCommit(false);
    if (m_statement->execute("CREATE TABLE T (A INT, B BIGINT, C DECIMAL(18,2), D VARCHAR(40), E TIMESTAMP)") !=
        TROBIX_OK)
      return failed("CREATE TABLE", m_statement);
    m_insert = m_connection->createPreparedStatement();
    if (m_insert == nullptr) return failed("createPreparedStatement", m_connection);
    if (m_insert->prepare("INSERT INTO T VALUES (?, ?, ?, ?, ?)") != TROBIX_OK) return failed("prepare", m_insert);
    const std::size_t n = kBatchRows;
    m_a.resize(n);
    m_b.resize(n);
    m_c.assign(10 * n, 0);
    m_d.assign(40 * n, 'x');
    m_e.resize(n);
    m_indicators.resize(5 * n);
    const TROBIX_Length decimalCode = 0x40000000 + 256 * 18 + 2;
    for (std::size_t r = 0; r < n; ++r) {
      m_a[r] = static_cast<TROBIX_Int4>(r);
      m_b[r] = static_cast<TROBIX_Int8>(r) << 20;
      m_c[r * 10 + 7] = 0x12;
      m_c[r * 10 + 8] = 0x34;
      m_c[r * 10 + 9] = 0x5C;
      m_e[r] = SQL_TIMESTAMP_STRUCT{2024, 2, 29, static_cast<std::uint16_t>(r % 24), 0, 0, 0};
      m_indicators[r] = 4;
      m_indicators[n + r] = r % 97 == 0 ? -1 : 8;
      m_indicators[2 * n + r] = decimalCode;
      m_indicators[3 * n + r] = static_cast<TROBIX_Length>(10 + r % 31);
      m_indicators[4 * n + r] = sizeof(SQL_TIMESTAMP_STRUCT);
    }
    const bool bound =
        m_insert->setBatchSize(kBatchRows) == TROBIX_OK &&
        m_insert->bindParameter(1, TROBIX_HOSTTYPE_INT4, m_a.data(), &m_indicators[0], 4, false) == TROBIX_OK &&
        m_insert->bindParameter(2, TROBIX_HOSTTYPE_INT8, m_b.data(), &m_indicators[n], 8, false) == TROBIX_OK &&
        m_insert->bindParameter(3, TROBIX_HOSTTYPE_DECIMAL, m_c.data(), &m_indicators[2 * n], decimalCode, false) ==
            TROBIX_OK &&
        m_insert->bindParameter(4, TROBIX_HOSTTYPE_ASCII, m_d.data(), &m_indicators[3 * n], 40, false) ==
            TROBIX_OK &&
        m_insert->bindParameter(5, TROBIX_HOSTTYPE_ODBCTIMESTAMP, m_e.data(), &m_indicators[4 * n],
                                sizeof(SQL_TIMESTAMP_STRUCT), false) == TROBIX_OK;
    return bound || failed("the binding of the insert", m_insert);
  }

  // A batch is 1,000 operations: the row count divides by that.
  bool insert() {
    if (m_insert->execute() != TROBIX_OK || m_insert->getRowsAffected() != kBatchRows)
      return failed("the array insert", m_insert);
    return true;
  }

  ServerProcess m_server;
  TROBIX_Environment m_environment;
  TROBIX_Connection* m_connection = nullptr;
  TROBIX_Statement* m_statement = nullptr;
  TROBIX_PreparedStatement* m_prepared = nullptr;
  TROBIX_PreparedStatement* m_insert = nullptr;
  TROBIX_ResultSet* m_resultset = nullptr;
  bool (Work::*m_run)() = nullptr;
  RowReads m_reads;
  TROBIX_Int4 m_key = 0;
  std::vector<TROBIX_Int4> m_a;
  std::vector<TROBIX_Int8> m_b;
  std::vector<unsigned char> m_c;
  std::vector<char> m_d;
  std::vector<SQL_TIMESTAMP_STRUCT> m_e;
  std::vector<TROBIX_Length> m_indicators;
};

}  // namespace

// The only function callgrind collects in (--toggle-collect=measured): its
// name must stay as it is, unmangled and out of line.
extern "C" [[gnu::noinline]] bool measured(Work* work, long n) {
  bool ok = true;
  for (long i = 0; i < n && ok; ++i) ok = work->once();
  return ok;
}

int main(int argc, char** argv) {
  const long n = argc == 3 ? std::strtol(argv[2], nullptr, 10) : 0;
  if (n <= 0) {
    std::fprintf(stderr, "usage: %s select|fetch|getobject|insert|prepared N\n", argv[0]);
    return 2;
  }
  Work work;
  if (!work.setUp(argv[1])) return 1;
  return measured(&work, n) ? 0 : 1;
}
