#pragma once
// TROBIX::SecretText: a copy of a logon secret (a password, a verifier) that
// is wiped when it goes, so that no copy lingers in freed memory.

#include <cstring>

#include "Interfaces/TROBIX/impl/support/EncodedString.hpp"
#include "viz/base/string.hpp"

namespace TROBIX {

struct SecretText {
  explicit SecretText(viz::allocator& allocator) : text(allocator) {}
  ~SecretText() {
    if (!text.empty()) std::memset(&text[0], 0, text.size());
  }
  SecretText(const SecretText&) = delete;
  SecretText& operator=(const SecretText&) = delete;
  viz::string text;
};

// Wipes the bytes of an EncodedString when it goes; it must outlive this.
class WipedOnExit {
 public:
  explicit WipedOnExit(const EncodedString& text) : m_text(text) {}
  ~WipedOnExit() {
    if (m_text.length() > 0)
      std::memset(const_cast<char*>(m_text.buffer()), 0, static_cast<std::size_t>(m_text.length()));
  }
  WipedOnExit(const WipedOnExit&) = delete;
  WipedOnExit& operator=(const WipedOnExit&) = delete;

 private:
  const EncodedString& m_text;
};

// Converts `text` into UTF-8 or CESU-8 (`target`) inside `out`, whose buffer
// is sized once so that the conversion leaves no other copy behind. False,
// with `out` wiped, when the text has no form there (a UCS-4 value above
// U+10FFFF or a surrogate, a UCS-2 high surrogate as the last unit).
inline bool convertSecret(const EncodedString& text, TROBIX_StringEncoding target, SecretText& out) {
  // Neither form takes more than twice the bytes of any source: an ASCII
  // byte above 0x7F becomes two, a UCS-2 unit at most three, a UCS-4 unit
  // or a four-byte UTF-8 sequence at most six; one more for the terminator.
  const std::size_t room = 2 * static_cast<std::size_t>(text.length()) + 1;
  out.text.resize(room);
  TROBIX_Length written = 0;
  const bool converted = text.convert(&out.text[0], target, static_cast<TROBIX_Length>(room), &written, nullptr,
                                      true) == TROBIX_OK;
  std::memset(&out.text[0] + (converted ? written : 0), 0, room - (converted ? static_cast<std::size_t>(written) : 0));
  out.text.resize(converted ? static_cast<std::size_t>(written) : 0);
  return converted;
}

}  // namespace TROBIX
