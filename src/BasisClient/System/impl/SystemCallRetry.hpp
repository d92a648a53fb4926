#pragma once
// The two repetition rules of the system-call wrappers, as templates over the
// call, so that the rules can be tested with a scripted call.

#include <cerrno>

namespace System {
namespace UX {
namespace impl {

// EAGAIN/ENOMEM refusals after which a data transfer gives up.
constexpr unsigned kMaxResourceRetries = 10000;

int yieldProcessor();

// Rule I: repeat while the call fails with EINTR.
template <class Result, class Call>
Result retryInterrupted(Result failed, Call call) {
  for (;;) {
    const Result r = call();
    if (r != failed || errno != EINTR) return r;
  }
}

// Rule T: as rule I, and also repeat a refusal for lack of resources, giving
// up on the kMaxResourceRetries-th one. Interruptions are not counted.
template <class Call>
auto retryTransfer(Call call) -> decltype(call()) {
  unsigned refusals = 0;
  for (;;) {
    const auto r = call();
    if (r != -1) return r;
    const int err = errno;
    if (err == EINTR) continue;
    if (err != EAGAIN && err != ENOMEM) return r;
    if (++refusals >= kMaxResourceRetries) return r;
    yieldProcessor();
  }
}

}  // namespace impl
}  // namespace UX
}  // namespace System
