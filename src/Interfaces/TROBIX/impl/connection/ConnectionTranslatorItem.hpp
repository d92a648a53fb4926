#pragma once
// TROBIX::ConnectionTranslatorItem: a connection as the item of LOB readers
// and transfers that work for it (its kept-alive LOBs): the connection's
// error list, allocator, runtime and settings. A view, made where needed;
// the connection must outlive it.

#include "Interfaces/TROBIX/impl/connection/Connection.hpp"
#include "Interfaces/TROBIX/impl/conversion/TranslatorItem.hpp"

namespace TROBIX {

class ConnectionTranslatorItem : public Conversion::TranslatorItem {
 public:
  explicit ConnectionTranslatorItem(Connection& connection) : m_connection(connection) {}
  Error& getError() override { return m_connection.error(); }
  viz::allocator& getAllocator() const override { return m_connection.ConnectionItem::getAllocator(); }
  Runtime* getTraceRuntime() const override { return &m_connection.runtime; }
  int getDataFormatVersion() const override { return m_connection.features().getDataFormatVersion(); }
  bool getSpatialSupport() const override { return m_connection.settings().isSpatialTypesSupported(); }
  bool getChopBlanks() const override { return m_connection.settings().getChopBlanks(); }
  bool getChopBlanksInput() const override { return m_connection.settings().getChopBlanksOnInput(); }
  bool getSpaceOption() const override { return m_connection.settings().getSpaceOption(); }
  bool getKuvoTimeFormat() const override { return m_connection.settings().isKuvoTimeFormat(); }
  bool getDisableKuvoTime() const override { return m_connection.settings().getDisableKuvoTime(); }
  char getDecimalSeparator() const override { return m_connection.settings().getDecimalSeparator(); }
  int getClientSqlMode() const override { return m_connection.getSQLMode(); }
  std::int64_t getTransactionCount() const override { return m_connection.transaction().count(); }

 private:
  Connection& m_connection;
};

}  // namespace TROBIX
