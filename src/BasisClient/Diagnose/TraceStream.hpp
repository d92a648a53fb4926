#pragma once
// Diagnose::TraceStream: one trace line, written with the ordinary stream
// operators and handed in pieces to the process-wide output handler.
//
// A stream is built on the stack for one topic, level and source location.
// When the topic does not admit the level, the stream is bad from the start
// and every output is a no-op. Otherwise the text collects in a 512-byte
// buffer inside the stream (no allocation); every 511 characters, and on
// every explicit flush, the piece is handed to the handler's doOutput. The
// destructor adds the line end and delivers the rest, so a line of N
// characters arrives in ceil((N + 1) / 511) pieces, the last ending in '\n'.
//
// The handler (one per process; without one, pieces are dropped) is reached
// without a lock through a Container::SafePointerHolder: any number of
// threads deliver at once, so doOutput must be thread-safe, and it must not
// install or remove a handler. Replacing or removing the handler waits until
// every delivery in progress has finished.
//
// Diagnose::TraceEntryExit traces "Enter f" when built and "Exit f(<n>usec)"
// (or "ExcExit ..." while an exception unwinds) when destroyed.

#include <cstdint>

#include "BasisClient/Container/SafePointerHolder.hpp"
#include "BasisClient/Diagnose/TraceTopic.hpp"
#include "viz/base/allocator.hpp"
#include "viz/base/handle.hpp"
#include "viz/base/ostream.hpp"
#include "viz/base/streambuf.hpp"

namespace Diagnose {

class TraceStream;

namespace impl {

// The output buffer of one trace stream: the put area is the first 511
// characters; the 512th is kept for the NUL written before a piece is
// handed on.
class TraceBuffer : public viz::basic_streambuf<char> {
 public:
  enum { BUFFER_SIZE = 512 };

  class Callback {
   public:
    // Receives one NUL-terminated piece.
    virtual void flushTraceBuffer(const char* piece) = 0;
    virtual ~Callback() = default;
  };

  TraceBuffer() : m_pCB(nullptr) {}
  TraceBuffer(const TraceBuffer&) = delete;
  TraceBuffer& operator=(const TraceBuffer&) = delete;

 protected:
  // Hands the collected text to the callback and empties the put area.
  int sync() override;
  // A full put area is handed on first; end-of-file answers 0.
  int_type overflow(int_type c) override;

  // Starts delivering to `cb` through a put area over m_Buffer.
  void activate(Callback* cb);

  Callback* m_pCB;
  char m_Buffer[BUFFER_SIZE];
};

}  // namespace impl

// What an output handler must implement besides TraceBaseOutputHandler.
class TraceOutputHandler {
 public:
  // One piece of a line: at most 511 characters, never empty, NUL-
  // terminated. Called from any thread, concurrently. The stream tells the
  // topic, level, source location, timestamp, piece index and whether it is
  // being closed.
  virtual void doOutput(TraceStream& stream, TraceLevel level, const char* piece) = 0;
  virtual ~TraceOutputHandler() = default;
};

class TraceBaseOutputHandler;
typedef viz::refcounted_handle<TraceBaseOutputHandler> TraceOutputHandlerHandle;
typedef Container::SafePointerHandle<TraceBaseOutputHandler> TraceOutputHandlerReadHandle;

// The reference-counted base of an output handler. An implementation
// derives from this (first) and from TraceOutputHandler. The statics manage
// the one process-wide handler.
class TraceBaseOutputHandler : public viz::allocated_refcounted {
 public:
  explicit TraceBaseOutputHandler(viz::allocator& alloc) : viz::allocated_refcounted(alloc) {}
  // Called when the basis trace is flushed.
  virtual void flush() {}
  virtual void shutdown() {}

