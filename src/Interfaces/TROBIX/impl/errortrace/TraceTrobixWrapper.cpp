/*
 * Routes the text of the basis trace topics into the calling thread's client trace stream. The
 * wrapper's constructor installs a handler whose doOutput passes each piece to writeMessage, which
 * checks the flag, fetches the stream, builds the header and prints the line. The handler holds a
 * plain pointer to the wrapper, so the destructor takes it out before the wrapper's members go.
 */
#include "Interfaces/TROBIX/impl/errortrace/TraceTrobixWrapper.hpp"

#include <time.h>

#include <cstdint>

#include "Authentication/Common/Tracing.hpp"
#include "BasisClient/Diagnose/TraceTopic.hpp"
#include "Crypto/Common/Tracing.hpp"
#include "viz/base/allocator.hpp"
#include "viz/base/auto_ptr.hpp"

namespace TROBIX {

namespace {

constexpr unsigned int kTraceLong = 0x02;

// `value` as `width` digits, its lowest ones when it has more.
void digits(char* at, std::uint64_t value, int width) {
  for (int i = width - 1; i >= 0; --i) {
    at[i] = static_cast<char>('0' + value % 10);
    value /= 10;
  }
}

}  // namespace

TraceTrobixWrapper::TraceTrobixWrapper(Runtime::TraceContext* traceContext, const std::atomic<unsigned int>& flags,
                                       viz::allocator&)
    : m_TraceContext(traceContext), m_flags(flags) {
  Diagnose::TraceOutputHandlerHandle handler = TraceOutputHandlerTrobixFactory::createInstance(this);
  // Done last, since other threads may deliver pieces as soon as the handler is in place and these
  // read the context and flags set above.
  m_previous = Diagnose::TraceBaseOutputHandler::setOutputHandler(handler);
}

TraceTrobixWrapper::~TraceTrobixWrapper() {
  try {
    // Waits for deliveries to this wrapper to finish.
    Diagnose::TraceOutputHandlerHandle removed = Diagnose::TraceBaseOutputHandler::resetOutputHandler();
    // Without an earlier handler none is put back. Exceptions end here, as they must not leave a
    // destructor.
    if (m_previous.is_valid()) Diagnose::TraceBaseOutputHandler::setOutputHandler(m_previous);
  } catch (...) {
  }
}

// Levels alone bring no text into the client trace: writeMessage still drops each piece while flag
// 0x02 is clear.
void TraceTrobixWrapper::setTraceLevel(bool on) {
  const std::int8_t level = on ? 7 : -2;
  TRACE_CRYPTO.setGlobalLevel(level);
  TRACE_AUTHENTICATION.setGlobalLevel(level);
  TRACE_AMBC.setGlobalLevel(level);
}

void TraceTrobixWrapper::formatHeader(std::uint64_t timestamp, Diagnose::TraceLevel level,
                                      char (&header)[kHeaderLength + 1]) {
  // Splits the microseconds: 1500000 gives second 1 and fraction 500000, so in a UTC zone the
  // header reads " 1970-01-01 00:00:01.500000 " followed by the level letter.
  const time_t seconds = static_cast<time_t>(timestamp / 1000000);
  struct tm local = {};
  // The reentrant form is needed because several threads may format headers at once.
  localtime_r(&seconds, &local);
  // " YYYY-MM-DD HH:MM:SS.uuuuuu L"
  for (char& c : header) c = ' ';
  // The fill above also covered this last position. The blanks at 0, 11 and 27 are left from it,
  // so the fill has to come before the fields.
  header[kHeaderLength] = '\0';
  // tm_year counts from 1900 and tm_mon from 0, hence the additions here and for the month.
  digits(header + 1, static_cast<std::uint64_t>(local.tm_year + 1900), 4);
  header[5] = '-';
  digits(header + 6, static_cast<std::uint64_t>(local.tm_mon + 1), 2);
  header[8] = '-';
  digits(header + 9, static_cast<std::uint64_t>(local.tm_mday), 2);
  digits(header + 12, static_cast<std::uint64_t>(local.tm_hour), 2);
  header[14] = ':';
  digits(header + 15, static_cast<std::uint64_t>(local.tm_min), 2);
  header[17] = ':';
  digits(header + 18, static_cast<std::uint64_t>(local.tm_sec), 2);
  header[20] = '.';
  digits(header + 21, timestamp % 1000000, 6);
  header[28] = Diagnose::TraceTopic::levelToChar(level);
}

void TraceTrobixWrapper::writeMessage(std::uint64_t timestamp, Diagnose::TraceLevel level, const char* component,
                                      const char* file, int line, const char* text) {
  // Tested before anything is formatted, so a piece costs little while the flag is clear. The
  // relaxed load orders nothing else; a switch made by another thread may be seen a little late.
  if (m_TraceContext == nullptr || (m_flags.load(std::memory_order_relaxed) & kTraceLong) == 0) return;
  TraceOStream* os = m_TraceContext->getTraceStream(2);
  // Without a stream the piece is dropped and the caller is not told.
  if (os == nullptr) return;
  char header[kHeaderLength + 1];
  formatHeader(timestamp, level, header);
  doWriteMessage(*os, header, component, file, line, text);
}

void TraceTrobixWrapper::doWriteMessage(TraceOStream& os, const char* header, const char* component,
                                        const char* file, int line, const char* text) {
  // A missing name is written empty: a stream left bad would drop the
  // thread's later trace.
  os << header << " [" << (component != nullptr ? component : "") << "|" << (file != nullptr ? file : "") << ":"
     << line << "] " << (text != nullptr ? text : "");
}

TraceOutputHandlerTrobix::TraceOutputHandlerTrobix(viz::allocator& allocator, TraceTrobixWrapper* wrapper)
    : Diagnose::TraceBaseOutputHandler(allocator), m_traceTrobixWrapper(wrapper) {}

// Runs once per piece, so a message delivered in several pieces gets a header for each.
void TraceOutputHandlerTrobix::doOutput(Diagnose::TraceStream& stream, Diagnose::TraceLevel, const char* piece) {
  m_traceTrobixWrapper->writeMessage(stream.getTimestamp(), stream.getLevel(), stream.getTopic().getKey(),
                                     stream.getBaseName(), stream.getLineNumber(), piece);
}

Diagnose::TraceOutputHandlerHandle TraceOutputHandlerTrobixFactory::createInstance(TraceTrobixWrapper* wrapper) {
  viz::allocator& allocator = viz::allocator::adaptor_allocator();
  // The first allocator provides the memory, the second is the constructor's argument. The auto
  // pointer gives up ownership to the counted handle through release.
  return Diagnose::TraceOutputHandlerHandle(
      viz::make_auto<TraceOutputHandlerTrobix>(allocator, allocator, wrapper).release());
}

}  // namespace TROBIX
