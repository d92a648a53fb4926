#pragma once
// Sending a request under its sessions' enlistment in the connection's
// transaction: the session (or every session of one execution, or the
// primary one) is enlisted and the request sent and answered in one hold
// of the round-trip lock, so the reply meets the transaction record the
// request was sent for. A session that may not take part joins outside
// the lock (a join takes the status lock, which comes first) and is tried
// again. Include this where a request is sent that way.

#include "Interfaces/TROBIX/impl/connection/Connection.hpp"

namespace TROBIX {

// Calls `send`, which sends a request on session `connectionId` bound to
// it (a cursor's, a locator's) and evaluates its reply, under the same
// hold of the round-trip lock as the enlistment, so the reply meets the
// record the request was sent for. A session left out of a write
// transaction joins it first. False, with the reason in `error`, when it
// could not take part: then nothing was sent. A level the reply announced
// is the caller's to apply (applyAnnouncedIsolation), out of the lock.
template <class Send>
inline bool Connection::sendEnlisted(ClientConnectionID connectionId, bool isForWriteCommand, Error& error, Send send) {
  return sendEnlistedChoosing(
      connectionId, isForWriteCommand, error,
      [&](ClientConnectionID left) { return rejoin(left, isForWriteCommand, error); },
      [&](ClientConnectionID) { send(); });
}

// sendEnlisted for a request whose sender may choose its session again (a
// statement that is prepared on each session it may go to): when
// `session` could not take part, `choose(session)` runs out of the locks
// and names the session to try next, or 0 to give up (its reason in
// `error`, or none). `send(session)` gets the session enlisted.
template <class Choose, class Send>
inline bool Connection::sendEnlistedChoosing(ClientConnectionID session, bool isForWriteCommand, Error& error,
                                             Choose choose, Send send) {
  // Session 0 is none: there is nothing to enlist or to choose again from.
  if (session == 0) {
    noteNotEnlisted(error);
    return false;
  }
  return sendEnlistedWhen(
      error, [&] { return enlistForRequest(session, isForWriteCommand); },
      [&] {
        // A session gone with another thread's reconnect since it was
        // chosen, or while `choose` waited for the locks to join it:
        // nothing was sent, and the connection is there again. Asked
        // after the choice: a join that finds its session gone gives 0
        // and no reason.
        const ClientConnectionID left = session;
        session = choose(left);
        // Replaced or not: without a reason, the loop below notes one.
        if (session == 0) static_cast<void>(noteReplacedSession(left, error));
        return session != 0;
      },
      [&] { send(session); });
}

// sendEnlisted for one execution's requests on every session of
// `sessions` (enlistAllForRequest): `send()` sends them all and evaluates
// every reply under one hold. When they could not take part,
// `rejoinAll()` runs out of the locks and joins them again, true to try
// once more, false to give up (its reason in `error`, or none).
template <class RejoinAll, class Send>
inline bool Connection::sendEnlistedAll(const ClientConnectionIDSet& sessions, bool isForWriteCommand, Error& error,
                                        RejoinAll rejoinAll, Send send) {
  return sendEnlistedWhen(
      error, [&] { return enlistAllForRequest(sessions, isForWriteCommand); }, rejoinAll, send);
}

// The one enlistment loop of the sends above: `enlist()` and, when it
// says the request's sessions take part, `send()` run under one hold of
// the round-trip lock. Otherwise the hold ends, since a join takes the
// status lock, which comes first, and `again()` joins anew and says
// whether to try once more. The last of kMaxEnlistments + 1 tries asks
// it nothing: no try would use its joins. False, with the reason in
// `error`, when nothing was sent.
template <class Enlist, class Again, class Send>
inline bool Connection::sendEnlistedWhen(Error& error, Enlist enlist, Again again, Send send) {
  for (int enlistments = 0;; ++enlistments) {
    {
      RoundTripScope roundTrip(m_roundTrip);
      if (enlist()) {
        send();
        return true;
      }
    }
    if (enlistments >= kMaxEnlistments || !again()) break;
  }
  noteNotEnlisted(error);
  return false;
}

// sendEnlisted's choice for a session that could not take part: it joins
// the transaction as the record holds it now (a write transaction by an
// XA join) and is tried again; 0 when it could not join (the reason in
// `error`) or the join gave another session.
inline ClientConnectionID Connection::rejoin(ClientConnectionID session, bool isForWriteCommand, Error& error) {
  return joinToCurrentTransaction(session, isForWriteCommand, error) == session ? session : 0;
}

// Calls `send(session)` with the primary session as the record holds it
// when the request goes out (0 when there is none: the round trip then
// reconnects), under one hold of the round-trip lock: for a text that may
// read or write, which goes to the primary session. Whatever the reply
// starts, the record takes from its primary session; a session chosen
// before another thread's commit and start would be refused as a starter.
// False, with the reason in `error`, when the primary session may not
// take part (nothing was sent).
template <class Send>
inline bool Connection::sendOnPrimary(Error& error, Send send) {
  return sendOnPrimarySession(error,
                              [&](ClientConnectionID primary, viz::smart_ptr<PhysicalConnection>&) { send(primary); });
}

// sendOnPrimary, where `send(primary, session)` is also given the session
// when the choice took it from the set in this hold (invalid otherwise:
// the caller looks it up), which spares the caller a second look.
template <class Send>
inline bool Connection::sendOnPrimarySession(Error& error, Send send) {
  {
    RoundTripScope roundTrip(m_roundTrip);
    viz::smart_ptr<PhysicalConnection> chosen;
    // The choice found its session in the set in this hold: the enlistment
    // need not ask again whether another thread replaced it.
    const ClientConnectionID primary = primaryConnectionHeld(&chosen);
    // Without a transaction, the record's own primary session is enlisted
    // as it stands (enlistHeld would change nothing).
    if (primary == 0 ||
        (m_transaction.status() == TROBIX_Connection::NO_TRANSACTION &&
         primary == m_transaction.record().getPrimaryConnection()) ||
        enlistHeld(primary, true, true)) {
      send(primary, chosen);
      return true;
    }
  }
  noteNotEnlisted(error);
  return false;
}

}  // namespace TROBIX
