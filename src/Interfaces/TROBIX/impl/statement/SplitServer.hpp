#pragma once
// What the tests of arrays split over volumes share: a server of two
// volumes that splits batch commands, with table T on the first volume and
// H hash-partitioned on its column A over both, and a prepared statement
// that goes with the test. Header-only; for tests only.

#include <gtest/gtest.h>

#include <new>

#include "Interfaces/TROBIX/impl/connection/Connection.hpp"
#include "Interfaces/TROBIX/impl/statement/PreparedStatement.hpp"
#include "TestServer.hpp"

namespace TROBIX {
namespace statementtest {

inline TestServer::Server::Options splitServerOptions() {
  namespace P = Communication::Protocol;
  TestServer::Server::Options options;
  options.volumes = {1, 2};
  options.connectOptions = {{P::ConnectOption_SplitBatchCommands, TestServer::ConnectOptionSetting::Kind::Bool, 1, ""}};
  options.tableLocations["T"] = {1};
  TestServer::PartitionedTable hash;
  hash.keys = {{"A", 0}};
  hash.partitions = {{1, 1}, {2, 2}};
  options.partitionedTables["H"] = hash;
  return options;
}

// A prepared statement of `connection`, destroyed when this goes.
class OwnPrepared {
 public:
  explicit OwnPrepared(Connection& connection)
      : m_connection(connection),
        m_prepared(new (connection.allocator.allocate(sizeof(PreparedStatement))) PreparedStatement(connection)) {}
  ~OwnPrepared() {
    m_prepared->~PreparedStatement();
    m_connection.allocator.deallocate(m_prepared);
  }
  OwnPrepared(const OwnPrepared&) = delete;
  OwnPrepared& operator=(const OwnPrepared&) = delete;
  PreparedStatement* operator->() const { return m_prepared; }
  PreparedStatement& operator*() const { return *m_prepared; }

 private:
  Connection& m_connection;
  PreparedStatement* m_prepared;
};

}  // namespace statementtest
}  // namespace TROBIX
