/*
 * Gathers one thread's trace text in a fixed buffer and passes it to the trace writer when the
 * buffer fills or the stream is flushed. The holder owns both buffer and stream, taking their
 * memory and its own from one allocator. Construction goes buffer first, then the stream that
 * points to it; teardown flushes and runs in reverse.
 */
#include "Interfaces/TROBIX/impl/errortrace/TraceStreamHolder.hpp"

#include <new>

#include "Interfaces/TROBIX/impl/errortrace/TraceWriter.hpp"
#include "viz/base/exception.hpp"
#include "viz/base/ostream.hpp"

namespace TROBIX {
namespace internal {

TraceWriterStreamBuffer::TraceWriterStreamBuffer(Runtime* runtime, TraceWriter* writer)
    : m_runtime(runtime), m_tracewriter(writer) {
  // The end is set one short: 255 characters fit, and the 256th calls overflow, which stores it in
  // the spare last position and writes all 256.
  setp(m_outbuffer, m_outbuffer + kBufferSize - 1);
}

TraceWriterStreamBuffer::int_type TraceWriterStreamBuffer::overflow(int_type c) {
  if (traits_type::eq_int_type(c, traits_type::eof())) return sync();
  *pptr() = traits_type::to_char_type(c);
  const std::size_t length = static_cast<std::size_t>(pptr() - pbase()) + 1;
  // Emptied before the write, so text is not sent twice if the writer throws; setp moves pointers
  // only and the characters stay readable.
  setp(m_outbuffer, m_outbuffer + kBufferSize - 1);
  m_tracewriter->write(m_runtime, m_outbuffer, length);
  return 0;
}

int TraceWriterStreamBuffer::sync() {
  const std::size_t length = static_cast<std::size_t>(pptr() - pbase());
  setp(m_outbuffer, m_outbuffer + kBufferSize - 1);
  if (length != 0) m_tracewriter->write(m_runtime, m_outbuffer, length);
  return 0;
}

TraceStreamHolder* TraceStreamHolder::create(Runtime* runtime, TraceWriter* writer, viz::allocator& allocator) {
  void* memory = allocator.allocate(sizeof(TraceStreamHolder));
  try {
    return new (memory) TraceStreamHolder(runtime, writer, allocator);
  } catch (...) {
    allocator.deallocate(memory);
    throw;
  }
}

void TraceStreamHolder::destroyObject(TraceStreamHolder* holder) {
  if (holder == nullptr) return;
  // Fetched first, because the member is gone once the destructor has run.
  viz::allocator& allocator = holder->m_allocator;
  holder->~TraceStreamHolder();
  allocator.deallocate(holder);
}

TraceStreamHolder::TraceStreamHolder(Runtime* runtime, TraceWriter* writer, viz::allocator& allocator)
    : m_streambuf(nullptr), m_stream(nullptr), m_allocator(allocator) {
  void* buffer = allocator.allocate(sizeof(TraceWriterStreamBuffer));
  m_streambuf = new (buffer) TraceWriterStreamBuffer(runtime, writer);
  void* stream;
  try {
    stream = allocator.allocate(sizeof(TraceOStream));
  } catch (...) {
    // The destructor does not run for a half-built holder, so the buffer is undone here; create
    // then frees the holder's own memory.
    m_streambuf->~TraceWriterStreamBuffer();
    allocator.deallocate(buffer);
    throw;
  }
  m_stream = new (stream) TraceOStream(m_streambuf);
}

TraceStreamHolder::~TraceStreamHolder() {
  // Pending text is written out; a failure to do so must not leave a destructor.
  try {
    m_stream->flush();
    // Writes nothing when the flush has already emptied the buffer, as sync skips a zero length.
    m_streambuf->pubsync();
  } catch (const viz::exception& e) {
    e.mark_processed();
  } catch (...) {
  }
  m_stream->~TraceOStream();
  m_allocator.deallocate(m_stream);
  m_streambuf->~TraceWriterStreamBuffer();
  m_allocator.deallocate(m_streambuf);
}

}  // namespace internal
}  // namespace TROBIX
