#pragma once
// Diagnose::PendingException: writes the exceptions pending on the calling
// thread (registered with the throw protocol, or being unwound) into a
// stream, for crash texts and the exit line of a traced scope.

namespace viz {
template <class C>
struct char_traits;
template <class C, class Traits>
class basic_ostream;
}  // namespace viz

namespace Diagnose {

class PendingException {
 public:
  // Nothing registered and nothing unwinding: writes nothing, answers
  // false. Otherwise writes `header` (when not null) and a line end, the
  // first registered exception in print form, and the note that the throw
  // location of the pending exception is unknown; answers true.
  static bool dumpPendingException(viz::basic_ostream<char, viz::char_traits<char>>& os,
                                   const char* header);
};

}  // namespace Diagnose
