/*
 * Carries trace text from a stream to the process-wide output handler and times traced scopes. A
 * TraceStream collects characters in its TraceBuffer; when the buffer is full or flushed, the
 * piece goes through flushTraceBuffer to the handler installed at that moment, or is dropped if
 * there is none. Handlers are swapped under one mutex, while writers fetch a read handle without
 * taking it. TraceEntryExit builds its streams in its own storage, one for the entry line and
 * usually a fresh one for the exit line.
 */
#include "BasisClient/Diagnose/TraceStream.hpp"

#include <cstring>
#include <new>

#include "BasisClient/Diagnose/Assert.hpp"
#include "BasisClient/Diagnose/PendingException.hpp"
#include "BasisClient/Execution/RunOnce.hpp"
#include "BasisClient/Synchronization/LockedScope.hpp"
#include "BasisClient/Synchronization/SystemMutex.hpp"
#include "BasisClient/impl/Timer.hpp"
#include "viz/base/new.hpp"
#include "viz/base/viz_error_codes.hpp"

namespace Diagnose {

namespace {

typedef Container::SafePointerHolder<TraceBaseOutputHandler> HandlerHolder;

// The process-wide handler holder and the mutex that serialises its
// writers; built once, never destroyed (trace lines may be written until
// the process ends).
struct HandlerState {
  HandlerHolder m_Holder;
  Synchronization::SystemMutex m_Mutex;
};

std::atomic<bool> s_HandlerStateCreated{false};
HandlerState* s_pHandlerState = nullptr;
// Raw storage, so that no destructor is registered for process exit.
alignas(HandlerState) unsigned char s_HandlerStateSpace[sizeof(HandlerState)];

void createHandlerState(void*) { s_pHandlerState = new (s_HandlerStateSpace) HandlerState(); }

// Once the flag reads true, callers go straight to the pointer; before that, runOnceUnchecked runs
// the creation.
HandlerState& handlerState() {
  if (!s_HandlerStateCreated.load(std::memory_order_acquire)) {
    Execution::runOnceUnchecked(&createHandlerState, nullptr, s_HandlerStateCreated);
  }
  return *s_pHandlerState;
}

// The backslash is looked for only when there is no '/', so "a/b\\c.cpp" gives "b\\c.cpp".
const char* baseNameOf(const char* fileName) {
  if (fileName == nullptr) return "";
  const char* slash = std::strrchr(fileName, '/');
  if (slash != nullptr) return slash + 1;
  const char* backslash = std::strrchr(fileName, '\\');
  return backslash != nullptr ? backslash + 1 : fileName;
}

}  // namespace

// ---- TraceBuffer ----

namespace impl {

// The put area ends one byte before the buffer does. That byte leaves room for the terminator
// sync() writes, even when the area is full.
void TraceBuffer::activate(Callback* cb) {
  m_pCB = cb;
  setp(m_Buffer, m_Buffer + BUFFER_SIZE - 1);
}

// An empty buffer is not handed over, so flushing twice in a row yields one piece. Resetting the
// pointers leaves the characters in place for the receiver to read.
int TraceBuffer::sync() {
  if (m_pCB == nullptr || pptr() == pbase()) return 0;
  *pptr() = '\0';
  // Emptied before the hand-over, so that a failing receiver does not get
  // the same piece again.
  setp(m_Buffer, m_Buffer + BUFFER_SIZE - 1);
  m_pCB->flushTraceBuffer(m_Buffer);
  return 0;
}

// A full buffer is not sent until one more character arrives, which then starts the next piece.
TraceBuffer::int_type TraceBuffer::overflow(int_type c) {
  if (traits_type::eq_int_type(c, traits_type::eof())) return 0;
  if (m_pCB == nullptr) return traits_type::eof();
  if (pptr() >= epptr()) sync();
  *pptr() = traits_type::to_char_type(c);
  pbump(1);
  return c;
}

}  // namespace impl

// ---- The handler ----

TraceOutputHandlerHandle TraceBaseOutputHandler::setOutputHandler(
    TraceOutputHandlerHandle& handler) {
  // Checked before the holder is touched, so the installed handler stays in place when this
  // throws.
  if (!handler.is_valid()) {
    AssertError e(__FILE__, __LINE__, viz__ERR_VIZ_ASSERT_ERROR(), "handler.is_valid()");
    viz::tThrow(e);
  }
  HandlerState& state = handlerState();
  Synchronization::UncheckedSystemMutexScope scope(state.m_Mutex);
  // The new handler is in place before the flush and the greeting line below, so both go to it and
  // not to the previous one.
  TraceOutputHandlerHandle previous(state.m_Holder.set(handler.yieldOwnership()));
  TraceStream::flushTrace();
  if (TRACE_BASIS.isTraceActive(Trace_Debug)) {
    TraceStream ts(TRACE_BASIS, Trace_Debug, __FILE__, __LINE__);
    ts << "Tracing initialized";
  }
  return previous;
}

TraceOutputHandlerHandle TraceBaseOutputHandler::resetOutputHandler() {
  HandlerState& state = handlerState();
  Synchronization::UncheckedSystemMutexScope scope(state.m_Mutex);
  return TraceOutputHandlerHandle(state.m_Holder.reset());
}

// The mutex is not taken here, so writers do not queue behind one another on it.
TraceOutputHandlerReadHandle TraceBaseOutputHandler::getOutputHandler() {
  return handlerState().m_Holder.getHandle();
}

// ---- TraceStream ----

TraceStream::TraceStream(const TraceTopic& topic, TraceLevel level, const char* fileName,
                         int lineNumber)
    : m_Topic(topic),
      m_Level(level),
      m_IsTraceOn(topic.isTraceActive(level)),
      m_IsClosed(false),
      m_FileName(fileName),
      m_BaseName(""),
      m_LineNumber(lineNumber),
      m_BufferIndex(0),
      m_Timestamp(0) {
  // The clock is read and the name cut only for an active stream; an inactive one keeps timestamp
  // 0 and an empty base name.
  if (m_IsTraceOn) {
    m_Timestamp = Basis::Timer::getMicroTimer();
    m_BaseName = baseNameOf(fileName);
    activate(this);
    init(static_cast<impl::TraceBuffer*>(this), goodbit);
  } else {
    // No buffer: the stream is bad and every output is a no-op.
    init(nullptr, goodbit);
  }
}

TraceStream::~TraceStream() {
  // Set before the newline is written, because that newline may itself push out a full buffer;
  // both that piece and the last one then report the stream as closed.
  m_IsClosed = true;
  if (!m_IsTraceOn) return;
  try {
    put('\n');
    flush();
  } catch (...) {
    // A trace line must never take its writer down.
  }
}

void TraceStream::flushTraceBuffer(const char* piece) {
  if (!m_IsTraceOn || piece == nullptr || *piece == '\0') return;
  // The handle lives until the function returns and so spans the whole delivery.
  TraceOutputHandlerReadHandle handle = TraceBaseOutputHandler::getOutputHandler();
  if (!handle.is_valid()) return;
  TraceOutputHandler* output = dynamic_cast<TraceOutputHandler*>(handle.get());
  if (output == nullptr) {
    viz::bad_cast e(__FILE__, __LINE__);
    viz::tThrow(e);
  }
  output->doOutput(*this, m_Level, piece);
  // Counted only after a delivery that returned normally; dropped pieces do not advance the index.
  ++m_BufferIndex;
}

// Flushes the installed handler; text still waiting in a stream's buffer is not affected.
void TraceStream::flushTrace() {
  TraceOutputHandlerReadHandle handle = TraceBaseOutputHandler::getOutputHandler();
  if (handle.is_valid()) handle->flush();
}

// ---- TraceEntryExit ----

TraceEntryExit::~TraceEntryExit() {
  if (m_IsActive) {
    try {
      traceExit(nullptr, 0, true);
    } catch (...) {
      // The exit line is lost; the scope still ends normally.
    }
  }
  // Removes a stream that is still there, for instance after traceExit threw.
  destroyStream();
}

// The stream was built by placement new, so its destructor is called by hand. Clearing the pointer
// first makes a second call do nothing.
void TraceEntryExit::destroyStream() {
  TraceStream* stream = m_pStream;
  m_pStream = nullptr;
  if (stream != nullptr) stream->~TraceStream();
}

void TraceEntryExit::traceEntry(const TraceTopic& topic, TraceLevel level, const char* funcName,
                                const char* fileName, int lineNumber) {
  // The new stream uses the same storage, so the old one must be gone first.
  destroyStream();
  m_pFuncName = funcName;
  m_pStream = new (m_StreamObjSpace) TraceStream(topic, level, fileName, lineNumber);
  m_IsActive = true;
  *m_pStream << "Enter " << funcName << viz::endl;
}

void TraceEntryExit::traceExit(const char* fileName, int lineNumber, bool update) {
  if (m_pStream == nullptr) {
    m_IsActive = false;
    return;
  }
  const std::uint64_t now = Basis::Timer::getMicroTimer();
  const std::uint64_t start = m_pStream->getTimestamp();
  // A clock set back between entry and exit must not show a huge time.
  const std::uint64_t elapsed = now >= start ? now - start : 0;
  // Topic, level and location are read from the entry stream before it is destroyed, as the start
  // time was above. Its destruction sends the entry's closing newline ahead of the exit line.
  // Without update, the exit text continues on the entry stream.
  if (update) {
    const TraceTopic& topic = m_pStream->getTopic();
    const TraceLevel level = m_pStream->getLevel();
    if (fileName == nullptr || lineNumber == 0) {
      fileName = m_pStream->getFileName();
      lineNumber = m_pStream->getLineNumber();
    }
    destroyStream();
    m_pStream = new (m_StreamObjSpace) TraceStream(topic, level, fileName, lineNumber);
  }
  TraceStream& ts = *m_pStream;
  if (viz::uncaught_exception()) {
    ts << "ExcExit " << m_pFuncName << "(" << static_cast<unsigned long long>(elapsed) << "usec)"
       << viz::endl;
    PendingException::dumpPendingException(ts, nullptr);
  } else {
    // No line end here: destroying the stream adds it.
    ts << "Exit " << m_pFuncName << "(" << static_cast<unsigned long long>(elapsed) << "usec)";
  }
  destroyStream();
  m_IsActive = false;
}

}  // namespace Diagnose
