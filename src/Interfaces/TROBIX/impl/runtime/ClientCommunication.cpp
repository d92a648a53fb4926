/*
 * Builds sessions from a connection text and holds the state that a session of this class carries
 * whatever its transport: the user name and the process stamp. The factory parses the text,
 * accepts one scheme and protocol pair and places the session object directly into the handle it
 * returns, still unopened. The short request and receive overloads add the calling thread's
 * context and pass on to the virtual ones.
 */
#include "Interfaces/TROBIX/impl/runtime/ClientCommunication.hpp"

#include <cstring>

#include "BasisClient/Execution/Context.hpp"
#include "Interfaces/TROBIX/impl/runtime/SocketCommunication.hpp"
#include "api/Communication/Protocol/ClientErrorCodes.hpp"
#include "api/Communication/Protocol/ConnectionURI.hpp"
#include "viz/base/exception.hpp"
#include "viz/base/stdexcept.hpp"

namespace TROBIX {

Runtime::SessionHandle ClientCommunication::create(const char* uri, Runtime& runtime, viz::allocator& allocator,
                                                   int processStamp) {
  ConnectionURI parsed(uri, allocator);
  // Both parts must match exactly, since strcmp is case-sensitive; otherwise the text is refused
  // before any session is allocated.
  if (std::strcmp(parsed.getScheme().c_str(), ConnectionURI::VELT_SCHEME) != 0 ||
      std::strcmp(parsed.getProtocol().c_str(), SocketCommunication::PROTOCOL) != 0) {
    viz::runtime_error e(__FILE__, __LINE__, ERR_TROBIX_INVALID_COMMUNICATIONURI);
    e << viz::msgarg_text("uri", uri);
    viz::tThrow(e);
  }
  // The object sits at the start of its block as a CommunicationHandle (its
  // first base), which is what the handle's type records.
  Runtime::SessionHandle session;
  new (session, allocator) SocketCommunication(parsed, runtime, allocator, processStamp);
  return session;
}

void ClientCommunication::request(const void* const* buffers, const std::size_t* sizes, std::size_t count,
                                  std::uint32_t timeout, std::int64_t& sendtime) {
  // A caller that sends and then receives can look the context up once and use the longer
  // overloads directly.
  request(buffers, sizes, count, timeout, sendtime, Execution::Context::self());
}

void ClientCommunication::receive(void*& buffer, std::size_t buffersize, std::size_t& receivedbytes,
                                  std::uint32_t timeout, std::int64_t& receivetime, viz::allocator& allocator,
                                  ExpectedReply* expected) {
  receive(buffer, buffersize, receivedbytes, timeout, receivetime, allocator, expected, Execution::Context::self());
}

// The stamp is const: a session keeps its creator's number for life, which is what makes a
// comparison after a fork meaningful.
ClientCommunication::ClientCommunication(Runtime& runtime, viz::allocator& allocator, int processStamp)
    : RuntimeItem(runtime, allocator), username(allocator), creatorProcessStamp(processStamp) {}

ClientCommunication::~ClientCommunication() = default;

void ClientCommunication::getUserName(const char*& name, std::size_t& length, TROBIX_StringEncoding& encoding) const {
  // The pointer comes straight from username, so do not keep it across setUserName or beyond the
  // session's life.
  name = username.buffer();
  length = static_cast<std::size_t>(username.length());
  encoding = username.encoding();
}

void ClientCommunication::setUserName(const char* name, std::size_t length, TROBIX_StringEncoding encoding) {
  username.set(name, static_cast<TROBIX_Length>(length), encoding);
}

}  // namespace TROBIX
