#pragma once
// TROBIX::TraceTrobixWrapper: the bridge between the basis trace topics and
// the client trace. It switches the crypto, authentication and crypto
// library topics on (level 7) with the client's debug trace and off (-2)
// without it.

namespace TROBIX {

class TraceTrobixWrapper {
 public:
  static void setTraceLevel(bool on);
};

}  // namespace TROBIX
