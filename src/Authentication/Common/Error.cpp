/*
 * Turns the two codes of an error into text and writes that text to the trace. toString fetches
 * codes, prefix and display texts through virtual getters, so a derived class can change the
 * pieces and keep the layout. trace replaces the stored prefix, and the change outlasts the call.
 */
#include "Authentication/Common/Error.hpp"

#include <cstdio>

#include "Authentication/Common/Tracing.hpp"
#include "BasisClient/Diagnose/TraceStream.hpp"

namespace Authentication {

namespace {

void codeAsString(std::uint32_t code, viz::string& text) {
  text.clear();
  if (code == 0) return;
  char buf[32];
  if ((code & 0x80000000u) != 0) {
    // The longest result is 10 digits, a slash, 11 characters such as "-2147483648" and the NUL,
    // 23 bytes in all, which fits buf.
    std::snprintf(buf, sizeof buf, "%u/%d", code, static_cast<std::int32_t>(code));
  } else {
    std::snprintf(buf, sizeof buf, "%u", code);
  }
  text.assign(buf);
}

}  // namespace

Error::Error(viz::allocator& alloc)
    : m_Major(0), m_Minor(0), m_Allocator(alloc), m_Prefix("Authentication error: ", alloc) {}

void Error::getPrefix(viz::string& errorText) { errorText.assign(m_Prefix); }

void Error::getMajorString(viz::string& major) { getMajorCodeAsString(major); }

void Error::getMinorString(viz::string& minor) { getMinorCodeAsString(minor); }

void Error::getMajorCodeAsString(viz::string& major) { codeAsString(m_Major, major); }

void Error::getMinorCodeAsString(viz::string& minor) { codeAsString(m_Minor, minor); }

void Error::toString(viz::string& errorText) {
  if (getMajor() == 0 && getMinor() == 0) return;
  // One scratch string serves all four pieces. codeAsString clears it first, so a code of 0 leaves
  // nothing over from the piece before.
  viz::string part(m_Allocator);
  getPrefix(errorText);
  errorText.append("Major: \"");
  getMajorString(part);
  errorText.append(part);
  errorText.append(" [");
  getMajorCodeAsString(part);
  errorText.append(part);
  errorText.append("]\", minor: \"");
  getMinorString(part);
  errorText.append(part);
  errorText.append(" [");
  getMinorCodeAsString(part);
  errorText.append(part);
  errorText.append("]\"");
}

void Error::trace(Diagnose::TraceLevel level, const char* subject, const char* file,
                  std::uint32_t line) {
  if (!TRACE_AUTHENTICATION.isTraceActive(level)) return;
  m_Prefix.assign(subject != nullptr ? subject : "");
  viz::string text(m_Allocator);
  toString(text);
  Diagnose::TraceStream ts(TRACE_AUTHENTICATION, level, file, static_cast<int>(line));
  ts << text.c_str();
}

}  // namespace Authentication
