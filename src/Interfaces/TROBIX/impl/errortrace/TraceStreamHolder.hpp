#pragma once
// One thread's trace stream: a stream over a 256-character buffer that hands
// its text to the trace writer in whole pieces. A line ended by viz::endl
// reaches the writer as one write; a longer line as 256-character pieces and
// its remainder. The runtime keeps the holders in its map by thread id and
// destroys them (destroyObject) when it goes.

#include <cstddef>

#include "Interfaces/TROBIX/impl/process/Runtime.hpp"
#include "viz/base/streambuf.hpp"

namespace TROBIX {

class TraceWriter;

namespace internal {

class TraceWriterStreamBuffer : public viz::basic_streambuf<char, viz::char_traits<char>> {
 public:
  // Capacity of the buffer; the last position takes the overflowing character.
  static constexpr std::size_t kBufferSize = 256;

  // `runtime` and `writer` outlive the buffer.
  TraceWriterStreamBuffer(Runtime* runtime, TraceWriter* writer);

 protected:
  int_type overflow(int_type c) override;
  int sync() override;

 private:
  Runtime* const m_runtime;
  TraceWriter* const m_tracewriter;
  char m_outbuffer[kBufferSize];
};

class TraceStreamHolder {
 public:
  // A holder with its buffer and stream from `allocator`, which must outlive
  // it; viz::bad_alloc leaves nothing allocated. Freed by destroyObject.
  static TraceStreamHolder* create(Runtime* runtime, TraceWriter* writer, viz::allocator& allocator);
  // Destroys a holder made by create and frees its memory; null is ignored.
  static void destroyObject(TraceStreamHolder* holder);

  TraceOStream& stream() { return *m_stream; }

 private:
  TraceStreamHolder(Runtime* runtime, TraceWriter* writer, viz::allocator& allocator);
  // Flushes the stream's pending text, then frees stream and buffer.
  ~TraceStreamHolder();
  TraceStreamHolder(const TraceStreamHolder&) = delete;
  TraceStreamHolder& operator=(const TraceStreamHolder&) = delete;

  TraceWriterStreamBuffer* m_streambuf;
  TraceOStream* m_stream;
  viz::allocator& m_allocator;
};

}  // namespace internal
}  // namespace TROBIX