  // Installs the handler of `handler` (which must hold one; it is emptied,
  // its reference moves into the process-wide holder), flushes it and
  // writes "Tracing initialized" on TRACE_BASIS at Debug. Answers the
  // previous handler (empty when there was none), after every delivery to
  // it has finished. Raises Diagnose::AssertError "handler.is_valid()" for
  // an empty handle.
  static TraceOutputHandlerHandle setOutputHandler(TraceOutputHandlerHandle& handler);
  // Removes the handler once its deliveries have finished; answers it.
  static TraceOutputHandlerHandle resetOutputHandler();
  // A read reference on the current handler; empty when there is none.
  static TraceOutputHandlerReadHandle getOutputHandler();
};

class TraceStream : public impl::TraceBuffer,
                    public impl::TraceBuffer::Callback,
                    public viz::basic_ostream<char> {
 public:
  // `topic` must outlive the stream; `fileName` may be null.
  TraceStream(const TraceTopic& topic, TraceLevel level, const char* fileName, int lineNumber);
  TraceStream(const TraceStream&) = delete;
  TraceStream& operator=(const TraceStream&) = delete;
  // Adds the line end and delivers the rest of the line.
  ~TraceStream() override;

  bool isTraceActive() const { return m_IsTraceOn; }
  const TraceTopic& getTopic() const { return m_Topic; }
  const char* getFileName() const { return m_FileName; }
  // The file name after its last '/' (else after its last '\'); "" for none.
  const char* getBaseName() const { return m_BaseName; }
  int getLineNumber() const { return m_LineNumber; }
  // Number of pieces already delivered: 0 for the first piece of a line.
  int getBufferIndex() const { return m_BufferIndex; }
  TraceLevel getLevel() const { return m_Level; }
  // Microseconds since 1970 UTC when the stream was built (active only).
  std::uint64_t getTimestamp() const { return m_Timestamp; }
  // True while the destructor delivers the last pieces.
  bool isClosed() const { return m_IsClosed; }

  void flushTraceBuffer(const char* piece) override;

  // Flushes the installed handler.
  static void flushTrace();

 private:
  const TraceTopic& m_Topic;
  const TraceLevel m_Level;
  const bool m_IsTraceOn;
  bool m_IsClosed;
  const char* const m_FileName;
  const char* m_BaseName;
  const std::int32_t m_LineNumber;
  std::int32_t m_BufferIndex;
  std::uint64_t m_Timestamp;
};

class TraceStreamSPI {
 public:
  // As TraceStream::flushTrace.
  static void shutdownTrace() { TraceStream::flushTrace(); }
  static void setDefaultTraceLevel(TraceLevel level) { TraceTopic::setDefaultTraceLevel(level); }
  static TraceLevel getDefaultTraceLevel() { return TraceTopic::getDefaultTraceLevel(); }
};

// Traces the entry and exit of a scope: "Enter <name>" when built (when the
// topic admits the level), "Exit <name>(<n>usec)" when destroyed, or
// "ExcExit <name>(<n>usec)" and the pending exceptions while an exception
// unwinds. `funcName` and `fileName` must outlive the object.
class TraceEntryExit {
 public:
  TraceEntryExit(const TraceTopic& topic, TraceLevel level, const char* funcName,
                 const char* fileName, int lineNumber)
      : m_pStream(nullptr), m_IsActive(topic.isTraceActive(level)), m_pFuncName(funcName) {
    if (m_IsActive) traceEntry(topic, level, funcName, fileName, lineNumber);
  }
  TraceEntryExit(const TraceEntryExit&) = delete;
  TraceEntryExit& operator=(const TraceEntryExit&) = delete;
  virtual ~TraceEntryExit();

  void traceEntry(const TraceTopic& topic, TraceLevel level, const char* funcName,
                  const char* fileName, int lineNumber);
  // Writes the exit line. With `update`, the entry line is closed and the
  // exit line gets a stream of its own (a null file or line 0 keeps the
  // entry's location).
  void traceExit(const char* fileName, int lineNumber, bool update);

  // The stream of the current line; null while inactive.
  TraceStream* getStream() const { return m_pStream; }
  bool isTraceActive() const { return m_IsActive; }
  void setActive(bool active) { m_IsActive = active; }

 private:
  void destroyStream();

  TraceStream* m_pStream;
  alignas(TraceStream) unsigned char m_StreamObjSpace[sizeof(TraceStream)];
  bool m_IsActive;
  const char* m_pFuncName;
};

}  // namespace Diagnose
