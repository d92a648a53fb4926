/*
 * Drives the token exchange shared by the one-credential clients and the acceptors. Both sides are
 * state machines over m_status: the client goes from Initialized through Completed to
 * Authenticated, while the server goes straight to Authenticated and uses Completed for failure.
 * Incoming bytes pass through readToken to the virtual accept hooks, and answers leave through
 * writeToken, whose codec stays in m_outCodec so that the output pointer remains usable after the
 * call.
 */
#include "Authentication/Manager/MethodToken.hpp"

#include <cstdint>
#include <cstring>

#include "viz/base/allocator.hpp"

namespace Authentication {
namespace impl {

TokenMethod::TokenMethod(viz::allocator& alloc) : Method(alloc), m_status(Initialized) {}

TokenMethod::~TokenMethod() { replaceInfo(nullptr); }

// The new pointer is stored before the old object is destroyed. Passing the info already held
// would destroy it and leave m_pInfo dangling. The destructor is called by hand because the memory
// goes back to the method's allocator, not to delete.
void TokenMethod::replaceInfo(MethodInfo* info) {
  MethodInfo* old = m_pInfo;
  m_pInfo = info;
  if (old == nullptr) return;
  old->~MethodInfo();
  m_Allocator.deallocate(old);
}

viz::smart_ptr<Codec> TokenMethod::readToken(const void* data, std::size_t length) {
  viz::smart_ptr<Codec> codec;
  if (data == nullptr || length == 0) return codec;
  codec = Codec::create(m_Allocator);
  Common::Buffer name;
  // The order matters: getParameter moves the read position, so after the name check the caller's
  // next read yields the data parameter.
  if (!codec->assign(data, length) || codec->getParameterCount() != 2 ||
      !codec->getParameter(name) || !name.equals(getMethodName())) {
    codec.reset();
  }
  return codec;
}

bool TokenMethod::isApplicableToken(const void* data, std::size_t length) {
  return readToken(data, length).get() != nullptr;
}

bool TokenMethod::isApplicableToken(const Common::Buffer& token) {
  return isApplicableToken(token.m_pData, token.m_Length);
}

bool TokenMethod::writeToken(const void* data, std::size_t length, void*& output,
                             std::size_t& outputLength) {
  // Replacing the codec ends the life of the previous token, so a caller must be done with the
  // last output before the next step.
  m_outCodec = Codec::create(m_Allocator);
  void* token = nullptr;
  std::size_t tokenLength = 0;
  if (!m_outCodec->writeParameter(getMethodName()) || !m_outCodec->writeParameter(data, length) ||
      !m_outCodec->get(token, tokenLength)) {
    return false;
  }
  output = token;
  outputLength = tokenLength;
  return true;
}

// The copy is made before the old one is released, so data may point into buffer itself, and a
// failed allocation leaves the old copy in place. The length must fit data exactly; null and empty
// are filtered by keepCredential.
void TokenMethod::keepCopy(Common::Buffer& buffer, const void* data, std::size_t length) {
  void* fresh = m_Allocator.allocate(length);
  std::memcpy(fresh, data, length);
  releaseCopy(buffer);
  buffer.set(fresh, length);
}

bool TokenMethod::keepCredential(Common::Buffer& buffer, const void* data, std::size_t length) {
  if (data == nullptr || length == 0) return false;
  keepCopy(buffer, data, length);
  return true;
}

bool TokenMethod::keepCredential(Common::Buffer& buffer, const char* text) {
  return text != nullptr && keepCredential(buffer, text, std::strlen(text));
}

void TokenMethod::releaseCopy(Common::Buffer& buffer) {
  m_Allocator.deallocate(const_cast<void*>(buffer.m_pData));
  // Cleared so that a later release cannot free the same memory twice.
  buffer.set(nullptr, 0);
}

bool TokenMethod::evaluateOneCredential(bool logonNameRequired, const Common::Buffer& credential,
                                        void*& output, std::size_t& outputLength,
                                        Manager::Status& status) {
  if (m_status == Initialized) {
    // Equality means a mismatch: a required name that is empty (true == true) and an unwanted name
    // that is present (false == false) are both refused.
    if (m_LogonName.empty() == logonNameRequired) return false;
    // No credential held: the write of a null parameter fails.
    if (!writeToken(credential.m_pData, credential.m_Length, output, outputLength)) return false;
    m_status = Completed;
    status = Manager::StatusContinue;
    return true;
  }
  // The empty text rather than null: a null parameter would make the write fail.
  if (!writeToken("", 0, output, outputLength)) return false;
  m_status = Authenticated;
  status = Manager::StatusFinal;
  return true;
}

bool TokenMethod::acceptAuthentication(const Common::Buffer&, viz::string&) { return false; }

bool TokenMethod::acceptConnect(viz::string& reply) {
  reply.clear();
  return true;
}

bool TokenMethod::evaluateAcceptor(const void* input, std::size_t inputLength, void*& output,
                                   std::size_t& outputLength, Manager::Status& status) {
  output = nullptr;
  outputLength = 0;
  viz::string reply(m_Allocator);
  bool ok = false;
  if (input != nullptr && inputLength != 0) {
    if (m_status == Initialized) {
      viz::smart_ptr<Codec> token = readToken(input, inputLength);
      Common::Buffer credential;
      ok = token.get() != nullptr && token->getParameter(credential) && !credential.isEmpty() &&
           acceptAuthentication(credential, reply);
    } else if (m_status == Authenticated) {
      ok = acceptConnect(reply);
    }
  }
  // An empty reply still gives a non-null c_str(), so it is sent as an empty parameter. A write
  // that fails counts as a failed step even when the check succeeded.
  if (ok && writeToken(reply.c_str(), reply.size(), output, outputLength)) {
    m_status = Authenticated;
    status = Manager::StatusComplete;
    return true;
  }
  output = nullptr;
  outputLength = 0;
  m_status = Completed;
  status = Manager::StatusError;
  return false;
}

bool parseProcessId(const char* text, std::size_t length, std::int64_t& pid) {
  std::int64_t value = 0;
  for (std::size_t i = 0; i < length; ++i) {
    const char c = text[i];
    if (c < '0' || c > '9') return false;
    const int digit = c - '0';
    // Tests before multiplying, so value never overflows. At value 922337203685477580 the digit 7
    // gives the limit (INT64_MAX - 7) / 10 = 922337203685477580 and passes; the digit 8 gives
    // 922337203685477579 and is refused.
    if (value > (INT64_MAX - digit) / 10) return false;
    value = value * 10 + digit;
  }
  // Written only on success; a refused text leaves the caller's pid as it was.
  pid = value;
  return true;
}

}  // namespace impl
}  // namespace Authentication
