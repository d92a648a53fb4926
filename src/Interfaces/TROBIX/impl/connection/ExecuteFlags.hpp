#pragma once
// TROBIX::ExecuteOptions: how one request goes through the connection's round
// trip (ExecuteFlags, carried as ExecutionFlags) and the pieces of a request
// body sent back to back (RequestDataDescriptor). The connection derives from
// it, so its callers name them as Connection::EXECUTE_DIRECT and the like;
// code that only passes flags along includes this and not the connection.

#include <cstddef>

namespace TROBIX {

struct ExecuteOptions {
  enum ExecuteFlags {
    EXECUTE_STATELESS_DEPRECATED = 1,
    EXECUTE_CONNECTIONBOUND = 2,
    EXECUTE_STREAMCONTEXT = 4,
    EXECUTE_DIRECT = 8,
    EXECUTE_PREPARE = 16,
    EXECUTE_PREPARED = 32,
    EXECUTE_COMMAND = 64,
    EXECUTE_NO_RECONNECT = 128,
    EXECUTE_LOCALONLY = 256,
    // The caller may send the request again after a lost exchange without
    // running the command twice. Never sent.
    EXECUTE_REPEATABLE = 512,
    // The statement's values are secret (its text names a password): the
    // packet trace masks them. Never sent.
    EXECUTE_SECRET_VALUES = 1024,
    // The request executes a statement prepared as COMMIT or ROLLBACK, the
    // one kind of Execute whose reply ends the transaction by its function
    // code. Never sent.
    EXECUTE_ENDS_TRANSACTION = 2048,
  };

  // The ExecuteFlags of one request.
  struct ExecutionFlags {
    int m_flags = 0;
    bool has(ExecuteFlags flag) const { return (m_flags & flag) != 0; }
  };

  // A request body in pieces, sent back to back; the first holds the header.
  struct RequestDataDescriptor {
    const void* const* requestData;
    const std::size_t* requestDataLength;
    std::size_t numDataPieces;
  };
};

}  // namespace TROBIX
