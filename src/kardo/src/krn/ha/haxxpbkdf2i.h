#pragma once
// The iteration loop of PBKDF2, apart so that its bound can be tried at the
// width of a byte: a count of the largest value of its type must end.

namespace impl {

// Calls round() once for each iteration after the first (none for a count of
// 0 or 1) and stops at the first answer other than success, which it returns.
template <class Count, class Round>
int pbkdf2FurtherIterations(Count iterations, int success, Round round) {
  // Counting the rounds done, not the iteration reached: an iteration number
  // compared with <= would wrap at the largest count and never end.
  for (Count done = 1; done < iterations; ++done) {
    const int rc = round();
    if (rc != success) return rc;
  }
  return success;
}

}  // namespace impl
