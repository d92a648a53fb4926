#pragma once
// TROBIX::RequestState: what a request segment carries besides the caller's
// parts, as the connection and the session that will carry the request know
// it. RequestPacket::addSegment asks for each part in turn and reports the
// one-shot parts it wrote. A session is told a change once, but only by a
// request that goes out: the packet records what it carries and the round
// trip confirms it to the session after sending, so a report here does not
// clear what the session is owed. The
// packet sees the connection and its sessions only through this interface;
// a test can hand it a state of its own.
//
// One thread at a time, under the connection's round-trip discipline. What
// a call returns stays valid until the next call on the same state.

#include <cstdint>

namespace TROBIX {

class ConnectProperties;
class StatementContextInfo;

class RequestState {
 public:
  // Which sessions are primary and anchor, as the session-context part
  // tells the carrying session. Host names are not terminated.
  struct SessionContext {
    std::int32_t primaryServerConnectionID = 0;
    const char* primaryHost = "";
    unsigned primaryHostLength = 0;
    int primaryPort = 0;
    std::int32_t anchorServerConnectionID = 0;
    const char* anchorHost = "";
    unsigned anchorHostLength = 0;
    int anchorPort = 0;
    // The carrying session's count of primary-session changes and the
    // connection's count of ended transactions, read with the values and
    // after them, where no change can come between: while neither count
    // moved, the values stand, and the change confirmed is the one they tell.
    std::uint64_t change = 0;
    std::int64_t transactions = 0;
  };

  enum class SessionContextStep {
    kNone,        // the session is owed no session context
    kWrite,       // `context` is filled: write it, then confirmSessionContext
    kHeaderOnly,  // the session cannot be told: the segment ends after its header
  };

  // The client information the carrying session is owed.
  struct OwedClientInfo {
    const ConnectProperties* entries = nullptr;  // null: none owed
    bool nullValues = false;                     // an empty value goes out as NULL, not as ""
    // The session's count of client-information changes, read before the
    // entries: a change made after the read stays owed.
    std::uint64_t change = 0;
  };

  virtual ~RequestState() = default;

  virtual SessionContextStep sessionContext(SessionContext& context) = 0;
  // The session context as it stands now, for a request that carries the
  // part already and is about to go out: whether the session is still owed
  // it is not asked (another request may have told it meanwhile, and the
  // values must name the sessions of the moment all the same). kNone and
  // kHeaderOnly: the sessions cannot be named now.
  virtual SessionContextStep currentSessionContext(SessionContext& context) = 0;
  // The session context was written into the request being built.
  virtual void confirmSessionContext() = 0;

  // The statement context to send back (empty: none). Another thread's round
  // trip may replace it, so the state holds it unchanged from here until
  // releaseStatementContext, which follows every call.
  virtual const StatementContextInfo& holdStatementContext() = 0;
  virtual void releaseStatementContext() noexcept = 0;

  virtual OwedClientInfo owedClientInfo() = 0;
  // Every entry was written into the request being built.
  virtual void confirmClientInfo() = 0;

  // Whether a profile part asks the server for its send and receive times
  // (only a server that ignores unknown parts may be sent one).
  virtual bool wantsProfile() const = 0;
};

}  // namespace TROBIX
