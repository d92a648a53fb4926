/*
 * Supplies what the runtime interface can do without an operating system: storing error texts,
 * starting with an empty environment list and zeroed counters, and default answers that a derived
 * runtime may override. roundTrip and updateTraceFlags are built on pure virtual operations, so
 * their results come from the derived class. The constructor calls no virtual operation, as the
 * derived part does not exist yet.
 */
#include "Interfaces/TROBIX/impl/process/Runtime.hpp"

#include <cstring>

namespace TROBIX {

void Runtime::Error::setError(std::int32_t code, const char* text) {
  errorcode = code;
  if (text == nullptr) {
    errortext[0] = '\0';
    return;
  }
  const std::size_t length = std::strlen(text);
  // memmove: the text may be this record's own.
  if (length < kErrorTextSize) {
    std::memmove(errortext, text, length + 1);
    return;
  }
  // Cut with a visible ellipsis so the reader knows the text goes on.
  static const char kEllipsis[] = "...";
  // sizeof counts the NUL, so keep is 1024 - 4 = 1020 and the ellipsis fills bytes 1020 to 1023,
  // terminator included.
  const std::size_t keep = kErrorTextSize - sizeof(kEllipsis);
  std::memmove(errortext, text, keep);
  std::memcpy(errortext + keep, kEllipsis, sizeof(kEllipsis));
}

Runtime::Runtime() {
  // These links hold the member's own address, which stays valid because a Runtime cannot be
  // copied.
  m_environmentlist.next = &m_environmentlist;
  m_environmentlist.prev = &m_environmentlist;
  m_environmentlist.runtime = this;
  m_environmentlist.lock = nullptr;
  for (std::uint64_t& c : m_profile.counter) c = 0;
  m_profile.environments = &m_environmentlist;
}

Runtime::~Runtime() = default;

const char* Runtime::getIdentifier() const { return "TROBIX::Runtime"; }

Runtime::ConcurrencyModel Runtime::getConcurrencyModel() const { return CONCURRENCY_MULTI_THREADED; }

bool Runtime::checkKeyOption(const char*, char*, std::size_t&, char*, std::size_t&, std::int32_t&,
                             std::int32_t&, std::uint32_t&, char*, std::size_t&,
                             TROBIX_StringEncodingType::Encoding&, Error&) {
  return false;
}

bool Runtime::roundTrip(const SessionHandle& session, const void* const* requestData,
                       const std::size_t* requestDataLength, std::size_t numDataPieces, std::int64_t& sendtime,
                       AfterSend& afterSend, void*& replyData, std::size_t& replyDataLength, viz::allocator& allocator,
                       ExpectedReply* expected, std::int64_t& receivetime, bool& sent, Error& error) {
  sent = request(session, requestData, requestDataLength, numDataPieces, sendtime, error);
  // After a failed send, afterSend is not called and the reply arguments stay untouched; `sent`
  // remains true if only the receive fails.
  if (!sent) return false;
  afterSend.sent();
  return receive(session, replyData, replyDataLength, allocator, expected, receivetime, error);
}

void Runtime::abortCommunication(const SessionHandle&) {}

void Runtime::breakCommunication(const SessionHandle&) {}

bool Runtime::isReplyAvailable(const SessionHandle&) { return true; }

bool Runtime::isCommunicationEnded(const SessionHandle&) { return false; }

void Runtime::updateTraceFlags(bool& traceenabled) {
  const TaskTraceContext* context = getTaskTraceContext();
  // Assigned in both cases, so a stale true from the caller does not survive a null context.
  traceenabled = context != nullptr && context->flags != 0;
}

bool Runtime::traceError(int) { return false; }

unsigned int Runtime::getTraceFlags() const { return 0; }

}  // namespace TROBIX
