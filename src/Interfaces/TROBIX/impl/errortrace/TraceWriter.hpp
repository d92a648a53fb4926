#pragma once
// TROBIX::TraceWriter: the client trace of one process. Every thread writes
// trace lines through its own stream (getTraceStream), whose 256-character
// buffer reaches the writer as whole pieces; the writer puts them into one
// trace file, or hands them to the host's external writer when one is
// installed.
//
// The file is opened on the first write, truncated, readable and writable by
// its owner only (it holds SQL text and connect data), and starts with a
// header. Each piece is followed by the marker "<CURRENT WRITE POSITION>\n",
// which the next piece overwrites; a piece from another thread than the last
// one is preceded by a thread line. With a maximum size the file wraps: the
// write position goes back to 0, where the header and a wrap warning are
// written again, and older text stays behind the marker.
//
// All operations may be called from any thread: file operations and the
// stream map are guarded by one recursive lock from the runtime. The external
// writer is called without the lock and must cope with concurrent calls.

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <cstdio>

#include "Interfaces/TROBIX/impl/process/Runtime.hpp"
#include "viz/base/string.hpp"

namespace TROBIX {

class TraceWriter : public Runtime::TraceContext {
 public:
  // Where the configured file name comes from (the user configuration's
  // getTraceFileName form); a test may point it elsewhere.
  typedef TROBIX_Retcode (*TraceFileNameLookup)(const char* user, const char* component,
                                                const char* virtualhostname, char* filename,
                                                std::size_t length, char* errtext,
                                                std::size_t errtextlength);

  // `runtime` owns the writer and outlives it; the writer takes its global
  // allocator and a lock from it.
  explicit TraceWriter(Runtime* runtime);
  TraceWriter(const TraceWriter&) = delete;
  TraceWriter& operator=(const TraceWriter&) = delete;
  ~TraceWriter() override;

  Runtime* getRuntime() override { return m_runtime; }
  // The calling thread's stream; the level is ignored.
  TraceOStream* getTraceStream(int level) override;
  // The calling thread's stream, made on its first request; null without a
  // runtime or stream map, or when memory is short (the next call tries again).
  TraceOStream* getTraceStream() override;

  // Writes a piece of text: to the external writer when the runtime has one,
  // else to the file. A file that cannot be opened drops the piece; the next
  // write tries again.
  void write(Runtime* runtime, const char* text, std::size_t length);
  // Opens the file under the expanded name, truncating it. A link at the
  // name, or anything but a regular file of this user with a single name,
  // is not opened: the writer stays closed and the next write tries again.
  void open();
  // Closes an open file and resets the written size and the wrap count.
  void close();
  bool isOpen() const;
  // The wrap size (0: no limit); a non-zero size below what was written
  // closes the file, so the next write starts a fresh one.
  void setMaximumSize(std::size_t size);
  // The file name template ("%p" stands for the process id); empty when the
  // name comes from the user configuration or the default. Valid until the
  // next setFileName: a thread that may meet another's setFileName reads
  // copyFileName instead.
  const char* getFileName() const;
  // The template as getFileName tells it, copied into `target` under the
  // writer's lock.
  void copyFileName(viz::string& target) const;
  // Null empties the template. An open file is closed and opened again
  // under a new name; under the same name it stays as it is.
  void setFileName(const char* name);
  // The name as setFileName takes it, and whether the trace is on, in one
  // step for the threads that write: switched off, the file is closed and
  // no write opens one (a line composed before the switch is dropped, and
  // no file of a name the trace was never on under is made).
  void switchTo(const char* name, bool on);
  // Whether the trace is on, keeping the name.
  void setSwitchedOn(bool on);
  // Flushes the calling thread's stream.
  void flush();
  // The calling thread's stream.
  TraceOStream* stream() { return getTraceStream(); }

  void setTraceFileNameLookup(TraceFileNameLookup lookup) { m_filenamelookup = lookup; }

 private:
  class LockScope;

  void writeHeader();
  void writeExternalHeader(Runtime* runtime);
  void wrap();
  void checkThreadChange();
  // Expands every "%p" of `name` into `out` (size bytes, terminated).
  static void addPID(const char* name, char* out, std::size_t size);
  // The template to open: the set one, the configured one, or the default.
  void chooseTemplate(char* buffer, std::size_t size);
  void closeLocked();
  // setFileName and switchTo with the lock held.
  void switchLocked(const char* name, bool on);

  viz::allocator& m_allocator;
  Runtime* const m_runtime;
  const std::uint64_t m_serial;  // tells this writer's cached streams apart
  Runtime::Spinlock* const m_spinlock;
  TraceFileNameLookup m_filenamelookup;

  // Guarded by m_spinlock.
  std::FILE* m_file;
  viz::string m_filename;  // kept empty; the opened name is not stored
  viz::string m_fileNameTemplate;
  std::size_t m_currentsize;
  std::size_t m_maxsize;
  std::uint32_t m_wrapcount;
  std::uint64_t m_currentthread;
  bool m_switchedoff = false;

  // Taken by the first writer to the external writer, which sends the header.
  std::atomic<bool> m_writeexternalheader;
};

}  // namespace TROBIX
