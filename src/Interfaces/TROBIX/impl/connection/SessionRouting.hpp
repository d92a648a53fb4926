#pragma once
// Which of a connection's sessions a routed statement goes to: the session
// of the volume its data lies on, opened on demand, or one volume out of a
// set by the partition selection strategy, joined to the running
// transaction. Routing follows the connection's distribution mode
// (DistributionMode.hpp); a connection that does not route sends on its
// primary session. Built on the connection's public interface; the
// connection's own part of routing (the one-at-a-time open of a volume's
// session, the sessions of one command over several volumes, which may
// start a distributed transaction) stays with it, as do its random draws
// (RandomDraw).

#include <cstdint>
#include <set>

#include "Interfaces/TROBIX/impl/topology/Location.hpp"
#include "Interfaces/TROBIX/impl/topology/SessionIDs.hpp"

namespace TROBIX {

class Connection;
class Error;

namespace SessionRouting {

// Whether `connection` routes statements (of updates only when it
// distributes them).
bool routesStatements(const Connection& connection, bool isUpdateCommand);
// The session a routed statement goes to for `volumeId` (0xFFFFFFFF:
// unknown), joined to the running transaction (0 with the error when it
// may not join); the primary session where statements are not routed or
// the volume has no session to be had.
ClientConnectionID selectPhysicalConnection(Connection& connection, VolumeID volumeId, bool isUpdateCommand,
                                            Error& error);
// One volume of `volumeIds` by the partition selection strategy;
// `locationIndex` is the caller's position (at or beyond the size: none
// chosen yet).
ClientConnectionID selectPhysicalConnection(Connection& connection, const std::set<VolumeID>& volumeIds,
                                            std::uint32_t& locationIndex, bool isUpdateCommand, Error& error);
// A session serving `volume`, opened when there is none; 0 when none could
// be had.
ClientConnectionID getOrOpenConnection(Connection& connection, VolumeID volume);

}  // namespace SessionRouting
}  // namespace TROBIX
