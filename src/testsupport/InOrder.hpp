#pragma once
// Whether texts stand in a trace one after another, each found after the
// end of the one before; the failure names the first missing text and shows
// the trace. Header-only; for tests only.

#include <gtest/gtest.h>

#include <cstddef>
#include <string>
#include <vector>

namespace TROBIX {
namespace testsupport {

inline ::testing::AssertionResult appearInOrder(const std::string& text, const std::vector<std::string>& lines) {
  std::size_t at = 0;
  for (const std::string& line : lines) {
    const std::size_t found = text.find(line, at);
    if (found == std::string::npos)
      return ::testing::AssertionFailure() << "\"" << line << "\" not found after offset " << at << " in\n" << text;
    at = found + line.size();
  }
  return ::testing::AssertionSuccess();
}

}  // namespace testsupport
}  // namespace TROBIX
