#pragma once
// Drives the connection URI parser over untrusted text, for the libFuzzer
// target (ConnectionUri_fuzz.cc) and the deterministic test that runs in
// every build (ConnectionUri_test.cpp). The input, cut at its first zero
// byte, is the text; it lies in a block of exactly its size plus the
// terminator. A parsed URI is read through every accessor and copied; a
// refused text must raise the parser's error. Answers false when a parsed
// URI breaks a promise of its readers.

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>

#include "api/Communication/Protocol/ConnectionURI.hpp"
#include "viz/base/allocator.hpp"
#include "viz/base/exception.hpp"

namespace Communication {
namespace Protocol {
namespace fuzz {

inline bool exerciseConnectionUri(const std::uint8_t* data, std::size_t size) {
  const std::uint8_t* zero = static_cast<const std::uint8_t*>(std::memchr(data, 0, size));
  const std::size_t length = zero != nullptr ? static_cast<std::size_t>(zero - data) : size;
  std::unique_ptr<char[]> text(new char[length + 1]);
  std::memcpy(text.get(), data, length);
  text[length] = '\0';

  viz::allocator& alloc = viz::allocator::global_allocator();
  TROBIX::ConnectionURI uri(alloc);
  try {
    uri.parse(text.get());
  } catch (const viz::exception& e) {
    e.mark_processed();
    return true;
  }
  bool consistent = std::strcmp(uri.getURIText().c_str(), text.get()) == 0;
  std::size_t total = uri.getScheme().size() + uri.getProtocol().size() + uri.getLocation().size() +
                      uri.getPath().size();
  for (std::size_t n = 0; n < uri.getArgumentCount(); ++n) {
    const viz::string* key = uri.getKey(n);
    const viz::string* value = uri.getValue(n);
    if (key == nullptr || value == nullptr) return false;
    total += key->size() + value->size();
    // A key given twice answers with its first value.
    if (uri.getArgument(key->c_str()) == nullptr) consistent = false;
    uri.getBooleanArgument(key->c_str(), false);
  }
  if (uri.getKey(uri.getArgumentCount()) != nullptr) consistent = false;
  // Nothing is decoded: the pieces never hold more than the text.
  if (total > length) consistent = false;
  TROBIX::ConnectionURI copy(uri, alloc);
  if (copy.getArgumentCount() != uri.getArgumentCount() || !(copy.getURIText() == uri.getURIText())) {
    consistent = false;
  }
  return consistent;
}

}  // namespace fuzz
}  // namespace Protocol
}  // namespace Communication
