#pragma once
// Keeps a LOB value of a fetched row alive on its connection, the steps a
// row set's keep-alive takes: a reader of the row's descriptor, its
// keep-alive copy under the connection's next LOB index, a handle for it,
// both registered with the connection. Header-only; for tests only.

#include <cstdint>

#include "Interfaces/TROBIX/impl/connection/Connection.hpp"
#include "Interfaces/TROBIX/impl/lob/LOB.hpp"
#include "Interfaces/TROBIX/impl/lob/ReadLOB.hpp"
#include "testsupport/FakeTranslatorItem.hpp"
#include "viz/base/construct.hpp"

namespace TROBIX {
namespace testsupport {

// The handle of the value at `descriptor` (a NULL value or 32 bytes and the
// included chunk) of type `type`, handed out on session `session` for the
// cursor `resultset`, read as `hosttype`; null when the connection refused it
// (the reason on its error).
inline LOB* keepAliveLOB(Connection& connection, const unsigned char* descriptor,
                         Communication::Protocol::DataTypeCodeEnum type, ClientConnectionID session,
                         const ResultSetID& resultset, TROBIX_HostType hosttype) {
  FakeTranslatorItem rowset(connection.getAllocator());
  ReadLOB inrow(1, 1, type, descriptor, session, true, rowset);
  const std::int64_t index = connection.keepAliveLOBs().nextRow();
  ReadLOB* readlob = inrow.cloneForKeepAlive(index, rowset, resultset);
  LOB source(1, 1, hosttype, true, inrow.getLocatorID(), connection);
  LOB* lob = source.cloneForKeepAlive(index, &connection, connection.error(), false);
  if (lob == nullptr ||
      connection.keepAliveLOBs().registerLOB(readlob, lob, resultset, connection.error()) != TROBIX_OK) {
    viz::destroy(readlob, rowset.getAllocator());
    if (lob != nullptr) lob->destroy();
    return nullptr;
  }
  return lob;
}

}  // namespace testsupport
}  // namespace TROBIX
