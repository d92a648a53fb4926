#pragma once
// Authentication::Error: an error value with a major and a minor code (0
// means none), a text prefix ("Authentication error: " unless a derived
// error replaces it) and a fixed text form that it can write to the
// authentication trace. Derived errors supply display texts for the codes.
// An error belongs to one thread at a time.

#include <cstdint>

#include "BasisClient/Diagnose/TraceTopic.hpp"
#include "viz/base/string.hpp"

namespace viz {
class allocator;
}  // namespace viz

namespace Authentication {

class Error {
 public:
  explicit Error(viz::allocator& alloc);
  Error(const Error&) = delete;
  Error& operator=(const Error&) = delete;
  virtual ~Error() {}

  virtual std::uint32_t getMajor() { return m_Major; }
  virtual std::uint32_t getMinor() { return m_Minor; }
  virtual void getPrefix(viz::string& errorText);
  virtual void getMajorString(viz::string& major);
  virtual void getMinorString(viz::string& minor);
  // Leaves errorText unchanged when both codes are 0; otherwise replaces it
  // by: prefix Major: "<major text> [<major code>]", minor: "<minor text>
  // [<minor code>]".
  virtual void toString(viz::string& errorText);
  // When the authentication topic admits level: the prefix becomes subject
  // (empty for null) and the text form is traced at file and line.
  virtual void trace(Diagnose::TraceLevel level, const char* subject, const char* file,
                     std::uint32_t line);

  // The code in decimal; with the top bit set, "/" and the signed reading
  // follow. 0 gives the empty string.
  void getMajorCodeAsString(viz::string& major);
  void getMinorCodeAsString(viz::string& minor);

  void setMajor(std::uint32_t major) { m_Major = major; }
  void setMinor(std::uint32_t minor) { m_Minor = minor; }

 protected:
  std::uint32_t m_Major;
  std::uint32_t m_Minor;
  viz::allocator& m_Allocator;
  viz::string m_Prefix;
};

}  // namespace Authentication
