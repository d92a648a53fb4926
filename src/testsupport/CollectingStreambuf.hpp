#pragma once
// A toolkit stream buffer that collects everything written to it, so tests
// can compare what a viz stream printed.

#include <string>

#include "viz/base/streambuf.hpp"

namespace testsupport {

class CollectingStreambuf : public viz::basic_streambuf<char, viz::char_traits<char>> {
 public:
  std::string text;

 protected:
  viz::streamsize xsputn(const char* s, viz::streamsize n) override;
  int_type overflow(int_type c) override;
};

}  // namespace testsupport
