// Which session a routed statement goes to: one volume's session, opened on
// demand, or one volume out of a set by the partition selection strategy;
// and the connection's own part of it, which its locks and the distributed
// transaction's start need.
#include "Interfaces/TROBIX/impl/connection/SessionRouting.hpp"

#include "Interfaces/TROBIX/impl/connection/Connection.hpp"

#include <iterator>
#include <mutex>

namespace TROBIX {

namespace {

VolumeID volumeAt(const std::set<VolumeID>& volumeIds, std::uint32_t position) {
  return *std::next(volumeIds.begin(), static_cast<long>(position));
}

}  // namespace

namespace SessionRouting {

bool routesStatements(const Connection& connection, bool isUpdateCommand) {
  return distributesStatements(connection.getDistributionMode()) &&
         (!isUpdateCommand || connection.isDistributeUpdateStatements());
}

ClientConnectionID selectPhysicalConnection(Connection& connection, VolumeID volumeId, bool isUpdateCommand,
                                            Error& error) {
  if (volumeId == kUnknownVolume || !routesStatements(connection, isUpdateCommand))
    return connection.getPrimaryConnection();
  for (int attempt = 0;; ++attempt) {
    ClientConnectionID session = connection.getPhysicalConnections().getConnectionByVolumeID(volumeId);
    if (session == 0) {
      Error openError(connection.runtime.createSpinlock(connection.allocator), connection.allocator);
      session = connection.openSessionOfVolume(volumeId, openError);
      if (session == 0) {
        // The primary stands in for the volume's session; when the failed
        // open took every session with it, its reason is the statement's.
        const ClientConnectionID primary = connection.getPrimaryConnection();
        if (primary == 0 && openError.getTotalErrorCount() != 0) error.assign(openError);
        return primary;
      }
    }
    const ClientConnectionID joined = connection.joinToCurrentTransaction(session, isUpdateCommand, error);
    // The session went with another thread's reconnect between the choice
    // and the join (nothing was sent on it): the volume's session of the
    // new sessions is chosen once more.
    if (joined != 0 || attempt > 0 || error.getTotalErrorCount() != 0 || !connection.isReplacedSession(session))
      return joined;
  }
}

ClientConnectionID selectPhysicalConnection(Connection& connection, const std::set<VolumeID>& volumeIds,
                                            std::uint32_t& locationIndex, bool isUpdateCommand, Error& error) {
  if (volumeIds.empty() || !routesStatements(connection, isUpdateCommand)) return connection.getPrimaryConnection();
  const std::uint32_t size = static_cast<std::uint32_t>(volumeIds.size());
  switch (connection.settings().getPartitionSelectionStrategy()) {
    case ClientSettings::STRATEGY_ROUNDROBIN: {
      const std::uint32_t position = locationIndex < size ? locationIndex : 0;
      locationIndex = position + 1 >= size ? 0 : position + 1;
      return selectPhysicalConnection(connection, volumeAt(volumeIds, position), isUpdateCommand, error);
    }
    case ClientSettings::STRATEGY_SELECTONE:
      // Drawn once, then kept: the statement stays on one location.
      if (locationIndex >= size) locationIndex = connection.random().below(size);
      return selectPhysicalConnection(connection, volumeAt(volumeIds, locationIndex), isUpdateCommand, error);
    default:
      break;
  }
  // First fit: a volume with a session already open, else the first whose
  // session opens, else the primary.
  for (const VolumeID volume : volumeIds)
    if (connection.getPhysicalConnections().getConnectionByVolumeID(volume) != 0)
      return selectPhysicalConnection(connection, volume, isUpdateCommand, error);
  for (const VolumeID volume : volumeIds)
    if (connection.openSessionOfVolume(volume, error) != 0)
      return selectPhysicalConnection(connection, volume, isUpdateCommand, error);
  return connection.getPrimaryConnection();
}

ClientConnectionID getOrOpenConnection(Connection& connection, VolumeID volume) {
  const ClientConnectionID known = connection.getPhysicalConnections().getConnectionByVolumeID(volume);
  if (known != 0) return known;
  Error local(connection.runtime.createSpinlock(connection.allocator), connection.allocator);
  return connection.openConnection(volume, local);
}

}  // namespace SessionRouting

ClientConnectionID Connection::openSessionOfVolume(VolumeID volume, Error& error) {
  // Statements of several threads may want a session to the same volume, or
  // to others, at once: the logon of each writes the connection's user name.
  std::lock_guard<std::mutex> lock(m_opensession_lock);
  // Opened by another thread while this one waited.
  const ClientConnectionID open = m_physical_connections.getConnectionByVolumeID(volume);
  if (open != 0) return open;
  // No session is left: all went with a lost one, and no reconnect replaced
  // them. The next must be the anchor, made by the reconnect with the
  // connection's schema, isolation level and autocommit; one opened here
  // would stand in for it without them, and the connection, connected
  // again, would never reconnect. The caller, finding no session, reconnects.
  if (m_reconnect.load() && !m_physical_connections.isConnected()) return 0;
  return openConnection(volume, error);
}

bool Connection::getAllPhysicalConnections(ClientConnectionIDSet& connections, const std::set<VolumeID>& volumeIds,
                                           bool isUpdateCommand, Error& err) {
  connections.clear();
  if (volumeIds.empty() || !SessionRouting::routesStatements(*this, isUpdateCommand)) {
    connections.insert(getPrimaryConnection());
    return true;
  }
  auto volume = volumeIds.begin();
  const ClientConnectionID first = SessionRouting::selectPhysicalConnection(*this, *volume, isUpdateCommand, err);
  if (first == 0) return false;
  connections.insert(first);
  if (volumeIds.size() > 1) {
    // The record changes under the round-trip lock, which a commit of another
    // thread holds while it ends the transaction; xaStart takes the status
    // lock, which comes first.
    Runtime::MutexScope status(runtime, m_status_lock);
    bool startDistributed = false;
    {
      RoundTripScope roundTrip(m_roundTrip);
      startDistributed = !m_transaction.isDistributed();
      // A write over several volumes from no transaction: the first session
      // starts the write transaction, so the others join it rather than each
      // becoming primary in turn.
      if (startDistributed && isUpdateCommand && m_transaction.status() == TROBIX_Connection::NO_TRANSACTION) {
        static_cast<void>(updatePrimaryConnection(first));  // changed or not, it is `first` now
        m_transaction.record().switchToWriteTransaction(first);
      }
    }
    // The start's error goes to the caller's list: a failed start ended the
    // transaction (rolled back, or gone with a reconnect), so the command
    // must fail with it rather than run as though its writes were kept.
    if (startDistributed && xaStart(err) != TROBIX_OK) {
      connections.clear();
      return false;
    }
  }
  for (++volume; volume != volumeIds.end(); ++volume) {
    const ClientConnectionID id = SessionRouting::selectPhysicalConnection(*this, *volume, isUpdateCommand, err);
    if (id == 0) {
      connections.clear();
      return false;
    }
    connections.insert(id);
  }
  return true;
}

}  // namespace TROBIX
